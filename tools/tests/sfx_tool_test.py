#!/usr/bin/env python3
"""orvix-tool sfx: a dBase table written by python3-dbf and a CSV table mapped and
looked up through the program's reader."""
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def run(*args):
    return subprocess.run([tool, "sfx"] + list(args), capture_output=True, text=True, timeout=120)


with tempfile.TemporaryDirectory() as d:
    csv = os.path.join(d, "library.csv")
    with open(csv, "w", newline="") as f:
        f.write("CD_NUMBER,TRACK,INDEX,DESCRIPTION,TIME\r\nA1,1,1,Door   slam,0:02\r\nA1,2,2,Rain,0:40\r\nB2,1,1,Wind,1:00\r\n")
    p = run("map", csv)
    if p.returncode != 0 or "asked:" in p.stdout or "column description = 3 DESCRIPTION" not in p.stdout \
            or "cds 2: A1 B2" not in p.stdout:
        failures.append("csv map: %d %r %r" % (p.returncode, p.stdout, p.stderr))
    p = run("lookup", csv, "--cd", "A1", "--track", "1", "--index", "1")
    if p.returncode != 0 or p.stdout != "Door slam\t0:02\n":
        failures.append("csv lookup: %d %r" % (p.returncode, p.stdout))
    p = run("lookup", csv, "--cd", "B2", "--track", "2", "--index", "1")
    if p.returncode != 1 or p.stdout != "not found\n":
        failures.append("csv lookup of a missing track: %d %r" % (p.returncode, p.stdout))

    two = os.path.join(d, "two.csv")
    with open(two, "w") as f:
        f.write("CDNAME,CDNUMBER,TRACK,INDEX,DESCRIPTION,TIME\nStorms,S1,1,1,Thunder,0:09\n")
    p = run("map", two, "--choose", "1")
    if p.returncode != 0 or "asked: Which field is the CD ?" not in p.stdout or "column cd = 1 CDNUMBER" not in p.stdout:
        failures.append("two CD columns: %d %r" % (p.returncode, p.stdout))
    p = run("map", two)
    if p.returncode != 1 or "Required field not found" not in p.stderr:
        failures.append("a cancelled choice: %d %r" % (p.returncode, p.stderr))

    dbf = os.path.join(d, "EFFECTS.DBF")
    script = ("import dbf\n"
              "t = dbf.Table(%r, 'CD_NUMBER C(10); TRACK N(3,0); INDEX N(3,0); DESCRIPTIO C(60); TIME C(8)', dbf_type='db3')\n"
              "t.open(dbf.READ_WRITE)\n"
              "t.append(('X9', 3, 1, 'Glass\\t\\tbreak', '0:01'))\n"
              "t.close()\n" % dbf)
    made = subprocess.run(["/usr/bin/python3", "-W", "ignore", "-c", script], capture_output=True, text=True)
    if made.returncode != 0:
        failures.append("python3-dbf did not write the table: %s" % made.stderr[-300:])
    else:
        p = run("lookup", dbf, "--cd", "X9", "--track", "3", "--index", "1")
        if p.returncode != 0 or p.stdout != "Glass\tbreak\t0:01\n" or "asked:" in p.stdout:
            failures.append("dbf lookup: %d %r %r" % (p.returncode, p.stdout, p.stderr))
    semi = os.path.join(d, "a;b.csv")
    with open(semi, "w") as f:
        f.write("CD,TRACK\n1,1\n")
    p = run("map", semi)
    if p.returncode != 1 or "';'" not in p.stderr:
        failures.append("a path with ';': %d %r" % (p.returncode, p.stderr))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("sfx tables mapped and looked up")
