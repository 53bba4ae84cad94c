#!/usr/bin/env python3
"""Checks `orvix-tool formats plugins` with the project's own test plug-ins (built beside
the tool, in test-plugins/fileformat of the build tree):

- `plugins scan DIR` lists the version-17 importer and exporter under import and export
  with their "Got %s %s .h version %d" lines, unloads the version-16 one with its
  warning, skips a library whose path holds "\\msvc", lists a plug-in that neither
  imports nor exports in neither list, and refuses a group-writable folder, a
  group-writable library and (as root) a library of another user;
- `plugins import` through the importer gives clips whose samples, written by
  --clip-samples, equal sox's reading of the big-endian raw sources (16-bit mono,
  24-bit stereo) it embeds; a plug-in that refuses a given file imports nothing;
- `plugins export` through the exporter delivers every source channel as sox writes it
  (`sox FILE -t raw -e signed -b N -B|-L OUT remix C`), and a plug-in result of 4 is
  told as "failed to export file" with exit 1.
Skips when sox is not installed.
"""
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []
checks = 0
PLUGINS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(tool))), "test-plugins", "fileformat")


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=600, env=env)


def sox(*args):
    subprocess.run(["sox", "-q", "-D", *args], check=True)


def plugin_folder(path, names, mode=0o755):
    """A folder of copies of the test plug-ins; a name ending in .so is a copy of the importer."""
    os.makedirs(path, exist_ok=True)
    os.chmod(path, mode)
    for name in names:
        target = name if name.endswith(".so") else "orvix_ff_%s.so" % name
        source = "orvix_ff_import.so" if name.endswith(".so") else target
        shutil.copy(os.path.join(PLUGINS, source), os.path.join(path, target))
        os.chmod(os.path.join(path, target), 0o755)
    return path


