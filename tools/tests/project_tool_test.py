#!/usr/bin/env python3
"""Checks native projects through `orvix-tool edit`, across programs: a project saved,
opened and saved again dumps the same; its header, read here byte by byte, has the
documented layout; edits, undos and redos replay with the numbering of the undo files;
three backups after four saves; a second program gets an open project read-only and
cannot save over it; two programs keep their undo files apart; and a program killed
while it saves leaves the previous project loadable."""
import os
import re
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-project-tool-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")


def run(*args, stdin=None):
    p = subprocess.run([tool, "edit", "--base", base] + list(args), capture_output=True, text=True, env=env,
                       stdin=stdin)
    return p.returncode, p.stdout, p.stderr


def check(cond, what):
    if not cond:
        failures.append(what)


def undo_line(out):
    return [line for line in out.splitlines() if line.startswith("undo ")]


def without_paths(out):
    """The project's state: the dump without its path, its undo position and whether it
    was modified since it was opened (an undo modifies it)."""
    return [re.sub(r" modified=\d+", "", line) for line in out.splitlines()
            if not line.startswith(("project ", "undo "))]


# --- Save, open, save again: equal dumps; the header as documented. -------------------
reel = os.path.join(folder, "Reel 1.quillon")
code, out, err = run("--project", reel, "--new", "3", "1", "--clip", "0 0 48000 Door slam",
                     "--clip", "2 96000 24000 Rain", "--save", reel, "--dump")
check(code == 0, "new and save exit %d: %s" % (code, err))
code, first, err = run("--project", reel, "--dump")
check(code == 0, "open exit %d: %s" % (code, err))
again = os.path.join(folder, "Reel 1 again.quillon")
code, out, err = run("--project", reel, "--save", again)
check(code == 0, "open and save again exit %d: %s" % (code, err))
code, second, err = run("--project", again, "--dump")
check(code == 0, "open the second save exit %d: %s" % (code, err))
check(without_paths(first) == without_paths(second), "dumps differ:\n%s\n%s" % (first, second))
check('clip track=3 start=96000 length=24000' in first and 'name="Rain"' in first, "clips: %r" % first)

with open(reel, "rb") as f:
    data = f.read()
caption = data[0:20]
version, lowest, chunk_length = struct.unpack_from("<iii", data, 20)
check(version == 86 and lowest == 80, "version %d lowest reader %d" % (version, lowest))
check(chunk_length == 732, "header chunk of %d bytes" % chunk_length)
chunk = data[32:32 + chunk_length]
clips, second_value, fr_num, fr_den, drop, sr_num, sr_den = struct.unpack_from("<7i", chunk, 0)
check(clips == 2, "clip count %d" % clips)
check((fr_num, fr_den, drop, sr_num, sr_den) == (25, 1, 0, 48000, 1),
      "rates %r" % ((fr_num, fr_den, drop, sr_num, sr_den),))
name = chunk[156:220].decode("utf-16-le").split("\0")[0]
check(name == "Reel 1", "name %r" % name)
check(chunk[220:732] == bytes(512), "reserved bytes are not zero")
# The class table names the project's objects.
(count,) = struct.unpack_from("<i", data, 32 + chunk_length)
table = data[36 + chunk_length:36 + chunk_length + 21 * count]
classes = set()
for i in range(count):
    entry = table[21 * i:21 * (i + 1)]
    check(entry[0:1] == b"{" and entry[20:21] == b"}", "class table entry %d" % i)
    (ident,) = struct.unpack_from("<i", entry, 1)
    check(ident == i, "class table id %d at %d" % (ident, i))
    classes.add(entry[5:20].split(b"\0")[0].decode("latin-1"))
for expected in ("VList", "SimpleTrack", "VideoTrack", "SimpleClip", "CRecordSeedName", "V70MiscInfo",
                 "V71MiscInfo", "ProjectMiscInfo"):
    check(expected in classes, "no %s among %r" % (expected, sorted(classes)))
