#!/usr/bin/env python3
"""orvixzet -NoWindow: the program assembled, without a window.

A project of four tracks, each playing a tone made by sox from a media device, is
played by macros on the ring engine's simulated device, which keeps what it plays in
a WAV file (the "SimulatedOutputFile" setting). Each play-out must equal, sample for
sample from the reported start of play, what `orvix-tool timeline render` makes of the
same clips (each output of the tracks routed to it; silence only where the engine logged
that the device ran dry), and run from the reported start to the reported stop: all four
tracks; with track 2 muted first, the other three; with track 3 soloed, track 3 alone;
muted and unmuted again, all four. While a macro plays,
`orvix-tool remote-mixer` (a second process) sets a track gain over the remote-mixer
socket and reads it and the output levels back. SIGTERM during play ends the program
through its shut-down (engine stopped, settings stored, exit 0). A macro step that
fails ends the program with its message and exit 1. A macro that arms track 2 and
records two seconds from the simulated capture source saves a take whose file holds
the source's samples; "Record 5" over an edit range keeps a take from the in point to
the out point exactly, and Escape during such a pass keeps none; in tape mode such a
pass writes over the earlier take's file, and an abandoned one puts it back byte for
byte. The same play through
the callback engine, a client of a dummy JACK server the test starts, shows the
program's ports while it plays."""
import glob
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
failures = []
RATE = 48000
SECONDS = 4
# The sanitized program on a busy pair of cores can take tens of seconds to start: each
# wait for the program, its ports or the test's own JACK server is for a condition, with
# a deadline well past that, and a whole run of the program is given minutes.
START_SECONDS = 180
RUN_SECONDS = 300
TONES = [(220, 0.20), (330, 0.15), (440, 0.10), (550, 0.05)]


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which("sox") is None:
    print("sox missing: headless program test skipped")
    sys.exit(0)

folder = tempfile.mkdtemp(prefix="orvixzet-headless-")
run_dir = os.path.join(folder, "run")
os.makedirs(run_dir, mode=0o700)
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), XDG_RUNTIME_DIR=run_dir)
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    env.pop(name, None)
# The program keeps its logs beside itself: a copy of its own keeps them apart.
bindir = os.path.join(folder, "bin")
os.makedirs(bindir)
copy = os.path.join(bindir, "orvixzet")
place_program(program, copy)
base = os.path.join(folder, "base")
drive = os.path.join(folder, "drive")
os.makedirs(os.path.join(drive, "Audio"))
os.makedirs(base)
project = os.path.join(folder, "Fixture.quillon")
playout = os.path.join(folder, "playout.wav")


def tool_run(*args, check_ok=True):
    p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=env, timeout=300)
    if check_ok and p.returncode != 0:
        failures.append("orvix-tool %s: exit %d %s %s" % (" ".join(args), p.returncode, p.stdout, p.stderr))
    return p


def setting(section, name, kind, value):
    tool_run("reg", "set", "Software\\Quillon\\Orvix ZET\\" + section, name, kind, str(value))


