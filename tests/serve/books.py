"""The folder of workbooks the servers serve: one file of every family the
program reads, copied from the committed fixtures or written here, and a few
names and links that a hostile request may aim at."""
import os
import shutil
import struct

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# File name -> committed source, relative to the checkout.
COPIED = {
    "budget.wk1": "samples/budget.wk1",
    "book.xls": "tests/fixtures/xls/gnumeric_biff8.xls",
    "book.xlsx": "tests/fixtures/xlsx/xlsxwriter.xlsx",
    "book.xlsb": "tests/fixtures/xlsb/sheetjs.xlsb",
    "book.ods": "tests/fixtures/ods/libreoffice.ods",
}
# A name that is markup, for a file that exists.
HOSTILE_NAME = "<img src=x onerror=alert(1)>.wk1"
LOAN_MONTHS = 70  # rows of the Quattro Pro sheet below its two heading rows


def _record(rtype, data=b""):
    return struct.pack("<HH", rtype, len(data)) + data


def quattro_loan():
    """A Quattro Pro for DOS (.wq1) loan schedule, longer than a first page:
    labels with each alignment prefix, integers and numbers."""
    def cell(col, row):
        return struct.pack("<BHH", 0xFF, col, row)

    def label(col, row, prefix, text):
        data = text.encode("cp850")
        return _record(0x0F, cell(col, row) + prefix.encode() + bytes([len(data)]) + data)

    out = _record(0x00, struct.pack("<H", 0x5120))
    out += label(0, 0, "^", "Loan schedule")
    for col, (prefix, text) in enumerate([("'", "Month"), ('"', "Payment"), ('"', "Interest"), ('"', "Balance")]):
        out += label(col, 1, prefix, text)
    balance = 10000.0
    for month in range(1, LOAN_MONTHS + 1):
        interest = round(balance * 0.005, 2)
        balance = round(balance + interest - 150, 2)
        row = month + 1
        out += _record(0x0D, cell(0, row) + struct.pack("<h", month))
        out += _record(0x0D, cell(1, row) + struct.pack("<h", 150))
        out += _record(0x0E, cell(2, row) + struct.pack("<d", interest))
        out += _record(0x0E, cell(3, row) + struct.pack("<d", balance))
    return out + _record(0x01)


# The texts of the world sheet: Latin letters beyond ASCII, Cyrillic, CJK,
# an emoji (outside the Basic Multilingual Plane), and markup.
WORLD_ROWS = [
    # (text, alignment of the text cell, number shown beside it)
    ("Grüße aus Köln, € 5", "left", "1.5"),
    ("Съешь же ещё этих булок", "center", "-42"),
    ("日本語のテキスト 東京", "right", "1000000"),
    ("寿司 🍣 und Café", "left", "0.25"),
    ("<b>not bold</b> & \"quoted\"", "left", "7"),
]
WORLD_CAPTION = "Welt — Мир — 世界"


def world_fods():
    """A flat OpenDocument spreadsheet (.fods) of WORLD_ROWS: a text column
    aligned by cell styles and a number column."""
    def esc(text):
        return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace('"', "&quot;")

    styles = "".join(
        f'<style:style style:name="{a}" style:family="table-cell">'
        f'<style:paragraph-properties fo:text-align="{ {"left": "start", "center": "center", "right": "end"}[a] }"/>'
        "</style:style>" for a in ("left", "center", "right"))
    rows = "".join(
        f'<table:table-row><table:table-cell table:style-name="{align}" office:value-type="string">'
        f"<text:p>{esc(text)}</text:p></table:table-cell>"
        f'<table:table-cell office:value-type="float" office:value="{number}"><text:p>{number}</text:p>'
        "</table:table-cell></table:table-row>" for text, align, number in WORLD_ROWS)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
            'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
            'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
            'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
            'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
            'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            f"<office:automatic-styles>{styles}</office:automatic-styles>"
            f'<office:body><office:spreadsheet><table:table table:name="{esc(WORLD_CAPTION)}">'
            '<table:table-column table:number-columns-repeated="2"/>'
            f"{rows}</table:table></office:spreadsheet></office:body></office:document>\n").encode("utf-8")


def make_books(folder, outside):
    """Fills folder (readable by everyone) with the workbooks, and outside
    with a file that links inside folder point to."""
    os.makedirs(folder, exist_ok=True)
    os.makedirs(outside, exist_ok=True)
    for name, source in COPIED.items():
        shutil.copyfile(os.path.join(SOURCE, source), os.path.join(folder, name))
    with open(os.path.join(folder, "loan.wq1"), "wb") as f:
        f.write(quattro_loan())
    with open(os.path.join(folder, "world.fods"), "wb") as f:
        f.write(world_fods())
    shutil.copyfile(os.path.join(SOURCE, COPIED["budget.wk1"]), os.path.join(folder, HOSTILE_NAME))
    shutil.copyfile(os.path.join(SOURCE, COPIED["budget.wk1"]), os.path.join(outside, "secret.wk1"))
    # Links: one that stays inside, two that lead out.
    os.symlink("budget.wk1", os.path.join(folder, "linked.wk1"))
    os.symlink(os.path.join(outside, "secret.wk1"), os.path.join(folder, "escape.wk1"))
    os.symlink("/etc/passwd", os.path.join(folder, "passwd.xls"))
    for dirpath in (folder, outside):
        os.chmod(dirpath, 0o755)
        for name in os.listdir(dirpath):
            path = os.path.join(dirpath, name)
            if not os.path.islink(path):
                os.chmod(path, 0o644)
