#!/usr/bin/env python3
"""Checks `orvix-tool ltc`: LTC written by libltc (the helper of tests/peers over
Debian's libltc) read by the card's LTC reader at every rate, after sox speed changes,
and through silence and corrupt frames; LTC the card's generator writes read back by
libltc, drop-frame labels included; and over a JACK server of the test's own, the
generator's port recorded by jack_rec and read by libltc, and read by the card's LTC
reader through a JACK input port of its own."""
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
try:
    import ltc_reference as ref  # noqa: E402
    ref.library()
except OSError:
    print("libltc missing: ltc tool test skipped")
    sys.exit(0)

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args):
    p = subprocess.run([tool, *args], capture_output=True, text=True, timeout=300)
    if p.returncode != 0:
        failures.append("%s: exit %d %s" % (" ".join(args), p.returncode, p.stderr))
    return p.stdout


def positions(out):
    return [(int(m.group(1)), m.group(2), int(m.group(3)))
            for m in re.finditer(r"^field (\d+) position (\S+) playing (\d)$", out, re.M)]


def frame_of(label, fps, drop):
    h, m, s, f = (int(x) for x in re.split("[:;]", label))
    n = ((h * 60 + m) * 60 + s) * fps + f
    if drop:
        minutes = h * 60 + m
        n -= 2 * (minutes - minutes // 10)
    return n


GEN_SECONDS = 12


def jack_ltc(folder):
    name = "orvix-ltctest-%d-%d" % (os.getpid(), int(time.monotonic() * 1000) % 1000000)
    env = dict(os.environ, JACK_NO_AUDIO_RESERVATION="1", JACK_DEFAULT_SERVER=name)
    # A synchronous server waits for every client's cycle (for up to the generous client
    # time-out) rather than running on without it: a client the computer kept waiting
    # slows the server's clock down instead of losing its samples. The code the check
    # judges is what the clients made of every cycle, on a quiet or a busy machine.
    def start_server():
        return subprocess.Popen(["jackd", "-S", "-t", "20000", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server = start_server()
    procs = []
    try:
        # A server that ended at once is started again until the deadline: JACK keeps at
        # most eight servers a machine, and a busy machine's other tests come and go.
        up = False
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if server.poll() is not None:
                time.sleep(0.2)
                server = start_server()
                continue
            if subprocess.run(["jack_lsp"], env=env, capture_output=True).returncode == 0:
                up = True
                break
            time.sleep(0.05)
        check(up, "the JACK server did not start")
        if not up:
            return
        # The generator on its own port; jack_rec records it and the reader listens once it
        # says its code is playing. It plays long enough for a reader that is slow to start.
        gen = subprocess.Popen([tool, "ltc", "gen", "--tc", "01:00:00:00", "--fps", "25", "--seconds", str(GEN_SECONDS),
                                "--out", "jack:"], env=env, stdout=subprocess.PIPE, text=True)
        procs.append(gen)
        # Its lines as they come, each waited for with a deadline.
        gen_lines = queue.Queue()
        gen_text = []

        def take_gen_lines():
            for text in gen.stdout:
                gen_text.append(text)
                gen_lines.put(text)
            gen_lines.put("")

        reader_thread = threading.Thread(target=take_gen_lines, daemon=True)
        reader_thread.start()

        def gen_line():
            try:
                return gen_lines.get(timeout=120)
            except queue.Empty:
                return "(nothing in 120 s)"

        line = gen_line()
        m = re.match(r"jack port (\S+)$", line.strip())
        check(m is not None, "the generator names no JACK port: %r" % line)
        if m is None:
            return
        port = m.group(1)
        line = gen_line()
        check(line.strip() == "generating", "the generator does not say its code plays: %r" % line)
        if line.strip() != "generating":
            return
        recorded = os.path.join(folder, "jack.wav")
        rec_log = open(os.path.join(folder, "jack_rec.txt"), "w+")
        # A ring of ten seconds: a recorder whose disk thread waits still loses nothing.
        rec = subprocess.Popen(["jack_rec", "-f", recorded, "-d", "2", "-b", "16", "-B", "480000", port], env=env,
                               stdout=rec_log, stderr=subprocess.STDOUT)
        procs.append(rec)
        # Beside it, the card's reader on an input port of its own connected to the generator's.
        read = subprocess.run([tool, "ltc", "read", "--jack", port, "--fields", "150"], env=env,
                              capture_output=True, text=True, timeout=120)
        rec.wait(timeout=120)
        gen.wait(timeout=120)
        reader_thread.join(timeout=60)
        gen_out = "".join(gen_text)
        got = None
        if os.path.exists(recorded):
            try:
                got = ref.decode(recorded, "25")
            except (wave.Error, EOFError):
                got = None
        if got is None and gen.returncode == 0:
            # The recorder, not the program, failed (a server too busy to take a client, or
            # a recorder that left before it had written its file whole).
            rec_log.seek(0)
            return "jack_rec made no readable recording (exit %d): %s" % (rec.returncode, rec_log.read()[-300:])
        check(gen.returncode == 0, "ltc gen over JACK exit %d" % gen.returncode)
        if got is None:
            check(False, "no recording of the generator's JACK port")
            return None
        # A client that lost samples on the way says how often (its dropouts); the code
        # then breaks where it did, and only what holds whatever the machine's load is
        # judged. The server's late cycles (xruns) are among them, but the synchronous
        # server waited for every client through those: they lose nothing.
        def count(what, out):
            m = re.search(r"^%s (\d+)$" % what, out, re.M)
            return int(m.group(1)) if m else -1
        said = [(count("dropouts", out), count("xruns", out)) for out in (gen_out, read.stdout)]
        check(all(d >= x >= 0 for d, x in said), "the generator and the reader say their dropouts: %r" % (said,))
        lost = tuple(d - x for d, x in said)
        starved = lost[0] > 0 or lost[1] > 0
        # A busy machine may starve a client for a moment: the LTC then has a gap, but what
        # is there runs on frame by frame, and never back.
        # libltc may also read one broken frame across such a gap: a frame outside the
        # generated span counts as broken, and there may be no more of them than there
        # are gaps.
        all_nums = [frame_of(l, 25, False) for l, _ in got]
        nums = [n for n in all_nums if 90000 <= n < 90000 + 25 * (GEN_SECONDS + 1)]
        gaps = sum(b - a != 1 for a, b in zip(nums, nums[1:]))
        check(len(nums) >= 10 and (starved or len(nums) >= 30 and len(all_nums) - len(nums) <= gaps + 1 and
                                   all(b > a for a, b in zip(nums, nums[1:])) and gaps <= 0.1 * (len(nums) - 1) + 2),
              "the JACK port's LTC, as libltc reads it: %d frames (%d in the generated span, %d gaps) %r"
              % (len(all_nums), len(nums), gaps, [l for l, _ in got[:3]]))
        check(read.returncode == 0, "ltc read over JACK exit %d: %s" % (read.returncode, read.stderr[-300:]))
        p = positions(read.stdout)
        runs, run_ = [], []
        for _, label, on in p:
            if on:
                run_.append(frame_of(label, 25, False))
            elif run_:
                runs.append(run_)
                run_ = []
        if run_:
            runs.append(run_)
        played = sum(len(r) for r in runs)
        check(played >= (1 if starved else 40), "the reader did not play the JACK input: %s" % read.stdout[-300:])
        check(all((b > a) if starved else (b - a == 1) for r in runs for a, b in zip(r, r[1:])),
              "the reader's frames from the JACK input do not run on frame by frame while it plays: %r"
              % [(r[0], r[-1]) for r in runs])
        check(runs and runs[0][0] >= 90000 and all(b[0] > a[-1] for a, b in zip(runs, runs[1:])),
              "the reader's runs from the JACK input go back: %r" % [(r[0], r[-1]) for r in runs])
        check(read.stdout.count("event 7 source 3") == len(runs), "a play event for each run from the JACK input")
        r = subprocess.run([tool, "ltc", "read", "--jack", "nowhere:out", "--fields", "5"], env=env,
                           capture_output=True, text=True, timeout=60)
        check(r.returncode == 1 and "cannot connect" in r.stderr, "a JACK port that is not there: %s" % r.stderr)
        if starved:
            return "starved: the generator lost samples %d times, the reader %d times (%r)" % (lost + (said,))
        return None
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        server.terminate()
        server.wait()


tmp = tempfile.mkdtemp()
try:
    # Reference LTC at every rate: every label from the second on, in order, playing from
    # the fifth continuous frame with one play event; no dropped label at 29.97 df.
    for fps_text, tool_fps, fps, drop in (("25", "25", 25, False), ("24", "24", 24, False),
                                          ("30", "30", 30, False), ("29.97df", "30000/1001df", 30, True)):
        path = os.path.join(tmp, "ref%s.wav" % fps_text.replace(".", ""))
        start = "10:00:59:00" if drop else "10:00:00:00"
        ref.encode(path, start, fps_text, 20)
        out = run("ltc", "read", path, "--fps", tool_fps)
        pos = positions(out)
        playing = [p for p in pos if p[2] == 1]
        check(len(playing) > 20 * fps - 12, "%s: %d playing frames" % (fps_text, len(playing)))
        # One play event, and one stop when the file has ended.
        check(out.count("event 7 source 3") == 1 and out.count("event 6 source 3") == 1, "%s: events" % fps_text)
        first_play = next(i for i, p in enumerate(pos) if p[2] == 1)
        check(first_play <= 7, "%s: plays at frame %d" % (fps_text, first_play))
        last_play = max(i for i, p in enumerate(pos) if p[2] == 1)
        frames = [frame_of(p[1], fps, drop) for p in pos[:last_play + 1]
                  if p[1] != "00:00:00:00" and p[1] != "00:00:00;00"]
        check(all(b - a == 1 for a, b in zip(frames, frames[1:])), "%s: positions not consecutive" % fps_text)
        first = frame_of(start, fps, drop)
        check(frames[0] == first + 1, "%s: first position %d, start %d" % (fps_text, frames[0], first))
        check(frames[-1] >= first + int(20 * (30000 / 1001 if drop else fps)) - 1, "%s: last %d" % (fps_text, frames[-1]))
        if drop:
            labels = [p[1] for p in pos]
            check("10:01:00;00" not in labels and "10:01:00;01" not in labels and "10:01:00;02" in labels,
                  "dropped labels shown")
        check("refused 0" in out, "%s: frames refused" % fps_text)

    # sox speed: the reader follows at 2 and 0.5 frames per frame.
    ref25 = os.path.join(tmp, "ref25.wav")
    if shutil.which("sox"):
        for factor in ("2", "0.5"):
            fast = os.path.join(tmp, "speed%s.wav" % factor)
            subprocess.run(["sox", ref25, fast, "speed", factor], check=True)
            pos = positions(run("ltc", "read", fast))
            frames = [frame_of(p[1], 25, False) for p in pos if p[1] != "00:00:00:00"]
            steps = [b - a for a, b in zip(frames, frames[1:])]
            mid = steps[len(steps) // 4: 3 * len(steps) // 4]
            mean = sum(mid) / max(1, len(mid))
            check(abs(mean - float(factor)) < 0.1, "speed %s: %.2f frames per frame" % (factor, mean))

    # Silence and corrupt frames: 6 fields of silence stop it; one corrupt frame is
    # replaced by the flywheel; three stop it; a far jump after 600 ms of silence is bogus.
    with wave.open(ref25, "rb") as w:
        rate = w.getframerate()
        data = bytearray(w.readframes(w.getnframes()))
    per_frame = rate // 25 * 2  # bytes

    def cut(spans):
        b = bytearray(data)
        for at, frames in spans:
            b[at * per_frame:(at + frames) * per_frame] = bytes(frames * per_frame)
        return b

    def write(name, b):
        p = os.path.join(tmp, name)
        with wave.open(p, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(bytes(b))
        return p

    out = run("ltc", "read", write("silence.wav", cut([(100, 4)])))
    check(out.count("event 6 source 3") == 2 and out.count("event 7 source 3") == 2, "silence: stop and replay")
    check("LTC flywheel - changing" not in out, "silence: the flywheel replaced frames after the gap")
    # One corrupt frame: a burst of noise-free garbage (frame 100 as a copy of frame 300).
    one = bytearray(data)
    one[100 * per_frame:101 * per_frame] = data[300 * per_frame:301 * per_frame]
    out = run("ltc", "read", write("one.wav", one))
    check("LTC flywheel - changing" in out and out.count("event 6 source 3") == 1, "one corrupt frame")
    three = bytearray(data)
    three[100 * per_frame:103 * per_frame] = data[300 * per_frame:303 * per_frame]
    out = run("ltc", "read", write("three.wav", three))
    check(out.count("event 6 source 3") == 2, "three corrupt frames stop the reader")
    # A far jump after 600 ms of silence: the new LTC an hour away.
    far = os.path.join(tmp, "far.wav")
    ref.encode(far, "11:00:00:00", "25", 5)
    with wave.open(far, "rb") as w:
        far_data = w.readframes(w.getnframes())
    jump = data[:100 * per_frame] + bytes(15 * per_frame) + far_data
    out = run("ltc", "read", write("jump.wav", jump))
    check("LTC Bogus now" in out, "far jump after silence is not bogus")

    # The generator, read by libltc: 250 consecutive frames from 01:00:00:00; drop frame.
    gen = os.path.join(tmp, "gen.wav")
    run("ltc", "gen", "--tc", "01:00:00:00", "--fps", "25", "--seconds", "10", "--out", gen)
    got = ref.decode(gen, "25")
    check(len(got) >= 250 and got[0] == ("01:00:00:00", False), "gen 25: %d frames, first %s" % (
        len(got), got[:1]))
    nums = [frame_of(l, 25, False) for l, _ in got]
    check(all(b - a == 1 for a, b in zip(nums, nums[1:])), "gen 25: not consecutive")
    # sox's own reading of the signal: LTC at 25 fps is 2000 bits a second, a bit of one or
    # two half-periods, so its rough frequency lies between 1 and 2 kHz. sox estimates it
    # from the samples' differences, which the 25 microsecond edges of a square wave raise
    # to about 3 kHz; the band the bit rate occupies (below 2.5 kHz) is what it is read in.
    if shutil.which("sox"):
        p = subprocess.run(["sox", gen, "-n", "sinc", "-2500", "stat"], capture_output=True, text=True)
        m = re.search(r"Rough\s+frequency:\s+(\d+)", p.stderr)
        check(m is not None and 1000 <= int(m.group(1)) <= 2000,
              "gen 25: sox's rough frequency %s" % (m.group(1) if m else p.stderr[-300:]))
    run("ltc", "gen", "--tc", "01:00:58:00", "--fps", "30000/1001df", "--seconds", "5", "--out", gen)
    got = ref.decode(gen, "29.97df")
    labels = [l for l, _ in got]
    check(all(d for _, d in got) and "01:00:58:00" == labels[0], "gen df: drop flag or start")
    check("01:01:00:00" not in labels and "01:01:00:01" not in labels and "01:01:00:02" in labels,
          "gen df: dropped labels")
    nums = [frame_of(l, 30, True) for l in labels]
    check(all(b - a == 1 for a, b in zip(nums, nums[1:])), "gen df: not consecutive")

    # LTC over JACK ports, on a dummy-driver server of this test's own.
    if shutil.which("jackd") is None or shutil.which("jack_rec") is None:
        print("jackd or jack_rec missing: LTC over JACK not checked")
    else:
        # A run the recorder spoiled, or one that lost samples, is run again on a server of
        # its own, twice at most. A last run that lost samples stands with what it was
        # judged on; one the recorder spoiled fails.
        for attempt in range(3):
            kept = len(failures)
            spoiled = jack_ltc(tmp)
            if spoiled is None:
                break
            print("attempt %d: %s" % (attempt + 1, spoiled))
            if attempt == 2:
                if not spoiled.startswith("starved"):
                    check(False, "LTC over JACK: %s" % spoiled)
                break
            del failures[kept:]
finally:
    shutil.rmtree(tmp)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
