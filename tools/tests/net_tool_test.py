#!/usr/bin/env python3
"""`orvix-tool net tc-server` against the transport-control peer of tests/peers: the
packet types become the codes and actions they stand for, the queue holds nine codes,
split and coalesced requests are each handled once, the listener is on the loopback
address only and a peer not on the allow-list is closed at accept. `net debug-server`
against the debug peer: the list holds the records `debugflags records` writes, an
update switches a flag, and the stream reaches a listener only after a verified
request."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import debug_client  # noqa: E402
import tc_client  # noqa: E402

tool = sys.argv[1]
folder = tempfile.mkdtemp(prefix="orvix-net-")
env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(folder, "config"), HOME=folder)
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def wait_until(done, seconds=20):
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return done()
        time.sleep(0.01)
    return True


class Tool:
    def __init__(self, *args, command=("tc-server", "--pause", "0", "--accept-wait", "200")):
        self.p = subprocess.Popen([tool, "net"] + list(command) + ["--port", "0"] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if not wait_until(lambda: any(l.startswith("listening on ") for l in self.lines)):
            raise SystemExit("the server did not start: %r %s" % (self.lines, self.p.stderr.read()))
        self.address = next(l for l in self.lines if l.startswith("listening on "))[len("listening on "):]
        self.port = int(self.address.rpartition(":")[2])

    def _read(self):
        for line in self.p.stdout:
            self.lines.append(line.rstrip("\n"))

    def count(self, text):
        return sum(1 for l in list(self.lines) if l == text)

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
        self.p.wait(timeout=60)
        self.reader.join(timeout=10)


try:
    # The queue holds nine: ten stops sent before the first drain (five seconds away).
    t = Tool("--drain-ms", "5000", "--allow", "127.0.0.1")
    check(t.address.startswith("127.0.0.1:"), "listens on %s" % t.address)
    s = tc_client.connect(t.port)
    s.sendall(tc_client.header(0) * 10)
    check(wait_until(lambda: t.count("queued code 0") == 9 and t.count("Q overflow with code 0") == 1),
          "ten stops: %r" % t.lines)
    check(wait_until(lambda: t.count("code 0 -> action 1 Stop") == 9), "nine stops drained: %r" % t.lines)
    s.close()
    # ss shows the listener on the loopback address only.
    if shutil.which("ss"):
        listeners = subprocess.run(["ss", "-ltnH"], capture_output=True, text=True).stdout.split("\n")
        mine = [l.split()[3] for l in listeners if l.split() and l.split()[3].endswith(":%d" % t.port)]
        check(mine == ["127.0.0.1:%d" % t.port], "ss shows %r" % mine)
    # A peer from 127.0.0.2 is closed at accept and its exit never acted on.
    stranger = tc_client.connect(t.port, source="127.0.0.2")
    stranger.sendall(tc_client.header(5))
    try:
        closed = stranger.recv(1) == b""
    except ConnectionResetError:
        closed = True
    check(closed, "the peer on 127.0.0.2 was served")
    stranger.close()
    time.sleep(0.3)
    check(t.p.poll() is None and not any("exit" in l for l in t.lines), "a refused peer acted: %r" % t.lines)
    t.stop()

    # Every type, one at a time, drained quickly; exit last.
    t = Tool("--drain-ms", "20")
    s = tc_client.connect(t.port)
    want = []
    for ptype in [0, 1, 2, 3, 4, 6, 7, 8, 9, 10] + list(range(32, 47)):
        before = len(t.lines)
        s.sendall(tc_client.header(ptype))
        if ptype == 3:
            reply = tc_client.read_exactly(s, 168)
            fields, count, flags = tc_client.parse_cache_reply(reply)
            check(len(reply) == 168 and fields["magic0"] == tc_client.MAGIC and fields["magic28"] == tc_client.MAGIC and
                  fields["size"] == 36 and fields["version"] == 1 and fields["type"] == 4 and
                  fields["payload"] == 132 and count == 0, "cache reply %r" % (fields,))
            continue
        code = {8: 4}.get(ptype, ptype)
        if ptype in (2, 4, 6, 7):
            continue
        check(wait_until(lambda: any(l.startswith("code %d -> " % code) for l in t.lines[before:])),
              "type %d gave no code %d: %r" % (ptype, code, t.lines[before:]))
        want.append(code)
    for action in ["code 1 -> action 0 Play", "code 9 -> action 4 Rewind", "code 10 -> action 3 FastForward",
                   "code 4 -> transport exercise", "code 32 -> ADR show", "code 46 -> ADR Jump to"]:
        check(action in t.lines, "no line %r" % action)
    # A request in two parts 50 ms apart is handled once; two requests in one write both.
    before = t.count("queued code 9")
    play = tc_client.header(9)
    s.sendall(play[:20])
    time.sleep(0.05)
    s.sendall(play[20:])
    s.sendall(tc_client.header(10) + tc_client.text_command("clip01.wav"))
    check(s.recv(64) == b"!VSR%ORVIX Add clip01.wav", "text reply")
    check(wait_until(lambda: 'code 20 -> add file "clip01.wav"' in t.lines), "add file: %r" % t.lines[-5:])
    check(t.count("queued code 9") == before + 1, "the split request: %r" % t.lines[-8:])
    # Exit: the tool ends.
    s.sendall(tc_client.header(5))
    check(wait_until(lambda: t.p.poll() is not None), "exit did not end the tool")
    check("code 2 -> action 23 ExitApplication" in t.lines, "no exit action")
    s.close()
    t.stop()
    check(t.p.returncode == 0, "exit status %r" % t.p.returncode)

    # The debug server: records as `debugflags records` writes them.
    records_file = os.path.join(folder, "records.bin")
    subprocess.run([tool, "debugflags", "records", records_file], check=True, env=env, timeout=60)
    want_records = open(records_file, "rb").read()
    n = len(want_records) // debug_client.RECORD
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(0.5)
    stream_port = listener.getsockname()[1]
    t = Tool("--stream-port", str(stream_port), command=("debug-server",))
    # One stray byte: no stream.
    stray = debug_client.connect(t.port)
    stray.sendall(b"x")
    check(stray.recv(1) == b"", "a stray byte kept its connection")
    stray.close()
    try:
        listener.accept()
        check(False, "the stream connected after a stray byte")
    except socket.timeout:
        pass
    s = debug_client.connect(t.port)
    h, reply = debug_client.list_flags(s)
    check(h["ok"] and h["command"] == 2 and h["status"] == 0 and len(reply) == 56 + 316 * n,
          "list reply %r, %d bytes for %d flags" % (h, len(reply), n))
    check(reply[56:] == want_records, "the listed records differ from debugflags records")
    third = debug_client.parse_record(reply[56 + 2 * 316:56 + 3 * 316])
    check(third["index"] == 3, "third record %r" % third)
    s.sendall(debug_client.header(10, 316) + debug_client.record(3, 1, name=b"ignored"))
    h, reply = debug_client.list_flags(s)
    check(debug_client.parse_record(reply[56 + 2 * 316:56 + 3 * 316])["level"] == 1, "the update did not switch flag 3")
    listener.settimeout(20)
    conn, _ = listener.accept()
    conn.settimeout(0.5)
    check(wait_until(lambda: any(l.startswith("stream to 127.0.0.1:%d" % stream_port) for l in t.lines)),
          "no stream line %r" % t.lines)
    # A request after the stream connected is logged, and its line reaches the listener.
    got = b""
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline and "Recieved request for Switchable debugs" not in got.decode("latin-1"):
        debug_client.list_flags(s)
        try:
            got += conn.recv(65536)
        except socket.timeout:
            pass
    texts = [r[2] for r in debug_client.stream_records(got)]
    check(any("Recieved request for Switchable debugs" in x and x.endswith("\r\n") for x in texts),
          "stream records %r" % texts[:5])
    check(all(r[0] in (1, 2, 3) for r in debug_client.stream_records(got)), "stream kinds")
    conn.close()
    s.close()
    listener.close()
    t.stop()
finally:
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
