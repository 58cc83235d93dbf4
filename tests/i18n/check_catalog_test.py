#!/usr/bin/env python3
"""The catalog check must fail on each kind of gap, and pass a complete catalog."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_catalog  # noqa: E402

SOURCE = r'''
const char* const kLater = N_("Later {0}");
void f() {
    T("Close");
    button("PLC start", "btn_start");
    T("Line one\nline \"two\"");
}
'''

HEADER = 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n\n'

COMPLETE = HEADER + r'''msgid "Later {0}"
msgstr "Später {0}"

msgid "Close"
msgstr "Schließen"

msgid "PLC start"
msgstr "PLC starten"

msgid ""
"Line one\n"
"line \"two\""
msgstr "Zeile eins\nZeile \"zwei\""
'''


class CatalogCheck(unittest.TestCase):
    def run_check(self, po_text, extra_po=None):
        with tempfile.TemporaryDirectory() as tmp:
            Path(tmp, "src").mkdir()
            Path(tmp, "src", "window.cpp").write_text(SOURCE, encoding="utf-8")
            cat = Path(tmp, "de")
            cat.mkdir()
            Path(cat, "a.po").write_text(po_text, encoding="utf-8")
            if extra_po:
                Path(cat, "b.po").write_text(HEADER + extra_po, encoding="utf-8")
            return check_catalog.check(tmp, cat)

    def test_complete_catalog_passes(self):
        faults, unused = self.run_check(COMPLETE + '\nmsgid "Old"\nmsgstr "Alt"\n')
        self.assertEqual(faults, [])
        self.assertEqual(unused, ["Old"])

    def test_each_gap_is_a_fault(self):
        cases = [
            ("missing", COMPLETE.replace('msgid "Close"\nmsgstr "Schließen"\n', ""), "missing: 'Close'"),
            ("empty", COMPLETE.replace('"Schließen"', '""'), "empty translation: 'Close'"),
            ("fuzzy", COMPLETE.replace('msgid "Close"', '#, fuzzy\nmsgid "Close"'), "fuzzy translation: 'Close'"),
            ("dropped placeholder", COMPLETE.replace('"Später {0}"', '"Später"'), "placeholders differ"),
            ("renumbered placeholder", COMPLETE.replace('"Später {0}"', '"Später {1}"'), "placeholders differ"),
            ("marker key missing", COMPLETE.replace('msgid "Later {0}"\nmsgstr "Später {0}"\n', ""),
             "missing: 'Later {0}'"),
            ("escaped key missing", COMPLETE.replace('"line \\"two\\""', '"line two"'),
             "missing: 'Line one\\nline \"two\"'"),
        ]
        for name, po, expected in cases:
            with self.subTest(name):
                faults, _ = self.run_check(po)
                self.assertTrue(any(expected in f for f in faults), faults)

    def test_one_key_translated_twice_differently(self):
        faults, _ = self.run_check(COMPLETE, extra_po='msgid "Close"\nmsgstr "Zumachen"\n')
        self.assertTrue(any("translated differently" in f for f in faults), faults)
        faults, _ = self.run_check(COMPLETE, extra_po='msgid "Close"\nmsgstr "Schließen"\n')
        self.assertEqual(faults, [])


if __name__ == "__main__":
    unittest.main()