def read_wav(path):
    """(channels, rate, format tag, bits, frames as lists of samples)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    at = 12
    fmt = None
    samples = None
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            samples = body
        at += 8 + size + (size & 1)
    kind, channels, rate, _, _, bits = fmt
    assert (kind == 3 or kind == 0xFFFE) and bits == 32, (path, fmt)
    values = struct.unpack("<%df" % (len(samples) // 4), samples)
    frames = [values[i:i + channels] for i in range(0, len(values), channels)]
    return channels, rate, frames


# The media device and the tones on it.
tool_run("media", "format", "--map", "M=" + drive, "M:")
files = []
for i, (hz, amplitude) in enumerate(TONES):
    path = os.path.join(drive, "Audio", "tone%d.wav" % (i + 1))
    subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "16", "-c", "1", path, "synth", str(SECONDS), "sine",
                    str(hz), "vol", str(amplitude)], check=True)
    files.append(path)

# The fixture project: one clip of each tone at the start of its own track.
calls = []
for i in range(4):
    calls += ["--call", "Import %d 0 M:\\Audio\\tone%d.wav" % (i, i + 1)]
tool_run("edit", "--project", project, "--new", "4", "0", "--base", base, "--media", "M=" + drive, *calls, "--save",
         project)

# The program's settings: the drive, its base folder, the ring engine on the simulated
# device keeping its play-out.
tool_run("reg", "set", "HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string",
         "Z:" + base.replace("/", "\\"))
setting("Drives", "M", "string", drive)
setting("Audio Engine", "Type", "dword", 1)
setting("Audio Engine", "SimulatedOutputFile", "string", playout)
# The render gives clip edges no soft-edit fades: neither does the program here.
setting("Global Setup", "Auto Fade Duration", "dword", 0)
# Without a sound device (-NSD) the engine follows the comm card's fields when a card
# ticks them; exact play-out is checked free-running, with no card.
setting("Machine Control", "Card", "string", "none")


def render(tracks, out):
    script = os.path.join(folder, "render.txt")
    with open(script, "w") as f:
        f.write("rate %d\n" % RATE)
        for i in range(4):
            f.write("track\n")
            if i in tracks:
                f.write("clip %s 0 %d\n" % (files[i], SECONDS))
    tool_run("timeline", "render", script, out)
    _, _, frames = read_wav(out)
    return [frame[0] for frame in frames]


def start_program(steps, played=project):
    macro = os.path.join(folder, "session.mcr")
    with open(macro, "w", encoding="utf-8") as f:
        for step in steps:
            f.write("\t".join(step.split()) + "\n")
    if os.path.exists(playout):
        os.remove(playout)
    return subprocess.Popen([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", "--project", played, "--macro", macro],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)


def play(steps):
    proc = start_program(steps)
    out, err = proc.communicate(timeout=RUN_SECONDS)
    return proc.returncode, out, err


def reported(out, what):
    for line in out.splitlines():
        if line.startswith(what + " "):
            return int(line.split()[-1])
    return None


def program_log():
    """The program's debug log of its current run, or empty."""
    for d in (os.path.join(base, "Debug"), os.path.join(bindir, "Debug")):
        if os.path.exists(os.path.join(d, "Debugs.log")):
            with open(os.path.join(d, "Debugs.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
    return ""


def compare(name, tracks, steps):
    code, out, err = play(steps)
    check(code == 0, "%s: exit %d: %s %s" % (name, code, out, err))
    start, stop = reported(out, "play from sample"), reported(out, "stop at sample")
    check(start == 0 and stop is not None and stop > RATE, "%s: play from %r to %r: %s" % (name, start, stop, out))
    if not os.path.exists(playout):
        failures.append("%s: no play-out file" % name)
        return
    channels, rate, frames = read_wav(playout)
    check(channels == 2 and rate == RATE, "%s: play-out of %d channels at %d" % (name, channels, rate))
    # The play-out runs from the reported start to the reported stop, at least the two
    # seconds of the macro's wait (a busy machine may wait longer).
    check(len(frames) >= 2 * RATE - RATE // 2 and (stop is None or len(frames) == stop - (start or 0)),
          "%s: %d frames played from %r to %r" % (name, len(frames), start, stop))
    # Where the device ran dry (the engine logs each under-run and plays on from where the
    # device is) it played silence: such a span is the device's, not the mix. Every other
    # frame is the render's at its place.
    log_text = program_log()
    dry_logged = log_text.count("under-run: the output ran dry")
    short_pulls = log_text.count("could not all be had")
    silent = [all(v == 0.0 for v in frame) for frame in frames]
    # The mixer routes the tracks in turn to the two outputs: tracks 1 and 3 to the
    # left, 2 and 4 to the right.
    for c in range(channels):
        mine = [t for t in tracks if t % 2 == c]
        expected = render(mine, os.path.join(folder, "render.wav")) if mine else [0.0] * (SECONDS * RATE)
        n = min(len(frames), len(expected) - (start or 0))
        bad = [i for i in range(n) if frames[i][c] != expected[(start or 0) + i]]
        loud = [i for i in bad if not silent[i]]
        # The silent spans that hold a difference, each one span of the device's silence.
        dry = sum(1 for k, i in enumerate(bad) if k == 0 or not all(silent[bad[k - 1]:i + 1]))
        check(not loud and dry <= dry_logged,
              "%s: channel %d differs from the render of tracks %r at %d of %d frames, first at %s "
              "(%r, want %r); %d of them sound, %d silent span(s) against %d under-run(s) logged, %d mix(es) "
              "short of samples logged" %
              (name, c, mine, len(bad), n, bad[:1], frames[bad[0]][c] if bad else None,
               expected[(start or 0) + bad[0]] if bad else None, len(loud), dry, dry_logged, short_pulls))
        if bad and not loud and dry <= dry_logged:
            print("%s: channel %d: %d frames in %d silent span(s) where the device ran dry (%d under-run(s) "
                  "logged); the other %d equal the render" % (name, c, len(bad), dry, dry_logged, n - len(bad)))
    check(any(abs(frame[0]) > 0.01 for frame in frames), "%s: the play-out is silent" % name)


PLAY = ["Play", "Wait 2", "Stop"]
# The undo folder a killed program left behind (its process no longer runs) goes when
# the next program starts, before any edit.
stale = os.path.join(base, "Undo", "4194000")
os.makedirs(stale)
with open(os.path.join(stale, "undo1.und"), "wb") as f:
    f.write(b"left behind")
compare("all four tracks", [0, 1, 2, 3], PLAY)
check(not os.path.exists(stale), "the stale undo folder %s is still there" % stale)
compare("track 2 muted", [0, 2, 3], ["MuteTrack 1 1"] + PLAY)
compare("track 3 soloed", [2], ["SoloTrack 2 1"] + PLAY)
compare("track 2 muted and unmuted", [0, 1, 2, 3], ["MuteTrack 1 1", "MuteTrack 1 0"] + PLAY)

# The remote mixer, from a second process while the program plays: a track's gain set
# and read back, and the output levels read. The project plays a tone longer than the
# play, so that the levels, however late a busy machine asks, measure sound.
long_tone = os.path.join(drive, "Audio", "long.wav")
subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "16", "-c", "1", long_tone, "synth", "60", "sine", "220",
                "vol", "0.2"], check=True)
