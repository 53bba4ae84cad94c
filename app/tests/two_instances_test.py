#!/usr/bin/env python3
"""Two programs of one user side by side: orvixzet -NoWindow -TCP twice, each with a
settings folder, a home and data and configuration folders of its own, in the one runtime
folder of the user, both configured with the same debug and transport-control ports (free
ports the test chose).

The first serves both ports. The second logs that each port is in use, naming the service
and the port, and runs on: its own remote mixer answers. Each program has a remote-mixer
socket of its own, which `orvix-tool remote-mixer` started with that program's settings
finds: a gain set through one is read back from it and not from the other. The second
neither takes over the first one's socket (it keeps its inode) nor removes it when it
stops: the first one's remote mixer goes on answering, and only the first removes its
socket, when it stops. Both end with exit 0 on SIGTERM.

Each program's log is looked for in its own folders (its base folder's Debug folder)."""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

from program_copy import place_program

program, tool = sys.argv[1], sys.argv[2]
failures = []
# The sanitized program on a busy pair of cores can take tens of seconds to start; each
# wait is for a condition, with a deadline well past that.
START_SECONDS = 180
STOP_SECONDS = 120


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


folder = tempfile.mkdtemp(prefix="oz2-")
# The user's runtime folder, shared by both programs as it is by every program of a user.
run_dir = os.path.join(folder, "run")
os.makedirs(run_dir, mode=0o700)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Instance:
    def __init__(self, name):
        self.name = name
        self.root = os.path.join(folder, name)
        self.env = dict(os.environ)
        for name_ in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name_, None)
        for variable, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                              ("XDG_CACHE_HOME", "cache"), ("QUILLON_CONFIG_DIR", "settings"), ("TMPDIR", "tmp")):
            path = os.path.join(self.root, sub)
            os.makedirs(path, mode=0o700)
            self.env[variable] = path
        self.env["XDG_RUNTIME_DIR"] = run_dir
        # A copy of the program of its own, so nothing either writes beside it is shared.
        bindir = os.path.join(self.root, "bin")
        os.makedirs(bindir)
        self.program = os.path.join(bindir, "orvixzet")
        place_program(program, self.program)
        self.base = os.path.join(self.env["XDG_DATA_HOME"], "orvixzet")
        os.makedirs(self.base)
        self.proc = None
        self.tool("reg", "set", "HKLM\\Software\\Quillon\\Orvix ZET", "BaseDirectory", "string",
                  "Z:" + self.base.replace("/", "\\"))
        self.setting("Audio Engine", "Type", "dword", 1)
        self.setting("Machine Control", "Card", "string", "none")

    def tool(self, *args, check_ok=True):
        p = subprocess.run([tool] + list(args), capture_output=True, text=True, env=self.env, timeout=300)
        if check_ok:
            check(p.returncode == 0, "%s: orvix-tool %s: exit %d %s %s" %
                  (self.name, " ".join(args), p.returncode, p.stdout, p.stderr))
        return p

    def setting(self, section, name, kind, value):
        self.tool("reg", "set", "Software\\Quillon\\Orvix ZET\\" + section, name, kind, str(value))

    def ports(self, debug, transport):
        self.setting("Network", "Debug Port", "dword", debug)
        self.setting("Network", "Transport Port", "dword", transport)

    def start(self):
        self.out = open(os.path.join(self.root, "stdout.txt"), "w")
        self.err = open(os.path.join(self.root, "stderr.txt"), "w")
        self.proc = subprocess.Popen([self.program, "-NoWindow", "-NSD", "-NOBUFFERDEBUG", "-TCP"],
                                     stdout=self.out, stderr=self.err, env=self.env)

    def log(self):
        """The debug log of the current run, found under the program's own folders."""
        for top, _, files in os.walk(self.root):
            if "Debugs.log" in files:
                with open(os.path.join(top, "Debugs.log"), "rb") as f:
                    return f.read().decode("utf-8", "replace")
        return ""

    def wait_log(self, line, seconds=START_SECONDS):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if line in self.log():
                return True
            if self.proc.poll() is not None:
                return line in self.log()
            time.sleep(0.1)
        return False

    def socket_path(self):
        """The remote-mixer socket the program logged it serves."""
        for line in self.log().splitlines():
            at = line.find("Remote mixer served at ")
            if at >= 0:
                return line[at + len("Remote mixer served at "):].strip()
        return None

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            code = self.proc.wait(timeout=STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = self.proc.wait()
        self.out.close()
        self.err.close()
        return code

    def gain(self, track):
        p = self.tool("remote-mixer", "gain", str(track), check_ok=False)
        return p.stdout.strip() if p.returncode == 0 else "exit %d %s" % (p.returncode, p.stderr.strip())


def node(path):
    try:
        st = os.lstat(path)
        return (st.st_dev, st.st_ino)
    except OSError:
        return None


first, second = Instance("a"), Instance("b")
running = "Program services running"
# The first program takes the two ports; should another process have taken one of them
# since it was chosen, the first says so and starts again on others.
for attempt in range(5):
    debug_port, transport_port = free_port(), free_port()
    if debug_port == transport_port:
        continue
    first.ports(debug_port, transport_port)
    first.start()
    if not check(first.wait_log(running), "a: the services never ran: %s" % first.log()[-3000:]):
        break
    text = first.log()
    if ("Debug server on 127.0.0.1:%d" % debug_port in text and
            "Transport control served on 127.0.0.1:%d" % transport_port in text):
        break
    first.stop()
    first.proc = None
else:
    failures.append("a: never served the ports it was given")

if first.proc is not None and not failures:
    a_socket = first.socket_path()
    check(a_socket is not None and node(a_socket) is not None, "a: no remote-mixer socket: %r" % a_socket)
    a_node = node(a_socket) if a_socket else None

    second.ports(debug_port, transport_port)
    second.start()
    check(second.wait_log(running), "b: the services never ran: %s" % second.log()[-3000:])
    text = second.log()
    for service, port in (("The debug server", debug_port), ("The transport-control server", transport_port)):
        check("%s is not running: port %d of 127.0.0.1 is in use by another program" % (service, port) in text,
              "b: no line saying that %s's port %d is in use: %s" % (service, port, text[-3000:]))
    check(second.proc.poll() is None, "b: ended after start-up: exit %r" % second.proc.poll())

    # Each program has a socket of its own, found with its own settings.
    b_socket = second.socket_path()
    check(b_socket is not None and b_socket != a_socket and node(b_socket) is not None,
          "b: no remote-mixer socket of its own: %r beside %r" % (b_socket, a_socket))
    check(node(a_socket) == a_node, "a's socket %s was replaced when b started" % a_socket)
    first.tool("remote-mixer", "set-gain", "1", "0.5")
    second.tool("remote-mixer", "set-gain", "1", "0.25")
    check(first.gain(1) == "gain 1 0.5", "a's gain read back: %r" % first.gain(1))
    check(second.gain(1) == "gain 1 0.25", "b's gain read back: %r" % second.gain(1))

    # The second stops: the first keeps its socket and its remote mixer.
    code = second.stop()
    check(code == 0, "b: SIGTERM: exit %d" % code)
    check(b_socket is None or node(b_socket) is None, "b's socket %s stayed after b stopped" % b_socket)
    check(node(a_socket) == a_node, "a's socket %s was removed or replaced when b stopped" % a_socket)
    check(first.gain(1) == "gain 1 0.5", "a's remote mixer after b stopped: %r" % first.gain(1))
    check(first.proc.poll() is None, "a: ended while b ran: exit %r" % first.proc.poll())

    code = first.stop()
    check(code == 0, "a: SIGTERM: exit %d" % code)
    check(node(a_socket) is None, "a's socket %s stayed after a stopped" % a_socket)
elif first.proc is not None:
    first.stop()

for instance in (first, second):
    if instance.proc is not None and instance.proc.poll() is None:
        instance.stop()

if failures:
    for f in failures:
        print("FAIL:", f)
    print("(folders kept in %s)" % folder)
    sys.exit(1)
print("two instances: ok")
