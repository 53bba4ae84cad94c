#!/usr/bin/env python3
"""Checks `orvix-tool ninepin` from outside over socat pty pairs: a 9-pin master
machine in a rack drives the Python deck (tests/peers/ninepin_deck.py), which logs every
message with its receive time; the Python edit controller
(tests/peers/ninepin_controller.py) drives the program as a 9-pin slave; two patch
machines on four ports pass every byte between two controllers and two decks talking at
once, each learning its own deck's device type and which port is active; and a master
chasing a virtual controller locks the simulated deck to it."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

try:
    import serial  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    print("python3-serial missing: ninepin tool test skipped")
    sys.exit(0)

PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers")
tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


if shutil.which("socat") is None:
    print("socat missing: ninepin tool test skipped")
    sys.exit(0)

folder = tempfile.mkdtemp(prefix="orvix-ninepin-")
socats = []


def pair(name):
    a, b = os.path.join(folder, name + "-a"), os.path.join(folder, name + "-b")
    p = subprocess.Popen(["socat", "-d", "-d", "pty,raw,echo=0,link=" + a, "pty,raw,echo=0,link=" + b],
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    socats.append(p)
    end = time.monotonic() + 10
    while not (os.path.exists(a) and os.path.exists(b)) and time.monotonic() < end:
        time.sleep(0.02)
    return a, b


def peer(script, *args):
    return subprocess.Popen([sys.executable, os.path.join(PEERS, script), *args], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)


def wait_ready(p):
    line = p.stdout.readline()
    check("ready" in line, "peer ready: %r" % line)


try:
    # --- Chase: the simulated deck with its speed model (its tape ramps as a transport
    # does) chases a virtual-controller master 37 frames ahead; it runs beside the rest.
    # Its output goes to a file, so that a full pipe never holds up its field clock.
    chase_log = open(os.path.join(folder, "chase.txt"), "w+")
    chase = subprocess.Popen([tool, "ninepin", "master", "--sim", "--chase-vc", "37f", "--fields", "3500"],
                             stdout=chase_log, stderr=subprocess.STDOUT, text=True)

    # --- Master: locate, polls, spacing; then a silent deck that answers again. ---
    a, b = pair("master")
    # The run goes on for 4.4 s after the deck answers again, so that a loaded machine
    # still sees the machine's next request answered before the end.
    deck = peer("ninepin_deck.py", b, "--seconds", "9", "--silent-after", "2.2", "--answer-again-after", "3.6")
    wait_ready(deck)
    out = subprocess.run([tool, "ninepin", "master", "--port", a, "--locate", "01:00:00:00", "--fields", "400"],
                         capture_output=True, text=True, timeout=60).stdout
    log = deck.communicate(timeout=30)[0]
    rx = [(float(ms), h) for ms, h in re.findall(r"^rx ([\d.]+) (.*)$", log, re.M)]
    early = [h for ms, h in rx if ms < 2000]
    check(early.count("24 31 00 00 00 01 56") == 1, "one cue-up: %s" % early[:5])
    # A loaded machine may see the deck answer late; the master then times it out and asks
    # its device type until it answers, which is right and says nothing of the poll order.
    commands = [h for h in early if not h.startswith(("61 0c", "00 11"))]
    check(commands[:4] == ["24 31 00 00 00 01 56", "61 20 0e 8f", "61 20 0e 8f", "61 20 0e 8f"],
          "cue-up then status polls on 7, 14, 21: %s" % commands[:4])
    # The machine never sends within 11 ms of its last send; at the deck, a busy computer
    # may deliver two messages late together, so most (four in five) gaps show it there too.
    sends = [float(t) for t in re.findall(r"^\s*([\d.]+) machine sent ", out, re.M)]
    check(len(sends) > 50 and min(b2 - b1 for b1, b2 in zip(sends, sends[1:])) >= 11.0,
          "no two sends within 11 ms: %d sends" % len(sends))
    gaps = [b2[0] - b1[0] for b1, b2 in zip(rx, rx[1:])]
    check(gaps and sum(1 for g in gaps if g >= 10.0) >= 0.8 * len(gaps), "deck receive spacing: %s" % gaps[:20])
    check("**TIME-OUT**" in out, "the silent deck times the machine out")
    # Once the machine has timed the deck out (its first device-type request after the
    # deck went silent; a busy machine may be late to notice), it asks for nothing else.
    quiet = [h for ms, h in rx if 2200 < ms < 3500]
    silent = quiet[quiet.index("00 11 11"):] if "00 11 11" in quiet else []
    check(silent and all(h == "00 11 11" for h in silent), "only device-type requests while silent: %s" % quiet[:5])
    frames_out = [l for l in out.splitlines() if " frame " in l]
    check(frames_out and "TIME-OUT" not in frames_out[-1], "answering again clears the time-out: %s" % frames_out[-1:])

    # Shuttle -100000: Shuttle Rev with 96.
    a, b = pair("shuttle")
    # Sixty fields: a loaded machine may be slow to have the deck's answers before the
    # command goes.
    deck = peer("ninepin_deck.py", b, "--seconds", "5")
    wait_ready(deck)
    subprocess.run([tool, "ninepin", "master", "--port", a, "--shuttle", "-100000", "--fields", "60"],
                   capture_output=True, text=True, timeout=60)
    log = deck.communicate(timeout=30)[0]
    check("rx" in log and re.search(r"^rx [\d.]+ 21 23 60 a4$", log, re.M) is not None,
          "Shuttle Rev with 96: %s" % [h for h in re.findall(r"^rx [\d.]+ (.*)$", log, re.M) if h != "61 0c 01 6e"][:8])

    # Stop in the default stop mode "Pause": Jog Fwd with speed 0.
    a, b = pair("pause")
    deck = peer("ninepin_deck.py", b, "--seconds", "5")
    wait_ready(deck)
    subprocess.run([tool, "ninepin", "master", "--port", a, "--stop", "--fields", "60"],
                   capture_output=True, text=True, timeout=60)
    log = deck.communicate(timeout=30)[0]
    commands = [h for h in re.findall(r"^rx [\d.]+ (.*)$", log, re.M) if not h.startswith(("61 0c", "00 11"))]
    check(commands[:1] == ["21 11 00 32"], "stop mode Pause sends Jog Fwd 0: %s" % commands[:3])

    # --- Slave: the controller's transport and edit preset become requests. ---
    a, b = pair("slave")
    slave = subprocess.Popen([tool, "ninepin", "slave", "--port", a, "--fields", "150"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    ctl = peer("ninepin_controller.py", b, "--script", "transport", "--wait", "0.8")
    ctl_out = ctl.communicate(timeout=30)[0]
    slave_out = slave.communicate(timeout=60)[0]
    requests = re.findall(r"request (\d+) source 2 value (-?\d+)", slave_out)
    check([r[0] for r in requests] == ["7", "6", "1"], "requests 7, 6, 1: %s" % requests)
    check(requests[2:] and int(requests[2][1]) == 90125 * 1920, "cue-up time in samples: %s" % requests)
    check("Edit Preset received" in slave_out, "edit preset logged")
    check(ctl_out.count("reply 10 01") == 4, "the card acks every command: %s" % ctl_out)

    # Kernel mode: the card answers the time with the slave's time while it plays.
    a, b = pair("time")
    slave = subprocess.Popen([tool, "ninepin", "slave", "--port", a, "--fields", "150"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    ctl = peer("ninepin_controller.py", b, "--script", "time", "--wait", "0.8")
    ctl_out = ctl.communicate(timeout=30)[0]
    slave.communicate(timeout=60)
    times = re.findall(r"sent 61 0c 01 6e reply (74 04 .*)", ctl_out)
    check(len(times) == 10, "ten time replies: %s" % ctl_out)
    frames = []
    for t in times:
        b_ = bytes.fromhex(t.replace(" ", ""))
        check(sum(b_[:-1]) & 0xFF == b_[-1], "time reply checksum: %s" % t)
        f = lambda x: (x >> 4) * 10 + (x & 0x0F)  # noqa: E731
        frames.append(f(b_[2] & 0x3F) + 25 * (f(b_[3]) + 60 * f(b_[4]) + 3600 * f(b_[5])))
    check(frames == sorted(frames) and frames and frames[-1] > frames[0], "the time runs while playing: %s" % frames)

    # ADR points: nine in the queue, the tenth dropped.
    a, b = pair("adr")
    slave = subprocess.Popen([tool, "ninepin", "slave", "--port", a, "--fields", "120"], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    ctl = peer("ninepin_controller.py", b, "--script", "adr", "--wait", "0.8")
    ctl.communicate(timeout=30)
    slave_out = slave.communicate(timeout=60)[0]
    check("adr queue 9" in slave_out and "Q overflow with 9" in slave_out,
          "nine ADR points kept, the tenth dropped: %s" % slave_out[-400:])

    # --- Two patch machines on four ports, both controllers and both decks at once. ---
    c1a, c1b = pair("c1")
    d1a, d1b = pair("d1")
    c2a, c2b = pair("c2")
    d2a, d2b = pair("d2")
    decks = [peer("ninepin_deck.py", d1b, "--seconds", "5", "--device", "0x2025"),
             peer("ninepin_deck.py", d2b, "--seconds", "5", "--device", "0xf9a4")]
    for d in decks:
        wait_ready(d)
    patch = subprocess.Popen([tool, "ninepin", "patch", "--port", c1a, "--port", d1a, "--port", c2a, "--port", d2a,
                              "--fields", "200"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # The controllers start once both patches are made (a sanitizer build starts slowly).
    patch_head = ""
    for line in patch.stdout:
        patch_head += line
        if line.rstrip().endswith(" patched"):
            break
    # What is checked here is what passes through the patch, not how fast: a reply through
    # two ptys, the patch and the deck may take long on a busy machine.
    ctls = [peer("ninepin_controller.py", c, "--script", "patch", "--wait", "0.3", "--reply-wait", "3")
            for c in (c1b, c2b)]
    ctl_outs = [c.communicate(timeout=30)[0] for c in ctls]
    patch_out = patch_head + patch.communicate(timeout=60)[0]
    deck_logs = [d.communicate(timeout=30)[0] for d in decks]
    for i in range(2):
        sent = re.findall(r"^sent (.*) reply", ctl_outs[i], re.M)
        replies = re.findall(r"reply (.*)$", ctl_outs[i], re.M)
        rx = re.findall(r"^rx [\d.]+ (.*)$", deck_logs[i], re.M)
        tx = re.findall(r"^tx [\d.]+ (.*)$", deck_logs[i], re.M)
        check(rx == sent, "patch %d: the deck got every command unchanged: %s / %s" % (i + 1, rx, sent))
        check(replies == tx, "patch %d: the controller got every reply unchanged: %s / %s" % (i + 1, replies, tx))
    check("patch1 device type 0x2025" in patch_out and "patch2 device type 0xf9a4" in patch_out,
          "each patch learns its own deck's type: %s" % patch_out[-600:])
    check("patch1 active port 1" in patch_out and "patch2 active port 1" in patch_out,
          "the active port follows the time data: %s" % patch_out[-600:])
    # The chase: the frame error reaches 0 and stays within the lock tolerance (0 frames)
    # for the next 10 s (250 frames).
    def chase_errors():
        chase_log.seek(0)
        found = re.findall(r" frame (\d+) .* error (-?\d+) locked \d+$", chase_log.read(), re.M)
        errors = [int(e) for _, e in found]
        run = longest = 0
        for e in errors:
            run = run + 1 if e == 0 else 0
            longest = max(longest, run)
        return errors, longest

    end = time.monotonic() + 240
    while chase.poll() is None and time.monotonic() < end and chase_errors()[1] < 250:
        time.sleep(0.5)
    if chase.poll() is None:
        chase.terminate()
    chase.wait(timeout=60)
    errors, longest = chase_errors()
    check(longest >= 250, "the deck locks to the master and stays locked for 10 s: %s" % errors[::25])
finally:
    if "chase" in globals() and chase.poll() is None:
        chase.kill()
        chase.wait()
    for p in socats:
        p.terminate()
        p.wait()
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("ninepin tool test passed")
