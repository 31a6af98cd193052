"""Pages as headless Chromium shows them, served by lighttpd: the table's
rows and cells, their alignment, the heading and characters outside
Windows-1252, read from the DOM; the same in a browser whose language is
Japanese, and under every encoding a browser may assume for the page.
A screenshot of each page is kept in the artifacts folder."""
import json
import os
import re
import shutil
import subprocess
import unittest
from urllib.parse import quote

import books
import servers
import support
from cdp import Chromium
from support import FAMILIES, NO_FILE_NAME

CHROMIUM = "/usr/bin/chromium"

# Headings and cells as shown: text, computed alignment, and the room left
# of and right of the text inside the cell (in CSS pixels).
SHOWN = r"""(() => {
  const align = el => {
    const a = getComputedStyle(el).textAlign.replace('-webkit-', '');
    return a === 'start' || a === 'left' ? '' : a;
  };
  const room = el => {
    const r = document.createRange();
    r.selectNodeContents(el);
    const t = r.getBoundingClientRect(), c = el.getBoundingClientRect();
    return [t.left - c.left, c.right - t.right];
  };
  return {
    charset: document.characterSet,
    language: navigator.language,
    title: document.title,
    headings: [...document.querySelectorAll('h1')].map(h => [h.textContent, align(h)]),
    rows: [...document.querySelectorAll('table tr')].map(tr => [...tr.cells].map(td => [td.textContent, align(td), ...room(td)])),
    elements: [...new Set([...document.querySelectorAll('*')].map(e => e.localName))],
  };
})()"""

# The page's bytes fetched again and decoded as each encoding given, the
# way a browser that assumes it would read them: the table's texts per encoding.
DECODED = r"""(async (encodings) => {
  const bytes = await (await fetch(location.href)).arrayBuffer();
  const out = {};
  for (const encoding of encodings) {
    const doc = new DOMParser().parseFromString(new TextDecoder(encoding).decode(bytes), 'text/html');
    out[encoding] = [[...doc.querySelectorAll('h1')].map(h => h.textContent),
                     [...doc.querySelectorAll('td')].map(td => td.textContent)];
  }
  return out;
})"""

# Encodings browsers assume for a page that declares none, by their language
# (Japanese, Chinese, Korean, Russian, Central European, ...), and UTF-8.
GUESSED_ENCODINGS = ["windows-1252", "shift_jis", "euc-jp", "iso-2022-jp", "gbk", "gb18030", "big5", "euc-kr",
                     "windows-1251", "koi8-r", "iso-8859-2", "windows-1250", "iso-8859-7", "utf-8"]


def fonts_covering(char):
    """The font families that fontconfig says cover the character."""
    try:
        run = subprocess.run(["fc-list", f":charset={ord(char):x}", "family"], capture_output=True, text=True,
                             timeout=30)
    except OSError:
        return set()
    return {name.strip() for line in run.stdout.splitlines() for name in line.split(",") if name.strip()}


