#!/usr/bin/env python3
"""Checks `orvix-tool play --engine jack` against a dummy JACK server the test starts
under a name of its own (`jackd -n NAME -d dummy -r 48000 -p 256`), chosen through the
"Driver Name" setting:

- with no server running the tool says so and fails, without a crash;
- at normal speed the play head moves as far as the server played meanwhile (the
  tool prints the server's own count, "served"), whatever the machine's load: the
  test judges the head against the server, never against the wall clock, and counts
  no xruns (the callback engine benchmark measures those), and where the server
  skipped periods it asks only that the head moved the right way, no further;
- speed 20000 moves the head twice as far; speed -10000 plays back from the end;
- the tracks are mixed live by the engine's mixer from their caches, with no limit on
  the timeline's length: a timeline two hours long plays from its end;
- what the server carries, recorded by jack_rec from both of the tool's output ports,
  is sox's mix of three tracks at their clip gains (one placed 0.5 s in), every
  period in place within 1.5 LSB at 24 bits, but for three periods an xrun; no period
  found a track's samples missing from its cache, and the tool says what share of a
  core its period took;
- more tracks than the mixer holds (256) are refused with a message;
- bad arguments are refused;
- with an effect in a track's insert (`--insert 1:gain:-6`) beside a dry track, what
  the server carries, recorded by jack_rec from the tool's output ports, is sox's mix of
  `vol -6dB` of the first and the second as it is, within 1 LSB at 24 bits: the insert's
  samples are read ahead by the latency it reports, so they lie in place beside the dry
  track. The recording is matched a period at a time. The dry track may play alone only
  in the blocks the tool names as played without their returns ("silent blocks": the
  bridge filling after the start or a jump, or a block the effects returned late), and
  a period of wrong samples, or of the dry track alone elsewhere, only beside an xrun
  of the server (three for each: a callback late for its period). The
  recorder's ring holds the whole recording, so that it cannot drop samples on a busy
  machine, and a recording it reports overruns in is never judged as the tool's. The
  latency is the bridge's one block (1024); the same insert check runs again on a
  server of 2048-frame periods,
  where a period holds two blocks and the second waits in it for the first's returns.
Skips when jackd or sox is not installed (the insert check also without jack_rec).
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

tool = sys.argv[1]
failures = []
checks = 0


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


ENV = dict(os.environ)
ENV.pop("JACK_DEFAULT_SERVER", None)


def run(*args):
    return subprocess.run([tool, *args], capture_output=True, text=True, env=ENV, timeout=60)


def value(out, key):
    m = re.search(r"^%s: (-?\d+)" % key, out, re.M)
    return int(m.group(1)) if m else None


def floats(path):
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "1", "-"], capture_output=True, check=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


def channel(path, n):
    raw = subprocess.run(["sox", path, "-t", "f32", "-", "remix", str(n)], capture_output=True, check=True).stdout
    return struct.unpack("<%df" % (len(raw) // 4), raw)


def wait_for_ports(play, jack_env, count):
    ports = []
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and play.poll() is None and len(ports) < count:
        listed = subprocess.run(["jack_lsp"], capture_output=True, text=True, env=jack_env).stdout.split("\n")
        ports = sorted(p for p in listed if re.match(r"^orvixzet(-\d+)?:out_[12]$", p))[:count]
        if len(ports) < count:
            time.sleep(0.05)
    return ports


def periods_in_place(got, want, tolerance, period=256):
    """How many `period`-long chunks of the recording (from its first sound to its last)
    lie in `want` within `tolerance`, and how many nowhere; the offset of the first."""
    first = next((i for i, x in enumerate(got) if abs(x) > tolerance), None)
    if first is None:
        return 0, 0, None
    last = next(i for i in range(len(got) - 1, -1, -1) if abs(got[i]) > tolerance)
    got = got[first:last + 1]
    index = {}
    for k, x in enumerate(want):
        index.setdefault(round(x / tolerance), []).append(k)

    def near(chunk, k):
        return k >= 0 and k + len(chunk) <= len(want) and all(abs(chunk[j] - want[k + j]) <= tolerance
                                                              for j in range(len(chunk)))

    def offset_of(chunk):
        for i, x in enumerate(chunk[:16]):
            q = round(x / tolerance)
            for cand in index.get(q, []) + index.get(q - 1, []) + index.get(q + 1, []):
                if near(chunk, cand - i):
                    return cand - i
        return None
    matched = wrong = 0
    expected = start = None
    for at in range(0, len(got) - period + 1, period):
        chunk = got[at:at + period]
        k = expected if expected is not None and near(chunk, expected) else offset_of(chunk)
        if k is None:
            wrong += 1
            expected = None
            continue
        if start is None:
            start = k - at
        matched += 1
        expected = k + period
    return matched, wrong, start


def mix_samples(folder, name):
    """Three tracks at their clip gains through the engine's mixer, recorded from both
    outputs against sox's mix of the same files at the same gains."""
    files = []
    for n, (kind, vol) in enumerate((("whitenoise", "0.2"), ("pinknoise", "0.3"), ("brownnoise", "0.2"))):
        path = os.path.join(folder, "mix%d.wav" % n)
        subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "1", path, "synth", "4", kind, "vol", vol],
                       check=True)
        files.append(path)
    late = os.path.join(folder, "mix2-late.wav")
    subprocess.run(["sox", files[2], late, "trim", "0", "3", "pad", "0.5"], check=True)
    gains = (-6.0, 0.0, 3.5)
    ref = os.path.join(folder, "mix-ref.wav")
    args = ["sox", "-m"]
    for g, path in zip(gains, (files[0], files[1], late)):
        args += ["-v", "%.9f" % (10 ** (g / 20.0)), path]
    subprocess.run(args + ["-e", "floating-point", "-b", "32", ref], check=True)
    script = os.path.join(folder, "mix.txt")
    with open(script, "w") as f:
        f.write("rate 48000\ntrack\nclip mix0.wav 0 4 gain -6\ntrack\nclip mix1.wav 0 4\n"
                "track\nclip mix2.wav 0.5 3 gain 3.5\n")
    jack_env = dict(ENV, JACK_DEFAULT_SERVER=name)
    play = subprocess.Popen([tool, "play", script, "--engine", "jack", "--seconds", "3.5"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENV)
    ports = wait_for_ports(play, jack_env, 2)
    recording = os.path.join(folder, "mix-recorded.wav")
    recorder = ""
    if len(ports) == 2:
        # The ports appear before the tool fills its caches, which the sanitized tool on a
        # busy machine takes seconds for: the recording runs well past the play's end.
        rec = subprocess.run(["jack_rec", "-f", recording, "-d", "8", "-b", "32", "-B", "524288"] + ports,
                             env=jack_env, capture_output=True, text=True, timeout=60)
        recorder = rec.stdout + rec.stderr
    out, err = play.communicate(timeout=120)
    check(play.returncode == 0 and len(ports) == 2, "the mix plays through the server: %s %s" % (out, err))
    check(value(out, "tracks") == 3 and value(out, "mix failures") == 0,
          "three tracks, every period's samples in their caches: %s" % out)
    share = re.search(r"^callback share: ([0-9.]+)$", out, re.M)
    check(share is not None and re.search(r"^callback p99: [0-9.]+$", out, re.M),
          "the share of a core the period takes: %s" % out)
    if len(ports) != 2 or not os.path.exists(recording):
        check(False, "a recording of the tool's outputs")
        return
    if "overrun" in recorder:
        check(False, "the recorder lost samples of its own (%s); the recording is not the tool's" % recorder.strip())
        return
    want = floats(ref)
    xruns = value(out, "xruns") or 0
    for n in (1, 2):
        matched, wrong, start = periods_in_place(channel(recording, n), want, 1.5 / 8388608.0)
        # The recorder joins once the tool's ports appear, after the play may have begun
        # (on a busy machine past the third track's entry): the recording may start
        # anywhere, and what it holds of the play must be the mix in place.
        check(wrong <= 3 * xruns and matched >= 100,
              "output %d is the mix of the tracks at their gains: %d periods in place from %s, %d not (%d xruns)"
              % (n, matched, start, wrong, xruns))


def insert_samples(folder, name):
    """Plays a sox noise through a gain:-6 insert beside a dry track and records the
    server's stream."""
    noise = os.path.join(folder, "noise.wav")
    wet = os.path.join(folder, "noise-wet.wav")
    pink = os.path.join(folder, "pink.wav")
    ref = os.path.join(folder, "noise-ref.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "1", noise, "synth", "4", "whitenoise", "vol", "0.4"],
                   check=True)
    subprocess.run(["sox", "-n", "-r", "48000", "-b", "24", "-c", "1", pink, "synth", "4", "pinknoise", "vol", "0.2"],
                   check=True)
    subprocess.run(["sox", noise, wet, "vol", "-6dB"], check=True)
    subprocess.run(["sox", "-m", "-v", "1", wet, "-v", "1", pink, ref], check=True)
    script = os.path.join(folder, "noise.txt")
    with open(script, "w") as f:
        f.write("rate 48000\ntrack\nclip noise.wav 0 4\ntrack\nclip pink.wav 0 4\n")
    jack_env = dict(ENV, JACK_DEFAULT_SERVER=name)
    play = subprocess.Popen([tool, "play", script, "--engine", "jack", "--seconds", "3.5", "--insert", "1:gain:-6"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=ENV)
    ports = []
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and play.poll() is None and not ports:
        listed = subprocess.run(["jack_lsp"], capture_output=True, text=True, env=jack_env).stdout.split("\n")
        ports = [p for p in listed if re.match(r"^orvixzet(-\d+)?:out_1$", p)]
        if not ports:
            time.sleep(0.05)
    recording = os.path.join(folder, "recorded.wav")
    recorder = ""
    if ports:
        # The recorder's ring holds the whole recording (524288 frames, 10.9 s), so that
        # its disk thread starved on a busy machine cannot drop samples: with its
        # default ring (16384 frames) it did, and said so only in its own output. It
        # records longer than the play (6 s against 3.5): the port appears before the
        # sanitized tool on a loaded machine plays its first period, by seconds.
        rec = subprocess.run(["jack_rec", "-f", recording, "-d", "6", "-b", "32", "-B", "524288", ports[0]],
                             env=jack_env, capture_output=True, text=True, timeout=60)
        recorder = rec.stdout + rec.stderr
    out, err = play.communicate(timeout=120)
    check(play.returncode == 0 and ports, "the insert plays through the server: %s %s" % (out, err))
    latency = value(out, "insert latency")
    block = value(out, "block")
    check(latency == 1024 and block == 1024, "the insert's latency (one block): %s" % out)
    if not ports or not os.path.exists(recording) or not latency or not block:
        check(False, "a recording of the tool's output")
        return
    if "overrun" in recorder:
        check(False, "the recorder lost samples of its own (%s); the recording is not the tool's" % recorder.strip())
        return
    m = re.search(r"^silent blocks:(.*)$", out, re.M)
    silent = sorted(int(x) for x in m.group(1).split()) if m else []
    check(m is not None and 0 in silent, "the tool names the blocks whose returns played as silence, the first "
          "while the bridge fills: %s" % out)

    def in_silent_blocks(k, n):
        """Timeline samples k..k+n-1 all lie in blocks the bridge played without their returns."""
        pos = k
        while pos < k + n:
            starts = [b for b in silent if b <= pos < b + block]
            if not starts:
                return False
            pos = starts[0] + block
        return True
    got = floats(recording)
    lsb = 1.0 / 8388608.0
    # The recorder starts when the tool's port appears; a tool slow to start (a busy
    # machine, the sanitizers) plays its first period later. What comes before is the
    # server's silence, not the tool's: the judging starts at the first sound.
    first = next((i for i, x in enumerate(got) if abs(x) > lsb), None)
    if first is None:
        check(False, "the recording of the tool's output is silent")
        return
    # Likewise what follows the tool's last sound is the server's silence after the play.
    last = next(i for i in range(len(got) - 1, -1, -1) if abs(got[i]) > lsb)
    got = got[first:last + 1]
    # The mix in place, and the dry track alone (while the bridge fills after a start or
    # a skipped period); the wet track late or early would match neither.
    refs = {"mix": floats(ref), "dry": floats(pink)}
    indexes = {}
    for kind, want in refs.items():
        indexes[kind] = {}
        for k, x in enumerate(want):
            indexes[kind].setdefault(round(x / lsb), []).append(k)

    def near(chunk, want, k):
        return k >= 0 and k + len(chunk) <= len(want) and all(abs(chunk[j] - want[k + j]) <= lsb
                                                              for j in range(len(chunk)))

    def offset_of(chunk, kind):
        """Where a chunk lies in a reference (within 1 LSB), or None."""
        for i, x in enumerate(chunk[:16]):
            q = round(x / lsb)
            for cand in indexes[kind].get(q, []) + indexes[kind].get(q - 1, []) + indexes[kind].get(q + 1, []):
                if near(chunk, refs[kind], cand - i):
                    return cand - i
        return None

    def fits(chunk):
        """The chunk is the mix in place, or the dry track alone where the bridge says it
        played a block without its returns."""
        k = offset_of(chunk, "mix")
        if k is not None and k >= latency:
            return True
        k = offset_of(chunk, "dry")
        return k is not None and in_silent_blocks(k, len(chunk))

    def cover(chunk, least=16):
        """The chunk as pieces, longest first from its start, each as fits() allows; None
        when some stretch is neither."""
        pieces, pos = [], 0
        while pos < len(chunk):
            end = next((e for e in range(len(chunk), min(pos + least, len(chunk)) - 1, -1)
                        if fits(chunk[pos:e])), None)
            if end is None or end == pos:
                return None
            pieces.append(end - pos)
            pos = end
        return pieces

    def partial_cover(chunk):
        pieces, pos = [], 0
        while pos < len(chunk):
            end = next((e for e in range(len(chunk), pos, -1) if fits(chunk[pos:e])), None)
            if end is None:
                pieces.append("x")
                pos += 1
            else:
                pieces.append(end - pos)
                pos = end
        return pieces

    period = 256
    wrong_at = []
    matched = filling = seams = wrong = unexplained = 0
    expected = None
    for start in range(0, len(got) - period + 1, period):
        chunk = got[start:start + period]
        k = expected if expected is not None and near(chunk, refs["mix"], expected) else offset_of(chunk, "mix")
        dry = None if k is not None and k >= latency else offset_of(chunk, "dry")
        if k is not None and k >= latency:
            matched += 1
            expected = k + period
        elif dry is not None and in_silent_blocks(dry, period):
            filling += 1
            expected = None
        elif dry is not None:
            # The wet track silent where the bridge played its returns: the insert lost
            # them, or the server took the tool's period before the callback that was
            # late for it had added the wet track (an xrun's).
            unexplained += 1
            if len(wrong_at) < 3:
                wrong_at.append("%d (the dry track alone at %d, outside the silent blocks)" % (start, dry))
            expected = None
        else:
            # A period the server skipped on a loaded machine, or a block the effects
            # returned late (its wet part silent), leaves a seam inside a recorded chunk:
            # each piece between seams must still be the mix in place or the dry track
            # where the bridge played a block without its returns.
            pieces = cover(chunk)
            if pieces is not None:
                seams += 1
            else:
                wrong += 1
                if len(wrong_at) < 3:
                    wrong_at.append("%d (pieces %s)" % (start, partial_cover(chunk)))
            expected = None
    # A period the server counted as an xrun (the engine's callback late on a loaded
    # machine) may leave the periods around it holding neither: as many as three for
    # each xrun the tool reports. Without xruns, none.
    # The bridge's own late blocks explain only the dry periods of the blocks it names as
    # silent, never a period of wrong samples; an xrun of the server explains up to three
    # periods of either kind (a callback late for its period leaves what it had written).
    xruns = value(out, "xruns") or 0
    missed = value(out, "missed blocks") or 0
    check(wrong + unexplained <= 3 * xruns,
          "every recorded period is the mix in place within 1 LSB, or the dry track in a block the bridge played "
          "without its returns: %d wrong with %d xruns, %d dry outside the %d silent blocks (%d missed), "
          "%d matched, %d filling, %d across a seam; wrong at %s"
          % (wrong, xruns, unexplained, len(silent), missed, matched, filling, seams, wrong_at))
    check(matched >= 20, "the recording holds the insert's samples: %d periods, %d filling" % (matched, filling))


def main():
    if shutil.which("jackd") is None or shutil.which("sox") is None:
        print("SKIP: jackd or sox is not installed")
        return 0
    folder = tempfile.mkdtemp(prefix="orvix-play-jack-")
    server = None
    # The caller may choose the servers' prefix (JACK_DEFAULT_SERVER, which the tool
    # itself is never given): a shared machine's own names.
    name = "%s-%d" % (os.environ.get("JACK_DEFAULT_SERVER") or "orvix-tooltest", os.getpid())
    try:
        ENV["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
        os.makedirs(ENV["QUILLON_CONFIG_DIR"])
        tone = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-b", "16", "-c", "1", tone, "synth", "2", "sine", "1000",
                        "vol", "0.5"], check=True)
        script = os.path.join(folder, "tone.txt")
        with open(script, "w") as f:
            f.write("rate 48000\ntrack\nclip tone.wav 0 2\n")
        r = run("reg", "set", "Software\\Quillon\\Orvix ZET\\Audio Engine", "Driver Name", "string", name)
        check(r.returncode == 0, "the server's name is stored as the driver name: %s" % r.stderr)

        r = run("play", script, "--engine", "jack", "--seconds", "0.5")
        check(r.returncode == 1, "no server: the tool fails (%d)" % r.returncode)
        check("no JACK server" in r.stderr and name in r.stderr, "and says which server: %s" % r.stderr)

        env = dict(ENV, JACK_NO_AUDIO_RESERVATION="1")
        server = subprocess.Popen(["jackd", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r = None
        for _ in range(100):
            r = run("play", script, "--engine", "jack", "--seconds", "1")
            if r.returncode == 0 or server.poll() is not None:
                break
            time.sleep(0.1)
        check(r.returncode == 0, "plays through the server: %s" % r.stderr)
        out = r.stdout
        check("engine: jack" in out, out)
        check(value(out, "period") == 256 and value(out, "rate") == 48000, "the server's period and rate: %s" % out)
        check((value(out, "periods") or 0) > 0, "periods ran: %s" % out)

        def follows_server(out, start, speed):
            """The head moved `speed` times what the server served, within what is still
            to be heard and a few periods either way. A server that skipped periods (xruns
            on a busy machine) leaves the head behind by the periods it skipped: then the
            head has only to have moved the right way, no further than the server played."""
            served = value(out, "served") or 0
            position = value(out, "position")
            latency = value(out, "latency") or 0
            if served <= 0 or position is None:
                return False
            slack = abs(speed) * (latency + 4 * 256)
            moved = position - start
            if (value(out, "xruns") or 0) > 0:
                return moved * speed > 0 and abs(moved) <= abs(speed) * served + slack
            return abs(moved - speed * served) <= slack

        check(follows_server(out, 0, 1), "the head moved as far as the server played: %s" % out)

        r = run("play", script, "--engine", "jack", "--seconds", "0.5", "--speed", "20000")
        check(r.returncode == 0 and follows_server(r.stdout, 0, 2), "twice as fast: %s" % r.stdout)
        r = run("play", script, "--engine", "jack", "--seconds", "0.5", "--speed", "-10000")
        check(r.returncode == 0 and follows_server(r.stdout, 96000, -1), "backwards from the end: %s" % r.stdout)

        # A timeline two hours long plays from either end: nothing is rendered before
        # the play, so its length sets no limit.
        far = os.path.join(folder, "far.txt")
        with open(far, "w") as f:
            f.write("rate 48000\ntrack\nclip tone.wav 7200 2\n")
        r = run("play", far, "--engine", "jack", "--seconds", "0.3")
        check(r.returncode == 0, "a short play of a long timeline: %s" % r.stderr)
        r = run("play", far, "--engine", "jack", "--seconds", "0.5", "--speed", "-10000")
        check(r.returncode == 0 and follows_server(r.stdout, 7202 * 48000, -1),
              "a long timeline backwards from its end: %s %s" % (r.stdout, r.stderr))
        # Its cache was filled behind the end, where the play goes, before the play began
        # (not first around the timeline's start, then again once the play had begun).
        check(value(r.stdout, "mix failures") == 0, "every period's samples were cached: %s" % r.stdout)

        many = os.path.join(folder, "many.txt")
        with open(many, "w") as f:
            f.write("rate 48000\n" + "track\nclip tone.wav 0 1\n" * 257)
        r = run("play", many, "--engine", "jack", "--seconds", "0.3")
        check(r.returncode == 1 and "at most 256 tracks" in r.stderr, "more tracks than the mixer holds: %s"
              % r.stderr)

        have_rec = shutil.which("jack_rec") is not None and shutil.which("jack_lsp") is not None
        if not have_rec:
            print("SKIP: jack_rec is not installed (the insert's samples)")
        else:
            mix_samples(folder, name)
            insert_samples(folder, name)

        for bad in (["--out", os.path.join(folder, "x.wav")], ["--speed", "90000"], ["--speed", "0"],
                    ["--seconds", "-1"]):
            r = run("play", script, "--engine", "jack", *bad)
            check(r.returncode == 2, "refused: %s (%d)" % (" ".join(bad), r.returncode))
        check(not os.path.exists(os.path.join(folder, "x.wav")), "nothing written")

        if have_rec:
            # A period of 2048 frames holds two of the bridge's blocks: the second block's
            # first piece waits in the period for the returns of the first, and the insert
            # still plays in place.
            server.terminate()
            server.wait(timeout=10)
            server = None
            long_name = name + "-long"
            r = run("reg", "set", "Software\\Quillon\\Orvix ZET\\Audio Engine", "Driver Name", "string", long_name)
            check(r.returncode == 0, "the second server's name is stored: %s" % r.stderr)
            server = subprocess.Popen(["jackd", "-n", long_name, "-d", "dummy", "-r", "48000", "-p", "2048"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(100):
                r = run("play", script, "--engine", "jack", "--seconds", "0.3")
                if r.returncode == 0 or server.poll() is not None:
                    break
                time.sleep(0.1)
            check(r.returncode == 0 and value(r.stdout, "period") == 2048, "plays through a 2048-frame server: %s %s"
                  % (r.stdout, r.stderr))
            insert_samples(folder, long_name)
    finally:
        if server is not None:
            server.terminate()
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        for f in failures:
            print("FAILED:", f)
        print("%d passed, %d failed" % (checks - len(failures), len(failures)))
        return 1
    print("%d checks passed" % checks)
    return 0


if __name__ == "__main__":
    sys.exit(main())
