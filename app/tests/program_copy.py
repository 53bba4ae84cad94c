"""The program placed in a test's own folder, where it keeps its logs beside itself."""
import os
import shutil


def place_program(program, copy):
    """Puts the program at `copy`: a hard link where the folders share a file system (the
    program is large, and several of these tests run at once), else a copy."""
    try:
        os.link(program, copy)
    except OSError:
        shutil.copy2(program, copy)