check("ForeignFileDatabase" not in classes, "a database without mappings was stored")
check(len(data) % 1024 == 0, "file length %d" % len(data))

# --- The undo example: two edits, undo, undo, undo refused, redo, redo, a new edit. ----
code, out, err = run("--project", reel, "--clip", "0 200000 1000 First", "--clip", "1 300000 1000 Second",
                     "--do", "Undo", "--do", "Undo", "--dump")
check(code == 0, "two edits and two undos exit %d: %s" % (code, err))
check(undo_line(out) == ["undo position=1 top=3 readonly=0"], "after two undos: %r" % undo_line(out))
check(without_paths(out) == without_paths(first), "two undos do not give the opened project back:\n%s" % out)
code, out, err = run("--project", reel, "--clip", "0 200000 1000 First", "--clip", "1 300000 1000 Second",
                     "--do", "Undo", "--do", "Undo", "--do", "Undo", "--dump")
check(code == 1 and "refused: Undo" in err, "third undo exit %d: %s" % (code, err))
code, both, err = run("--project", reel, "--clip", "0 200000 1000 First", "--clip", "1 300000 1000 Second",
                      "--dump")
code, out, err = run("--project", reel, "--clip", "0 200000 1000 First", "--clip", "1 300000 1000 Second",
                     "--do", "Undo", "--do", "Undo", "--do", "Redo", "--do", "Redo", "--dump")
check(code == 0, "redo exit %d: %s" % (code, err))
check(undo_line(out) == ["undo position=3 top=3 readonly=0"], "after two redos: %r" % undo_line(out))
check(without_paths(out) == without_paths(both), "two redos do not give the edits back:\n%s" % out)
code, out, err = run("--project", reel, "--clip", "0 200000 1000 First", "--clip", "1 300000 1000 Second",
                     "--do", "Undo", "--clip", "1 400000 1000 Branch", "--do", "Redo", "--dump")
check(code == 1 and err.count("refused: Redo") == 1, "a new edit cuts redo: exit %d: %s" % (code, err))
check(undo_line(out) == ["undo position=3 top=3 readonly=0"], "after the branch: %r" % undo_line(out))
check('name="Branch"' in out and 'name="Second"' not in out and 'name="First"' in out, "branch: %r" % out)
check(not os.listdir(os.path.join(base, "Undo")), "undo files left behind: %r" % os.listdir(os.path.join(base, "Undo")))

# --- Three backups, four saves. --------------------------------------------------------
backed = os.path.join(folder, "Backed.quillon")
contents = []
for i in range(4):
    args = ["--project", backed, "--backups", "3"]
    args += ["--new", "1", "0"] if i == 0 else []
    args += ["--clip", "0 %d 100 Save %d" % (i * 1000, i + 1), "--save", backed]
    code, out, err = run(*args)
    check(code == 0, "save %d exit %d: %s" % (i + 1, code, err))
    with open(backed, "rb") as f:
        contents.append(f.read())
for number, expected in ((1, 2), (2, 1), (3, 0)):
    with open(backed + "-Backup%d" % number, "rb") as f:
        check(f.read() == contents[expected], "Backup%d is not save %d" % (number, expected + 1))
check(not os.path.exists(backed + "-Backup4"), "a fourth backup")
code, out, err = run("--project", backed + "-Backup3", "--dump")
check(code == 0 and out.count("\nclip ") == 1, "the oldest backup opens: %d %r" % (code, out))

