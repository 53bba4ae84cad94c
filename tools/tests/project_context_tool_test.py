#!/usr/bin/env python3
"""Checks the native project contexts and the project header through orvix-tool: header
chunks written at versions 81 and 50 decode here, with a reader written from the
header's documented layout, to what was asked (a non-ASCII name included) and read back
through the tool; version 19 writes none; a chunk one byte short is refused by name; an
MT path lists without being read and an unreadable file lists as invalid. `formats
context` answers every operation as the format's table says; a 48-track project opens
whole through both native contexts, and one with more tracks than a context holds is
refused with the file left as it was; save-as asks for the comment and makes the media
folder; the emergency backup runs through the older native context."""
import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
folder = tempfile.mkdtemp(prefix="orvix-context-tool-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"))
base = os.path.join(folder, "base")


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, env=env)


def check(cond, what):
    if not cond:
        failures.append(what)


def read_chunk(path):
    """The header chunk of a project archive: 20 caption bytes, the version, from
    version 59 the lowest reader version, then the chunk's length and bytes."""
    with open(path, "rb") as f:
        data = f.read()
    (version,) = struct.unpack_from("<i", data, 20)
    at = 28 if version >= 59 else 24
    (length,) = struct.unpack_from("<i", data, at) if version >= 20 else (0,)
    return version, data[at + 4:at + 4 + length] if length > 0 else b""


def decode(chunk):
    a, b, fnum, fden, drop, snum, sden = struct.unpack_from("<7i", chunk, 0)
    if len(chunk) == 732:
        notes = chunk[28:156].decode("utf-16-le").split("\0")[0]
        name = chunk[156:220].decode("utf-16-le").split("\0")[0]
        check(chunk[220:732] == bytes(512), "reserved bytes not zero")
    else:
        notes = chunk[28:92].split(b"\0")[0].decode("utf-8")
        name = chunk[92:124].split(b"\0")[0].decode("utf-8")
    return dict(a=a, b=b, frame=(fnum, fden), drop=drop, sample=(snum, sden), notes=notes, name=name)


def field(out, key):
    for line in out.splitlines():
        if line.startswith(key + ": "):
            return line[len(key) + 2:]
    return None


# --- Header chunks ----------------------------------------------------------------------
name = "Scène 5 – Ça"
for version, size in ((81, 732), (50, 124)):
    path = os.path.join(folder, "Header%d.quillon" % version)
    p = run("formats", "projinfo", "write", path, "--version", str(version), "--name", name, "--notes",
            "Temp mix, no FX", "--sample-rate", "96000", "--frame-rate", "30000/1001", "--drop", "--number-a", "17",
            "--number-b", "3")
    check(p.returncode == 0, "write v%d: %s" % (version, p.stderr))
    stored, chunk = read_chunk(path)
    check(stored == version and len(chunk) == size, "v%d: version %d chunk %d" % (version, stored, len(chunk)))
    if len(chunk) == size:
        got = decode(chunk)
        want = dict(a=17, b=3, frame=(30000, 1001), drop=1, sample=(96000, 1), notes="Temp mix, no FX", name=name)
        check(got == want, "v%d decoded %r" % (version, got))
    p = run("formats", "projinfo", path)
    check(p.returncode == 0, "read v%d: %s" % (version, p.stderr))
    check(field(p.stdout, "name") == name and field(p.stdout, "notes") == "Temp mix, no FX",
          "v%d read back %r" % (version, p.stdout))
    check(field(p.stdout, "frame rate") == "30000/1001 drop" and field(p.stdout, "sample rate") == "96000/1",
          "v%d rates %r" % (version, p.stdout))
    check(field(p.stdout, "number a") == "17" and field(p.stdout, "version") == str(version),
          "v%d numbers %r" % (version, p.stdout))

old = os.path.join(folder, "Old.quillon")
p = run("formats", "projinfo", "write", old, "--version", "19", "--name", "Old")
check(p.returncode == 0 and "chunk: none" in p.stdout, "v19: %r %r" % (p.stdout, p.stderr))
check(read_chunk(old)[1] == b"", "v19 has a chunk")

# One byte short at version 50.
with open(os.path.join(folder, "Header50.quillon"), "rb") as f:
    data = bytearray(f.read())
struct.pack_into("<i", data, 24, 123)
del data[28 + 123]
short = os.path.join(folder, "Short.quillon")
with open(short, "wb") as f:
    f.write(data)
p = run("formats", "projinfo", short)
check(p.returncode != 0, "short chunk accepted")
check("The file being loaded does not have a correctly sized ProjectInfoChunk" in p.stderr, "short: %r" % p.stderr)
check(field(p.stdout, "listed as") == "xxx Invalid Project xxx", "short listed %r" % p.stdout)

