"""What the `orvix-tool edit` tests share: a scratch folder with its own settings, a
run of the tool on a fresh project that ends with a dump, and the dump's fields."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

FIELD = re.compile(r'(\w+)=("[^"]*"|\S+)')


class EditTool:
    def __init__(self, tool, name, project_file):
        self.tool = tool
        self.name = name
        self.failures = []
        self.folder = tempfile.mkdtemp(prefix="orvix-edit-%s-" % name)
        self.env = dict(os.environ, QUILLON_CONFIG_DIR=os.path.join(self.folder, "config"))
        self.project = os.path.join(self.folder, project_file)
        self.base = os.path.join(self.folder, "base")

    def check(self, cond, what):
        if not cond:
            self.failures.append(what)

    def run(self, steps, audio=2, video=0, before=()):
        """A new project of `audio` and `video` tracks, `before` then `steps` (pairs of
        option and text) applied to it, and its dump: (exit code, stdout, stderr)."""
        shutil.rmtree(self.base, ignore_errors=True)
        args = [self.tool, "edit", "--project", self.project, "--base", self.base, "--new", str(audio), str(video)]
        args += list(before)
        for kind, text in steps:
            args += [kind, text]
        p = subprocess.run(args + ["--dump"], capture_output=True, text=True, env=self.env)
        return p.returncode, p.stdout, p.stderr

    def finish(self):
        shutil.rmtree(self.folder, ignore_errors=True)
        if self.failures:
            print("\n".join(self.failures))
            sys.exit(1)
        print("edit %s tool test passed" % self.name.replace("-", " "))


def fields(line):
    """The name=value fields of a dump line (quoted values keep their quotes)."""
    return dict(FIELD.findall(line))


def lines(out, prefix="clip "):
    """The fields of each dump line that begins with `prefix`, in the dump's order."""
    return [fields(line) for line in out.splitlines() if line.startswith(prefix)]


def name(f):
    return f["name"].strip('"')


def undo_word(out):
    """The second word of the dump's undo line."""
    for line in out.splitlines():
        if line.startswith("undo "):
            return line.split()[1]
    return None


def state(out, keep_modified=True):
    """The project part of the dump: its undo position moves by design, the studio
    model's copy of the track selection is published afresh by an undo's load, and the
    clipboard with the paste destination belongs to the program, not to the project
    (nor do the answers of calls). Without `keep_modified` the modified flag, which
    follows every undo, is left out too."""
    kept = []
    for line in out.splitlines():
        if line.startswith(("undo ", "selected-channels ", "clipboard", "call ")):
            continue
        if line.startswith("selection "):
            line = " ".join(w for w in line.split() if not w.startswith("destination="))
        kept.append(line if keep_modified else re.sub(r" modified=\d+", "", line))
    return kept