# --- A second program gets the open project read-only. -------------------------------
before = open(reel, "rb").read()
holder = subprocess.Popen([tool, "edit", "--base", base, "--project", reel, "--hold"], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
line = holder.stdout.readline()
check(line.strip() == "holding", "the first program does not hold: %r" % line)
code, out, err = run("--project", reel, "--clip", "0 500000 10 Theirs", "--do", "Undo", "--save", reel, "--dump")
check(code == 1, "second program save exit %d" % code)
check("Project owned by another workstation, changes can not be saved" in err, "no warning: %r" % err)
check("Saving disabled. Project is owned by another workstation" in err, "save not refused: %r" % err)
check(undo_line(out) == ["undo position=1 top=2 readonly=1"], "second program: %r" % undo_line(out))
check(open(reel, "rb").read() == before, "the second program wrote the project")
check(not os.path.exists(reel + "-Backup1"), "the second program made a backup")
# The holder's own save goes on; once it has ended the project is free again.
holder.stdin.close()
holder.wait(timeout=60)
check(holder.returncode == 0, "holder exit %d: %s" % (holder.returncode, holder.stderr.read()))
holder.stdout.close()
holder.stderr.close()
code, out, err = run("--project", reel, "--dump")
check(code == 0 and undo_line(out) == ["undo position=1 top=1 readonly=0"], "after the holder: %r" % out)

# --- Two programs at once keep their undo files apart. ----------------------------------
other = os.path.join(folder, "Other.quillon")
code, out, err = run("--project", other, "--new", "1", "0", "--save", other)
programs = []
for project, clip in ((reel, "0 700000 10 Ours"), (other, "0 800000 10 Others")):
    programs.append(subprocess.Popen(
        [tool, "edit", "--base", base, "--project", project, "--clip", clip, "--clip", clip.replace("0 ", "0 9", 1),
         "--do", "Undo", "--dump", "--hold"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env))
outs = []
for p in programs:
    text = ""
    for line in p.stdout:
        text += line
        if line.strip() == "holding":
            break
    outs.append(text)
undo_folders = sorted(os.listdir(os.path.join(base, "Undo")))
check(len(undo_folders) == 2, "undo folders while two programs run: %r" % undo_folders)
for p in programs:
    p.stdin.close()
    p.wait(timeout=60)
    p.stdout.close()
    p.stderr.close()
check('name="Ours"' in outs[0] and "Others" not in outs[0], "first program after undo: %r" % outs[0])
check('name="Others"' in outs[1] and "Ours" not in outs[1], "second program after undo: %r" % outs[1])

# --- kill -9 while saving leaves the previous project loadable. ----------------------
big = os.path.join(folder, "Big.quillon")
code, out, err = run("--project", big, "--new", "16" if quick else "64", "0", "--fill", "100" if quick else "300",
                     "--save", big)
check(code == 0, "big project exit %d: %s" % (code, err))
code, reference, err = run("--project", big, "--dump")
start = time.monotonic()
code, out, err = run("--project", big, "--save", big)
duration = time.monotonic() - start
check(code == 0, "big save exit %d: %s" % (code, err))
random.seed(42)
trials = 6 if quick else 20
killed_while_writing = 0
for trial in range(trials):
    stale = set(os.listdir(folder))
    p = subprocess.Popen([tool, "edit", "--base", base, "--project", big, "--save", big], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, env=env)
    if trial % 2 == 0:
        # Killed once the new file is being written, a little later each time.
        while p.poll() is None and not any(n.endswith(".saving") for n in set(os.listdir(folder)) - stale):
            time.sleep(0.0005)
        time.sleep(duration * random.random() / 10)
        killed_while_writing += p.poll() is None
    else:
        time.sleep(duration * (trial + random.random()) / trials)
    p.kill()
    p.wait()
    code, out, err = run("--project", big, "--dump")
    check(code == 0, "after a kill at trial %d the project does not open: %s" % (trial, err))
    check(without_paths(out) == without_paths(reference), "after a kill at trial %d the project changed" % trial)
check(killed_while_writing > 0, "no program was killed while it wrote")

if failures:
    for f in failures:
        print("FAIL:", f)
    sys.exit(1)
shutil.rmtree(folder, ignore_errors=True)
print("ok")
