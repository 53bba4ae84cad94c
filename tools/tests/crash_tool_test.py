#!/usr/bin/env python3
"""Checks `orvix-tool crash`: each crash runs in a child process and leaves the next
report of the ring, which is read here through iconv (UTF-16 LE); the non-fatal case
saves a recovery project once and sets the flag in the store file.

With --quick (sanitizer builds, whose own handlers own the fault signals) only the
non-fatal cases run."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(env, *args):
    return subprocess.run([tool, "crash"] + list(args), capture_output=True, text=True, env=env, timeout=120)


def ring_name(n):
    return "ExceptionDumpFile%02d.txt" % n


def read_report(path):
    raw = open(path, "rb").read()
    check(not raw.startswith(b"\xff\xfe"), "%s: no byte-order mark" % path)
    check(b"\r\x00\n\x00" in raw, "%s: CR LF line ends" % path)
    p = subprocess.run(["iconv", "-f", "UTF-16LE", "-t", "UTF-8", path], capture_output=True)
    check(p.returncode == 0, "%s: iconv reads it: %s" % (path, p.stderr))
    text = p.stdout.decode("utf-8", "replace")
    check(re.search(r"(?<!\r)\n", text) is None, "%s: every line ends CR LF" % path)
    return text.replace("\r\n", "\n")


def named_frames(text):
    """Stack lines that carry a function name (not only section:offset and module)."""
    m = re.search(r"\nCall stack:\nAddress +Frame +Function +SourceFile\n(.*?)\n=+\n", text, re.S)
    if not m:
        return []
    frames = []
    for line in m.group(1).split("\n"):
        f = re.fullmatch(r"([0-9A-F]{16})  ([0-9A-F]{16})  (.*)", line)
        if f and not re.match(r"[0-9A-F]{4}:[0-9A-F]{8} ", f.group(3)):
            frames.append(f.group(3))
    return frames


def store_values(config):
    path = os.path.join(config, "user.reg")
    if not os.path.exists(path):
        return {}
    text = open(path, encoding="utf-8").read()
    m = re.search(r"\[HKEY_CURRENT_USER\\Software\\Quillon\\[^\]]*\\Exception Handling\]\n(.*?)(\n\n|\Z)", text, re.S)
    values = {}
    for line in (m.group(1).split("\n") if m else []):
        v = re.fullmatch(r'"([^"]*)"=(dword:([0-9a-f]{8})|"(.*)")', line)
        if v:
            values[v.group(1)] = int(v.group(3), 16) if v.group(3) else re.sub(r"\\(.)", r"\1", v.group(4))
    return values


root = tempfile.mkdtemp(prefix="orvix-crash-tool-")
try:
    def fresh(name):
        config = os.path.join(root, name, "config")
        base = os.path.join(root, name, "base")
        os.makedirs(config)
        os.makedirs(base)
        return dict(os.environ, QUILLON_CONFIG_DIR=config), config, base

    # --- Non-fatal exceptions: the first saves and sets the flag, the second only logs.
    env, config, base = fresh("nonfatal")
    project = os.path.join(root, "nonfatal", "Film")
    os.makedirs(project)
    p = run(env, "--nonfatal", "--base", base, "--project", os.path.join(project, "Film.quillon"))
    check(p.returncode == 0, "nonfatal 1: exit 0: %s" % p.stderr)
    check("The current project has been backed up." in p.stdout, "nonfatal 1: backed-up message: %r" % p.stdout)
    recovery = os.path.join(base, "Debug", "SoftwareException.quillon")
    beside = os.path.join(project, "SoftwareException.quillon")
    check(os.path.exists(recovery), "nonfatal 1: recovery project in the debug folder")
    check(os.path.exists(recovery) and not os.access(recovery, os.W_OK) or os.geteuid() == 0,
          "nonfatal 1: the debug copy is read-only")
    check(os.path.exists(recovery) and (os.stat(recovery).st_mode & 0o222) == 0, "nonfatal 1: no write bits")
    check(os.path.exists(beside), "nonfatal 1: recovery project beside the project")
    values = store_values(config)
    check(values.get("Exception Occured") == 1, "nonfatal 1: flag set: %r" % values)
    check(values.get("Excetion project", "").endswith("Film\\SoftwareException.quillon"),
          "nonfatal 1: project path stored: %r" % values)
    before = os.stat(recovery).st_mtime_ns if os.path.exists(recovery) else 0
    p = run(env, "--nonfatal", "--base", base, "--project", os.path.join(project, "Film.quillon"))
    check(p.returncode == 0, "nonfatal 2: exit 0")
    check(p.stdout.strip() == "message: orvix-tool crash: a non-fatal exception",
          "nonfatal 2: only the message: %r" % p.stdout)
    check(os.path.exists(recovery) and os.stat(recovery).st_mtime_ns == before, "nonfatal 2: nothing saved again")
    log = open(os.path.join(base, "Debug", "Debugs.log"), encoding="utf-8", errors="replace").read()
    check("orvix-tool crash: a non-fatal exception" in log, "nonfatal 2: logged")

    # A run that ends normally clears the flag it set.
    env, config, base = fresh("endsession")
    p = run(env, "--nonfatal", "--base", base, "--end-session")
    check(p.returncode == 0, "end-session: exit 0")
    check("could not be backed up" not in p.stdout, "end-session: the debug copy was saved: %r" % p.stdout)
    check(store_values(config).get("Exception Occured") == 0, "end-session: flag cleared: %r" % store_values(config))

    if not quick:
        # --- Each kind of crash.
        cases = [
            ("--segv", -11, "C0000005 ACCESS_VIOLATION", False, "CrashWithAccessViolation"),
            ("--abort", -6, "40000015 {Fatal Application Exit}", True, "CrashWithAbort"),
            ("--uncaught", -6, "40000015 {Fatal Application Exit}", True, "CrashWithUncaughtException"),
            ("--stack-overflow", -11, "C00000FD STACK_OVERFLOW", False, "CrashWithRecursion"),
            ("--fpe", -8, "C0000094 INT_DIVIDE_BY_ZERO", False, "CrashWithDivision"),
        ]
        env, config, base = fresh("kinds")
        for number, (flag, signal, code, forced, function) in enumerate(cases):
            p = run(env, flag, "--base", base, "--actions", "3")
            check(p.returncode == signal, "%s: ended by its signal (%d): %d %s" % (flag, signal, p.returncode, p.stderr))
            path = os.path.join(base, "Debug", ring_name(number))
            if not os.path.exists(path):
                check(False, "%s: report %s written" % (flag, ring_name(number)))
                continue
            text = read_report(path)
            check(text.startswith("//=====================================================\n"), "%s: head" % flag)
            check(re.search(r"\n\d\d/\d\d/\d\d \d\d:\d\d:\d\d\n", text) is not None, "%s: date and time" % flag)
            check("[0] = 'Unknown' at time '" in text and "[2] = 'Tool Action Zero' at time '" in text,
                  "%s: the action trail" % flag)
            check(("A FORCED exception occurred.  The exception code is meaningless\n\n" in text) == forced,
                  "%s: FORCED line %s" % (flag, "present" if forced else "absent"))
            check("\nException code: %s" % code in text, "%s: code and name %s" % (flag, code))
            check(re.search(r"\nFault address:  [0-9A-F]{16} [0-9A-F]{2}:[0-9A-F]{8} /", text) is not None,
                  "%s: fault address with section and module" % flag)
            for reg in ("RAX", "RBX", "RCX", "RDX", "RSI", "RDI"):
                check(re.search(r"\n%s:[0-9A-F]{16}\n" % reg, text) is not None, "%s: register %s" % (flag, reg))
            check(re.search(r"\nCS:RIP:[0-9A-F]{4}:[0-9A-F]{16}\n", text) is not None, "%s: CS:RIP" % flag)
            frames = named_frames(text)
            check(len(frames) >= 3, "%s: at least three named frames: %r" % (flag, frames[:5]))
            check(any(function in f for f in frames), "%s: the stack names %s" % (flag, function))
            check(any("RunCrash" in f for f in frames), "%s: the stack names RunCrash" % flag)
            check(any(re.search(r"CrashCommands\.cpp line \d+$", f) for f in frames),
                  "%s: source file and line" % flag)
            check("\nLocal Variables And Parameters\n\tNot written: the setting \"Report Variables\"" in text
                  and "\nGlobal Variables\n" in text, "%s: variables sections, not written by default" % flag)
        check(store_values(config).get("Exception Occured") == 1, "crash: the flag is set")

        # --- A crash after edits: the edit engine saves the edited project as the
        # recovery project, and the newest undo file of this program's own undo folder
        # goes beside the report. The folder stays after the crash, and the next program
        # that takes an undo folder removes it (its process is gone).
        env, config, base = fresh("edits")
        film = os.path.join(root, "edits", "Film")
        os.makedirs(film)
        project_file = os.path.join(film, "Film.quillon")
        p = subprocess.run([tool, "edit", "--project", project_file, "--base", base, "--new", "1", "0", "--clip",
                            "0 0 96000 a", "--save", project_file], capture_output=True, text=True, env=env)
        check(p.returncode == 0 and os.path.exists(project_file), "edits: project made: %s" % p.stderr)
        macro = os.path.join(root, "edits", "edits.mcr")
        with open(macro, "w", encoding="utf-8") as f:
            f.write("SelectTrack\t0\t1\t0\nMute\t1\nNudge\t00:00:00:01\n")
        proc = subprocess.Popen([tool, "crash", "--segv", "--base", base, "--project", project_file, "--macro", macro],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        out, err = proc.communicate(timeout=120)
        check(proc.returncode == -11, "edits: crashed: %d %s" % (proc.returncode, err))
        own = os.path.join(base, "Undo", str(proc.pid))
        undo_files = sorted((int(n.split(".")[-1]), n) for n in (os.listdir(own) if os.path.isdir(own) else [])
                            if re.fullmatch(r"UndoFile_00\.\d+", n))
        check(len(undo_files) >= 2, "edits: the undo files in the program's own folder: %r" % undo_files)
        if undo_files:
            newest = undo_files[-1][1]
            copy = os.path.join(base, "Debug", newest)
            check(os.path.exists(copy) and open(copy, "rb").read() == open(os.path.join(own, newest), "rb").read(),
                  "edits: the newest undo file %s beside the report" % newest)
        beside = os.path.join(film, "SoftwareException.quillon")
        check(os.path.exists(beside), "edits: recovery project beside the project")
        p = subprocess.run([tool, "edit", "--project", beside, "--base", os.path.join(root, "edits", "reader"),
                            "--dump"], capture_output=True, text=True, env=env)
        clips = [l for l in p.stdout.splitlines() if l.startswith("clip ")]
        check(len(clips) == 1 and " start=1920 " in clips[0] and " flags=muted " in clips[0],
              "edits: the recovery holds both edits: %r" % clips)
        check(os.path.isdir(own), "edits: the crashed program's undo folder stays")
        p = subprocess.run([tool, "edit", "--project", project_file, "--base", base, "--do", "SelectTrack 0 1 0",
                            "--do", "Nudge 00:00:00:01"], capture_output=True, text=True, env=env)
        check(p.returncode == 0, "edits: a later edit: %s" % p.stderr)
        check(not os.path.exists(own), "edits: the dead program's undo folder is removed by the next one")

        # --- Twenty-six crashes in a row follow the ring and its gap.
        env, config, base = fresh("ring")
        debug = os.path.join(base, "Debug")
        for i in range(26):
            p = run(env, "--segv", "--base", base)
            check(p.returncode == -11, "ring %d: crashed" % i)
        present = sorted(int(n[17:19]) for n in os.listdir(debug) if re.fullmatch(r"ExceptionDumpFile\d\d\.txt", n))
        check(present == [n for n in range(24) if n != 2], "ring: 00..23 without 02: %r" % present)
        if present:
            newest = max(present, key=lambda n: os.stat(os.path.join(debug, ring_name(n))).st_mtime_ns)
            check(newest == 1, "ring: the newest report is 01, before the gap: %r" % newest)

        # --- Variables are written only when the setting asks for them (through gdb).
        env, config, base = fresh("variables")
        subprocess.run([tool, "reg", "set", "Software\\Quillon\\Orvix ZET\\Exception Handling",
                        "Report Variables", "dword", "1"], env=env, check=True, capture_output=True)
        p = run(env, "--segv", "--base", base)
        check(p.returncode == -11, "variables: crashed")
        text = read_report(os.path.join(base, "Debug", ring_name(0)))
        locals_part = text.split("\nLocal Variables And Parameters\n", 1)[-1].split("\n=====", 1)[0]
        if shutil.which("gdb"):
            check(not locals_part.startswith("\tNot written"), "variables: the setting is honoured")
            check("CrashWithAccessViolation" in locals_part or "Not available: gdb could not be run" in locals_part,
                  "variables: the debugger's frames: %r" % locals_part[:300])

        # --- The core-file writer, when gdb's gcore is installed.
        if shutil.which("gcore"):
            env, config, base = fresh("core")
            core = os.path.join(base, "OrvixTool.core")
            p = run(env, "--segv", "--minidump", "--base", base)
            check(p.returncode == -11, "core, answered no: crashed")
            check(not os.path.exists(core), "core, answered no: no file")
            p = run(env, "--segv", "--minidump", "--yes", "--base", base)
            check(p.returncode == -11, "core: crashed")
            log = open(os.path.join(base, "Debug", "Debugs.log"), encoding="utf-8", errors="replace").read()
            if "Saved dump file to '%s'" % core in log:
                head = open(core, "rb").read(18)
                check(head[:4] == b"\x7fELF" and head[16:18] == b"\x04\x00", "core: an ELF core file")
            else:
                # Debuggers may not attach here (no ptrace in this container): the failure is reported.
                check("Failed to save dump file to '%s' (error" % core in log, "core: failure reported: %s" % log[-500:])
                check(not os.path.exists(core), "core: no half-written file")
        else:
            print("gcore is not installed: core-file checks skipped")
finally:
    shutil.rmtree(root, ignore_errors=True)

for f in failures:
    print("FAIL:", f)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
