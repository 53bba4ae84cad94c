#!/usr/bin/env python3
"""Checks `orvix-tool rack`: rack files written through the rack's add operations are
read back here with `struct` at their offsets; files made here with `struct` (an old
version, a long record, hostile sizes and counts, an unknown type) are loaded or
refused by `rack run`; a rack of an LTC generator and a virtual controller runs on the
host card's field clock, generates LTC and saves a file that dumps the same; a 9-pin
machine on a pty is identified against the deck peer and locked to the master."""
import os
import queue
import re
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

try:
    import serial  # noqa: F401
except ImportError:
    # The deck peer needs python3-serial, which Debian's own interpreter has.
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)

tool = sys.argv[1]
failures = []
here = os.path.dirname(os.path.abspath(__file__))
peers = os.path.join(here, "..", "..", "tests", "peers")


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args, timeout=120):
    p = subprocess.run([tool, *args], capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout + p.stderr


def read_rack(path):
    """An independent reader of the rack-file layout."""
    with open(path, "rb") as f:
        b = f.read()
    rack = {"header": b[:26], "version": struct.unpack_from("<i", b, 26)[0],
            "name": b[30:94].split(b"\0")[0].decode(), "count": struct.unpack_from("<i", b, 102)[0], "machines": []}
    at = 106
    for _ in range(rack["count"]):
        tag = b[at:at + 9]
        size, one = struct.unpack_from("<ii", b, at + 9)
        rec = b[at + 9:at + 9 + size]
        rack["machines"].append({"tag": tag, "size": size, "one": one, "type": rec[8:40].split(b"\0")[0].decode(),
                                 "port": struct.unpack_from("<i", rec, 40)[0], "master": rec[44], "chase": rec[45],
                                 "offset": struct.unpack_from("<q", rec, 48)[0]})
        at += 9 + size
    mode, num, den, drop, rin, rout, corrected, swap = struct.unpack_from("<BiiBqqBB", b, at)
    rack.update(mode=mode, rate=(num, den), drop=drop, record_in=rin, record_out=rout, corrected=corrected, swap=swap,
                end=at + 28 == len(b))
    return rack


def make_rack(version, count, records, tail=True, name=b"Made"):
    b = b"Halvan Rack File: Version " + struct.pack("<i", version) + name.ljust(64, b"\0") + struct.pack("<qi", 0, count)
    for r in records:
        b += b"\nMACHINE " + r
    if tail and version >= 2:
        b += struct.pack("<BiiBqq", 1, 30, 1, 0, 0, 0) + b"\0\0"
    return b


def record(type_text, port=0, size=120, master=0, chase=0):
    r = struct.pack("<ii32si", size, 1, type_text.encode(), port) + bytes([master, chase, 0, 0])
    r = r.ljust(max(size, 120), b"\0")
    return r if size >= 120 else r[:4]


with tempfile.TemporaryDirectory(prefix="rack-tool-") as d:
    # --- Writing: the layout at its offsets. ---
    out = os.path.join(d, "r.avr")
    rc, text = run("rack", "file", "write", out, "--machine", "MIDI Slave:6", "--machine", "LTC Generator",
                   "--machine", "Virtual Controller", "--own", "--name", "Studio A", "--in", "00:00:01:00",
                   "--out", "00:00:02:00")
    check(rc == 0, f"rack file write: exit {rc} {text[-800:]}")
    if rc == 0:
        r = read_rack(out)
        check(r["header"] == b"Halvan Rack File: Version " and r["version"] == 4, f"header and version: {r}")
        check(r["name"] == "Studio A" and r["count"] == 3, f"name and count without the own machine: {r}")
        m = r["machines"]
        check([x["tag"] for x in m] == [b"\nMACHINE "] * 3 and all(x["size"] == 120 and x["one"] == 1 for x in m),
              f"machine tags and record sizes: {m}")
        check([(x["type"], x["port"]) for x in m] == [("MIDI Slave", 6), ("LTC Generator", 0),
                                                      ("Virtual Controller", 0)], f"types and ports: {m}")
        check(r["record_in"] < r["record_out"] and r["end"] and r["swap"] == 0, f"tail: {r}")
        rc, dump = run("rack", "file", "dump", out)
        check(rc == 0 and "count 3" in dump and 'type "MIDI Slave" port 6' in dump and "version 4" in dump
              and f"record in {r['record_in']}" in dump, f"dump shows the same fields: {dump}")

    # A 9-pin machine on port 3: written when the 9-pin machines are part of the program,
    # else refused with a clear message.
    nine = os.path.join(d, "nine.avr")
    rc, text = run("rack", "file", "write", nine, "--machine", "Sony 9-Pin Slave:3", "--own")
    nine_pin = rc == 0
    if nine_pin:
        r = read_rack(nine)
        check(r["count"] == 1 and r["machines"][0]["type"] == "Sony 9-Pin Slave" and r["machines"][0]["port"] == 3,
              f"9-pin record: {r}")
    else:
        check("Sony 9-Pin Slave is not part of this program yet" in text, f"9-pin kind missing is named: {text[-500:]}")

    # --- Reading files made here. ---
    cases = [
        ("v1", make_rack(1, 1, [record("Virtual Controller")], tail=False), 0, 'rack open "Made" with 1 machines'),
        ("count 31", make_rack(4, 31, []), 0, "File is corrupt.  Aborting Read"),
        ("size 140", make_rack(4, 2, [record("Virtual Controller", size=140), record("MIDI Master", 7)]), 0,
         'rack open "Made" with 2 machines'),
        ("size 2", make_rack(4, 1, [record("Virtual Controller", size=2)]), 0, "File is corrupt... Sorry"),
        ("size 100000", make_rack(4, 1, [record("Virtual Controller", size=100000)]), 0, "File is corrupt... Sorry"),
        ("unknown type", make_rack(4, 2, [record("Tape Robot"), record("Virtual Controller")]), 0,
         "Unknown machine of type Tape Robot found.  Ignoring machine."),
    ]
    for what, data, want_rc, want in cases:
        path = os.path.join(d, what.replace(" ", "_") + ".avr")
        with open(path, "wb") as f:
            f.write(data)
        rc, text = run("rack", "run", path, "--fields", "3")
        check(rc == want_rc and want in text, f"{what}: exit {rc}, wanted {want!r}: {text[-800:]}")
        if what == "unknown type":
            check('rack open "Made" with 1 machines' in text, f"the record after an unknown one loads: {text[-500:]}")
        if what == "v1":
            check(re.search(r"^machine 0 Virtual Controller", text, re.M) is not None, f"v1 machine: {text[-500:]}")

    # --- Running: an LTC generator and a virtual controller master, saved again. ---
    made = os.path.join(d, "gen.avr")
    with open(made, "wb") as f:
        f.write(make_rack(4, 2, [record("Virtual Controller", master=1), record("LTC Generator", chase=1)]))
    saved = os.path.join(d, "saved.avr")
    rc, text = run("rack", "run", made, "--fields", "50", "--save", saved)
    check(rc == 0, f"rack run: exit {rc} {text[-800:]}")
    m = re.search(r"^ltc block valid (\d+) value (-?\d+) fps (\d+)$", text, re.M)
    check(m is not None and m.group(1) == "1" and m.group(3) == "30",  # the rate of the file
          f"the generator's block is written while the rack runs: {text[-800:]}")
    check(re.search(r'^rack mode 5 "" lock \d master "Virtual Controller"', text, re.M) is not None,
          f"rack mode line: {text[-500:]}")
    if rc == 0:
        r = read_rack(saved)
        check([(x["type"], x["master"]) for x in r["machines"]] == [("Virtual Controller", 1), ("LTC Generator", 0)],
              f"saved rack: {r}")

    # --- End to end with a 9-pin deck on a pty: the deck peer answers on the pty the
    # tool names; the run stops (SIGTERM) once the deck is identified and locked. ---
    deck = os.path.join(peers, "ninepin_deck.py")
    check(nine_pin, "the 9-pin machines are part of the program")
    check(os.path.exists(deck), f"the deck peer is at {deck}")
    try:
        import serial  # noqa: F401
        have_serial = True
    except ImportError:
        have_serial = False
        print("note: python3-serial missing: the end-to-end run with a 9-pin deck is left out")
    if nine_pin and os.path.exists(deck) and have_serial:
        e2e = os.path.join(d, "e2e.avr")
        with open(e2e, "wb") as f:
            f.write(make_rack(4, 3, [record("Virtual Controller", master=1), record("Sony 9-Pin Slave", 3, chase=1),
                                     record("LTC Generator")]))
        saved = os.path.join(d, "e2e-saved.avr")
        proc = subprocess.Popen([tool, "rack", "run", e2e, "--channel", "3=pty", "--fields", "1500", "--save", saved],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put(l) for l in proc.stdout] + [lines.put(None)], daemon=True).start()
        deck_proc = None
        seen = []
        found = locked = stopped = False
        ltc_lines = 0
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            try:
                line = lines.get(timeout=0.5)
            except queue.Empty:
                continue
            if line is None:
                break
            seen.append(line)
            m = re.match(r"^channel 3 (\S+)$", line)
            if m and deck_proc is None:
                deck_proc = subprocess.Popen([sys.executable, deck, m.group(1), "--seconds", "60"],
                                             stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
            found = found or "Found new machine : New Device" in line
            ltc_lines += line.startswith("ltc block field ")
            if found and not locked and re.match(r"^machine 1 Sony 9-Pin Slave .* locked 1 device 2025$", line):
                locked = True
            if locked and ltc_lines >= 3 and not stopped:
                stopped = True
                proc.send_signal(signal.SIGTERM)  # the tool stops, prints its rack and saves it
        if proc.poll() is None and not stopped:
            proc.send_signal(signal.SIGTERM)
        proc.wait(timeout=60)
        while not lines.empty():
            line = lines.get()
            if line is not None:
                seen.append(line)
        if deck_proc:
            deck_proc.terminate()
            deck_proc.wait(timeout=10)
        text = "".join(seen)
        check(deck_proc is not None, f"the tool names the pty of channel 3: {text[-800:]}")
        check(found, f"the deck is identified: {text[-800:]}")
        check(locked, f"the deck locks to the master: {text[-1500:]}")
        check(re.search(r"^machine 1 Sony 9-Pin Slave .* device 2025$", text, re.M) is not None,
              f"the deck's device type: {text[-800:]}")
        blocks = re.findall(r"^ltc block field (\d+) valid (\d) ", text, re.M)
        check(len(blocks) >= 3 and all(v == "1" for _, v in blocks),
              f"the LTC block is written through the run: {blocks}")
        check(re.search(r"^ltc block valid 1 ", text, re.M) is not None, f"the LTC block is written: {text[-800:]}")
        check(proc.returncode == 0 and os.path.exists(saved), f"the run ends and saves: exit {proc.returncode}")
        if os.path.exists(saved):
            r = read_rack(saved)
            check([(x["type"], x["port"], x["master"], x["chase"]) for x in r["machines"]] ==
                  # The rack enables chase on its master.
                  [("Virtual Controller", 0, 1, 1), ("Sony 9-Pin Slave", 3, 0, 1), ("LTC Generator", 0, 0, 0)],
                  f"saved rack: {r['machines']}")

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("rack tool checks passed")