class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.exists(CHROMIUM):
            support.unavailable(f"{CHROMIUM} is not installed")
        support.serve(cls, servers.Lighttpd, "lighttpd, which serves the pages")
        cls.shots = os.path.join(support.ARTIFACTS, "screenshots")
        shutil.rmtree(cls.shots, ignore_errors=True)
        os.makedirs(cls.shots)
        cls.browsers = {}

    @classmethod
    def browser(cls, language):
        """A browser of its own, with a fresh profile, for each language."""
        if language not in cls.browsers:
            profile = os.path.join(cls.workspace.path, f"profile-{language}")
            log = os.path.join(support.ARTIFACTS, f"chromium-{language}.log")
            browser = Chromium(CHROMIUM, profile, log, [f"--lang={language}", f"--accept-lang={language}"])
            cls.addClassCleanup(browser.close)
            browser.open_tab()
            cls.browsers[language] = browser
        return cls.browsers[language]

    def show(self, query, shot, language="en-US"):
        """Loads the page of the query, keeps its screenshot, and returns what the DOM shows."""
        browser = self.browser(language)
        browser.load(f"http://127.0.0.1:{self.server.port}/gridlark?{query}")
        browser.screenshot(os.path.join(self.shots, f"{shot}.png"))
        return browser.evaluate(SHOWN)

    def assert_cell(self, shown, row, col, text, align):
        cell_text, cell_align, left, right = shown["rows"][row][col]
        self.assertEqual((cell_text, cell_align), (text, align), (row, col))
        # Where the cell has room to spare, the text stands where its alignment puts it.
        if left + right > 12:
            placed = "center" if abs(left - right) <= 2 else ("" if left < right else "right")
            self.assertEqual(placed, align, f"cell ({row}, {col}) {text!r} is drawn {left:.0f} px from the left "
                                            f"and {right:.0f} px from the right")

    def test_every_family_as_the_browser_shows_it(self):
        for name, keys, heading, cells in FAMILIES:
            with self.subTest(file=name, keys=keys):
                shown = self.show(f"filename={quote(name)}{keys}", f"{name}{keys.replace('&', '-')}")
                self.assertEqual(shown["headings"], [[heading, "center"]])
                self.assertEqual(len({len(row) for row in shown["rows"]}), 1, "the table is rectangular")
                for (row, col), (text, align) in cells.items():
                    self.assert_cell(shown, row, col, text, align)

    def test_characters_outside_windows_1252(self):
        shown = self.show("filename=world.fods&hideabout=1", "world-en")
        self.assertEqual(shown["headings"], [["Welt — Мир — 世界", "center"]])
        self.assertEqual([row[0][0] for row in shown["rows"]], [text for text, _, _ in books.WORLD_ROWS])
        self.assertIn("🍣", shown["rows"][3][0][0])
        self.assertNotIn("b", shown["elements"], "markup in a cell is text")
        # The glyphs come from fonts that have them (when such fonts are installed).
        browser = self.browser("en-US")
        browser.call("DOM.enable")
        browser.call("CSS.enable")
        root = browser.call("DOM.getDocument")["root"]["nodeId"]
        for row, char in ((1, "Ж"), (2, "日"), (3, "🍣")):
            covering = fonts_covering(char)
            if not covering:
                continue  # no font has it here: scripts/deps.sh test installs them
            node = browser.call("DOM.querySelector", {"nodeId": root,
                                                      "selector": f"tr:nth-child({row + 1}) > td:first-child"})
            used = {f["familyName"] for f in browser.call("CSS.getPlatformFontsForNode",
                                                          {"nodeId": node["nodeId"]})["fonts"]}
            self.assertTrue(used & covering, f"{char!r} drawn with {used}, none of which has it ({covering})")

    def test_pages_read_the_same_in_a_japanese_browser_and_under_any_encoding(self):
        western = {}
        for query in ("filename=book.xls&hideabout=1", "filename=world.fods&hideabout=1",
                      "filename=" + quote("/srv/Café/Übersicht.xls")):
            with self.subTest(query=query):
                western = self.show(query, "western-" + re.sub(r"\W+", "-", query))
                japanese = self.show(query, "ja-" + re.sub(r"\W+", "-", query), language="ja")
                self.assertEqual(japanese["language"], "ja")
                for key in ("title", "headings", "rows"):
                    self.assertEqual(japanese[key], western[key], key)
                # Whatever encoding a browser assumes for these bytes, the texts are the same.
                readings = self.browser("ja").evaluate(f"({DECODED})({json.dumps(GUESSED_ENCODINGS)})")
                expected = [[h for h, _ in western["headings"]], [c[0] for r in western["rows"] for c in r]]
                self.assertEqual(sorted(readings), sorted(GUESSED_ENCODINGS))
                for encoding, reading in readings.items():
                    self.assertEqual(reading, expected, encoding)
        self.assertEqual(western["headings"], [["File /srv/Café/Übersicht.xls does not exist.", ""]])
        self.assertEqual(western["title"], "Gridlark 3.0 conversion, /srv/Café/")

    def test_hostile_names_stay_text(self):
        shown = self.show("filename=" + quote("<img src=x onerror=alert(1)>.xls"), "hostile-missing")
        self.assertEqual(shown["headings"], [["File <img src=x onerror=alert(1)>.xls does not exist.", ""]])
        self.assertNotIn("img", shown["elements"])
        shown = self.show("filename=" + quote(books.HOSTILE_NAME), "hostile-existing")
        self.assertEqual(shown["headings"], [["Sheet1", "center"]])
        self.assertNotIn("img", shown["elements"])
        shown = self.show("filename=%zz", "malformed")
        self.assertEqual(shown["headings"], [["File %zz does not exist.", ""]])  # lighttpd passes "%25zz"
        shown = self.show("sheet=1", "no-file-name")
        self.assertEqual(shown["headings"], [[NO_FILE_NAME, ""]])
