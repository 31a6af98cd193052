#!/usr/bin/env python3
"""Speed and memory of the .xlsx and .xlsb readers, beside zlib and SheetJS.

    bench/xlsx_bench.py [--runs N] [--no-sheetjs] [--exe PATH] [--out DIR]

Writes three workbooks (deterministic, seeded) into DIR (default
build/bench): a 200,000-row by 10-column sheet of mixed types (integers,
floats, shared and unique strings, dates, booleans, percents, blanks,
formulas with cached values), a 2,000 by 300 sheet of floats, and a
one-cell workbook; then the mixed sheet as a binary workbook (.xlsb) in
the records Excel writes (shared strings, RK numbers, formulas with their
tokens), and, when SheetJS is at hand, as SheetJS writes it from the .xlsx
(short cell records with the strings in them; this takes SheetJS about a
minute and 2.5 GB once, the file is kept). Then, in one run, for each
workbook:

  ours     the CGI program rendering the first sheet to /dev/null: wall and
           CPU time (best of N runs) and peak resident memory
  zlib     the time to just inflate the sheet part with zlib (best of N)
  SheetJS  node with the npm package "xlsx": read the file, write
           sheet_to_html of the first sheet (one run; skipped when the
           package cannot be found, see SHEETJS_DIR below)

and the ratios the project aims at: time over the zlib floor (at most 4
for .xlsx, 2.5 for .xlsb) and peak memory over the inflated sheet part (at
most 3). The program is taken from build/release/cgi/gridlark (build it
first: cmake --build build/release). SheetJS is looked up through node's
module path; set SHEETJS_DIR to a folder whose node_modules holds "xlsx".
"""
import argparse
import os
import random
import struct
import statistics
import subprocess
import sys
import time
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_DIR = os.path.join(ROOT, "build/bench")


def col_name(c):
    s = ""
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '<Override PartName="/xl/sharedStrings.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
    '<Override PartName="/xl/styles.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
    '</Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    'officeDocument" Target="xl/workbook.xml"/></Relationships>')
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>')
WORKBOOK_RELS = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
    'Target="worksheets/sheet1.xml"/>'
    '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" '
    'Target="styles.xml"/>'
    '<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    'sharedStrings" Target="sharedStrings.xml"/></Relationships>')
# Cell styles: 0 General, 1 date (m/d/yy), 2 percent (0.00%), 3 two decimals.
STYLES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
    '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
    '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
    '<borders count="1"><border/></borders>'
    '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
    '<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
    '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    '<xf numFmtId="10" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
    '<xf numFmtId="2" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
    '</styleSheet>')
SHEET_HEAD = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<dimension ref="%s"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
    '<sheetFormatPr defaultRowHeight="15"/><cols><col min="1" max="%d" width="12.7109375" customWidth="1"/></cols>'
    '<sheetData>')
SHEET_TAIL = '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>'


def escape(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_package(path, sheet_xml, strings):
    sst = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">'
           % (len(strings), len(strings))]
    sst.extend("<si><t>%s</t></si>" % escape(s) for s in strings)
    sst.append("</sst>")
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in (("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", ROOT_RELS),
                           ("xl/workbook.xml", WORKBOOK), ("xl/_rels/workbook.xml.rels", WORKBOOK_RELS),
                           ("xl/styles.xml", STYLES), ("xl/sharedStrings.xml", "".join(sst)),
                           ("xl/worksheets/sheet1.xml", sheet_xml)):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8"))
    os.replace(tmp, path)


