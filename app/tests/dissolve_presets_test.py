#!/usr/bin/env python3
"""The standard dissolve presets in the dissolves folder beside the program: each loads
(`orvix-tool dissolve load`) as a well-formed curve from level 0 to level 1 through the
points the asset generator gave it, and is saved again byte for byte.

    dissolve_presets_test.py ORVIX_TOOL DISSOLVES_FOLDER POINTS_FOLDER NAME...
"""
import filecmp
import os
import subprocess
import sys
import tempfile


def main():
    tool, folder, points, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    failures = []
    scratch = tempfile.mkdtemp(prefix="orvix-dissolve-presets-")
    for name in names:
        preset = os.path.join(folder, name + ".dsv")
        again = os.path.join(scratch, name + ".dsv")
        r = subprocess.run([tool, "dissolve", "load", preset, ";", "dump", ";", "save", again],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            failures.append("%s does not load: %s" % (name, r.stderr))
            continue
        segments = [tuple(float(v) for v in line.split()) for line in r.stdout.splitlines()]
        with open(os.path.join(points, name + ".points")) as f:
            wanted = [tuple(float(v) for v in line.split()) for line in f if line.strip()]
        # The segments' start points and the last end point, y downwards as in the list.
        got = [(s[0], 1.0 - s[2]) for s in segments] + [(segments[-1][1], 1.0 - segments[-1][3])] if segments else []
        joined = all(a[1] == b[0] and a[3] == b[2] for a, b in zip(segments, segments[1:]))
        if not segments or segments[0][0] != 0 or segments[-1][1] != 1 or not joined:
            failures.append("%s is no curve from 0 to 1: %r" % (name, segments))
        elif segments[0][2] != 0 or segments[-1][3] != 1:
            failures.append("%s does not run from the outgoing to the incoming clip: %r" % (name, segments))
        elif len(got) != len(wanted) or any(abs(a[0] - b[0]) > 2e-6 or abs(a[1] - b[1]) > 2e-6
                                            for a, b in zip(got, wanted)):
            failures.append("%s is not the generator's curve: %r against %r" % (name, got, wanted))
        if not os.path.exists(again) or not filecmp.cmp(preset, again, shallow=False):
            failures.append("%s is not saved again byte for byte" % name)
    for f in os.listdir(scratch):
        os.remove(os.path.join(scratch, f))
    os.rmdir(scratch)
    if failures:
        print("\n".join(failures))
        return 1
    print("ok: %d presets" % len(names))
    return 0


if __name__ == "__main__":
    sys.exit(main())
