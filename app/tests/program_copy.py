"""The program placed in a test's own folder, and that folder made its base folder.

The program keeps its logs in its base folder's "Debug" folder. A program copy whose
base folder is the copy's own folder finds only the skins and pictures the test put
there (the base folder's assets, else those beside the program: none)."""
import os
import shutil

MACHINE_KEY = 'HKEY_LOCAL_MACHINE\\Software\\Quillon\\Orvix ZET'


def place_program(program, copy):
    """Puts the program at `copy`: a hard link where the folders share a file system (the
    program is large, and several of these tests run at once), else a copy."""
    try:
        os.link(program, copy)
    except OSError:
        shutil.copy2(program, copy)


def base_folder_settings(base):
    """The machine settings (the text of machine.reg) that make the native folder `base`
    the base folder, as drive Z: (the whole file system) names it."""
    value = ('Z:' + base.replace('/', '\\')).replace('\\', '\\\\')
    return f'REGEDIT4\r\n\r\n[{MACHINE_KEY}]\r\n"BaseDirectory"="{value}"\r\n'


def set_base_folder(config, base):
    """Writes the machine settings of the settings folder `config` (made when missing) so
    that `base` is the base folder: its logs are then in `base`/Debug."""
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, 'machine.reg'), 'w', newline='') as f:
        f.write(base_folder_settings(base))