def mixed_rows(rows, strings):
    """The cells of the mixed sheet: yields each row's number (from 1) and its
    cells as (column, kind, value, style or None), and appends the sheet's
    shared strings to strings. Kinds: "n" a number (int or float), "s" a
    shared string index, "b" a boolean, "blank", "twice" the formula A*2 with
    its result, "concat" the formula C&"!" with its text, "e" an error."""
    rnd = random.Random(20240101)
    words = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]
    pool = ["%s %s %d" % (rnd.choice(words), rnd.choice(words), i) for i in range(200)]
    strings.extend(pool)
    header = ["Number", "Amount", "Category", "Note", "Date", "Flag", "Share", "Blank", "Twice", "Mixed"]
    cells = []
    for c, h in enumerate(header):
        strings.append(h)
        cells.append((c, "s", len(strings) - 1, None))
    yield 1, cells
    for r in range(2, rows + 1):
        n = rnd.randint(-100000, 1000000)
        cells = [(0, "n", n, None),
                 (1, "n", round(rnd.uniform(-1e6, 1e6), rnd.randint(0, 12)), 3),
                 (2, "s", rnd.randrange(len(pool)), None)]
        strings.append("note %d %s &amp; %s" % (r, rnd.choice(words), rnd.choice(words)))
        cells.append((3, "s", len(strings) - 1, None))
        cells.append((4, "n", rnd.randint(36526, 47483), 1))
        cells.append((5, "b", rnd.randint(0, 1), None))
        cells.append((6, "n", round(rnd.random(), 4), 2))
        if r % 3 == 0:
            cells.append((7, "blank", None, 3))
        cells.append((8, "twice", 2 * n, None))
        k = r % 4
        if k == 0:
            cells.append((9, "concat", "x%d!" % r, None))
        elif k == 1:
            cells.append((9, "n", rnd.uniform(0, 1), None))
        elif k == 2:
            cells.append((9, "s", rnd.randrange(len(pool)), None))
        else:
            cells.append((9, "e", "#N/A", None))
        yield r, cells


def cell_xml(r, c, kind, value, style):
    ref = "%s%d" % (col_name(c), r)
    s = ' s="%d"' % style if style is not None else ""
    if kind == "n":
        return '<c r="%s"%s><v>%s</v></c>' % (ref, s, ("%d" if isinstance(value, int) else "%r") % value)
    if kind == "s":
        return '<c r="%s" t="s"><v>%d</v></c>' % (ref, value)
    if kind == "b":
        return '<c r="%s" t="b"><v>%d</v></c>' % (ref, value)
    if kind == "blank":
        return '<c r="%s"%s/>' % (ref, s)
    if kind == "twice":
        return '<c r="%s"><f>A%d*2</f><v>%d</v></c>' % (ref, r, value)
    if kind == "concat":
        return '<c r="%s" t="str"><f>C%d&amp;"!"</f><v>%s</v></c>' % (ref, r, escape(value))
    return '<c r="%s" t="e"><v>%s</v></c>' % (ref, value)


def make_mixed(path, rows=200000):
    strings = []
    out = [SHEET_HEAD % ("A1:J%d" % rows, 10)]
    for r, cells in mixed_rows(rows, strings):
        out.append('<row r="%d" spans="1:10">%s</row>' % (r, "".join(cell_xml(r, *cell) for cell in cells)))
    out.append("</sheetData>" + SHEET_TAIL)
    write_package(path, "".join(out), strings)


def make_floats(path, rows=2000, cols=300):
    rnd = random.Random(20240102)
    out = [SHEET_HEAD % ("A1:%s%d" % (col_name(cols - 1), rows), cols)]
    names = [col_name(c) for c in range(cols)]
    for r in range(1, rows + 1):
        out.append('<row r="%d" spans="1:%d">' % (r, cols))
        out.append("".join('<c r="%s%d"><v>%r</v></c>' % (names[c], r, rnd.uniform(-1e5, 1e5)) for c in range(cols)))
        out.append("</row>")
    out.append("</sheetData>" + SHEET_TAIL)
    write_package(path, "".join(out), [])


def make_one_cell(path):
    write_package(path, SHEET_HEAD % ("A1", 1) + '<row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData>'
                  + SHEET_TAIL, ["Hello"])


# Binary workbooks (.xlsb): the same package with record parts.
XLSB_CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.bin" ContentType="application/vnd.ms-excel.sheet.binary.macroEnabled.main"/>'
    '<Override PartName="/xl/worksheets/sheet1.bin" ContentType="application/vnd.ms-excel.worksheet"/>'
    '<Override PartName="/xl/sharedStrings.bin" ContentType="application/vnd.ms-excel.sharedStrings"/>'
    '<Override PartName="/xl/styles.bin" ContentType="application/vnd.ms-excel.styles"/>'
    '</Types>')
XLSB_WORKBOOK_RELS = WORKBOOK_RELS.replace(".xml\"", ".bin\"")


def xlsb_record(out, number, body=b""):
    """Appends a record: its number in one or two type bytes, its length in
    seven-bit groups, its data."""
    head = bytearray([number] if number < 0x80 else [0x80 | (number & 0x7F), number >> 7])
    n = len(body)
    while True:
        head.append((n & 0x7F) | (0x80 if n > 0x7F else 0))
        n >>= 7
        if not n:
            break
    out.append(bytes(head))
    out.append(body)