def floats_of_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 12
    while at + 8 <= len(data):
        tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if tag == b"data":
            body = data[at + 8:at + 8 + size]
            return list(struct.unpack("<%df" % (len(body) // 4), body))
        at += 8 + size + (size & 1)
    return []


def sox_floats(raw, bits, channels, channel):
    """One channel of a big-endian raw file as sox reads it, in floats."""
    out = subprocess.run(["sox", "-D", "-t", "raw", "-r", "48000", "-e", "signed", "-b", str(bits), "-c", str(channels),
                          "-B", raw, "-t", "raw", "-e", "float", "-b", "32", "-L", "-", "remix", str(channel + 1)],
                         capture_output=True, check=True).stdout
    return list(struct.unpack("<%df" % (len(out) // 4), out))


def scan_checks(folder):
    plugins = plugin_folder(os.path.join(folder, "scan"), ["import", "export", "old16", "idle", "msvcrt-copy.so"])
    r = run("formats", "plugins", "scan", plugins)
    out = r.stdout
    check(r.returncode == 0, "scan: exit %d %s" % (r.returncode, r.stderr))
    check("log Got TestImport big-endian raw test projects .h version 17" in out, "scan: no Got line: " + out)
    check("log Got TestExport raw channel files .h version 17" in out, "scan: no Got line of the exporter: " + out)
    check(re.search(r"^import TestImport big-endian raw test projects$", out, re.M) is not None, "scan: importer: " + out)
    check(re.search(r"^export TestExport raw channel files$", out, re.M) is not None, "scan: exporter: " + out)
    check("import Idle" not in out and "export Idle" not in out and "log Got Idle" in out,
          "scan: a plug-in that neither imports nor exports is loaded but not listed: " + out)
    check("log Warning - different interface version - Plugin not loaded" in out and
          "orvix_ff_old16.so is incompatible with this version of Brisculo" in out and "Old16" not in out,
          "scan: the version-16 plug-in: " + out)
    check(re.search(r"^log Filtering Fileformat plugin: .*\\msvcrt-copy\.so$", out, re.M) is not None and
          out.count("log Got TestImport") == 1, "scan: the msvc path is filtered: " + out)

    # Places another user could change: nothing is loaded from them.
    os.chmod(plugins, 0o775)
    r = run("formats", "plugins", "scan", plugins)
    check(r.returncode == 1 and "can be written by other users" in r.stdout and "Got " not in r.stdout,
          "scan: a group-writable folder: %d %s" % (r.returncode, r.stdout))
    os.chmod(plugins, 0o755)
    library = os.path.join(plugins, "orvix_ff_export.so")
    os.chmod(library, 0o775)
    r = run("formats", "plugins", "scan", plugins)
    check("Got TestExport" not in r.stdout and "orvix_ff_export.so" in r.stdout and
          "can be written by other users" in r.stdout and "Got TestImport" in r.stdout,
          "scan: a group-writable library: " + r.stdout)
    os.chmod(library, 0o755)
    if os.geteuid() == 0:
        os.chown(library, 65534, 65534)
        r = run("formats", "plugins", "scan", plugins)
        check("Got TestExport" not in r.stdout and "owned by another user" in r.stdout,
              "scan: a library of another user: " + r.stdout)
    else:
        print("not root: the library of another user is not checked")


def import_checks(folder):
    base = os.path.join(folder, "import-base")
    plugin_folder(os.path.join(base, "FileFormatPlugins"), ["import"])
    mono = os.path.join(folder, "mono16.raw")
    pair = os.path.join(folder, "pair24.raw")
    sox("-n", "-r", "48000", "-b", "16", "-c", "1", "-e", "signed", "-B", "-t", "raw", mono, "synth", "0.6", "sine", "300",
        "vol", "0.6")
    sox("-n", "-r", "48000", "-b", "24", "-c", "2", "-e", "signed", "-B", "-t", "raw", pair, "synth", "0.4", "sine", "440",
        "sine", "550", "vol", "0.6")
    manifest = os.path.join(folder, "take.ortp")
    with open(manifest, "w") as f:
        f.write("source %s 16 1 48000\nsource %s 24 2 48000\n" % (mono, pair))
    outs = [os.path.join(folder, "clip%d.wav" % t) for t in range(3)]
    args = ["formats", "plugins", "import", "TestImport", manifest, "--new", "3", "0", "--base", base, "--dump"]
    for t, out in enumerate(outs):
        args += ["--clip-samples", "%d:0" % t, out]
    r = run(*args)
    check(r.returncode == 0, "import: exit %d %s %s" % (r.returncode, r.stdout, r.stderr))
    check(r.stdout.count('file="TestImport: big-endian raw test projects embedded media"') == 3,
          "import: three clips play embedded media: " + r.stdout)
    check(re.search(r'^media guid=\S+ kind=4 type=0 path="TestImport: [^"]*" online=1$', r.stdout, re.M) is not None,
          "import: the embedded media are plug-in sounds: " + r.stdout)
    for t, (raw, bits, channels, channel) in enumerate([(mono, 16, 1, 0), (pair, 24, 2, 0), (pair, 24, 2, 1)]):
        got = floats_of_wav(outs[t]) if os.path.exists(outs[t]) else []
        want = sox_floats(raw, bits, channels, channel)
        check(len(got) == len(want) and len(want) > 0 and max(abs(a - b) for a, b in zip(got, want)) <= 1e-7,
              "import: track %d plays %d samples, sox reads %d%s" % (
                  t, len(got), len(want),
                  "" if len(got) != len(want) or not want else ", worst %g" % max(abs(a - b) for a, b in zip(got, want))))

    # A plug-in that refuses a given file: nothing comes in.
    env = dict(os.environ, ORVIX_FFTEST_GIVEN_FILE="refuse")
    r = run("formats", "plugins", "import", "TestImport", manifest, "--new", "1", "0", "--base", base, "--dump", env=env)
    check(r.returncode == 1 and "clip track=" not in r.stdout and "TestImport cannot import" in r.stdout,
          "import: a refused file: %d %s %s" % (r.returncode, r.stdout, r.stderr))
    r = run("formats", "plugins", "import", "NoSuch", manifest, "--new", "1", "0", "--base", base)
    check(r.returncode == 1 and 'no import plug-in "NoSuch"' in r.stderr, "import: an unknown plug-in: " + r.stderr)


def export_checks(folder):
    base = os.path.join(folder, "export-base")
    plugin_folder(os.path.join(base, "FileFormatPlugins"), ["export"])
    drive = os.path.join(folder, "drive")
    os.makedirs(drive)
    sox("-n", "-r", "48000", "-b", "24", "-c", "1", os.path.join(drive, "mono.wav"), "synth", "1.5", "sine", "300",
        "vol", "0.7")
    sox("-n", "-r", "48000", "-b", "24", "-c", "2", os.path.join(drive, "pair.wav"), "synth", "2", "sine", "440", "sine",
        "660", "vol", "0.5")
    adl = os.path.join(drive, "in.adl")
    with open(adl, "w") as f:
        f.write("<ADL>\n<SEQUENCE>\n(SEQ_SAMPLE_RATE) S48000\n(SEQ_FRAME_RATE) 25\n(SEQ_DEST_START) 00.00.00.00/0000\n"
                "</SEQUENCE>\n<SOURCE_INDEX>\n"
                "(Index) 1 (F) \"URL:file://localhost/M:/mono.wav\" _ 00.00.00.00/0000 00.00.01.10/0000 _ N\n"
                "(Index) 2 (F) \"URL:file://localhost/M:/pair.wav\" _ 00.00.00.00/0000 00.00.02.00/0000 _ N\n"
                "</SOURCE_INDEX>\n<EVENT_LIST>\n"
                "(Entry) 1 (Cut) I 1 1 1 00.00.00.00/0000 00.00.00.00/0000 00.00.01.00/0000 _\n"
                "(Entry) 2 (Cut) I 2 1~2 2~3 00.00.00.00/0000 00.00.00.00/0000 00.00.02.00/0000 _\n"
                "</EVENT_LIST>\n</ADL>\n")
    # The drive is a media device, where the project finds its media again.
    r = run("media", "format", "--map", "M=" + drive, "M:")
    check(r.returncode == 0, "export: the media device: %s %s" % (r.stdout, r.stderr))
    project = os.path.join(folder, "Export.quillon")
    r = run("formats", "import", adl, "--new", "3", "0", "--media", "M=" + drive, "--base", base, "--save", project)
    check(r.returncode == 0, "export: the project: %s %s" % (r.stdout, r.stderr))
    for big in (True, False):
        out = os.path.join(folder, "out-" + ("B" if big else "L"))
        os.makedirs(out)
        env = dict(os.environ, ORVIX_FFTEST_OUT=out, ORVIX_FFTEST_BITS="24", ORVIX_FFTEST_BIG="1" if big else "0")
        r = run("formats", "plugins", "export", "TestExport", project, "--base", base, "--media", "M=" + drive, env=env)
        check(r.returncode == 0, "export: exit %d %s %s" % (r.returncode, r.stdout, r.stderr))
        listed = open(os.path.join(out, "list.adl"), encoding="latin-1").read() if os.path.exists(
            os.path.join(out, "list.adl")) else ""
        numbers = dict((url.rsplit("/", 1)[-1], int(n)) for n, url in
                       re.findall(r'\(Index\)\s+(\d+)\s+\(F\)\s+"([^"]*)"', listed))
        check(set(numbers) == {"mono.wav", "pair.wav"}, "export: the list references the sources: " + listed)
        for name, channel in (("mono.wav", 0), ("pair.wav", 0), ("pair.wav", 1)):
            got_path = os.path.join(out, "source%d_channel%d.raw" % (numbers.get(name, 0), channel))
            got = open(got_path, "rb").read() if os.path.exists(got_path) else b""
            want = subprocess.run(["sox", "-D", os.path.join(drive, name), "-t", "raw", "-e", "signed", "-b", "24",
                                   "-B" if big else "-L", "-", "remix", str(channel + 1)],
                                  capture_output=True, check=True).stdout
            check(len(got) > 0 and got == want, "export: %s channel %d (%s): %d bytes, sox %d" % (
                name, channel, "big-endian" if big else "little-endian", len(got), len(want)))
    out = os.path.join(folder, "out-failed")
    os.makedirs(out)
    env = dict(os.environ, ORVIX_FFTEST_OUT=out, ORVIX_FFTEST_RESULT="4")
    r = run("formats", "plugins", "export", "TestExport", project, "--base", base, "--media", "M=" + drive, env=env)
    check(r.returncode == 1 and "failed to export file" in r.stdout and
          "Export failed. Check the logs for specific errors" in r.stdout,
          "export: result 4: %d %s %s" % (r.returncode, r.stdout, r.stderr))


def main():
    if shutil.which("sox") is None:
        print("SKIP: sox is not installed")
        return 0
    if not os.path.exists(os.path.join(PLUGINS, "orvix_ff_import.so")):
        print("the test plug-ins are not built in %s" % PLUGINS)
        return 1
    folder = tempfile.mkdtemp(prefix="orvix-ffplugins-")
    os.environ["QUILLON_CONFIG_DIR"] = os.path.join(folder, "config")
    try:
        scan_checks(folder)
        import_checks(folder)
        export_checks(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d checks, %d failures" % (checks, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