p = run("formats", "projinfo", os.path.join(folder, "Elsewhere.mt"))
check(p.returncode == 0 and field(p.stdout, "creator") == "MT Project", "mt: %r" % p.stdout)
garbage = os.path.join(folder, "Garbage.quillon")
with open(garbage, "wb") as f:
    f.write(b"\x5a" * 300)
p = run("formats", "projinfo", garbage)
check(p.returncode != 0 and field(p.stdout, "listed as") == "xxx Invalid Project xxx", "garbage: %r" % p.stdout)

# --- Context answers, from the format's table ---------------------------------------------
common = {
    "SupportsVideo": "true", "SupportsAudio": "true", "IsProjectFormat": "true", "IsNativeFormat": "true",
    "HoldsNativeProjectRecords": "true", "HoldsAudioEdits": "true", "HoldsProjectMarks": "true",
    "HoldsAudioClips": "true", "HoldsTrackLayout": "true", "HoldsVideoEdits": "true", "HoldsAudioTrackState": "true",
    "AllowsMixedSampleRates": "true", "SupportsLiveSrc": "true", "HoldsForeignEdits": "false",
    "IsSampleRateSupported": "44100=true 48000=true 96000=true 192000=true",
    "IsFrameRateSupported": " ".join("%d=true" % c for c in range(8)),
    "IsBitDepthSupported": "16=true 20=true 24=true 32=true", "CanUnlinkClips": "true",
    "StoresAudioInZabFiles": "false", "HasFileLimit": "false", "SupportsTapeMode": "false",
    "LimitsLinkedChannels": "false", "AllowsStudioParameter535": "true", "GetVideoTrackLimit": "1",
    "GetMaxVideoTracks": "1", "GetMaxVideoClipCount": "-1", "GetMaxAudioClipCount": "-1", "GetMaxMediaCount": "-1",
    "GetMaxFileCount": "-1", "GetMaxMarkCount": "-1", "GetMaxLinkGroupSize": "-1", "GetMaxLinkedChannels": "0",
    "GetMaxClipNameLength": "64", "GetMaxTrackNameLength": "64", "GetMaxMediaFileNameLength": "-1",
    "IsMediaFileUsable": "true", "GetReservedValue64": "0", "IsVariant": "false",
    "GetLocaliseCommandName": "Localize", "IsCommentPromptSuppressed": "false",
    "GetMediaFolder": "D:\\Show\\Media\\", "GetMediaFolderOnDrive": "E:\\Show\\Media\\",
    "GetProjectPath": "D:\\Show\\Reel.quillon",
}
own = {
    "orvix": {"GetClassName": "QuillonContext", "GetName": "Orvix", "GetExtension": ".QUILLON",
              "UsesLoadHeaderOption": "false", "GetAudioTrackLimit": "256", "GetMaxAudioTracks": "256"},
    "mv2": {"GetClassName": "Mervale2Context", "GetName": "Mervale 2", "GetExtension": ".MV2",
            "UsesLoadHeaderOption": "true", "GetAudioTrackLimit": "192", "GetMaxAudioTracks": "192"},
}
for kind, answers in own.items():
    p = run("formats", "context", kind, "--project-path", "D:\\Show\\Reel.quillon")
    check(p.returncode == 0, "context %s: %s" % (kind, p.stderr))
    got = {}
    slots = []
    for line in p.stdout.splitlines():
        slot, rest = line.split(" ", 1)
        op, _, answer = rest.partition(": ")
        got[op] = answer
        slots.append(int(slot))
    check(slots[0] == 2 and slots[1:] == list(range(5, 64)), "context %s slots %r" % (kind, slots))
    for op, want in dict(common, **answers).items():
        check(got.get(op) == want, "context %s %s: %r, not %r" % (kind, op, got.get(op), want))
for kind in ("aes31", "plugin"):
    p = run("formats", "context", kind)
    check(p.returncode == 1 and "not part of this program yet" in p.stderr, "context %s: %r" % (kind, p.stderr))
