#!/usr/bin/env python3
"""orvixzet following the remote console through the mixer-link library, as its settings
name it ("useKelsoProtocol", "kelsoClientName", "kelsoTokenFile"): against the simulated
broker of `orvix-tool mixerlink broker` on TCP with a shared token, the program connects
at start-up, subscribes to the console's project events and logs each project the console
opens, without a window (the program's timer dispatches) and with one (the GUI loop
watches the link's descriptor); the token's text appears nowhere. A token file that
others may read is refused with a warning, and the program runs on without the link."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
library = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(tool))), "lib", "libtarvexkelso.so")
failures = []
TOKEN = "mixing-room-7f3a9c"


def check(cond, what):
    if not cond:
        failures.append(what)


def run(name, window, token_mode):
    folder = tempfile.mkdtemp(prefix="orvixzet-mixerlink-")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    run_dir = os.path.join(folder, "run")
    os.makedirs(run_dir, mode=0o700)
    env.update(QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir,
               ORVIX_MIXERLINK_LIBRARY=library)
    if window:
        env["QT_QPA_PLATFORM"] = "offscreen"
    base = os.path.join(folder, "base")
    os.makedirs(base)
    bindir = os.path.join(folder, "bin")
    os.makedirs(bindir)
    copy = os.path.join(bindir, "orvixzet")
    # A hard link where the folders share a file system: the program is large.
    place_program(program, copy)
    token = os.path.join(folder, "console.token")
    with open(token, "w") as f:
        f.write(TOKEN + "\n")
    os.chmod(token, 0o600)
    script = os.path.join(folder, "script")
    with open(script, "w") as f:
        f.write("wait-subscribed 21 0 305\nopen /console/projects/Reel 7.prj\nwait-calls GetProjectName 1\n"
                "wait-gone\n")
    broker = subprocess.Popen([tool, "mixerlink", "broker", "--listen", "127.0.0.1:0", "--token-file", token,
                               "--script", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    proc = None
    try:
        first = broker.stdout.readline()
        check(first.startswith("listening on 127.0.0.1:"), "%s: the broker listens: %s" % (name, first))
        host = first.split()[-1] if first else ""
        os.chmod(token, token_mode)

        def reg(*args):
            p = subprocess.run([tool, "reg", "set", *args], capture_output=True, text=True, env=env, timeout=60)
            check(p.returncode == 0, "%s: reg set %s: %s" % (name, args, p.stderr))

        gs = "Software\\Quillon\\Orvix ZET\\Global Setup"
        reg("HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string", "Z:" + base.replace("/", "\\"))
        reg("Software\\Quillon\\Orvix ZET\\Audio Engine", "Type", "dword", "1")
        reg(gs, "useKelsoProtocol", "dword", "1")
        reg(gs, "kelsoClientName", "string", host)
        reg(gs, "kelsoTokenFile", "string", token)

        def log_text():
            for log in (os.path.join(base, "Debug", "Debugs.log"), os.path.join(bindir, "Debug", "Debugs.log")):
                if os.path.exists(log):
                    with open(log, "rb") as f:
                        return f.read().decode("utf-8", "replace")
            return ""

        # The sanitized program on a busy pair of cores can take tens of seconds to start.
        def wait_log(text, seconds=180):
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                if text in log_text():
                    return True
                if proc.poll() is not None:
                    break
                time.sleep(0.1)
            return text in log_text()

        args = [copy, "-NOBUFFERDEBUG", "-NSD"] + ([] if window else ["-NoWindow"])
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        check(wait_log("Main window shown" if window else "Program services running"),
              "%s: the program runs: %s" % (name, log_text()[-600:]))
        if token_mode == 0o600:
            check(wait_log("Connected to KELSO client: " + host), "%s: connected: %s" % (name, log_text()[-800:]))
            check(wait_log("Project opened: /console/projects/Reel 7.prj"),
                  "%s: the console's project reaches the program: %s" % (name, log_text()[-800:]))
        else:
            check(wait_log("Unable to connect to KELSO server " + host),
                  "%s: a readable token is refused: %s" % (name, log_text()[-800:]))
            check("others may read" in log_text(), "%s: the warning says why: %s" % (name, log_text()[-800:]))
        proc.send_signal(signal.SIGTERM)
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
        check(proc.returncode == 0, "%s: exit %s: %s" % (name, proc.returncode, err[-600:]))
        if token_mode != 0o600:
            broker.terminate()
        try:
            bout, berr = broker.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            broker.kill()
            bout, berr = broker.communicate()
        if token_mode == 0o600:
            check(broker.returncode == 0, "%s: the broker's script: %s" % (name, berr))
        check(TOKEN not in log_text() + out + err + bout + berr, "%s: the token appeared in a log or output" % name)
    finally:
        for p in (proc, broker):
            if p is not None and p.poll() is None:
                p.kill()
                p.wait()
        shutil.rmtree(folder, ignore_errors=True)


run("without a window", False, 0o600)
run("with a window", True, 0o600)
run("a token others may read", False, 0o644)

if failures:
    print("FAILED:")
    for f in failures:
        print("  " + f)
    sys.exit(1)
print("mixer link program test passed")
