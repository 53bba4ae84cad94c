#!/usr/bin/env python3
"""The mixer-link library as other programs see it: its exported names (nm), the
time-code maths and the results without a broker through ctypes, a ctypes client of
`orvix-tool mixerlink broker` on a Unix socket (events only inside the dispatch on the
connecting thread, unsubscribed handles, long project names, the failed-connection
results), a broker of another user refused, a TCP broker with a wrong token refused
without the token in any output, a token file others may read refused on both sides,
and `mixerlink follow`."""
import ctypes
import os
import select
import shutil
import subprocess
import sys
import tempfile
import threading

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def names_table(root):
    with open(os.path.join(root, "mixerlink", "tests", "data", "kelso-exports.txt"), encoding="utf-8") as f:
        return [l.strip() for l in f if l.strip()]


def ctypes_client(library, socket_path, names):
    """Runs in a child process (so a sanitizer runtime can be preloaded)."""
    k = ctypes.CDLL(library)
    check(k.DllTest(41) == 42, "DllTest(41)")
    U = ctypes.c_uint32
    k.KelsoDStoTU.argtypes = [ctypes.c_double, ctypes.POINTER(U)]

    def tc_to_tu(h, m, s, f, sf):
        tu = U()
        check(k.KelsoTCtoTU(h, m, s, f, sf, ctypes.byref(tu)) == 0, "TCtoTU result")
        return tu.value

    def tu_to_tc(tu):
        out = [U() for _ in range(5)]
        check(k.KelsoTUtoTC(U(tu), *[ctypes.byref(o) for o in out]) == 0, "TUtoTC result")
        return tuple(o.value for o in out)

    def ds_to_tu(seconds):
        tu = U()
        k.KelsoDStoTU(seconds, ctypes.byref(tu))
        return tu.value

    # No broker: the first format (24 frames), and every forwarding call answers 2250.
    check(tc_to_tu(1, 0, 0, 0, 0) == 172800000, "1 h is 172800000 TU")
    check(ds_to_tu(-1.0) == 4147200000 - 48000, "-1 s is the day less 48000 TU")
    scratch = ctypes.create_string_buffer(4096)
    local = {"DllTest", "DllTestCallback", "KelsoTCtoTU", "KelsoTUtoTC", "KelsoDStoTU", "KelsoTUtoDS",
             "KelsoConnect", "KelsoDisconnect"}
    for name in names:
        if name in local:
            continue
        fn = getattr(k, name)
        fn.argtypes = None
        result = fn(*([ctypes.c_void_p(ctypes.addressof(scratch))] * 10))
        check(result == 2250, f"{name} without a broker answered {result}")

    # Against the simulated broker.
    k.KelsoSetParameter.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_double]
    calls = []

    CALLBACK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32, ctypes.c_double)

    def on_project(component, channel, parameter, value):
        name = ctypes.create_string_buffer(b"x" * 128, 128)
        rc = k.KelsoGetProjectName(name) if value != 0.0 else None
        # The format as it stands when the event is handled: a later announcement may be
        # dispatched in the same call, once this callback has answered the broker.
        calls.append((threading.get_ident(), parameter, value, rc, name.raw,
                      (tc_to_tu(1, 0, 0, 0, 0), tu_to_tc(172800000))))
        return 0

    callback = CALLBACK(on_project)
    check(k.KelsoConnect(f"unix:{socket_path}".encode()) == 0, "connect to the broker")
    check(k.KelsoOpen(0x4F525658) == 0, "open")
    check(k.KelsoSubscribeParameter(21, 0, 305, 0, callback) == 0, "subscribe 305")
    fd = k.KelsoGetEventFd()
    check(fd >= 0, "event descriptor")
    readable, _, _ = select.select([fd], [], [], 10)
    check(bool(readable), "events arrive")
    check(k.KelsoSetParameter(1, 2, 3, 0.5) == 0, "a call while events wait")
    check(calls == [], "no callback before the dispatch")

    other = []
    t = threading.Thread(target=lambda: other.append(k.KelsoDispatchEvents()))
    t.start()
    t.join()
    check(other == [-1] and calls == [], "another thread dispatches nothing")

    def dispatch_until(count):
        for _ in range(100):
            if len(calls) >= count:
                return True
            select.select([fd], [], [], 0.1)
            k.KelsoDispatchEvents()
        return len(calls) >= count

    check(dispatch_until(1), "first project event")
    me = threading.get_ident()
    if calls:
        tid, parameter, value, rc, raw, at_open = calls[0]
        check(tid == me, "callback on the connecting thread")
        check(parameter == 305 and value == 1.0 and rc == 0, f"first event {calls[0][1:4]}")
        check(raw.split(b"\0")[0] == b"/projects/Reel 1.prj", f"project name {raw[:40]!r}")
        # The console announced 25 frames before opening.
        check(at_open == (172800000, (1, 0, 0, 0, 0)), f"25 fps 1 h: {at_open}")
        check(tc_to_tu(0, 0, 0, 3, 80) == tc_to_tu(0, 0, 0, 4, 0), "subframe 80 rolls")
    check(dispatch_until(2), "second project event")
    # The close may be handled in the same dispatch as the second open (its callback's
    # call reads what follows), so the count is checked once the close is in.
    if len(calls) >= 2:
        raw = calls[1][4]
        check(raw[127] == 0 and raw[:127] == b"n" * 127, "a 300-character name is cut to 127 and terminated")
        # 29.97 drop-frame now.
        two = tc_to_tu(0, 1, 0, 2, 0)
        check(tc_to_tu(0, 1, 0, 0, 0) == two and tc_to_tu(0, 1, 0, 1, 0) == two, "dropped labels")
        check(tc_to_tu(0, 10, 0, 0, 0) == 17982 * 1600 + 28771, "00:10:00:00 is frame 17982")
        check(ds_to_tu(86399.0) == 4147152000, "86399 s above 2^31")
        last = tc_to_tu(23, 59, 59, 29, 0)
        check(last > 2 ** 31 and tu_to_tc(last) == (23, 59, 59, 29, 0), "23:59:59:29 both ways")
    check(dispatch_until(3) and calls[2][2] == 0.0, "closed")
    check(len(calls) == 3, f"the unsubscribed handle called nothing: {[c[1:4] for c in calls]}")
    check(k.KelsoUnSubscribeParameter(21, 0, 305) == 0, "unsubscribe")
    check(k.KelsoClose() == 0, "close")
    k.KelsoDisconnect()

    # A failed connection: 1722, then 110 / 31 / 87.
    check(k.KelsoConnect(f"unix:{socket_path}.none".encode()) == 1722, "failed connect")
    check(k.KelsoOpen(1) == 110, "open after a failed connect")
    check(k.KelsoTest(1) == 31 and k.KelsoClose() == 31, "test and close after a failed connect")
    check(k.KelsoMessageSend(0, 0, 0, 0, 0, 0, 0, 0, None, None) == 31, "message after a failed connect")
    check(k.KelsoSetParameter(1, 2, 3, 0.5) == 87, "set after a failed connect")