# The MT context before a project is open: the limits of a new file, by variant.
mt_answers = {
    "mt": {"GetName": "MT", "GetMaxAudioTracks": "96", "IsSampleRateSupported":
           "44100=true 48000=true 96000=true 192000=false", "IsFrameRateSupported":
           "0=true 1=true 2=true 3=true 4=true 5=true 6=true 7=false", "IsMediaFileUsable": "true"},
    "mt-kwl3": {"GetName": "MT-Kwl3+", "GetMaxAudioTracks": "24", "IsSampleRateSupported":
                "44100=true 48000=true 96000=false 192000=false", "IsFrameRateSupported":
                "0=false 1=true 2=true 3=true 4=true 5=true 6=true 7=false"},
}
for kind, answers in mt_answers.items():
    p = run("formats", "context", kind)
    check(p.returncode == 0, "context %s: %r" % (kind, p.stderr))
    got = dict(line.split(" ", 1)[1].partition(": ")[::2] for line in p.stdout.splitlines())
    answers = dict(answers, GetClassName="MTContext", GetExtension=".MT", GetAudioTrackLimit="48",
                   GetMaxFileCount="255", GetMaxMarkCount="1000", GetMaxLinkGroupSize="2",
                   GetMaxLinkedChannels="2", GetMaxClipNameLength="24", GetMaxTrackNameLength="15",
                   GetMaxMediaFileNameLength="28", HasFileLimit="true", GetLocaliseCommandName="Zab Stuff",
                   IsBitDepthSupported="16=true 20=true 24=true 32=false")
    for op, want in answers.items():
        check(got.get(op) == want, "context %s %s: %r, not %r" % (kind, op, got.get(op), want))

# --- Opening through the contexts ---------------------------------------------------------
big = os.path.join(folder, "Big.quillon")
p = run("edit", "--base", base, "--project", big, "--new", "48", "1", "--save", big)
check(p.returncode == 0, "48 tracks: %s" % p.stderr)
for kind in ("orvix", "mv2"):
    p = run("edit", "--base", base, "--project", big, "--context", kind, "--dump")
    check(p.returncode == 0, "open 48 through %s: %s" % (kind, p.stderr))
    tracks = [l for l in p.stdout.splitlines() if l.startswith("track ")]
    check(len(tracks) == 49, "%s opened %d tracks" % (kind, len(tracks)))

huge = os.path.join(folder, "Huge.quillon")
p = run("edit", "--base", base, "--project", huge, "--new", "200", "0", "--save", huge)
check(p.returncode == 0, "200 tracks: %s" % p.stderr)
kept = os.path.join(folder, "Huge copy.quillon")
shutil.copyfile(huge, kept)
p = run("edit", "--base", base, "--project", huge, "--context", "mv2", "--save", huge)
check(p.returncode != 0, "200 tracks opened through mv2")
check("Only 192 audio tracks can be opened" in p.stderr, "refusal: %r" % p.stderr)
check(filecmp.cmp(huge, kept, shallow=False), "the refused file changed")
p = run("edit", "--base", base, "--project", os.path.join(folder, "More.quillon"), "--new", "193", "0",
        "--context", "mv2")
check(p.returncode != 0 and "audio track 193 refused" in p.stderr, "mv2 grew past 192: %r" % p.stderr)

# --- Save-as ----------------------------------------------------------------------------
show = os.path.join(folder, "Show")
os.makedirs(show)
final = os.path.join(show, "Final.quillon")
p = run("edit", "--base", base, "--project", big, "--save-as", final, "--comment", "Reel 3 print")
check(p.returncode == 0, "save-as: %s" % p.stderr)
check("Enter the comment for this project" in p.stderr, "no comment prompt: %r" % p.stderr)
check(os.path.isdir(os.path.join(show, "Media")), "no media folder beside the project")
p = run("formats", "projinfo", final)
check(field(p.stdout, "notes") == "Reel 3 print" and field(p.stdout, "name") == "Final", "save-as header %r" % p.stdout)
quiet = os.path.join(show, "Quiet.quillon")
p = run("edit", "--base", base, "--project", final, "--save-as", quiet, "--no-comment")
check(p.returncode == 0 and "Enter the comment" not in p.stderr, "suppressed: %r" % p.stderr)
check(field(run("formats", "projinfo", quiet).stdout, "notes") == "", "suppressed notes kept")

# --- Emergency backup ---------------------------------------------------------------------
crash_base = os.path.join(folder, "crashbase")
p = run("crash", "--nonfatal", "--base", crash_base, "--project", final)
check(p.returncode == 0, "crash: %s" % p.stderr)
check("the project's context is QuillonContext" in p.stderr, "context after the backup: %r" % p.stderr)
logs = ""
for root, _, files in os.walk(crash_base):
    for f in files:
        if f.endswith(".log"):
            with open(os.path.join(root, f), errors="replace") as handle:
                logs += handle.read()
check("Emergency backup through Mervale2Context" in logs, "backup context not logged")

shutil.rmtree(folder, ignore_errors=True)
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
