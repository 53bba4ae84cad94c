#!/usr/bin/env python3
"""Checks Thomson XML project import through `orvix-tool formats import X.xml`: a project
that xmllint finds well-formed, with an ffmpeg-made PAL DV "video.vid" and sox-made raw
"audio_0.pcm" to "audio_3.pcm" in its location folders, gives picture and sound clips at
their positions; a 10-frame TRANSITION overlaps its neighbours by 10 frames with fades;
SOURCE_TRACK 7 plays "audio_3.pcm"; one folder is searched for once; a location's folder
is found in the media store's folders, beside the file and in the current folder, in that
order, and a name that leaves its folder is never followed; a missing folder is answered
from the answers given; a clip without a length is refused; an external entity
is not resolved; a file that does not parse is refused."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

tool = os.path.abspath(sys.argv[1])
failures = []
folder = tempfile.mkdtemp(prefix="orvix-formats-thomson-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))


def check(cond, what):
    if not cond:
        failures.append(what)


def run(args, cwd=None):
    p = subprocess.run([tool, "formats"] + args, capture_output=True, text=True, env=env, cwd=cwd)
    return p.returncode, p.stdout, p.stderr


def fields(line):
    return {k: v.strip('"') for k, v in re.findall(r'(\w+)=("[^"]*"|\S+)', line)}


def write(name, text):
    path = os.path.join(folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    return path


if shutil.which("sox") is None or shutil.which("ffmpeg") is None:
    print("sox or ffmpeg missing: skipped")
    sys.exit(0)

drive = os.path.join(folder, "C")
project = os.path.join(drive, "Edit")
for location in ("Reel1", "Reel2"):
    media = os.path.join(project, location)
    os.makedirs(media)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=720x576:r=25", "-f", "lavfi", "-i",
                    "sine=f=1000:r=48000", "-ac", "2", "-t", "4", "-target", "pal-dv", "-f", "dv",
                    os.path.join(media, "video.vid")], check=True)
    for i in range(4):
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-b", "16", "-c", "1", "-e", "signed", "-L", "-t", "raw",
                        os.path.join(media, "audio_%d.pcm" % i), "synth", "4", "sine", str(300 + 200 * i)],
                       check=True)
p = subprocess.run([tool, "media", "format", "--map", "C=" + drive, "C:"], capture_output=True, text=True, env=env)
check(p.returncode == 0, "format: %s" % p.stderr)

EDL = """<?xml version="1.0" encoding="UTF-8"?>
<EDL VIDEOFORMAT="1" WIDTH="720" HEIGHT="576" VERSION="1.0" START_TIMECODE="00:00:10:00" NAME="Thomson cut">
  <TRACK TYPE="VIDEO">
    <CLIP NAME="v1" LOCATION="C:\\Elsewhere\\" ASSET_ID="Reel1" DURATION_IN_FRAMES="50" FRAME_INDEX_IN="5"/>
    <TRANSITION DURATION_IN_FRAMES="10"/>
    <CLIP NAME="v2" LOCATION="C:\\Elsewhere\\" ASSET_ID="Reel2" DURATION_IN_FRAMES="40" TIMECODE_IN="00:00:01:00"/>
  </TRACK>
  <TRACK TYPE="AUDIO">
    <CLIP NAME="a1" LOCATION="C:\\Elsewhere\\" ASSET_ID="Reel1" DURATION_IN_FRAMES="25" SOURCE_TRACK="7" AUDIO_GAIN="-6.05"/>
    <PADCLIP DURATION_IN_FRAMES="25"/>
    <CLIP NAME="a2" LOCATION="C:\\Elsewhere\\" ASSET_ID="Reel1" DURATION_IN_FRAMES="25" SOURCE_TRACK="-2"/>
    <CLIP NAME="nolength" LOCATION="C:\\Elsewhere\\" ASSET_ID="Reel1"/>
  </TRACK>
  <TRACK TYPE="TITLES">
    <CLIP NAME="t1" LOCATION="C:\\Elsewhere\\" ASSET_ID="Reel2" DURATION_IN_FRAMES="5"/>
  </TRACK>