remote_project = os.path.join(folder, "Remote.quillon")
tool_run("edit", "--project", remote_project, "--new", "4", "0", "--base", base, "--media", "M=" + drive, "--call",
         "Import 0 0 M:\\Audio\\long.wav", "--save", remote_project)
proc = start_program(["Play", "Wait 30", "Stop"], remote_project)
# The socket of the program's settings folder, in the runtime folder; the tool, started
# with the same settings, finds it.
sockets = os.path.join(run_dir, "orvixzet", "remote-mixer-*")
deadline = time.time() + START_SECONDS
while time.time() < deadline and not glob.glob(sockets):
    time.sleep(0.05)
check(len(glob.glob(sockets)) == 1, "the remote-mixer socket %s never appeared" % sockets)
p = tool_run("remote-mixer", "set-gain", "1", "0.5")
p = tool_run("remote-mixer", "gain", "1")
check(p.stdout.strip() == "gain 1 0.5", "gain read back: %r" % p.stdout)
levels = {}
# The play begins once the project is open, which can be long after the socket appears.
deadline = time.time() + START_SECONDS
while time.time() < deadline:
    p = tool_run("remote-mixer", "levels", "0", "2", check_ok=False)
    if p.returncode != 0:
        break
    levels = dict((int(w[1]), float(w[2])) for w in (l.split() for l in p.stdout.splitlines()))
    if levels.get(0, 0.0) > 0.0:
        break
    time.sleep(0.05)
check(levels.get(0, 0.0) > 0.0, "no output level while playing: %r" % levels)
p = tool_run("remote-mixer", "set-gain", "999", "1", check_ok=False)
check(p.returncode == 1 and "refused" in p.stderr, "a track outside the mixer: %d %r" % (p.returncode, p.stderr))

# SIGTERM during that play: the program stops the engine, stores its settings and ends
# with 0; the play-out file is whole.
proc.send_signal(signal.SIGTERM)
out, err = proc.communicate(timeout=RUN_SECONDS)
check(proc.returncode == 0, "SIGTERM: exit %d %s" % (proc.returncode, err))
check("stop at sample" in out, "SIGTERM: the engine was not stopped: %r" % out)
check(os.path.exists(playout) and not [n for n in os.listdir(folder) if n.startswith("." + os.path.basename(playout) + ".")
                                       and n.endswith(".part")], "SIGTERM: the play-out file is not whole")
log = os.path.join(base, "Debug", "Debugs.log")
if not os.path.exists(log):
    log = os.path.join(bindir, "Debug", "Debugs.log")
with open(log, "rb") as f:
    text = f.read().decode("utf-8", "replace")