def xlsb_text(text):
    data = text.encode("utf-16-le")
    return struct.pack("<I", len(data) // 2) + data


def ptg_ref(row, col):
    return struct.pack("<BIH", 0x24, row, col | 0xC000)


def formula(tokens):
    return struct.pack("<I", len(tokens)) + tokens + struct.pack("<I", 0)


def cell_xlsb(out, r, c, kind, value, style):
    """A cell in the records Excel writes: numbers as RK values where they
    are integers, strings in the shared string table, formulas with their
    tokens and results."""
    head = struct.pack("<II", c, style or 0)
    if kind == "n":
        if isinstance(value, int) and -(1 << 29) <= value < (1 << 29):
            xlsb_record(out, 2, head + struct.pack("<I", ((value << 2) | 2) & 0xFFFFFFFF))
        else:
            xlsb_record(out, 5, head + struct.pack("<d", value))
    elif kind == "s":
        xlsb_record(out, 7, head + struct.pack("<I", value))
    elif kind == "b":
        xlsb_record(out, 4, head + bytes([value]))
    elif kind == "blank":
        xlsb_record(out, 1, head)
    elif kind == "twice":
        tokens = ptg_ref(r - 1, 0) + struct.pack("<BH", 0x1E, 2) + b"\x05"
        xlsb_record(out, 9, head + struct.pack("<dH", value, 0) + formula(tokens))
    elif kind == "concat":
        tokens = ptg_ref(r - 1, 2) + struct.pack("<BH", 0x17, 1) + "!".encode("utf-16-le") + b"\x08"
        xlsb_record(out, 8, head + xlsb_text(value) + struct.pack("<H", 0) + formula(tokens))
    else:
        xlsb_record(out, 3, head + bytes([0x2A]))


def make_mixed_xlsb(path, rows=200000):
    strings = []
    sheet = []
    xlsb_record(sheet, 129)
    xlsb_record(sheet, 148, struct.pack("<IIII", 0, rows - 1, 0, 9))
    xlsb_record(sheet, 145)
    for r, cells in mixed_rows(rows, strings):
        xlsb_record(sheet, 0, struct.pack("<IIHHBIII", r - 1, 0, 300, 0, 0, 1, 0, 9))
        for cell in cells:
            cell_xlsb(sheet, r, *cell)
    xlsb_record(sheet, 146)
    xlsb_record(sheet, 130)
    sst = []
    xlsb_record(sst, 159, struct.pack("<II", len(strings), len(strings)))
    for text in strings:
        xlsb_record(sst, 19, b"\x00" + xlsb_text(text))
    xlsb_record(sst, 160)
    workbook = []
    xlsb_record(workbook, 131)
    xlsb_record(workbook, 153, struct.pack("<II", 0, 0) + xlsb_text(""))
    xlsb_record(workbook, 143)
    xlsb_record(workbook, 156, struct.pack("<II", 0, 1) + xlsb_text("rId1") + xlsb_text("Data"))
    xlsb_record(workbook, 144)
    xlsb_record(workbook, 132)
    # Cell styles as in the .xlsx: General, a date, a percent, two decimals.
    styles = []
    xlsb_record(styles, 278)
    xlsb_record(styles, 617, struct.pack("<I", 4))
    for fmt in (0, 14, 10, 2):
        xlsb_record(styles, 47, struct.pack("<HHHHHBBHH", 0, fmt, 0, 0, 0, 0, 0, 0, 0))
    xlsb_record(styles, 618)
    xlsb_record(styles, 279)
    tmp = path + ".tmp"
    with zipfile.ZipFile(tmp, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in (("[Content_Types].xml", XLSB_CONTENT_TYPES),
                           ("_rels/.rels", ROOT_RELS.replace("workbook.xml", "workbook.bin")),
                           ("xl/workbook.bin", b"".join(workbook)), ("xl/_rels/workbook.bin.rels", XLSB_WORKBOOK_RELS),
                           ("xl/styles.bin", b"".join(styles)), ("xl/sharedStrings.bin", b"".join(sst)),
                           ("xl/worksheets/sheet1.bin", b"".join(sheet))):
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data.encode("utf-8") if isinstance(data, str) else data)
    os.replace(tmp, path)


SHEETJS_CONVERT = r"""
const XLSX = require("xlsx");
const wb = XLSX.readFile(process.argv[1], {dense: true});
XLSX.writeFile(wb, process.argv[2], {bookType: "xlsb", compression: true});
"""


def make_sheetjs_xlsb(path, env):
    """The mixed workbook as SheetJS writes it in binary form (short cell
    records, strings in the cells, no formulas). Takes SheetJS about a
    minute and 2.5 GB; the file is kept for later runs."""
    source = os.path.join(OUT_DIR, "mixed_200000x10.xlsx")
    if not os.path.exists(source):
        make_mixed(source)
    tmp = path + ".tmp.xlsb"
    subprocess.run(["node", "-e", SHEETJS_CONVERT, source, tmp], env=env, check=True)
    os.replace(tmp, path)


def run_measured(cmd, env=None):
    """Wall time and CPU time in seconds and peak resident memory in bytes of one run,
    taken by the helper program: it starts the command itself, so the time
    holds no Python start-up and the memory is the command's own."""
    p = subprocess.run([bench_tool(), "run"] + cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if p.returncode != 0:
        raise RuntimeError("%s failed: %s" % (cmd[0], p.stderr.decode(errors="replace")))
    seconds, cpu, peak = p.stdout.split()[-3:]
    return float(seconds), float(cpu), int(peak) * 1024


def sheet_part(path, name=None):
    """The compressed bytes and the inflated size of a part (the first
    worksheet unless another is named)."""
    if name is None:
        name = "xl/worksheets/sheet1.bin" if path.endswith(".xlsb") else "xl/worksheets/sheet1.xml"
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
        with open(path, "rb") as f:
            f.seek(info.header_offset + 26)
            name_len = int.from_bytes(f.read(2), "little")
            extra_len = int.from_bytes(f.read(2), "little")
            f.seek(info.header_offset + 30 + name_len + extra_len)
            return f.read(info.compress_size), info.file_size


TOOL_SOURCE = r"""
// bench helper.  inflate FILE: inflates raw deflate data into a reused
// buffer, prints seconds and bytes.  run CMD...: runs the command with its
// output to /dev/null, prints wall and CPU seconds and peak resident
// kilobytes.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>
int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open("/dev/null", O_WRONLY);
      dup2(fd, 1);
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                       1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    std::printf("%.6f %.6f %ld\n", s, cpu, usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  }
  if (argc >= 3 && std::strcmp(argv[1], "walk") == 0) {
    // Reads the file and walks its records (a 16-bit type, a 16-bit length):
    // the least a reader of a record format does.
    const auto start = std::chrono::steady_clock::now();
    std::FILE* f = std::fopen(argv[2], "rb");
    std::vector<unsigned char> data;
    unsigned char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
    unsigned long long records = 0, sum = 0;
    for (size_t p = 0; p + 4 <= data.size();) {
      const unsigned type = data[p] | (data[p + 1] << 8), len = data[p + 2] | (data[p + 3] << 8);
      sum += type;
      ++records;
      p += 4 + len;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %llu %llu\n", s, records, sum);
    return 0;
  }
  std::FILE* f = std::fopen(argv[2], "rb");
  std::vector<unsigned char> in;
  unsigned char buf[1 << 16];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) in.insert(in.end(), buf, buf + n);
  std::fclose(f);
  std::vector<unsigned char> out(1 << 18);
  const auto start = std::chrono::steady_clock::now();
  z_stream z{};
  inflateInit2(&z, -MAX_WBITS);
  z.next_in = in.data();
  z.avail_in = unsigned(in.size());
  unsigned long long total = 0;
  int r;
  do {
    z.next_out = out.data();
    z.avail_out = unsigned(out.size());
    r = inflate(&z, Z_NO_FLUSH);
    total += out.size() - z.avail_out;
  } while (r == Z_OK);
  inflateEnd(&z);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f %llu\n", s, total);
  return r == Z_STREAM_END ? 0 : 1;
}
"""


def bench_tool():
    exe = os.path.join(OUT_DIR, "bench_tool")
    if not os.path.exists(exe) or os.path.getmtime(exe) < os.path.getmtime(__file__):
        src = exe + ".cpp"
        with open(src, "w") as f:
            f.write(TOOL_SOURCE)
        subprocess.run(["c++", "-O2", "-o", exe, src, "-lz"], check=True)
    return exe


def zlib_floor(path, runs, part=None, median=False):
    """The best (or median) time of inflating the part, and its inflated size."""
    data, size = sheet_part(path, part)
    raw = os.path.join(OUT_DIR, os.path.basename(path) + ".deflate")
    with open(raw, "wb") as f:
        f.write(data)
    times = []
    for _ in range(runs):
        out = subprocess.run([bench_tool(), "inflate", raw], check=True, stdout=subprocess.PIPE).stdout.split()
        assert int(out[1]) == size
        times.append(float(out[0]))
    os.remove(raw)
    return (statistics.median(times) if median else min(times)), size


SHEETJS_SCRIPT = r"""
const XLSX = require("xlsx");
const fs = require("fs");
const wb = XLSX.readFile(process.argv[1], {dense: true});
const html = XLSX.utils.sheet_to_html(wb.Sheets[wb.SheetNames[0]]);
fs.writeFileSync("/dev/null", html);
"""


def sheetjs_available(env):
    try:
        subprocess.run(["node", "-e", 'require("xlsx")'], env=env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


def mb(n):
    return "%.1f MB" % (n / 1e6)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--no-sheetjs", action="store_true")
    ap.add_argument("--exe", default=os.path.join(ROOT, "build/release/cgi/gridlark"))
    ap.add_argument("--out", default=os.path.join(ROOT, "build/bench"))
    args = ap.parse_args()
    global OUT_DIR
    OUT_DIR = args.out
    os.makedirs(args.out, exist_ok=True)
    node_env = dict(os.environ)
    if os.environ.get("SHEETJS_DIR"):
        node_env["NODE_PATH"] = os.path.join(os.environ["SHEETJS_DIR"], "node_modules")
    use_sheetjs = not args.no_sheetjs and sheetjs_available(node_env)
    # Label, file, maker, and the target of time over the zlib floor (None:
    # the start-up target).
    inputs = [("mixed 200000x10", "mixed_200000x10.xlsx", make_mixed, 4),
              ("floats 2000x300", "floats_2000x300.xlsx", make_floats, 4),
              ("one cell", "one_cell.xlsx", make_one_cell, None),
              ("mixed .xlsb", "mixed_200000x10.xlsb", make_mixed_xlsb, 2.5)]
    if use_sheetjs:
        inputs.append(("mixed .xlsb SJS", "mixed_200000x10_sheetjs.xlsb",
                       lambda path: make_sheetjs_xlsb(path, node_env), 2.5))
    if not os.path.exists(args.exe):
        sys.exit("%s not found: build it first (cmake --build build/release)" % args.exe)

    print("%-16s %9s %9s %9s %8s %10s %9s %10s %9s  %s" % ("workbook", "ours", "ours cpu", "peak", "zlib",
                                                           "time/zlib", "cpu/zlib", "sheet part", "peak/part",
                                                           "SheetJS"))
    for label, name, make, target in inputs:
        path = os.path.join(args.out, name)
        if not os.path.exists(path):
            make(path)
        env = dict(os.environ, QUERY_STRING="filename=%s&sheet=0&hideabout=1" % path)
        results = [run_measured([args.exe], env=env) for _ in range(max(args.runs, 5 if target is None else 1))]
        ours = min(r[0] for r in results)
        cpu = min(r[1] for r in results)
        peak = min(r[2] for r in results)
        floor, part = zlib_floor(path, args.runs)
        js = "-"
        if use_sheetjs:
            t, c, m = run_measured(["node", "-e", SHEETJS_SCRIPT, path], env=node_env)
            js = "%.2f s (%.1fx ours), %s" % (t, t / ours, mb(m))
        print("%-16s %7.3f s %7.3f s %9s %6.3f s %10.2f %9.2f %10s %9.2f  %s" % (
            label, ours, cpu, mb(peak), floor, ours / floor, cpu / floor, mb(part), peak / part, js))
        if target is not None:
            print("%-16s targets: time/zlib <= %g (%s), peak/part <= 3 (%s)" %
                  ("", target, "met" if ours / floor <= target else "missed", "met" if peak / part <= 3 else "missed"))
        else:
            # Starting any process costs something on its own; /bin/true shows how much here.
            start = min(run_measured(["/bin/true"])[0] for _ in range(5))
            print("%-16s target: under 5 ms (%s); /bin/true takes %.1f ms here, ours %.1f ms more" %
                  ("", "met" if ours < 0.005 else "missed", start * 1e3, (ours - start) * 1e3))


if __name__ == "__main__":
    main()
