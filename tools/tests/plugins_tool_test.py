#!/usr/bin/env python3
"""Checks the LADSPA plug-ins through `orvix-tool` against Debian's own LADSPA tools:

- `plugins scan ladspa` lists the labels `listplugins` lists for the same folder;
- `filter apply --ladspa amp_mono --param 0=0.5` of a sox 16-bit tone equals
  `applyplugin ... amp.so amp_mono 0.5` and sox's `ladspa amp amp_mono 0.5` within 1 LSB;
  an swh delay and the tap equaliser with the same port values match `applyplugin`;
  the float path equals the 16-bit path within 1 LSB;
- `filter apply --inverse` equals `sox vol -1` within 1 LSB;
- `offline file --proc LADSPA:amp_mono` of a stereo tone equals sox's ladspa effect;
- VST 2 (dpf-plugins-vst and dpf-plugins-ladspa): `plugins scan vst` loads the
  plug-ins and lists their parameters; the 3-band equaliser run by
  `filter apply --vst 3BandEQ-vst` over a stereo sox tone equals its LADSPA build run by
  `applyplugin` with the same values within -90 dBFS;
- lsp's compressor (lsp-plugins-vst and lsp-plugins-ladspa) run by `filter apply --vst
  compressor-mono` from the "VST Folder" setting equals its LADSPA build under
  `applyplugin` at the plug-in's own defaults within -90 dBFS;
- `plugins scan lv2` lists what `lv2ls` lists, and `offline file --proc LV2:URI` through
  the plug-in factory equals `lv2apply` of the same plug-in (swh-lv2) at its defaults, and
  `fx host --plugin LV2:URI --in --out` (a track insert through the real-time effects)
  equals `lv2apply -c cutoff 0.05`; so do x42's compressor (x42-plugins) and lsp's
  graphic equaliser (lsp-plugins-lv2) with two controls set, within -90 dBFS.
Skips when sox, the LADSPA SDK tools or the plug-in packages are not installed.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import brokenladspa  # noqa: E402

tool = sys.argv[1]
failures = []
checks = 0
LADSPA = "/usr/lib/ladspa"


def check(cond, what):
    global checks
    checks += 1
    if not cond:
        failures.append(what)


def run(*args, env=None):
    return subprocess.run([tool, *args], capture_output=True, text=True, timeout=600, env=env)


def sox_ints(path, *effect):
    # sox finds LADSPA plug-ins by LADSPA_PATH only.
    raw = subprocess.run(["sox", "-D", path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-", *effect],
                         capture_output=True, check=True, env=dict(os.environ, LADSPA_PATH=LADSPA)).stdout
    return [int.from_bytes(raw[i:i + 2], "little", signed=True) for i in range(0, len(raw) - 1, 2)]


def worst(a, b):
    if len(a) != len(b):
        return 1 << 20
    return max((abs(x - y) for x, y in zip(a, b)), default=0)


def ports_of(stdout):
    """The port values the tool reports, in parameter order."""
    found = re.findall(r"^param (\d+) .* = \S+ \(port (\S+)\)$", stdout, re.M)
    return [v for _, v in sorted(found, key=lambda p: int(p[0]))]


def main():
    needed = ["sox", "applyplugin", "listplugins"]
    plugins = [os.path.join(LADSPA, f) for f in ("amp.so", "delay_1898.so", "tap_eq.so")]
    if any(shutil.which(n) is None for n in needed) or not all(os.path.exists(p) for p in plugins):
        print("SKIP: sox, ladspa-sdk, swh-plugins or tap-plugins not installed")
        return 0
    env = dict(os.environ, LADSPA_PATH=LADSPA)
    folder = tempfile.mkdtemp(prefix="orvix-plugins-")
    try:
        listed = subprocess.run(["listplugins"], capture_output=True, text=True, env=env).stdout
        theirs = set(re.findall(r"\(\d+/([^)]+)\)\s*$", listed, re.M))
        r = run("plugins", "scan", "ladspa", env=env)
        ours = set(line.split("\t")[0] for line in r.stdout.splitlines() if "\t" in line)
        check(r.returncode == 0 and ours == theirs and "amp_mono" in ours,
              "the scan lists listplugins' labels: missing %s, extra %s" % (sorted(theirs - ours)[:5],
                                                                           sorted(ours - theirs)[:5]))

        tone = os.path.join(folder, "tone.wav")
        subprocess.run(["sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "1", tone, "synth", "1.5", "sine", "440",
                        "sine", "3000", "gain", "-4"], check=True)
        out = os.path.join(folder, "out.wav")
        ref = os.path.join(folder, "ref.wav")
        r = run("filter", "apply", "--ladspa", "amp_mono", "--param", "0=0.5", tone, out, env=env)
        check(r.returncode == 0, "filter apply amp_mono: %s" % r.stderr)
        subprocess.run(["applyplugin", tone, ref, "amp.so", "amp_mono", "0.5"], env=env, check=True,
                       capture_output=True)
        ours = sox_ints(out)
        check(worst(ours, sox_ints(ref)) <= 1, "amp_mono equals applyplugin within 1 LSB")
        check(worst(ours, sox_ints(tone, "ladspa", "amp", "amp_mono", "0.5")) <= 1,
              "amp_mono equals sox's ladspa effect within 1 LSB")
        fl = os.path.join(folder, "float.wav")
        r = run("filter", "apply", "--ladspa", "amp_mono", "--param", "0=0.5", tone, fl, "--bits", "float",
                "--block", "777", env=env)
        check(r.returncode == 0 and worst(sox_ints(fl), ours) <= 1, "the float path equals the 16-bit path")

        for label, library, params in (("delay_n", "delay_1898.so", ["0=0.5", "1=0.01"]),
                                       ("tap_equalizer", "tap_eq.so", ["0=0.5", "3=0.75", "5=0.2", "9=0.5"])):
            args = []
            for p in params:
                args += ["--param", p]
            # applyplugin runs blocks of 2048, and a delay that glides to a new time
            # depends on the block size.
            r = run("filter", "apply", "--ladspa", label, *args, tone, out, "--block", "2048", env=env)
            ports = ports_of(r.stdout)
            check(r.returncode == 0 and ports, "filter apply %s: %s" % (label, r.stderr))
            if r.returncode != 0:
                continue
            subprocess.run(["applyplugin", tone, ref, library, label, *ports], env=env, check=True,
                           capture_output=True)
            check(worst(sox_ints(out), sox_ints(ref)) <= 1, "%s with ports %s equals applyplugin" % (label, ports))

        # A track insert through the real-time effects: tap_sigmoid glides its gains from
        # the values it finds when its ports are connected, so it equals applyplugin from
        # the first sample only when its controls hold their values before that.
        if os.path.exists(os.path.join(LADSPA, "tap_sigmoid.so")):
            insert = os.path.join(folder, "insert.wav")
            r = run("fx", "host", "--plugin", "LADSPA:tap_sigmoid", "--in", tone, "--out", insert, "--param", "0=10",
                    "--param", "1=-5", env=env)
            check(r.returncode == 0, "fx host tap_sigmoid: %s" % r.stderr)
            if r.returncode == 0:
                subprocess.run(["applyplugin", tone, ref, "tap_sigmoid.so", "tap_sigmoid", "10", "-5"], env=env,
                               check=True, capture_output=True)
                a, b = sox_ints(insert), sox_ints(ref)
                check(len(a) == 66150 and worst(a, b) <= 2,
                      "tap_sigmoid in an insert equals applyplugin from the first sample: worst %d" % worst(a, b))
                check(worst(a, sox_ints(tone)) > 1000, "tap_sigmoid changes the tone")

        # Plug-ins of the test's own whose run() faults or never returns: the filter and
        # the insert fail naming them, and the output file is as it was.
        if brokenladspa.available():
            broken = brokenladspa.build(os.path.join(folder, "broken"))
            benv = dict(env, LADSPA_PATH=broken, ORVIX_PLUGIN_HOST_LIMIT_MS="1500")
            kept = os.path.join(folder, "kept.wav")
            for label, why in (("orvix_run_fault", "faulted (signal 11"), ("orvix_run_hang", "did not answer within 1.5 s")):
                for command in (["filter", "apply", "--ladspa", label, tone, kept],
                                ["fx", "host", "--plugin", "LADSPA:" + label, "--in", tone, "--out", kept]):
                    with open(kept, "wb") as f:
                        f.write(b"as it was")
                    r = run(*command, env=benv)
                    with open(kept, "rb") as f:
                        same = f.read() == b"as it was"
                    check(r.returncode == 1 and label in r.stderr and why in r.stderr and same and
                          not os.path.exists(kept + ".part"),
                          "%s through %s fails naming it and leaves the output: %d %s" %
                          (command[0], label, r.returncode, r.stderr[-300:]))

        r = run("filter", "apply", "--inverse", tone, out)
        check(r.returncode == 0 and worst(sox_ints(out), sox_ints(tone, "vol", "-1")) <= 1,
              "the inverse filter equals sox vol -1")
        # Several channels over many read chunks of the tool (7 s of three channels), from
        # 16-bit and float files into either width, with blocks that do not divide the file.
        for encoding, bits, block in (("signed-integer", "16", "1000"), ("signed-integer", "float", "1000"),
                                      ("floating-point", "float", "4096"), ("floating-point", "16", "333")):
            three = os.path.join(folder, "three.wav")
            subprocess.run(["sox", "-D", "-n", "-r", "44100", "-e", encoding, "-b", "16" if encoding == "signed-integer" else "32",
                            "-c", "3", three,
                            "synth", "7", "sine", "440", "sine", "1000", "sine", "5000", "gain", "-3"], check=True)
            r = run("filter", "apply", "--inverse", three, out, "--bits", bits, "--block", block)
            theirs = sox_ints(three, "vol", "-1")
            check(r.returncode == 0 and "frames 308700 " in r.stdout and worst(sox_ints(out), theirs) <= 1,
                  "the inverse filter over three %s channels into %s samples in blocks of %s equals sox vol -1: %s" %
                  (encoding, bits, block, r.stdout + r.stderr))

        r = run("filter", "apply", "--ladspa", "no_such_label", tone, out, env=env)
        check(r.returncode == 1, "an unknown label fails")

        stereo = os.path.join(folder, "stereo.wav")
        subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", stereo, "synth", "0.5", "sine", "300",
                        "sine", "500"], check=True)
        media = os.path.join(folder, "media")
        os.makedirs(media)
        r = run("offline", "file", stereo, "--proc", "LADSPA:amp_mono", "--out", media, env=env)
        check(r.returncode == 0, "offline file LADSPA:amp_mono: %s" % r.stderr)
        if r.returncode == 0:
            made = r.stdout.strip()
            # amp_mono's gain port defaults to 1.
            check(worst(sox_ints(made), sox_ints(stereo, "ladspa", "-r", "amp", "amp_mono", "1")) <= 1,
                  "the offline LADSPA process equals sox's ladspa effect")
        vst = "/usr/lib/vst/3BandEQ-vst.so"
        if os.path.exists(vst) and os.path.exists(os.path.join(LADSPA, "3BandEQ-ladspa.so")):
            r = run("plugins", "scan", "vst", "/usr/lib/vst")
            check(r.returncode == 0 and re.search(r"^3BandEQ-vst\t6 parameters$", r.stdout, re.M) is not None,
                  "the VST scan loads the equaliser: %s" % r.stdout[:300])
            pair = os.path.join(folder, "pair.wav")
            subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "2", pair, "synth", "1", "sine", "100",
                            "sine", "5000", "gain", "-10"], check=True)
            natives = [6.0, -12.0, 3.0, -2.0, 300.0, 4000.0]
            ranges = [(-24, 24)] * 4 + [(0, 1000), (1000, 20000)]
            args = []
            for i, (v, (lo, hi)) in enumerate(zip(natives, ranges)):
                args += ["--param", "%d=%.9g" % (i, (v - lo) / (hi - lo))]
            env_vst = dict(env)
            r = run("filter", "apply", "--vst", "3BandEQ-vst", *args, pair, out, "--bits", "float", env=env_vst)
            check(r.returncode == 0, "filter apply --vst: %s" % r.stderr)
            if r.returncode == 0:
                subprocess.run(["applyplugin", pair, ref, "3BandEQ-ladspa.so", "3BandEQ", *["%g" % v for v in natives]],
                               env=env, check=True, capture_output=True)
                a, b = sox_ints(out), sox_ints(ref)
                # -90 dBFS of 16-bit full scale is about one LSB.
                check(worst(a, b) <= 2, "the VST equaliser equals its LADSPA build: worst %d" % worst(a, b))
        else:
            print("SKIP: dpf-plugins-vst or dpf-plugins-ladspa not installed")

        # lsp's compressor: its VST 2 build, found through the "VST Folder" setting, beside
        # its LADSPA build under applyplugin with the plug-in's own defaults (the values of
        # its LV2 description), which the VST build starts with.
        lsp_vst = "/usr/lib/vst/lsp-plugins"
        lsp_ladspa = os.path.join(LADSPA, "lsp-plugins-ladspa-1.2.5.so")
        if os.path.exists(os.path.join(lsp_vst, "compressor-mono.so")) and os.path.exists(lsp_ladspa):
            # lsp's plug-ins keep memory of their own past their close, which a leak check of
            # a sanitizer build would count as the program's.
            config = os.path.join(folder, "config")
            env_lsp = dict(env, QUILLON_CONFIG_DIR=config,
                           ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
            r = run("plugins", "scan", "vst", lsp_vst, env=env_lsp)
            check(r.returncode == 0 and re.search(r"^compressor-mono\t32 parameters$", r.stdout, re.M) is not None,
                  "the VST scan loads lsp's compressor")
            # A scan of the default folders finds them too, in the sub-folder Debian puts
            # them in, with the other VST 2 plug-ins of /usr/lib/vst.
            r = run("plugins", "scan", "vst", env=env_lsp)
            listed = re.findall(r"^(\S+)\t\d+ parameters$", r.stdout, re.M)
            check(r.returncode == 0 and "compressor-mono" in listed and "3BandEQ-vst" in listed and len(listed) > 100,
                  "the default VST scan lists lsp's plug-ins: %d listed" % len(listed))
            r = run("reg", "set", "Software\\Quillon\\Orvix ZET\\Effects", "VST Folder", "string", lsp_vst,
                    env=env_lsp)
            check(r.returncode == 0, "the VST folder is set: %s" % r.stderr)
            loud = os.path.join(folder, "loud.wav")
            subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", loud, "synth", "1.5", "sine", "440",
                            "sine", "3000", "gain", "-4"], check=True)
            r = run("filter", "apply", "--vst", "compressor-mono", loud, out, "--bits", "float", env=env_lsp)
            check(r.returncode == 0, "filter apply --vst compressor-mono: %s" % r.stderr)
            # bypass g_in g_out pause clear sct scm sla scl scr scp shpm shpf slpm slpf cm al at rrl
            # rt cr kn bth bsa mk cdr cwt slv elv grv ilv olv
            defaults = [0, 1, 1, 0, 0, 0, 1, 0, 0, 10, 1, 0, 10, 0, 20000, 0, 0.251189, 20, 0, 100, 4, 0.501187,
                        0.000251189, 1.99526, 1, 0, 1, 1, 1, 1, 1, 1]
            if r.returncode == 0:
                subprocess.run(["applyplugin", loud, ref, lsp_ladspa, "http://lsp-plug.in/plugins/ladspa/compressor_mono",
                                *["%g" % v for v in defaults]], env=env, check=True, capture_output=True)
                a, b = sox_ints(out), sox_ints(ref)
                check(len(a) == 72000 and worst(a, b) <= 2,
                      "the VST compressor equals its LADSPA build: worst %d" % worst(a, b))
                check(worst(a, sox_ints(loud)) > 1000, "the compressor compresses")
        else:
            print("SKIP: lsp-plugins-vst or lsp-plugins-ladspa not installed")

        if shutil.which("lv2ls") and shutil.which("lv2apply") and os.path.isdir("/usr/lib/lv2/lowpass_iir-swh.lv2"):
            listed = set(subprocess.run(["lv2ls"], capture_output=True, text=True).stdout.split())
            r = run("plugins", "scan", "lv2")
            ours = set(line.split("\t")[0] for line in r.stdout.splitlines() if "\t" in line)
            skipped = dict(re.findall(r"^skipped (\S+): (.*)$", r.stdout, re.M))
            # Every plug-in lv2ls lists is either offered or left out with the reason.
            check(r.returncode == 0 and ours | set(skipped) == listed and not ours & set(skipped),
                  "the LV2 scan offers or skips each of lv2ls' plug-ins: %s" % r.stderr)
            # x42's equaliser and limiter need their atom ports: left out, saying so.
            for uri in ("http://gareus.org/oss/lv2/fil4#mono", "http://gareus.org/oss/lv2/dpl#mono"):
                if uri in listed:
                    check("neither audio nor control" in skipped.get(uri, ""), "%s is left out with the reason: %r"
                          % (uri, skipped.get(uri)))
            # And every plug-in offered loads: swh's filters among them, which fault when
            # an instance is let go without having been activated.
            offered = sorted(ours)
            short = os.path.join(folder, "short.wav")
            subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", short, "synth", "0.05", "sine", "440"],
                           check=True)
            quick = "--quick" in sys.argv
            for uri in (offered[::10] if quick else offered):
                p = run("fx", "host", "--plugin", "LV2:" + uri, "--in", short, "--out", os.path.join(folder, "any.wav"),
                        env=dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") +
                                                           ":detect_leaks=0").lstrip(":")))
                check(p.returncode == 0, "the offered LV2 plug-in %s loads: %s" % (uri, p.stderr[-300:]))
            uri = "http://plugin.org.uk/swh-plugins/lowpass_iir"
            mono = os.path.join(folder, "mono48.wav")
            subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", mono, "synth", "0.5", "sine",
                            "300", "sine", "9000", "gain", "-6"], check=True)
            r = run("offline", "file", mono, "--proc", "LV2:" + uri, "--out", media)
            check(r.returncode == 0, "offline file LV2: %s" % r.stderr)
            if r.returncode == 0:
                subprocess.run(["lv2apply", "-i", mono, "-o", ref, uri], check=True, capture_output=True)
                check(worst(sox_ints(r.stdout.strip()), sox_ints(ref)) <= 1, "the LV2 plug-in equals lv2apply")
            # The same plug-in in a track's insert through the real-time effects, its cutoff
            # (a fraction of the rate) set as lv2apply's -c sets it.
            lv2out = os.path.join(folder, "lv2insert.wav")
            r = run("fx", "host", "--plugin", "LV2:" + uri, "--in", mono, "--out", lv2out, "--param", "0=0.05")
            check(r.returncode == 0 and "param 0 Cutoff Frequency = 0.05" in r.stdout,
                  "fx host LV2 insert: %s %s" % (r.stdout, r.stderr))
            if r.returncode == 0:
                subprocess.run(["lv2apply", "-i", mono, "-o", ref, "-c", "cutoff", "0.05", uri], check=True,
                               capture_output=True)
                a, b = sox_ints(lv2out), sox_ints(ref)
                check(len(a) == 24000 and worst(a, b) <= 1, "the LV2 insert equals lv2apply: worst %d" % worst(a, b))
                check(worst(a, sox_ints(mono)) > 1000, "the LV2 insert filters")
            # lsp's graphic equaliser switched to linear phase (FIR) reports 12288 samples of
            # latency once its mode is set: the chain follows it, and the insert's output,
            # moved earlier by the chain's latency, is lv2apply's moved earlier by 12288 (white
            # noise, so that no period of the signal can stand in for the shift).
            geq = "http://lsp-plug.in/plugins/lv2/graph_equalizer_x16_mono"
            if geq in listed and geq in ours:
                noise = os.path.join(folder, "noise48.wav")
                subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", noise, "synth", "1",
                                "whitenoise", "gain", "-10"], check=True)
                for mode, shift in ((0, 0), (1, 12288)):
                    r = run("fx", "host", "--plugin", "LV2:" + geq, "--in", noise, "--out", lv2out, "--param",
                            "3=%d" % mode, env=dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") +
                                                                              ":detect_leaks=0").lstrip(":")))
                    check(r.returncode == 0 and ("latency: %d\n" % (1024 + shift)) in r.stdout,
                          "the equaliser in mode %d: chain latency %s" % (mode, r.stdout[-200:]))
                    if r.returncode != 0:
                        continue
                    subprocess.run(["lv2apply", "-i", noise, "-o", ref, "-c", "mode", str(mode), geq], check=True,
                                   capture_output=True)
                    a, b = sox_ints(lv2out), sox_ints(ref)
                    n = len(a) - shift
                    check(len(a) == 48000 and worst(a[:n], b[shift:shift + n]) <= 2,
                          "the equaliser in mode %d is lv2apply's output %d samples earlier: worst %d"
                          % (mode, shift, worst(a[:n], b[shift:shift + n])))
            # x42's compressor and lsp's graphic equaliser in the insert, their controls set by
            # index as lv2apply's -c sets them by symbol.
            loud = os.path.join(folder, "loud48.wav")
            subprocess.run(["sox", "-D", "-n", "-r", "48000", "-b", "16", "-c", "1", loud, "synth", "1.5", "sine", "440",
                            "sine", "3000", "gain", "-4"], check=True)
            for uri, ours, theirs in (("http://gareus.org/oss/lv2/darc#mono", ["3=-25", "4=0.75"],
                                       ["-c", "threshold", "-25", "-c", "Ratio", "0.75"]),
                                      ("http://lsp-plug.in/plugins/lv2/graph_equalizer_x16_mono", ["40=2", "56=0.5"],
                                       ["-c", "g_7", "2", "-c", "g_11", "0.5"])):
                if uri not in listed:
                    print("SKIP: %s is not installed" % uri)
                    continue
                args = []
                for p in ours:
                    args += ["--param", p]
                r = run("fx", "host", "--plugin", "LV2:" + uri, "--in", loud, "--out", lv2out, *args,
                        env=dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") +
                                                           ":detect_leaks=0").lstrip(":")))
                check(r.returncode == 0, "fx host %s: %s" % (uri, r.stderr))
                if r.returncode != 0:
                    continue
                subprocess.run(["lv2apply", "-i", loud, "-o", ref, *theirs, uri], check=True, capture_output=True)
                a, b = sox_ints(lv2out), sox_ints(ref)
                check(len(a) == 72000 and worst(a, b) <= 2, "%s in an insert equals lv2apply: worst %d" % (uri, worst(a, b)))
                check(worst(a, sox_ints(loud)) > 1000, "%s changes the tone" % uri)
        else:
            print("SKIP: lilv-utils or swh-lv2 not installed")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    print("%d checks, %d failures" % (checks, len(failures)))
    return 1 if failures else 0


sys.exit(main())