</EDL>
"""
edl = write("C/Edit/cut.xml", EDL)
if shutil.which("xmllint"):
    check(subprocess.run(["xmllint", "--noout", edl]).returncode == 0, "xmllint refuses the fixture")
base = ["import", edl, "--new", "1", "1", "--media", "C=" + drive, "--dump", "--calls"]
code, out, err = run(base)
check(code == 0, "import: %d %s" % (code, err))
clips = [fields(line) for line in out.splitlines() if line.startswith("clip ")]
video = [c for c in clips if c.get("name", "").startswith("v")]
audio = [c for c in clips if c.get("name", "").startswith(("a", "t"))]
# Frames at 25 fps are 1920 samples; the project starts at 10 s.
check([(c["start"], c["length"], c["offset"], c["fadein"], c["fadeout"]) for c in video] ==
      [("480000", "96000", "9600", "0", "19200"), ("556800", "76800", "48000", "19200", "0")],
      "picture clips: %r" % video)
check([(c["name"], c["start"], c["length"], c["gain"]) for c in audio] ==
      [("a1", "480000", "48000", "-61"), ("a2", "576000", "48000", "0"), ("t1", "624000", "9600", "0")],
      "sound clips: %r" % audio)
media = [line for line in out.splitlines() if line.startswith("clip-media ")]
check(any('file="audio_3.pcm"' in line for line in media if "start=480000" in line), "SOURCE_TRACK 7: %r" % media)
check(any('file="audio_0.pcm"' in line for line in media if "start=576000" in line), "SOURCE_TRACK -2: %r" % media)
check(out.count("call GetMediaGuidForFile") == 10, "each location searched once: %d" % out.count("call GetMediaGuidForFile"))
check("call AddSilence" in out, "the gap goes to the seam")
check("told folder" not in out, "no folder question when the folder is beside the file")

# A location that is not beside the file: the folder question, answered.
moved = os.path.join(drive, "Store", "Reel9")
shutil.copytree(os.path.join(project, "Reel1"), moved)
write("C/Other/far.xml", EDL.replace("Reel1", "Reel9").replace("Reel2", "Reel9"))
code, out, err = run(["import", os.path.join(drive, "Other", "far.xml"), "--new", "1", "1", "--media", "C=" + drive,
                      "--dump", "--answer", "C:\\Store\\Wrong", "--answer", "no", "--answer", "C:\\Store\\Reel9\\"])
check(code == 0, "asked import: %d %s" % (code, err))
check(out.count("told folder: Please locate the media folder: Reel9") == 2, "folder questions: %s" % out)
check("told question: This is not the correct folder - Cancel Import" in out, "wrong folder question")
check(len([l for l in out.splitlines() if l.startswith("clip ")]) == 5, "clips after the answer: %s" % [l for l in out.splitlines() if l.startswith(("clip ", "told"))])
# The folder chosen is one of the media store's folders from then on: asked no more.
code, out, err = run(["import", os.path.join(drive, "Other", "far.xml"), "--new", "1", "1", "--media", "C=" + drive,
                      "--dump"])
check(code == 0 and "told folder" not in out and len([l for l in out.splitlines() if l.startswith("clip ")]) == 5,
      "the chosen folder is not found again: %d %s" % (code, out))
write("C/Other/lost.xml", EDL.replace("Reel1", "Reel8").replace("Reel2", "Reel8"))
code, out, err = run(["import", os.path.join(drive, "Other", "lost.xml"), "--new", "1", "1", "--media", "C=" + drive,
                      "--dump", "--answer", "cancel", "--answer", "yes"])
check(code == 1 and "told folder: Please locate the media folder: Reel8" in out and
      len([l for l in out.splitlines() if l.startswith("clip ")]) == 0, "cancelled import: %d" % code)

# Where a location's folder is found: the media store's folders (Reel5 only there), beside
# the file, the current folder (Reel6 only there). Each is found without a question, and
# only where it is: run from elsewhere, Reel6 is asked for.
stores = [os.path.join(drive, d, "Media") for d in os.listdir(drive) if os.path.isdir(os.path.join(drive, d, "Media"))]
check(len(stores) == 1, "media folders of C: %r" % stores)
here = os.path.join(folder, "Here")
os.makedirs(here)
shutil.copytree(os.path.join(project, "Reel1"), os.path.join(stores[0], "Reel5"))
shutil.copytree(os.path.join(project, "Reel2"), os.path.join(here, "Reel6"))
shutil.copytree(os.path.join(project, "Reel2"), os.path.join(here, "Reel7"))
shutil.copytree(os.path.join(project, "Reel2"), os.path.join(drive, "Where", "Reel5"))
shutil.copytree(os.path.join(project, "Reel2"), os.path.join(drive, "Where", "Reel7"))
WHERE = """<?xml version="1.0" encoding="UTF-8"?>
<EDL VIDEOFORMAT="1" NAME="where">
  <TRACK TYPE="VIDEO">
%s
  </TRACK>
