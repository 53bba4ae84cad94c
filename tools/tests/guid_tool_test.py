#!/usr/bin/env python3
"""Checks `orvix-tool guid` from outside the program:

- allocations from separate runs take consecutive counters, and the counter the
  machine hive keeps survives each run (a restart goes on from it);
- name texts and names of random identities match a model of the name alphabet
  written here, and names read back to the same identity;
- the accept/reject table of media file names."""
import os
import random
import re
import subprocess
import sys
import tempfile

tool = sys.argv[1]
quick = "--quick" in sys.argv[2:]
failures = []

ALPHABET = "0123456789BCDFGHJKLMNPQRSTVWXYZ_"


def check(cond, what):
    if not cond:
        failures.append(what)


def run(*args, env=None):
    p = subprocess.run([tool, "guid"] + list(args), capture_output=True, text=True, env=env)
    if p.returncode != 0:
        raise RuntimeError("%s: exit %d: %s" % (args, p.returncode, p.stderr))
    return p.stdout.split("\n")[:-1]


def name_text(value):
    text = ""
    while value:
        text = ALPHABET[value & 31] + text
        value >>= 5
    return text


def from_name_text(text):
    value = 0
    for c in text:
        value = (value * 32 + (ALPHABET.index(c.upper()) if c.upper() in ALPHABET[:31] else 31)) % (1 << 128)
    return value


def identity(text):
    return int(text.replace("_", ""), 16)


# Allocation across restarts.
with tempfile.TemporaryDirectory() as config:
    env = dict(os.environ, QUILLON_CONFIG_DIR=config)
    lines = [run("alloc", env=env)[0] for _ in range(3)]
    lines.append(run("alloc", "--count", "4", env=env)[0])
    lines.append(run("alloc", "--kind", "1", env=env)[0])
    guids = [identity(l.split()[0]) for l in lines]
    counters = [int(l.split()[2]) for l in lines]
    low = [g & 0xFFFF for g in guids]
    # Each run reserves a block of counter values in the store and goes on after the
    # blocks of the runs before it: values may be skipped, never repeated.
    check(low[0] == 0 and low == sorted(set(low)), "counter field of each identity: %s" % low)
    check(counters == [v + n for v, n in zip(low, [1, 1, 1, 4, 1])], "counter after each run: %s %s" % (counters, low))
    seconds = [(g >> 16) & 0xFFFFFFFF for g in guids]
    check(seconds == sorted(seconds) and seconds[-1] - seconds[0] < 60, "time fields %s" % seconds)
    check(len({g >> 48 & 0xFFFF for g in guids}) == 1, "one machine number")
    check((guids[-1] >> 96) & 15 == 1, "kind 1 in the first half")
    store = open(os.path.join(config, "machine.reg"), encoding="utf-8").read()
    stored = re.search(r'\[HKEY_LOCAL_MACHINE\\Software\\Quillon\\GUID\]\n"SoundIndex"=dword:([0-9a-f]{8})', store)
    check(stored and int(stored.group(1), 16) >= counters[-1], "machine hive holds the counter:\n" + store)

    # Two programs allocating at the same time share the counter without a repeat.
    procs = [subprocess.Popen([tool, "guid", "alloc", "--repeat", "2000"], stdout=subprocess.PIPE, text=True, env=env)
             for _ in range(2)]
    made = []
    for proc in procs:
        out, _ = proc.communicate(timeout=300)
        check(proc.returncode == 0, "concurrent alloc failed")
        made += [l.split()[0] for l in out.split("\n") if l]
    check(len(made) == 4000 and len(set(made)) == 4000,
          "two programs gave %d identities, %d distinct" % (len(made), len(set(made))))
    # A counter key that cannot be read stops the allocation with the message.
    with open(os.path.join(config, "machine.reg"), "w", encoding="utf-8") as f:
        f.write('REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Quillon\\GUID]\n"SoundIndex"="x"\n')
    p = subprocess.run([tool, "guid", "alloc"], capture_output=True, text=True, env=env)
    check(p.returncode == 1 and "Could not load Media Guid. Check Registry entry "
          "HKLM\\Software\\Quillon\\GUID\\SoundIndex exists" in p.stderr, "unreadable counter: %r" % p.stderr)

# Names of random identities against the model.
rng = random.Random(4101)
values = [0, 1, 31, 32, (1 << 128) - 1] + [rng.getrandbits(rng.randint(1, 128)) for _ in range(300 if quick else 3000)]
texts = ["%08X_%08X_%08X_%08X" % (v >> 96, (v >> 64) & 0xFFFFFFFF, (v >> 32) & 0xFFFFFFFF, v & 0xFFFFFFFF)
         for v in values]
out = run("name", "--source", "Take-1", *texts)
names = []
for v, t, line in zip(values, texts, out):
    if line.split(" ")[0] != t:
        failures.append("hex text of %x: %s" % (v, line))
    expected = name_text(v)
    parts = line.split(" ")
    if len(parts) == 3:  # the null identity has an empty name text
        parts = [parts[0], "", parts[1], parts[2]]
    check(parts[1] == expected, "name text of %x: %r, model %r" % (v, parts[1], expected))
    check(parts[2] == "TX_-Take_1_a1-%s.wav" % expected, "wav name of %x: %r" % (v, parts[2]))
    check(parts[3] == "TX_-_v-%s.vmu" % expected, "vmu name of %x: %r" % (v, parts[3]))
    if len(expected) >= 2:
        names.append((parts[2], v, len(expected) >= 4))
parsed = run("parse", *[n for n, _, _ in names])
for (name, v, acceptable), line in zip(names, parsed):
    ok, text = line.split(" ")
    check(identity(text) == v, "%s reads back as %s" % (name, text))
    check(ok == ("1" if acceptable else "0"), "%s accepted: %s" % (name, ok))

# The accept/reject table.
table = [
    ("ABC_0000000A_00000001.wav", "1", 10 << 32 | 1),
    ("abc_0000000a_00000001.wav", "1", 10 << 32 | 1),
    ("ABC_0000000A_00000001.WAV", "0", None),
    ("ABC_0000000A_0000001.wav", "0", None),
    ("TX_-Take_1_a1-1BC.wav", "0", from_name_text("1BC")),
    ("TX_-Take_1_a1-1bcd.wav", "1", from_name_text("1BCD")),
    ("TX_1BAC.wav", "0", from_name_text("1BAC")),
    ("TX_.wav", "0", 0),
]
out = run("parse", *[n for n, _, _ in table])
for (name, accepted, value), line in zip(table, out):
    ok, text = line.split(" ")
    check(ok == accepted, "%s accepted %s, expected %s" % (name, ok, accepted))
    if value is not None:
        check(identity(text) == value, "%s reads as %s" % (name, text))

if failures:
    print("\n".join(failures[:40]))
    sys.exit(1)
print("guid tool checks passed")
