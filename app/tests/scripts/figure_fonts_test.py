#!/usr/bin/python3
"""scripts/figure-fonts on a copy of the fetched faces: each derived face
has family names of its own, while its copyright, trademark, maker and
licence records are the original's word for word.
Usage: figure_fonts_test.py <scripts/figure-fonts> <fonts folder>"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from fontTools.ttLib import TTFont

SCRIPT = FONTS = None
# Derived file, its source, the original family.
FACES = [("MontserratFigures-Regular.ttf", "Montserrat_400Regular.ttf", "Montserrat"),
         ("JetBrainsMonoFigures-Regular.ttf", "JetBrainsMono-Regular.ttf", "JetBrains Mono")]
# Copyright, trademark, maker, designer, description, their addresses, licence and its address.
NOT_NAMES = (0, 7, 8, 9, 10, 11, 12, 13, 14)


def records(path):
    return {(r.platformID, r.platEncID, r.langID, r.nameID): r.toUnicode() for r in TTFont(path)["name"].names}


class FigureFonts(unittest.TestCase):
    def test_a_derived_face_is_named_anew_and_keeps_its_holders_notices(self):
        folder = tempfile.mkdtemp(prefix="korvo-figure-fonts.")
        self.addCleanup(lambda: shutil.rmtree(folder, ignore_errors=True))
        for _, source, _ in FACES:
            shutil.copy(os.path.join(FONTS, source), folder)
        subprocess.run([SCRIPT, folder], check=True)
        for derived, source, family in FACES:
            with self.subTest(face=derived):
                before, after = records(os.path.join(folder, source)), records(os.path.join(folder, derived))
                self.assertEqual(set(before), set(after))
                kept = [k for k in before if k[3] in NOT_NAMES]
                self.assertTrue(any(k[3] == 0 for k in kept), "the original has a copyright record")
                for key in kept:
                    self.assertEqual(after[key], before[key], key)
                self.assertNotIn("Figures", " ".join(after[k] for k in kept))
                families = [after[k] for k in after if k[3] == 1]
                self.assertTrue(families)
                for name in families:
                    self.assertEqual(name, family + " Figures")


if __name__ == "__main__":
    SCRIPT, FONTS = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]], verbosity=2)
