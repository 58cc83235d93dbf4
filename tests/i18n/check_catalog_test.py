#!/usr/bin/env python3
"""The catalog check must fail on each kind of gap, and pass a complete catalog."""
import re
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import check_catalog  # noqa: E402

SOURCE = r'''
const char* const kLater = N_("Later {0}");
const Row kRows[] = {{-4, N_("Ostrel catalog missing")}};
void f() {
    T("Close");
    button(N_("PLC start"), "btn_start");
    button("Not a key", "btn_other");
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

msgid "Ostrel catalog missing"
msgstr "Ostrel-Katalog fehlt"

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
            ("helper argument missing", COMPLETE.replace('msgid "PLC start"\nmsgstr "PLC starten"\n', ""),
             "missing: 'PLC start'"),
            ("table key missing",
             COMPLETE.replace('msgid "Ostrel catalog missing"\nmsgstr "Ostrel-Katalog fehlt"\n', ""),
             "missing: 'Ostrel catalog missing'"),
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



ROOT = Path(__file__).resolve().parents[2]
GERMAN = ROOT / "resources" / "locale" / "de" / "LC_MESSAGES"


class ProgramCatalog(unittest.TestCase):
    """Keys the program writes outside T(), in tables, helper calls and
    constants: each one deleted from the German catalog fails the check."""

    KEYS = ["Zip archive", "Base topic", "Could not load Ostrel catalog on Varko.",
            "Kestrix config", "Read all IOs", "PLC start", "Download process image dump"]

    def test_the_program_catalog_is_complete(self):
        faults, _ = check_catalog.check(ROOT, GERMAN)
        self.assertEqual(faults, [])

    def test_deleting_a_key_written_outside_t_fails(self):
        for key in self.KEYS:
            with self.subTest(key), tempfile.TemporaryDirectory() as tmp:
                removed = 0
                for po in GERMAN.glob("*.po"):
                    text = po.read_text(encoding="utf-8")
                    kept = re.sub(r'msgid "%s"\nmsgstr "[^\n]*"\n' % re.escape(key), "", text)
                    removed += text != kept
                    Path(tmp, po.name).write_text(kept, encoding="utf-8")
                self.assertGreater(removed, 0, "the catalog has no entry to delete")
                faults, _ = check_catalog.check(ROOT, tmp)
                self.assertIn(f"missing: {key!r}", faults)


if __name__ == "__main__":
    unittest.main()
