#!/usr/bin/env python3
"""The layering check on small trees: what it refuses and what it lets through."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'check-layout')

LAYOUT = """# Layout

```order
base
media/store media/audio
timeline/model timeline/edit
formats/project formats/omf
gui/draw
gui/frame
app tools
```
"""


def run(files):
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, 'docs'))
        with open(os.path.join(root, 'docs', 'layout.md'), 'w') as f:
            f.write(LAYOUT)
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, 'w') as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return p.returncode, p.stdout


class CheckLayoutTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # (what, files, offending lines or None when the tree passes)
            ('downward and sideways includes pass',
             {'timeline/model/Clip.cpp': '#include "media/audio/WaveFileParser.h"\n#include "base/VObject.h"\n'
                                         '#include "timeline/edit/EditEngine.h"\n#include <vector>\n',
              'media/audio/Sink.cpp': '#include "media/store/VSound.h"\n#include "gtest/gtest.h"\n',
              'app/main.cpp': '#include "gui/frame/MainFrame.h"\n'}, None),
            ('an include of a higher library fails',
             {'media/store/VSound.cpp': '// sound\n#include "timeline/model/VClip.h"\n'},
             ['media/store/VSound.cpp:2:']),
            ('tests of a room are held to the room',
             {'media/audio/tests/SinkTest.cpp': '#include "app/Program.h"\n'},
             ['media/audio/tests/SinkTest.cpp:1:']),
            ('ordered rooms of one library: a lower room cannot use a higher one',
             {'gui/draw/Drawer.cpp': '#include "gui/frame/MainFrame.h"\n',
              'gui/frame/MainFrame.cpp': '#include "gui/draw/Drawer.h"\n'},
             ['gui/draw/Drawer.cpp:1:']),
            ('the GUI lies above every core library: it uses them, none of them uses it',
             {'gui/frame/MainFrame.cpp': '#include "formats/project/ProjectFile.h"\n#include "timeline/edit/Engine.h"\n',
              'formats/omf/OmfReader.cpp': '#include "media/store/VSound.h"\n#include "gui/draw/DSurface.h"\n',
              'timeline/edit/Engine.cpp': '#include "gui/frame/MainFrame.h"\n'},
             ['formats/omf/OmfReader.cpp:2:', 'timeline/edit/Engine.cpp:1:']),
            ('a source file outside the rooms of a roomed library fails',
             {'media/WaveSound.h': '#pragma once\n', 'media/README.md': 'not a source\n'},
             ['media/WaveSound.h:1:']),
            ('a room that is not listed fails',
             {'media/video/Frame.cpp': '\n'}, ['media/video/Frame.cpp:1:']),
            ('Qt in the GUI rooms, the program and the GUI tool passes',
             {'gui/draw/Surface.cpp': '#include <QImage>\n#include <QtGui/QPainter>\n',
              'gui/frame/tests/MainFrameTest.cpp': '#include <QtTest>\n',
              'gui/CMakeLists.txt': 'find_package(Qt6 REQUIRED COMPONENTS Widgets Test)\n',
              'app/main.cpp': '#include <QApplication>\n',
              'app/CMakeLists.txt': 'target_link_libraries(orvixzet PRIVATE Qt6::Widgets)\n',
              'tools/gui/orvix-guitool.cpp': '#include <qwidget.h>\n',
              'tools/gui/CMakeLists.txt': 'qt_add_resources(x y)\n'}, None),
            ('a Qt include anywhere else fails, in every spelling',
             {'media/store/VSound.cpp': '#include <vector>\n#include <QWidget>\n',
              'media/audio/Sink.h': '#  include <QtCore/QString>\n',
              'base/tests/LogTest.cpp': '#include <QtCore>\n',
              'tools/Commands.cpp': '#include "qstring.h"\n',
              'app2/x.cpp': '#include <QImage>\n'},
             ['app2/x.cpp:1:', 'base/tests/LogTest.cpp:1:', 'media/audio/Sink.h:1:',
              'media/store/VSound.cpp:2:', 'tools/Commands.cpp:1:']),
            ('a Qt package or target outside the GUI folders fails; a comment or a look-alike passes',
             {'CMakeLists.txt': '# find_package(Qt6) only in gui/\nset(QUIET_X 1)\n',
              'media/CMakeLists.txt': 'target_link_libraries(media PUBLIC Qt6::Core)\n',
              'tools/CMakeLists.txt': 'find_package( Qt6 COMPONENTS Widgets)\n',
              'cmake/Helpers.cmake': 'qt6_add_resources(a b)\n',
              'media/store/Quiet.h': '#include <Quiet>\n'},
             ['cmake/Helpers.cmake:1:', 'media/CMakeLists.txt:1:',
              'tools/CMakeLists.txt:1:']),
        ]
        for what, files, expected in cases:
            with self.subTest(what):
                code, out = run(files)
                if expected is None:
                    self.assertEqual((code, out), (0, ''))
                else:
                    self.assertEqual(code, 1, out)
                    offences = [l for l in out.splitlines() if not l.startswith('check-layout:')]
                    self.assertEqual([l.split(' ')[0] for l in offences], expected, out)

    def test_source_tree_passes(self):
        root = os.path.join(os.path.dirname(CHECK), '..')
        p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stdout)


if __name__ == '__main__':
    unittest.main()
