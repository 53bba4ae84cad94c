#!/usr/bin/env python3
"""`orvix-tool net media-server` and `net media-client`: a 12 MiB read arrives whole
(sha256sum of both sides), a 13 MiB read is refused with status 2 and served from the
local copy, names that leave the root are refused, and a server that announces more
data than asked is refused by the client."""
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import media_peer  # noqa: E402,F401

peers = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers")
tool = os.path.abspath(sys.argv[1])
folder = tempfile.mkdtemp(prefix="orvix-net-media-")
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


def sha(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


def client(port, *args, cwd=None):
    return subprocess.run([tool, "net", "media-client", "--host", "127.0.0.1:%d" % port] + list(args),
                          capture_output=True, text=True, env=env, timeout=120, cwd=cwd or folder)


try:
    root = os.path.join(folder, "root")
    os.makedirs(os.path.join(root, "sub"))
    os.makedirs(os.path.join(folder, "outside"))
    os.makedirs(os.path.join(folder, "local"))
    with open(os.path.join(root, "sub", "big.bin"), "wb") as f:
        f.write(os.urandom(12 * 1024 * 1024))
    with open(os.path.join(root, "huge.bin"), "wb") as f:
        f.write(os.urandom(13 * 1024 * 1024))
    with open(os.path.join(folder, "local", "huge.bin"), "wb") as f:
        f.write(os.urandom(13 * 1024 * 1024))
    with open(os.path.join(folder, "outside", "secret.txt"), "w") as f:
        f.write("secret")
    os.symlink(os.path.join(folder, "outside", "secret.txt"), os.path.join(root, "link.txt"))

    server = subprocess.Popen([tool, "net", "media-server", "--root", root, "--port", "0"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=env)
    first = server.stdout.readline().strip()
    check(first.startswith("listening on 127.0.0.1:"), "media server said %r" % first)
    port = int(first.rpartition(":")[2])

    out = os.path.join(folder, "out.bin")
    p = client(port, "read", "sub\\big.bin", "0", str(12 * 1024 * 1024), out)
    check(p.returncode == 0 and "status 0 reply 0 bytes 12582912 from remote" in p.stdout, "12 MiB read: %r %r" %
          (p.stdout, p.stderr[-300:]))
    check(os.path.exists(out) and sha(out) == sha(os.path.join(root, "sub", "big.bin")), "12 MiB read differs")

    out2 = os.path.join(folder, "out2.bin")
    p = client(port, "--local", os.path.join(folder, "local", "huge.bin"), "read", "huge.bin", "0",
               str(13 * 1024 * 1024), out2)
    check("reply 2" in p.stdout and "from local" in p.stdout, "13 MiB read: %r" % p.stdout)
    check(os.path.exists(out2) and sha(out2) == sha(os.path.join(folder, "local", "huge.bin")),
          "13 MiB read is not the local copy")

    p = client(port, "size", "sub\\big.bin")
    check("status 0 reply 0 size 12582912" in p.stdout, "size: %r" % p.stdout)
    for name in ["..\\outside\\secret.txt", "sub/../../outside/secret.txt", "/etc/passwd", "C:\\boot.ini",
                 "link.txt"]:
        p = client(port, "size", name)
        check("status 3 reply 4" in p.stdout, "%s was not refused: %r" % (name, p.stdout))
    # Read-only: a write is refused and lands in the local copy.
    data_in = os.path.join(folder, "in.bin")
    with open(data_in, "wb") as f:
        f.write(b"abc" * 1000)
    local_out = os.path.join(folder, "local", "new.bin")
    p = client(port, "--local", local_out, "write", "sub\\new.bin", "0", data_in)
    check("reply 1" in p.stdout and "to local" in p.stdout, "read-only write: %r" % p.stdout)
    check(not os.path.exists(os.path.join(root, "sub", "new.bin")), "a read-only server wrote")
    check(open(local_out, "rb").read() == b"abc" * 1000, "the refused write is not in the local copy")
    server.terminate()
    server.wait(timeout=60)

    # A server that sends more than asked: refused, nothing overflows.
    port_file = os.path.join(folder, "hostile.port")
    hostile = subprocess.Popen([sys.executable, os.path.join(peers, "media_peer.py"), "hostile", port_file, "100000"])
    check(wait_until(lambda: os.path.exists(port_file) and open(port_file).read() != ""), "no hostile server")
    p = client(int(open(port_file).read()), "read", "x.bin", "0", "100", os.path.join(folder, "h.bin"))
    check(p.returncode == 1 and "status 3" in p.stdout, "hostile reply: %r %r" % (p.stdout, p.stderr[-300:]))
    check(os.path.getsize(os.path.join(folder, "h.bin")) == 0 if os.path.exists(os.path.join(folder, "h.bin")) else True,
          "hostile bytes were kept")
    hostile.kill()
    hostile.wait()
finally:
    shutil.rmtree(folder, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