def main():
    tool = sys.argv[1]
    library = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(tool))), "lib", "libtarvexkelso.so")
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    names = names_table(root)

    if len(sys.argv) > 3 and sys.argv[2] == "--ctypes-client":
        ctypes_client(library, sys.argv[3], names)
        for f in failures:
            print("FAIL:", f)
        sys.exit(1 if failures else 0)

    nm = subprocess.run(["nm", "-D", "--defined-only", library], capture_output=True, text=True, check=True).stdout
    exported = {l.split()[-1] for l in nm.splitlines() if l.strip()}
    missing = [n for n in names if n not in exported]
    check(len(names) == 80 and not missing, f"exports missing: {missing}")

    folder = tempfile.mkdtemp(prefix="orvix-mixerlink-")
    try:
        env = dict(os.environ)
        ldd = subprocess.run(["ldd", library], capture_output=True, text=True).stdout
        for l in ldd.splitlines():
            if ("libasan" in l or "libclang_rt.asan" in l) and "=>" in l:
                env["LD_PRELOAD"] = l.split("=>")[1].split()[0]
                env["ASAN_OPTIONS"] = "detect_leaks=0"

        # The ctypes client against a scripted broker.
        sock = os.path.join(folder, "broker")
        script = os.path.join(folder, "script")
        with open(script, "w", encoding="utf-8") as f:
            f.write("wait-subscribed 21 0 305\nformat 1\nopen /projects/Reel 1.prj\nwait-calls GetProjectName 1\n"
                    "format 2\nevent 2 21 0 305 999 1.0\n" + "open " + "n" * 300 +
                    "\nwait-calls GetProjectName 2\nclose\nwait-gone\n")
        broker = subprocess.Popen([tool, "mixerlink", "broker", "--listen", "unix:" + sock, "--script", script],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        check(broker.stdout.readline().startswith("listening on unix:"), "broker listening")
        check(oct(os.stat(sock).st_mode & 0o777) == "0o600", "socket mode 0600")
        client = subprocess.run([sys.executable, os.path.abspath(__file__), tool, "--ctypes-client", sock],
                                capture_output=True, text=True, env=env, timeout=120)
        check(client.returncode == 0, "ctypes client:\n" + client.stdout + client.stderr)
        out, err = broker.communicate(timeout=60)
        check(broker.returncode == 0, "broker script: " + err)

        # A broker of another user is refused at connect.
        if os.geteuid() == 0 and shutil.which("runuser"):
            other_dir = os.path.join(folder, "other")
            os.mkdir(other_dir)
            os.chmod(other_dir, 0o777)
            os.chmod(folder, 0o755)
            other_sock = os.path.join(other_dir, "broker")
            foreign = subprocess.Popen(["runuser", "-u", "nobody", "--", tool, "mixerlink", "broker", "--listen",
                                        "unix:" + other_sock], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       text=True)
            if foreign.stdout.readline().startswith("listening"):
                p = subprocess.run([tool, "mixerlink", "call", "--host", "unix:" + other_sock, "KelsoTest", "1"],
                                   capture_output=True, text=True, timeout=60)
                check("connect 1722" in p.stdout and "not as this user" in p.stderr,
                      "another user's broker: " + p.stdout + p.stderr)
            else:
                print("note: the tool cannot run as nobody here; the other-user case is skipped")
            foreign.terminate()
            foreign.wait(timeout=30)

        # TCP: the token is proved, never shown.
        token = os.path.join(folder, "token")
        wrong = os.path.join(folder, "wrong")
        with open(token, "w") as f:
            f.write("s3cret-token-value\n")
        with open(wrong, "w") as f:
            f.write("guessed-token-value\n")
        # A token file others may read is refused by the broker and by the client.
        os.chmod(token, 0o644)
        loose = subprocess.run([tool, "mixerlink", "broker", "--listen", "127.0.0.1:0", "--token-file", token],
                               capture_output=True, text=True, timeout=60)
        check(loose.returncode == 1 and "others may read" in loose.stderr,
              "a readable token file for the broker: %d %s" % (loose.returncode, loose.stderr))
        loose_call = subprocess.run([tool, "mixerlink", "call", "--host", "127.0.0.1:9", "--token-file", token,
                                     "KelsoTest", "1"], capture_output=True, text=True, timeout=60)
        check("connect 1722" in loose_call.stdout and "others may read" in loose_call.stderr,
              "a readable token file for the client: " + loose_call.stdout + loose_call.stderr)
        check("s3cret" not in loose.stdout + loose.stderr + loose_call.stdout + loose_call.stderr,
              "a refused token appeared in the output")
        os.chmod(token, 0o600)
        os.chmod(wrong, 0o600)
        tcp = subprocess.Popen([tool, "mixerlink", "broker", "--listen", "127.0.0.1:0", "--token-file", token],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = tcp.stdout.readline()
        check(first.startswith("listening on 127.0.0.1:"), "tcp broker listening: " + first)
        host = first.split()[-1]
        bad = subprocess.run([tool, "mixerlink", "call", "--host", host, "--token-file", wrong, "KelsoTest", "1"],
                             capture_output=True, text=True, timeout=60)
        good = subprocess.run([tool, "mixerlink", "call", "--host", host, "--token-file", token, "KelsoJrvTestSum",
                               "40", "2"], capture_output=True, text=True, timeout=60)
        tcp.terminate()
        tout, terr = tcp.communicate(timeout=30)
        check("connect 1722" in bad.stdout, "wrong token refused: " + bad.stdout + bad.stderr)
        check("result 0" in good.stdout and "value 42" in good.stdout, "right token: " + good.stdout + good.stderr)
        everything = bad.stdout + bad.stderr + good.stdout + good.stderr + tout + terr
        check("s3cret" not in everything and "guessed" not in everything, "a token appeared in the output")

        # follow: each project opened and closed.
        with open(script, "w", encoding="utf-8") as f:
            f.write("wait-subscribed 21 0 305\nopen /p/Scene 4.prj\nwait-calls GetProjectName 1\nclose\n"
                    "open /p/Scene 5.prj\nwait-calls GetProjectName 2\nquit\n")
        follow_broker = subprocess.Popen([tool, "mixerlink", "broker", "--listen", "unix:" + sock, "--script",
                                          script], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        follow_broker.stdout.readline()
        follow = subprocess.run([tool, "mixerlink", "follow", "unix:" + sock], capture_output=True, text=True,
                                timeout=60)
        follow_broker.communicate(timeout=30)
        lines = follow.stdout.splitlines()
        check(lines[1:] == ["opened /p/Scene 4.prj", "closed", "opened /p/Scene 5.prj", "broker gone"],
              "follow printed: " + follow.stdout + follow.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("mixerlink tool test passed")


main()
