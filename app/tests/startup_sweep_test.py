#!/usr/bin/env python3
"""Start-up removes the partial files of killed writes.

Audio exports (`orvix-tool export-group`, the program's own export path) are killed at
random moments, 100 times, into the folders the program writes: a media device's
folder, the base folder's Projects folder and the export folder the settings remember.
The kills leave hidden partial files (".NAME.PID.export-part"). One start of the program
(without a display it runs its start-up and ends) then leaves none of them, while what
is not a killed write's stays: the partial file of a writer still running, a link of a
partial file's name (and the file it points at), a FIFO of such a name, a file of
another name. A tool command that opens the base folder sweeps it too."""
import os
import random
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from program_copy import place_program, set_base_folder

program, tool = sys.argv[1], sys.argv[2]
quick = "--quick" in sys.argv
failures = []
# The sanitized program on a busy pair of cores can take a long time to start.
START_SECONDS = 300


def check(cond, what):
    if not cond:
        failures.append(what)


def program_path(native):
    return "Z:" + native.replace("/", "\\")


folder = tempfile.mkdtemp(prefix="orvixzet-sweep-")
live = None
try:
    run_dir = os.path.join(folder, "run")
    os.makedirs(run_dir, mode=0o700)
    config = os.path.join(folder, "config")
    env = dict(os.environ, QUILLON_CONFIG_DIR=config, XDG_RUNTIME_DIR=run_dir)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    bindir = os.path.join(folder, "bin")
    os.makedirs(bindir)
    copy = os.path.join(bindir, "orvixzet")
    place_program(program, copy)
    base = os.path.join(folder, "base")
    drive = os.path.join(folder, "drive")
    media = os.path.join(drive, "Audio")
    exports = os.path.join(folder, "exports")
    projects = os.path.join(base, "Projects")
    for d in (media, exports, projects):
        os.makedirs(d)
    set_base_folder(config, base)

    def tool_run(*args):
        p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=600)
        check(p.returncode == 0, "orvix-tool %s: exit %d %s %s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
        return p

    def setting(section, name, kind, value):
        tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\" + section, name, kind, str(value))

    # A media device whose Audio folder holds a sound of a project, so that the
    # device knows the folder; the export folder the user chose last.
    tool_run("media", "format", "--map", "M=" + drive, "M:")
    tone = os.path.join(media, "tone.wav")
    tool_run("noise", "--white", "--level", "-20", "--rate", "48000", "--seconds", "0.5", tone)
    scratch = os.path.join(folder, "Scratch.quillon")
    tool_run("edit", "--project", scratch, "--new", "1", "0", "--base", base, "--media", "M=" + drive, "--call",
             "Import 0 0 M:\\Audio\\tone.wav", "--save", scratch)
    setting("Drives", "M", "string", drive)
    setting("Export", "exportWaveFolder", "string", program_path(exports))
    setting("Machine Control", "Card", "string", "none")

    # Exports killed part way, each to a name of its own, spread over the three folders.
    source = os.path.join(folder, "long.wav")
    tool_run("noise", "--white", "--level", "-20", "--rate", "48000", "--seconds", "40", source)
    places = [media, projects, exports]

    def export(target):
        # Four channels converted to a small file: long enough to be cut, little to leave.
        return subprocess.Popen([tool, "export-group", "--rate", "8000", "--bits", "16", "--out", target] + [source] * 4,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    # The kills fall anywhere in the time a whole export takes here.
    started = time.monotonic()
    whole = export(os.path.join(folder, "whole.wav"))
    check(whole.wait() == 0, "an export that is not killed failed")
    window = (time.monotonic() - started) * 1.2
    rng = random.Random(162)
    cut = 0
    for k in range(100):
        proc = export(os.path.join(places[k % 3], "take%d.wav" % k))
        started = time.monotonic()
        try:
            proc.wait(timeout=rng.uniform(0, window))
        except subprocess.TimeoutExpired:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
            cut += 1
        if proc.returncode == 0:
            window = max(window, (time.monotonic() - started) * 1.5)  # the kills land inside a run

    # Each export removes what killed exports left in its own folder, so the random kills
    # leave the last of each folder at most: one more in each is cut once its partial
    # file is there, so that every folder has one for the start-up to remove.
    for d in places:
        target = os.path.join(d, "last.wav")
        proc = export(target)
        partial = os.path.join(d, ".last.wav.%d.export-part" % proc.pid)
        deadline = time.monotonic() + 120
        while proc.poll() is None and not os.path.exists(partial) and time.monotonic() < deadline:
            time.sleep(0.001)
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        check(os.path.exists(partial), "the export into %s was not cut while it wrote" % d)

    def partials():
        return sorted(os.path.join(os.path.basename(d), n) for d in places for n in os.listdir(d)
                      if n.endswith(".export-part"))

    left = partials()
    check(cut > 0, "no kill cut an export short")
    check(left, "the kills left no partial file, so the sweep was not tried")

    # What the sweep must keep: a running writer's partial file, a link and a FIFO of
    # partial files' names (with a process that has ended) and the file the link names.
    ended = subprocess.Popen(["true"])
    ended.wait()
    live = subprocess.Popen(["sleep", "600"])
    kept_live = os.path.join(exports, ".running.wav.%d.export-part" % live.pid)
    with open(kept_live, "wb") as f:
        f.write(b"still being written")
    precious = os.path.join(folder, "precious.wav")
    with open(precious, "wb") as f:
        f.write(b"precious")
    kept_link = os.path.join(media, ".linked.wav.%d.export-part" % ended.pid)
    os.symlink(precious, kept_link)
    kept_fifo = os.path.join(projects, ".fifo.wav.%d.part" % ended.pid)
    os.mkfifo(kept_fifo)
    other = os.path.join(exports, "take.wav.%d.export-part" % ended.pid)  # not hidden: not ours
    with open(other, "wb") as f:
        f.write(b"other")
    # A partial file of another writer's suffix goes too.
    with open(os.path.join(projects, ".Film.zet.%d.part" % ended.pid), "wb") as f:
        f.write(b"half")

    # One start of the program.
    p = subprocess.run([copy, "-NSD", "-NOBUFFERDEBUG"], capture_output=True, text=True, env=env,
                       timeout=START_SECONDS)
    check(p.returncode == 0, "the program's start-up: exit %d %s %s" % (p.returncode, p.stdout, p.stderr))
    remaining = [n for n in partials() if not n.endswith((".%d.export-part" % live.pid, ".%d.export-part" % ended.pid))]
    check(not remaining, "partial files of killed exports stayed after the start: %s (of %d)" %
          (remaining[:5], len(left)))
    check(not os.path.exists(os.path.join(projects, ".Film.zet.%d.part" % ended.pid)), "a .part file stayed")
    check(os.path.isfile(kept_live), "a running writer's partial file was removed")
    check(os.path.islink(kept_link), "a link of a partial file's name was removed")
    with open(precious, "rb") as f:
        check(f.read() == b"precious", "the file a link named was touched")
    check(stat.S_ISFIFO(os.lstat(kept_fifo).st_mode), "a FIFO of a partial file's name was removed")
    check(os.path.isfile(other), "a file that is not hidden was taken for a partial file")
    log = os.path.join(base, "Debug", "Debugs.log")
    if os.path.exists(log):
        with open(log, "rb") as f:
            check(b"partial file(s) of writes that did not finish" in f.read(), "the sweep was not logged")
    else:
        check(False, "the program kept no debug log in %s" % log)

    # A tool command that opens the base folder sweeps it as well.
    with open(os.path.join(projects, ".again.wav.%d.export-part" % ended.pid), "wb") as f:
        f.write(b"half")
    tool_run("edit", "--project", scratch, "--base", base, "--media", "M=" + drive, "--save", scratch)
    check(not os.path.exists(os.path.join(projects, ".again.wav.%d.export-part" % ended.pid)),
          "a tool command that opens the base folder left a partial file")
finally:
    if live is not None:
        live.kill()
        live.wait()
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("start-up sweep: all checks passed")
