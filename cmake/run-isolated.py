#!/usr/bin/env python3
"""Runs one test command in a folder of its own, and removes the folder after.

usage: run-isolated.py COMMAND [ARGUMENT...]

Every CTest test runs through this launcher (orvix_add_test in cmake/OrvixLibrary.cmake).
It makes a fresh folder in the temporary folder (TMPDIR, else /tmp) and points HOME,
XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR (mode 0700) and TMPDIR at
sub-folders of it, so that a test, and every program it starts, writes nothing into the
home of the user who runs it and never reads what other processes leave in the temporary
folder. ORVIX_TEST_FOLDER names the folder: the test programs keep these variables as given
when it is set (cmake/TestConfigFolder.cpp). A settings folder named in QUILLON_CONFIG_DIR
is passed on as given. The command's exit status is returned; a command ended by a signal
ends the launcher by the same signal, once the folder is removed.
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile

# (variable, sub-folder, mode): short names, since the folder holds unix sockets, whose
# paths have at most 108 bytes. The runtime folder must be the user's alone, or its readers
# refuse it; the temporary folder is open to all, as /tmp is, for the tests whose children
# run as another user.
FOLDERS = (("HOME", "home", 0o700), ("XDG_DATA_HOME", "data", 0o700), ("XDG_CONFIG_HOME", "config", 0o700),
           ("XDG_CACHE_HOME", "cache", 0o700), ("XDG_RUNTIME_DIR", "run", 0o700), ("TMPDIR", "tmp", 0o1777))


def remove(folder):
    """Removes the folder, also where a test left a sub-folder without write access."""
    def retry(function, path, _error):
        try:
            os.chmod(os.path.dirname(path), 0o700)
            if os.path.isdir(path) and not os.path.islink(path):
                os.chmod(path, 0o700)
            function(path)
        except OSError:
            pass
    shutil.rmtree(folder, onerror=retry)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write("usage: run-isolated.py COMMAND [ARGUMENT...]\n")
        return 2
    folder = tempfile.mkdtemp(prefix="orvix-t-")
    os.chmod(folder, 0o755)  # passed through to the temporary folder
    env = dict(os.environ)
    for variable, name, mode in FOLDERS:
        path = os.path.join(folder, name)
        os.mkdir(path, 0o700)
        os.chmod(path, mode)
        env[variable] = path
    env["ORVIX_TEST_FOLDER"] = folder
    # A terminate or interrupt meant for the test reaches it; the launcher waits for it to
    # end and then removes the folder.
    child = None

    def forward(signum, _frame):
        if child is not None and child.poll() is None:
            child.send_signal(signum)

    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, forward)
    try:
        try:
            child = subprocess.Popen(argv[1:], env=env)
        except OSError as error:
            sys.stderr.write("run-isolated.py: cannot run %s: %s\n" % (argv[1], error))
            return 127
        while True:
            try:
                status = child.wait()
                break
            except InterruptedError:
                continue
    finally:
        remove(folder)
    if status < 0:
        # The same end as the test's, without a core of the launcher.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        signal.signal(-status, signal.SIG_DFL)
        os.kill(os.getpid(), -status)
        return 128 - status
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