</EDL>
"""
def clip(name, asset, location="C:\\Elsewhere\\"):
    return '    <CLIP NAME="%s" LOCATION="%s" ASSET_ID="%s" DURATION_IN_FRAMES="25"/>' % (name, location, asset)
where = write("C/Where/where.xml", WHERE % "\n".join([clip("s", "Reel5"), clip("h", "Reel6"), clip("b", "Reel7")]))
if shutil.which("xmllint"):
    check(subprocess.run(["xmllint", "--noout", where]).returncode == 0, "xmllint refuses where.xml")
where_args = ["import", where, "--new", "1", "1", "--media", "C=" + drive, "--dump", "--calls"]
code, out, err = run(where_args, cwd=here)
opened = re.findall(r'call GetMediaGuidForFile "([^"]*video\.vid)"', out)
check(code == 0 and "told folder" not in out, "found without a question: %d %s" % (code, err))
store_word = os.path.basename(os.path.dirname(stores[0]))
check(opened[:1] == ["C:\\%s\\Media\\Reel5\\video.vid" % store_word], "the media store first: %r" % opened)
check(len(opened) == 3 and opened[1].startswith("Z:\\") and opened[1].endswith("\\Here\\Reel6\\video.vid"),
      "the current folder: %r" % opened)
check(opened[2:] == ["C:\\Where\\Reel7\\video.vid"], "beside the file before the current folder: %r" % opened)
check(len([l for l in out.splitlines() if l.startswith("clip ")]) == 3, "three clips from three folders")
code, out, err = run(where_args + ["--answer", "cancel", "--answer", "yes"], cwd=folder)
check(code == 1 and out.count("told folder: Please locate the media folder: ") == 1 and
      "told folder: Please locate the media folder: Reel6" in out, "Reel6 only in the current folder: %s" % out)

# A location whose name leaves its folder is looked for nowhere and asked for never: its
# clip is offline. The folders those names would reach hold a picture file.
for up in (os.path.join(drive, "Where"), drive, folder):
    shutil.copy(os.path.join(project, "Reel1", "video.vid"), up)
for location, asset in (("", ".."), ("", "Reel5\\.."), ("", "Reel5/.."), ("", "."), ("", "..\\.."),
                        ("C:\\Where\\Reel5\\", ".."), ("C:\\Where\\Reel5\\..", "")):
    bad = write("C/Where/leave.xml", WHERE % clip("x", asset, location))
    code, out, err = run(["import", bad, "--new", "1", "1", "--media", "C=" + drive, "--dump", "--calls"], cwd=here)
    check(code == 0 and "call GetMediaGuidForFile" not in out and "told folder" not in out and
          len([l for l in out.splitlines() if l.startswith("clip ")]) == 1,
          "%s%s followed: %d %s" % (location, asset, code, out))

# An external entity is not resolved; a file that does not parse is refused.
secret = write("secret.txt", "SECRET")
write("C/Edit/xxe.xml", '<?xml version="1.0"?>\n<!DOCTYPE EDL [<!ENTITY x SYSTEM "file://%s">]>\n'
      '<EDL NAME="&x;"><TRACK TYPE="AUDIO"><CLIP NAME="c" ASSET_ID="Reel1" DURATION_IN_FRAMES="5"/></TRACK></EDL>\n'
      % secret)
code, out, err = run(["import", os.path.join(project, "xxe.xml"), "--new", "1", "1", "--media", "C=" + drive,
                      "--dump", "--calls"])
check("SECRET" not in out, "the external entity was resolved")
write("C/Edit/bad.xml", "<EDL><TRACK TYPE=\"AUDIO\"><CLIP")
code, out, err = run(["import", os.path.join(project, "bad.xml"), "--new", "1", "1", "--media", "C=" + drive])
check(code == 1 and "Failed to open file" in err, "bad file: %d %s" % (code, err))
deep = write("C/Edit/deep.xml", "<EDL>" + "<TRACK TYPE=\"AUDIO\">" * 100000 + "</TRACK>" * 100000 + "</EDL>")
# Under the address sanitizer the process size is the sanitizer's: there each allocation
# is bounded instead.
sanitized = "ASAN_OPTIONS" in os.environ
deep_env = dict(env)
if sanitized:
    deep_env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":max_allocation_size_mb=100:allocator_may_return_null=0"
p = subprocess.run(["/usr/bin/time", "-v", tool, "formats", "import", deep, "--new", "1", "1", "--media", "C=" + drive],
                   capture_output=True, text=True, env=deep_env)
rss = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
check(p.returncode == 0 and (sanitized or rss is None or int(rss.group(1)) < 400000),
      "deep nesting: %d %s" % (p.returncode, rss))

if not os.environ.get("KEEP"): shutil.rmtree(folder, ignore_errors=True)
else: print(folder)
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