check("Program services stopped" in text, "SIGTERM: the services did not stop in order")
p = tool_run("reg", "dump")
check("Export" in p.stdout, "SIGTERM: the Export settings were not stored")

# A step that fails: a track that does not exist.
code, out, err = play(["MuteTrack 9 1"] + PLAY)
check(code == 1 and "step 1 of the macro (MuteTrack) was refused" in err, "a failing step: exit %d %r" % (code, err))


def samples(path, channel, channels):
    """One channel of a file as 16-bit samples, read by sox."""
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "signed", "-b", "16", "-"], capture_output=True,
                         check=True).stdout
    values = struct.unpack("<%dh" % (len(raw) // 2), raw)
    return list(values[channel::channels])


# Record: track 2 armed on its input, two seconds recorded from the simulated capture
# source (a stereo file made by sox), the project saved by the macro. The take is a
# clip on track 2 whose file holds the source's second channel, sample for sample from
# where the capture started.
source = os.path.join(folder, "source.wav")
subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "16", "-c", "2", source, "synth", "6", "sine", "300",
                "sine", "700", "vol", "0.3"], check=True)
setting("Audio Engine", "SimulatedCaptureFile", "string", source)
takes = os.path.join(folder, "Takes.quillon")
tool_run("edit", "--project", takes, "--new", "4", "0", "--base", base, "--media", "M=" + drive, "--save", takes)
with open(os.path.join(folder, "record.mcr"), "w", encoding="utf-8") as f:
    f.write("ArmTrack\t1\t1\t0\nRecord\nWait\t2\nStop\nSaveProject\n")
p = subprocess.run([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", "--project", takes, "--macro",
                    os.path.join(folder, "record.mcr")], capture_output=True, text=True, env=env, timeout=RUN_SECONDS)
check(p.returncode == 0, "record: exit %d %s" % (p.returncode, p.stderr))
dump = tool_run("edit", "--project", takes, "--base", base, "--media", "M=" + drive, "--dump").stdout
clips = [l for l in dump.splitlines() if l.startswith("clip ")]
media = [l for l in dump.splitlines() if l.startswith("clip-media ")]
check(len(clips) == 1 and " track=1 " in clips[0] + " " and len(media) == 1, "record: the take %r %r" % (clips, media))
if len(media) == 1:
    name = media[0].split('file="')[1].split('"')[0]
    found = [os.path.join(d, name) for d, _, names in os.walk(drive) if name in names]
    check(len(found) == 1, "record: the take's file %s" % name)
    if found:
        take = samples(found[0], 0, 1)
        right = samples(source, 1, 2)
        check(len(take) > RATE * 3 // 2, "record: %d samples taken" % len(take))
        offset = next((o for o in range(RATE) if right[o:o + 64] == take[:64]), None)
        check(offset is not None and right[offset:offset + len(take)] == take,
              "record: the take is not the source's second channel (offset %r)" % offset)


# Record over the edit range, in at 1 s and out at 2 s, the transport rolling from 0: the
# take is a clip on track 2 from the in point to the out point exactly, holding the
# source's second channel. The same pass abandoned with Escape while the head is inside
# the range keeps no take.
def field(line, name):
    return int(line.split(name + "=")[1].split()[0])


def range_pass(project_file, into, out, steps, tape=False):
    """Plays a macro that sets the range to seconds `into`..`out`, rewinds to 0, arms
    track 2 and runs `steps`; returns the saved project's clip and clip-media lines."""
    if not os.path.exists(project_file):
        tool_run("edit", "--project", project_file, "--new", "4", "0", "--base", base, "--media", "M=" + drive,
                 "--save", project_file)
    macro = os.path.join(folder, "range.mcr")
    with open(macro, "w", encoding="utf-8") as f:
        for step in ["Locate 00:00:%02d:00" % into, "SetInPoint", "Locate 00:00:%02d:00" % out, "SetOutPoint",
                     "Locate 00:00:00:00", "ArmTrack 1 1 0"] + steps:
            f.write("\t".join(step.split()) + "\n")
    p = subprocess.run([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", "--project", project_file, "--macro", macro] +
                       (["--tape-mode"] if tape else []), capture_output=True, text=True, env=env, timeout=RUN_SECONDS)
    check(p.returncode == 0, "%s: exit %d %s" % (project_file, p.returncode, p.stderr))
    dump = tool_run("edit", "--project", project_file, "--base", base, "--media", "M=" + drive, "--dump").stdout
    return ([l for l in dump.splitlines() if l.startswith("clip ")],
            [l for l in dump.splitlines() if l.startswith("clip-media ")])


def take_file(media):
    name = media.split('file="')[1].split('"')[0]
    found = [os.path.join(d, name) for d, _, names in os.walk(drive) if name in names]
    check(len(found) == 1, "the take's file %s: %r" % (name, found))
    return found[0] if len(found) == 1 else None


def source_offset(part, right):
    """Where `part` lies in the source's second channel, or None."""
    return next((o for o in range(len(right) - len(part) + 1) if right[o:o + 64] == part[:64] and
                 right[o:o + len(part)] == part), None)


right = samples(source, 1, 2)
clips, media = range_pass(os.path.join(folder, "Range.quillon"), 1, 2, ["Record 5 0", "Wait 3", "Stop",
                                                                        "SaveProject"])
check(len(clips) == 1 and " track=1 " in clips[0] + " " and len(media) == 1, "range: the take %r %r" % (clips, media))
if len(clips) == 1 and len(media) == 1:
    check(field(clips[0], "start") == RATE and field(clips[0], "length") == RATE,
          "range: the take is not the range from the in to the out point: %r" % clips[0])
    found = take_file(media[0])
    if found:
        take = samples(found, 0, 1)
        check(len(take) == RATE and source_offset(take, right) is not None,
              "range: the take is not the source's second channel (%d samples)" % len(take))
clips, media = range_pass(os.path.join(folder, "Abandoned.quillon"), 1, 5,
                          ["Record 5 0", "Wait 2", "Escape", "Wait 1", "Stop", "SaveProject"])
check(not clips and not media, "abandoned: a take was kept %r %r" % (clips, media))

# Tape mode ("--tape-mode") in a native project: a first take from 1 s to 7 s; a drop-in
# over the range from 2 s to 3 s writes over that take's own file there and nowhere else,
# the clip staying one; a drop-in from 2 s to 6 s abandoned with Escape at about 3 s puts
# the file back byte for byte.
long_source = os.path.join(folder, "source-long.wav")
# Its second channel is noise: a tone repeats every few thousand samples, so a punch
# captured at the same phase as the take beneath it would read as no change at all.
subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "16", "-c", "2", long_source, "synth", "12", "sine", "310",
                "whitenoise", "vol", "0.3"], check=True)
