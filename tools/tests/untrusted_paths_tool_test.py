#!/usr/bin/env python3
"""Paths and outputs the tool did not choose itself: drive paths with ".." and symbolic
links out of a mapped folder, writers given a FIFO, a link, a null device or "-" as output,
projects saved through a link, a killed save's leftover file, and MT files changed
under kills. Audio comes from sox where it is installed."""
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import wave

tool = sys.argv[1]
quick = "--quick" in sys.argv
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


root = tempfile.mkdtemp(prefix="orvix-untrusted-")
env = dict(os.environ)
env["QUILLON_CONFIG_DIR"] = os.path.join(root, "config")
env.pop("QUILLON_DEBUG_OUTPUT", None)
os.makedirs(env["QUILLON_CONFIG_DIR"])


def run(args, **kw):
    p = subprocess.run([tool] + args, env=env, capture_output=True, timeout=300, **kw)
    return p.returncode, p.stdout, p.stderr


def path(*names):
    return os.path.join(root, *names)


def read(name):
    with open(name, "rb") as f:
        return f.read()


def tree(folder):
    found = set()
    for dirpath, dirnames, filenames in os.walk(folder):
        for n in dirnames + filenames:
            found.add(os.path.relpath(os.path.join(dirpath, n), folder))
    return found


def make_wav(name, seconds=0.2, rate=48000):
    target = path(name)
    if shutil.which("sox"):
        subprocess.run(["sox", "-n", "-r", str(rate), "-b", "16", "-c", "1", target, "synth", str(seconds), "sine",
                        "440"], check=True)
    else:
        with wave.open(target, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(b"\x01\x02" * int(rate * seconds))
    return target


try:
    # --- Drive paths: ".." stays on the drive, links out of it are refused. ---
    drive = path("drive")
    outside = path("outside")
    os.makedirs(os.path.join(drive, "folder"))
    os.makedirs(os.path.join(outside, "victim"))
    shutil.copy(make_wav("z.wav"), os.path.join(outside, "victim", "z.wav"))
    shutil.copy(path("z.wav"), os.path.join(outside, "z.wav"))
    before = tree(root)
    rc, out, err = run(["media", "format", "--map", "M=" + drive, "M:"])
    check(rc == 0, "format: %r" % err)
    outside_before = tree(outside)
    for victim in ["M:\\..\\outside\\z.wav", "M:\\..\\outside\\victim\\z.wav", "M:\\folder\\..\\..\\outside\\z.wav"]:
        run(["media", "associate", "--map", "M=" + drive, victim])
        check(tree(outside) == outside_before, "%s wrote outside the drive: %r" % (victim, tree(outside) - outside_before))
    check(not os.path.exists(os.path.join(root, "FolderInfo.txt")), "FolderInfo.txt above the drive")
    os.symlink(outside, os.path.join(drive, "away"))
    rc, out, err = run(["media", "associate", "--map", "M=" + drive, "M:\\away\\z.wav"])
    check(tree(outside) == outside_before, "a link out of the drive was followed: %r" % (tree(outside) - outside_before))
    check(rc != 0, "a path through a link out of the drive was not refused: %r %r" % (out, err))

    # --- Writers given a link, a FIFO, a null device and "-". ---
    wav = make_wav("in.wav")
    raw = path("in.raw")
    with open(raw, "wb") as f:
        f.write(bytes(range(256)) * 8)
    uyvy = path("in.uyvy")
    with open(uyvy, "wb") as f:
        f.write(bytes([128, 60, 128, 90]) * 2)
    bgra = path("in.bgra")
    with open(bgra, "wb") as f:
        f.write(bytes([10, 20, 30, 255]) * 4)
    script = path("tone.txt")
    with open(script, "w") as f:
        f.write("rate 48000\ntrack\nclip in.wav 0 0.2\n")
    writers = {
        "samples convert": lambda out: ["samples", "convert", "--from", "s16", "--to", "f32", raw, out],
        "samples resample": lambda out: ["samples", "resample", wav, out, "44100"],
        "samples eq": lambda out: ["samples", "eq", wav, out],
        "audio dump": lambda out: ["audio", "dump", wav, "--out", out],
        "audio write": lambda out: ["audio", "write", "--kind", "wav", "--bits", "16", "--rate", "48000",
                                    "--channels", "1", "--in", raw, "--out", out],
        "export-group": lambda out: ["export-group", "--out", out, wav],
        "timeline render": lambda out: ["timeline", "render", script, out],
        "play --out": lambda out: ["play", script, "--engine", "sim", "--out", out],
        "macro save": lambda out: ["macro", "save", out, "Stop"],
        "noise": lambda out: ["noise", "--white", "--level", "-20", "--seconds", "0.1", out],
        "filter apply": lambda out: ["filter", "apply", "--inverse", wav, out],
        "dissolve render": lambda out: ["dissolve", "new", ";", "render", wav, wav, out],
        "offline preview": lambda out: ["offline", "preview", wav, "--proc", "gain:-6", "--out", out],
        "audio join": lambda out: ["audio", "join", "--out", out, wav, wav],
        "mix": lambda out: ["mix", out, wav, "--gain", "-6"],
        "ltc gen": lambda out: ["ltc", "gen", "--tc", "01:00:00:00", "--fps", "25", "--seconds", "0.2", "--out", out],
        "rack file write": lambda out: ["rack", "file", "write", out, "--machine", "LTC Generator"],
        "dissolve save": lambda out: ["dissolve", "new", ";", "save", out],
        "media read": lambda out: ["media", "read", wav, "--channel", "0", "--format", "2", "--out", out],
        "video convert": lambda out: ["video", "convert", "--from", "uyvy", "--to", "bgra", "--size", "2x2", uyvy,
                                      out],
        "video bmp-save": lambda out: ["video", "bmp-save", "--size", "2x2", bgra, out],
        "debugflags records": lambda out: ["debugflags", "records", out],
    }
    # Every command of the tool is in the table above (by the command a row starts
    # with), or here with why it has no row: it writes no file it is given, it writes
    # only files of its own names into the folders it is given to keep, or its output
    # needs what this test does not make (its writer is the same helper, and its own
    # test covers it). A new command that is in neither fails.
    no_row = {
        "actions": "writes projects and macros through the edit engine, whose save is tested below",
        "archive": "reads only", "card regs": "prints only", "card run": "a card simulation, writes no file",
        "card vsync": "prints only", "cd drives": "prints only", "cd rates": "prints only", "cd toc": "prints only",
        "cd read": "needs a CD image; its WAV is put in place by plat::ReplaceWithFile",
        "capture": "needs a capture source; its frame dump goes through the tool's output file",
        "comparefiles": "reads only", "console run": "a serial console, writes no file it is given",
        "crash": "writes reports in the base folder's Debug folder, of its own names",
        "edit": "its project save is tested below", "eq": "prints only",
        "export-video": "needs a project with pictures; its movie writers put their files in place with the helper",
        "import-video": "writes media files of its own names into the media folder it is given",
        "filter": "row filter apply",
        "formats": "mt new refuses any name that exists; the other writers put MT files in place with the helper",
        "foreign": "needs a movie; its outputs are put in place with the helper",
        "fx": "its outputs are the host's WAV writer, as samples resample", "guid": "prints only",
        "interchange": "needs a project; its lists are written as the interchange tests check",
        "jobs": "writes projects and exports of their own names into the folders it is given",
        "log": "writes logs of their own names into the folder it is given",
        "logstress": "writes logs of their own names into the folder it is given",
        "raise-nonfatal": "writes logs of their own names into the folder it is given",
        "ltc read": "reads only", "machines mch": "writes machine files of their own names into the folder given",
        "machines rack": "a rack simulation, writes no file", "macro": "row macro save",
        "media": "row media read", "media associate": "writes the device's own files on the drive it is given",
        "media devices": "prints only", "media export": "copies media into the device folder it is given",
        "media format": "writes the device's own files on the drive it is given",
        "media lock": "the folder's own lock file", "media startup": "the media store's own files in the base",
        "midi mmc": "MIDI out, writes no file", "midi mtc": "MIDI out, writes no file", "midi ports": "prints only",
        "mixdown": "writes the mixdown files of their own names into the folder it is given",
        "mixerlink broker": "a socket server", "mixerlink call": "prints only", "mixerlink follow": "prints only",
        "mpeg": "prints only", "mxf": "needs MXF or MPEG input; its writers put their files in place with the helper",
        "net debug-server": "a server", "net tc-server": "a server",
        "net media-server": "a server of the folder it is given",
        "net media-client": "needs a media server; its read goes through the tool's output file",
        "ninepin deck": "a simulated deck on a pty", "ninepin master": "a 9-pin line, writes no file",
        "ninepin patch": "a 9-pin line, writes no file", "ninepin slave": "a 9-pin line, writes no file",
        "offline": "row offline preview; its render saves a project as edit does", "omf": "needs OMF input",
        "path": "prints only", "play": "row play --out", "plugins": "prints only",
        "rack file dump": "prints only", "rack run": "its --save is the rack file writer of rack file write",
        "reg": "the settings store's own files", "remote-mixer": "a socket client", "samples": "rows samples ...",
        "search": "prints only", "settings": "the settings store's own files",
        "sfx lookup": "prints only", "sfx map": "the selection file of its own name beside the database",
        "shellext columns": "prints only", "shellext item": "prints only",
        "shellext register": "the extension's own files under the prefix it is given",
        "shellext unregister": "removes the extension's own files", "studio": "prints only",
        "sysinfo": "prints only", "timecode": "prints only", "timeline": "row timeline render",
        "tormac ioctl": "a driver simulation", "tormac run": "a driver simulation", "tormac time": "prints only",
        "transport": "a transport simulation", "video": "rows video ...",
        "audio": "row audio dump", "audio overwrite": "changes an existing file in place, as its own test checks",
        "audio decode": "needs MPEG audio; its WAV is put in place by plat::ReplaceWithFile",
        "audio mp3": "needs MPEG audio; its raw output is put in place by plat::ReplaceWithFile",
    }
    rc, out, err = run(["--commands"])
    commands = out.decode().split("\n")
    commands = [c for c in commands if c]
    check(rc == 0 and len(commands) > 50, "the tool's command list: %r" % err)
    rowless = [c for c in commands if c not in no_row and not any(w == c or w.startswith(c + " ") for w in writers)]
    check(not rowless, "commands neither in the writer table nor listed as writing no file given: %s" % rowless)
    check(not [c for c in no_row if c not in commands], "no such commands: %s" % [c for c in no_row if c not in commands])
    # The device the writers are given: a null device of the test's own, made in its
    # folder, so that a writer that went wrong could never replace the machine's
    # /dev/null. Where devices cannot be made (no right to, or a container that forbids
    # them), the machine's /dev/null serves only for a user who could not replace it.
    device = path("null.dev")
    try:
        os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
    except OSError as e:
        device = None if os.geteuid() == 0 else "/dev/null"
        print("the writers' device row %s: mknod is not permitted here (%s)" %
              ("is skipped" if device is None else "uses /dev/null", e))
    real = path("real")
    os.makedirs(real)
    for name, args in writers.items():
        # A link stays a link; its target holds the output, with its permissions.
        target = os.path.join(real, name.replace(" ", "-"))
        with open(target, "wb") as f:
            f.write(b"old")
        os.chmod(target, 0o640)
        link = path(name.replace(" ", "-") + ".link")
        os.symlink(target, link)
        rc, out, err = run(args(link))
        check(rc == 0, "%s through a link: %r" % (name, err))
        check(os.path.islink(link), "%s replaced the link" % name)
        check(read(target) != b"old" and len(read(target)) > 0, "%s left the link's target unwritten" % name)
        check(stat.S_IMODE(os.stat(target).st_mode) == 0o640, "%s changed the target's permissions" % name)
        # A FIFO nobody reads is refused at once and stays a FIFO.
        fifo = path(name.replace(" ", "-") + ".fifo")
        os.mkfifo(fifo)
        rc, out, err = run(args(fifo))
        check(rc != 0, "%s wrote to a FIFO nobody reads" % name)
        check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "%s replaced a FIFO" % name)
        check(not any(n.startswith((os.path.basename(fifo) + ".", "." + os.path.basename(fifo) + "."))
                      for n in os.listdir(root)), "%s left its temporary file beside the FIFO" % name)
        # A character device takes the output in place.
        if device is not None:
            rc, out, err = run(args(device))
            check(rc == 0, "%s to a device: %r" % (name, err))
            check(stat.S_ISCHR(os.lstat(device).st_mode), "%s is no longer a device after %s" % (device, name))
    # Every writer of the tools and of the libraries under them puts its output in place
    # through the one helper that keeps links, FIFOs and devices (plat::ReplaceWithFile):
    # a rename of a finished file over its target anywhere in those sources is a writer
    # that does not. The few renames that are no writer's output have their reasons
    # here, with how many each file holds, so that a new one in the same file shows too.
    allowed = {
        "platform/ReplaceFile.cpp": (2, "the helper itself"),
        "base/Log.cpp": (1, "the program's own logs are rotated by name"),
        "timeline/edit/EditEngineProjectFile.cpp": (3, "a project's backups move up a number beside it"),
        "runtime/MinidumpWriter.cpp": (1, "the crash handler names gcore's file; no allocation there"),
        "engines/DSVideoEngine.cpp": (1, "the capture log replaces whatever is at its name, never follows it"),
        "shellext/ShellExtensionSetup.cpp": (1, "the extension link is swapped for a new link"),
        "media/audio/SimpleDataSink.cpp": (1, "a take is given a new name of its own; a non-file there is refused"),
        "gui/dialogs/CNiceFileList.cpp": (1, "the user renames a file of the list; an existing name is refused"),
    }
    sources = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    tops = ["tools", "platform", "base", "runtime", "actions", "media", "timeline", "mixer", "engines", "video",
            "formats", "jobs", "effects", "control", "mixerlink", "driver", "shellext", "gui", "app"]
    renames = {}
    for top in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(sources, top)):
            dirnames[:] = [d for d in dirnames if d != "tests"]
            for n in filenames:
                if not n.endswith((".cpp", ".h")):
                    continue
                with open(os.path.join(dirpath, n), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        code = line.split("//")[0]
                        if re.search(r"\b(std::|fs::|std::filesystem::|::)?rename(at)?\s*\(", code):
                            where = os.path.relpath(os.path.join(dirpath, n), sources)
                            renames.setdefault(where, []).append(number)
    check(renames.get("platform/ReplaceFile.cpp"), "the guard found no rename in the helper itself")
    unexplained = ["%s:%s" % (f, ",".join(map(str, lines))) for f, lines in sorted(renames.items())
                   if len(lines) != allowed.get(f, (0, ""))[0]]
    check(not unexplained, "writers that rename their output over its target instead of plat::ReplaceWithFile: %s" %
          " ".join(unexplained))

    # "-" is standard output.
    rc, out, err = run(writers["samples convert"]("-"))
    check(rc == 0 and len(out) == 2 * 2048, "samples convert to -: %d bytes, %r" % (len(out), err))
    check(not os.path.exists("-") and not os.path.exists(path("-")), "a file named - was made")

    # --- A project saved through a link: the real project and its backups change. ---
    projects = path("projects")
    os.makedirs(projects)
    real_project = os.path.join(projects, "Film.zet")
    base = path("base")
    rc, out, err = run(["edit", "--project", real_project, "--base", base, "--new", "2", "0",
                        "--clip", "0 0 48000 one", "--save", real_project])
    check(rc == 0, "new project: %r" % err)
    first = read(real_project)
    link = path("Film-link.zet")
    os.symlink(real_project, link)
    rc, out, err = run(["edit", "--project", link, "--base", base, "--backups", "2",
                        "--clip", "1 0 48000 two", "--save", link])
    check(rc == 0, "save through a link: %r" % err)
    check(os.path.islink(link) and os.path.realpath(link) == os.path.realpath(real_project),
          "the project's link is no longer a link to the project")
    check(read(real_project) != first, "the real project was not saved")
    check(os.path.exists(real_project + "-Backup1") and read(real_project + "-Backup1") == first,
          "the backup is not beside the real project")
    check(not os.path.exists(link + "-Backup1"), "a backup was made beside the link")
    fifo = path("project.fifo")
    os.mkfifo(fifo)
    rc, out, err = run(["edit", "--project", real_project, "--base", base, "--save", fifo])
    check(rc != 0 and stat.S_ISFIFO(os.lstat(fifo).st_mode), "a project was saved over a FIFO")

    # --- A killed save's file is removed at the next open once its process is gone. ---
    gone = subprocess.Popen(["true"])
    gone.wait()
    stale = "%s.%d.new" % (real_project, gone.pid)
    alive = "%s.%d.new" % (real_project, os.getpid())
    for name in (stale, alive):
        with open(name, "wb") as f:
            f.write(b"half a project")
    rc, out, err = run(["edit", "--project", real_project, "--base", base, "--dump"])
    check(rc == 0, "open after a killed save: %r" % err)
    check(not os.path.exists(stale), "a dead save's file was kept")
    check(os.path.exists(alive), "a living process's save file was removed")
    os.unlink(alive)

    # --- MT changes under kills: every file is the old one or a new one that loads. ---
    mt = path("kill.MT")
    rc, out, err = run(["formats", "mt", "new", "--tracks", "10", mt])
    check(rc == 0, "mt new: %r" % err)
    source = make_wav("attach.wav", seconds=1.0)
    blob = path("blob.bin")
    with open(blob, "wb") as f:
        f.write(os.urandom(1 << 20))
    rng = random.Random(81)
    # The sanitizer build runs fewer kills: each run of the tool there is slow.
    kills = int(os.environ.get("ORVIX_MT_KILLS", "60" if quick else "300"))
    timings = {"attach": 0.02, "embed": 0.02}
    measured = set()
    loads = 0
    cut = 0
    for k in range(kills):
        verb = "attach" if k % 2 == 0 else "embed"
        old = read(mt)
        args = ["formats", "mt", "attach", mt, source] if verb == "attach" else \
            ["formats", "mt", "embed", mt, "obj%d" % k, blob]
        p = subprocess.Popen([tool] + args, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        started = time.monotonic()
        # The kill lands at a random point of the change. The window is half again as
        # long as a whole run (measured when the run ended, not when the wait did, so it
        # follows the tool's time and never runs away); until a run has ended inside it,
        # it widens by a quarter at each kill.
        try:
            p.wait(timeout=rng.uniform(0, timings[verb]))
        except subprocess.TimeoutExpired:
            p.send_signal(signal.SIGKILL)
            p.wait()
        if p.returncode == 0:
            timings[verb] = (time.monotonic() - started) * 1.5
            measured.add(verb)
        elif verb not in measured:
            timings[verb] = min(timings[verb] * 1.25, 30.0)
        now = read(mt)
        if p.returncode != 0 and now == old:
            cut += 1
        if now != old:
            # A change is written beside the file and renamed over it: a kill after the
            # rename (before the process ends) leaves the whole new file, so whatever
            # changed must load.
            rc, out, err = run(["formats", "mt", "info", mt])
            loads += 1
            check(rc == 0, "kill %d during %s left a file that does not load: %r" % (k, verb, err))
        # Keeps the scratch folder small, and the reads and rewrites of the file short:
        # at 64 MB they were most of the test's time.
        if len(now) > 16 << 20:
            os.unlink(mt)
            run(["formats", "mt", "new", "--tracks", "10", mt])
    check(cut > 0 and loads > 0, "the kills never cut a change short (%d) or let one finish (%d)" % (cut, loads))
    # A failed embed leaves the file's length as it was.
    old = read(mt)
    rc, out, err = run(["formats", "mt", "embed", mt, "missing", path("no-such-file")])
    check(rc != 0 and read(mt) == old, "a failed embed changed the file")
finally:
    shutil.rmtree(root, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("untrusted paths tool test passed: %d checks" % checks)