setting("Audio Engine", "SimulatedCaptureFile", "string", long_source)
right = samples(long_source, 1, 2)
tape_project = os.path.join(folder, "Tape.quillon")
clips, media = range_pass(tape_project, 1, 7, ["Record 5 0", "Wait 8", "Stop", "SaveProject"], tape=True)
check(len(clips) == 1 and len(media) == 1 and field(clips[0], "start") == RATE and
      field(clips[0], "length") == 6 * RATE, "tape: the first take %r %r" % (clips, media))
first = take_file(media[0]) if len(media) == 1 else None
if first:
    earlier = samples(first, 0, 1)
    earlier_bytes = open(first, "rb").read()
    # The punch takes a source of its own: the simulated capture follows the play head,
    # so the same source would give the very samples the take already holds there.
    punch_source = os.path.join(folder, "source-punch.wav")
    subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "16", "-c", "2", punch_source, "synth", "12", "sine",
                    "440", "whitenoise", "vol", "0.3"], check=True)
    setting("Audio Engine", "SimulatedCaptureFile", "string", punch_source)
    right = samples(punch_source, 1, 2)
    clips, media = range_pass(tape_project, 2, 3, ["Record 5 0", "Wait 4", "Stop", "SaveProject"], tape=True)
    check(len(clips) == 1 and len(media) == 1 and take_file(media[0]) == first,
          "tape: the drop-in made a new take %r %r" % (clips, media))
    punched = samples(first, 0, 1)
    check(len(punched) == len(earlier), "tape: the file changed length %d -> %d" % (len(earlier), len(punched)))
    # In the file, the punch runs from 1 s (the record-in less the clip's start) to 2 s;
    # the sink crossfades one frame (1920 samples) at each end inside it.
    check(punched[:RATE] == earlier[:RATE] and punched[2 * RATE:] == earlier[2 * RATE:],
          "tape: the drop-in wrote outside its range")
    middle = punched[RATE + 1920:2 * RATE - 1920]
    check(middle != earlier[RATE + 1920:2 * RATE - 1920] and source_offset(middle, right) is not None,
          "tape: the punch is not the source's second channel")
    punched_bytes = open(first, "rb").read()
    clips, media = range_pass(tape_project, 2, 6, ["Record 5 0", "Wait 3", "Escape", "Wait 1", "Stop",
                                                   "SaveProject"], tape=True)
    check(len(clips) == 1 and len(media) == 1, "tape: after the abandoned drop-in %r %r" % (clips, media))
    check(open(first, "rb").read() == punched_bytes, "tape: the abandoned drop-in did not put the file back")

# The menu's new project: a new native project in the projects folder, which the next
# step saves through its context; the project open before is left as it was.
before = open(takes, "rb").read()
with open(os.path.join(folder, "new.mcr"), "w", encoding="utf-8") as f:
    f.write("NewProject\nSaveProject\n")
p = subprocess.run([copy, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", "--project", takes, "--macro",
                    os.path.join(folder, "new.mcr")], capture_output=True, text=True, env=env, timeout=RUN_SECONDS)
check(p.returncode == 0, "new project: exit %d %s" % (p.returncode, p.stderr))
made = [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if n == "New Project1.QUILLON"]
check(len(made) == 1, "new project: files %r" % made)
if len(made) == 1:
    dump = tool_run("edit", "--project", made[0], "--base", base, "--dump").stdout
    check("tracks video=" in dump and " audio=2 " in dump + " ", "new project: %r" % dump[:300])
    check(os.path.isdir(os.path.join(os.path.dirname(made[0]), "Media")), "new project: no media folder")
check(open(takes, "rb").read() == before, "new project: the open project changed")


def jack_record(jack_env, server_log, attempt=1, seconds=12):
    """A recording of the program's left output, made by jack_rec while the program plays a
    noise file on track 1, is the render of that track: each recorded sample is the render's
    sample at one constant offset. Where the server dropped periods (it logs each xrun), the
    program skips on with it: the offset may then only move forward, and never plays a
    span twice."""
    if shutil.which("jack_rec") is None:
        print("jack_rec missing: the JACK recording is skipped")
        return
    noise = os.path.join(drive, "Audio", "noise.wav")
    subprocess.run(["sox", "-D", "-n", "-r", str(RATE), "-b", "16", "-c", "1", noise, "synth", "8", "whitenoise",
                    "vol", "0.3"], check=True)
    noisy = os.path.join(folder, "Noise.quillon")
    tool_run("edit", "--project", noisy, "--new", "4", "0", "--base", base, "--media", "M=" + drive, "--call",
             "Import 0 0 M:\\Audio\\noise.wav", "--save", noisy)
    script = os.path.join(folder, "noise-render.txt")
    with open(script, "w") as f:
        f.write("rate %d\ntrack\nclip %s 0 8\n" % (RATE, noise))
    rendered = os.path.join(folder, "noise-render.wav")
    tool_run("timeline", "render", script, rendered)
    _, _, frames = read_wav(rendered)
    expected = [int(round(frame[0] * 32768)) for frame in frames]
    macro = os.path.join(folder, "jack-record.mcr")
    with open(macro, "w", encoding="utf-8") as f:
        f.write("Wait\t2\nPlay\nWait\t3\nStop\n")
    recording = os.path.join(folder, "jack-record.wav")
    if os.path.exists(recording):
        os.remove(recording)
    # The log of the run before is not this run's.
    for d in (os.path.join(base, "Debug"), os.path.join(bindir, "Debug")):
        if os.path.exists(os.path.join(d, "Debugs.log")):
            os.remove(os.path.join(d, "Debugs.log"))
    log_from = os.path.getsize(server_log)
    proc = subprocess.Popen([copy, "-NoWindow", "-NOBUFFERDEBUG", "--project", noisy, "--macro", macro],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=jack_env)
    recorder = None
    try:
        # The program's port appears when its engine opens, and its macro begins once the
        # project is open, which on a busy machine can be tens of seconds later: the
        # recording starts with the macro's wait before the play, so that the play falls
        # inside it however long the start took.
        deadline = time.time() + START_SECONDS
        while time.time() < deadline and proc.poll() is None and "orvixzet:out_1" not in subprocess.run(
                ["jack_lsp"], env=jack_env, capture_output=True, text=True).stdout.split():
            time.sleep(0.05)
        while time.time() < deadline and proc.poll() is None and "need to wait now." not in program_log():
            time.sleep(0.05)
        check("need to wait now." in program_log(), "jack record: the program's macro never began: %s" %
              program_log()[-800:])
        recorder = subprocess.Popen(["jack_rec", "-f", recording, "-d", str(seconds), "-b", "32", "-B", "1048576",
                                     "orvixzet:out_1"], env=jack_env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        out, err = proc.communicate(timeout=RUN_SECONDS)
        check(proc.returncode == 0, "jack record: exit %d %s" % (proc.returncode, err))
        recorder.wait(timeout=RUN_SECONDS)
    finally:
        for p in (proc, recorder):
            if p is not None and p.poll() is None:
                p.kill()
    if not os.path.exists(recording):
        failures.append("jack record: jack_rec made no file")
        return
    raw = subprocess.run(["sox", recording, "-t", "raw", "-e", "signed", "-b", "32", "-"], capture_output=True,
                         check=True).stdout
    got = [int(round(v / 65536.0)) for v in struct.unpack("<%di" % (len(raw) // 4), raw)]
    window = 32
    where = {}
    for j in range(len(expected) - window):
        where.setdefault(tuple(expected[j:j + window]), j)
    start = next((k for k in range(len(got)) if got[k] != 0), None)
    if start is None:
        # A machine so busy that the server never had the program's cycles in time (it
        # logs each one) leaves nothing to judge: the run is tried once more, and a second
        # such run is said, not failed. A silent recording the server did not explain fails.
        with open(server_log, "rb") as f:
            f.seek(log_from)
            starved = f.read().decode("utf-8", "replace").lower().count("client = orvixzet was not finished")
        if starved >= 50 and attempt == 1:
            print("jack record: silent, the server logged %d late cycles of the program; again" % starved)
            jack_record(jack_env, server_log, 2)
        elif starved >= 50:
            print("jack record: silent again, %d late cycles of the program logged: not judged" % starved)
        else:
            failures.append("jack record: the recording is silent (%d late cycles of the program logged)" % starved)
        return
    if start > len(got) - 3 * RATE and attempt == 1:
        # A program slow to start (a busy machine, the sanitizers) played after the
        # recording had mostly gone by: its three seconds did not fit. Once more, longer.
        print("jack record: the play began %.1f s into a %d s recording; again, for 40 s" % (start / RATE, seconds))
        jack_record(jack_env, server_log, 2, 40)
        return
    with open(server_log, "rb") as f:
        log = f.read().decode("utf-8", "replace").lower()
    xruns = log.count("xrun")
    # A cycle the program did not finish in time is logged by the server ("client = ...
    # was not finished"), which then hands on the port's previous period: such a span is
    # the server's repeat, one period back, not the program's.
    late = log.count("was not finished")
    period = 256
    repeats = 0
    gaps = 0
    glitches = 0
    offset = None
    matched = 0
    offsets = []
    k = start
    while k + window <= len(got):
        if offset is not None and 0 <= k + offset < len(expected) and got[k] == expected[k + offset]:
            matched += 1
            k += 1
            continue
        if not any(got[k:k + 256]):
            # Silence: the play ended, or (where the server logged xruns or late cycles) the
            # server played nothing of the program for a while, after which it goes on.
            after = next((m for m in range(k, len(got)) if got[m] != 0), None)
            if after is None:
                break  # the play ended
            if xruns + late == 0:
                failures.append("jack record: %d silent frames at frame %d, and no xrun logged" % (after - k, k))
                break
            gaps += 1
            k = after
            continue
        j = where.get(tuple(got[k:k + window]))
        if j is None and glitches < xruns + late:
            # Where the server logged xruns or late cycles, a period it or the recorder cut
            # short leaves a piece shorter than the window: the render must go on within a
            # period, and each such piece needs an xrun or late cycle of its own.
            on = next((m for m in range(k + 1, min(k + period, len(got) - window) + 1)
                       if tuple(got[m:m + window]) in where), None)
            if on is not None:
                glitches += 1
                k = on
                continue
        if j is None:
            failures.append("jack record: at frame %d the recording holds what the render does not" % k)
            break
        if offset is not None and j - k <= offset:
            if repeats < late and offset - (j - k) <= period:
                repeats += 1
            else:
                failures.append("jack record: at frame %d the program played a span again (offset %d after %d; "
                                "%d late cycle(s) logged by the server)" % (k, j - k, offset, late))
                break
        offset = j - k
        offsets.append(offset)
    print("jack record: %d frames equal the render at %d offset(s) %r; the server logged %d xrun line(s), "
          "%d late cycle(s), %d repeated period(s), %d silent gap(s), %d cut period(s)" %
          (matched, len(offsets), offsets[:5], xruns, late, repeats, gaps, glitches))
    check(matched >= RATE, "jack record: only %d frames matched the render" % matched)
    check(len(offsets) == 1 or xruns > 0, "jack record: the offset changed %r without an xrun" % offsets)


def jack_play():
    """The same project through the callback engine, a client of a dummy JACK server the
    test starts ("Driver Name" names it): the program's ports are listed while it plays,
    and it stops and ends cleanly."""
    if shutil.which("jackd") is None or shutil.which("jack_lsp") is None:
        print("jackd or jack_lsp missing: the JACK play is skipped")
        return
    name = "orvixzet-test-%d" % os.getpid()
    jack_env = dict(env, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=name)
    server_log = os.path.join(folder, "jackd.log")
    open(server_log, "wb").close()
    proc = None
    server = None
    try:
        # The test's server answers, or is started again where it ended or was refused a
        # thread at its start (a busy machine: "JackMessageBuffer::Create cannot start
        # thread"): a program given no server has nothing to connect to.
        deadline = time.time() + START_SECONDS
        answered = False
        starts = 0
        log_at = 0
        while not answered and time.time() < deadline:
            if server is not None and server.poll() is None:
                with open(server_log, "rb") as f:
                    refused = b"cannot start thread" in f.read()[log_at:]
                if refused:
                    server.terminate()
                    try:
                        server.wait(timeout=60)
                    except subprocess.TimeoutExpired:
                        server.kill()
                        server.wait()
            if server is None or server.poll() is not None:
                log_at = os.path.getsize(server_log)
                starts += 1
                with open(server_log, "ab") as log_file:
                    server = subprocess.Popen(["jackd", "-n", name, "-d", "dummy", "-r", str(RATE), "-p", "256"],
                                              env=jack_env, stdout=log_file, stderr=subprocess.STDOUT)
            answered = subprocess.run(["jack_lsp"], env=jack_env, capture_output=True, text=True).returncode == 0
            if not answered:
                time.sleep(0.1)
        if starts > 1:
            print("jack: the test's server was started %d times before it answered" % starts)
        if not answered:
            with open(server_log, "rb") as f:
                failures.append("jack: the test's JACK server never answered: %s" %
                                f.read().decode("utf-8", "replace")[-800:])
            return
        setting("Audio Engine", "Type", "dword", 2)
        setting("Audio Engine", "Driver Name", "string", name)
        macro = os.path.join(folder, "jack.mcr")
        with open(macro, "w", encoding="utf-8") as f:
            f.write("Play\nWait\t3\nStop\n")
        proc = subprocess.Popen([copy, "-NoWindow", "-NOBUFFERDEBUG", "--project", project, "--macro", macro],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=jack_env)
        # The program names other services on its standard output too (the rack's first
        # tick): the play is the line that counts.
        line = ""
        for _ in range(20):
            line = proc.stdout.readline()
            if not line or line.startswith("play from sample"):
                break
        check(line.startswith("play from sample"), "jack: no play: %r" % line)
        ports = subprocess.run(["jack_lsp"], env=jack_env, capture_output=True, text=True).stdout.split()
        check("orvixzet:out_1" in ports and "orvixzet:out_2" in ports, "jack: the program's ports: %r" % ports)
        out, err = proc.communicate(timeout=RUN_SECONDS)
        check(proc.returncode == 0, "jack: exit %d %s" % (proc.returncode, err))
        check("stop at sample" in out, "jack: no stop: %r" % out)
        jack_record(jack_env, server_log)
    finally:
        if proc is not None and proc.poll() is None:
            proc.kill()
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=60)
            except subprocess.TimeoutExpired:
                server.kill()
        setting("Audio Engine", "Type", "dword", 1)


jack_play()

if failures:
    print("\n".join(failures))
    print("kept: %s" % folder)
    sys.exit(1)
shutil.rmtree(folder, ignore_errors=True)
print("ok")
