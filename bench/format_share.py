#!/usr/bin/env python3
"""Share of cells whose text on our page (format=1) equals LibreOffice's.

For each real .xls, .xlsx and .xlsb file of the shared corpus (or the files
given), LibreOffice exports every sheet as CSV with cells as shown (en-US),
and the program renders each sheet with format=1. Cells are compared
position by position; formula cells (found with SheetJS, npm package xlsx)
are left out, as LibreOffice may show its own recalculation for them.
Prints the share of equal cells and, with -v, every difference.

Usage: bench/format_share.py [-v] [--binary build/release/cgi/gridlark]
       [--keep DIR] [FILE...]
Needs soffice (LibreOffice) and node with the xlsx package (NODE_PATH).
"""
import argparse
import csv
import glob
import html
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, '..', '..', 'shared', 'corpus')
CSV_FILTER = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,false,true,true,false,false,-1'

FORMULAS_JS = r"""
const XLSX = require('xlsx');
const out = {};
try {
  const wb = XLSX.readFile(process.argv[1], {cellFormula: true, sheetStubs: false});
  for (const name of wb.SheetNames) {
    const ws = wb.Sheets[name];
    out[name] = Object.keys(ws).filter((k) => k[0] !== '!' && ws[k].f !== undefined);
  }
} catch (e) {}
process.stdout.write(JSON.stringify(out));
"""


def libreoffice_csv(path, outdir):
    subprocess.run(['soffice', '-env:UserInstallation=file:///tmp/lo_format_share', '--headless',
                    '--convert-to', CSV_FILTER, '--outdir', outdir, path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    return glob.glob(os.path.join(outdir, '*.csv'))


def formula_cells(path):
    r = subprocess.run(['node', '-e', FORMULAS_JS, path], capture_output=True, text=True)
    try:
        return json.loads(r.stdout or '{}')
    except ValueError:
        return {}


def cell_ref(row, col):
    name = ''
    col += 1
    while col:
        col, rem = divmod(col - 1, 26)
        name = chr(65 + rem) + name
    return f'{name}{row + 1}'


def page(binary, path, sheet):
    env = {'QUERY_STRING': f'filename={path}&sheet={sheet}&hideabout=1&format=1'}
    text = subprocess.run([binary], env=env, capture_output=True).stdout.decode('cp1252', 'replace')
    caption = re.search(r'<h1 align="center">(.*?)</h1>', text)
    rows = []
    for tr in re.findall(r'<tr>(.*?)</tr>', text, re.S):
        cells = re.findall(r'<td[^>]*>(.*?)</td>', tr, re.S)
        rows.append(['' if c == '&nbsp' else html.unescape(c.replace('\r\n', '\n')) for c in cells])
    has_table = '<table' in text
    return (html.unescape(caption.group(1)) if caption else None), rows, has_table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('-v', action='store_true', help='print every difference')
    ap.add_argument('--binary', default=os.path.join(HERE, '..', 'build', 'release', 'cgi', 'gridlark'))
    ap.add_argument('--keep', help='directory for the CSV exports (reused when present)')
    ap.add_argument('files', nargs='*')
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    files = args.files or sorted(f for ext in ('xls', 'xlsx', 'xlsb')
                                 for f in glob.glob(os.path.join(CORPUS, ext, '*')))
    if not files:
        sys.exit('no files: the corpus is not beside the checkout')
    work = args.keep or tempfile.mkdtemp()
    total = same = 0
    for path in files:
        path = os.path.abspath(path)
        outdir = os.path.join(work, os.path.basename(path))
        csvs = glob.glob(os.path.join(outdir, '*.csv'))
        if not csvs:
            os.makedirs(outdir, exist_ok=True)
            csvs = libreoffice_csv(path, outdir)
        formulas = formula_cells(path)
        base = os.path.splitext(os.path.basename(path))[0]
        for sheet in range(256):
            caption, rows, has_table = page(binary, path, sheet)
            if caption is None or not has_table:
                break
            name = os.path.join(outdir, f'{base}-{caption}.csv')
            if not os.path.exists(name) and len(csvs) == 1 and sheet == 0:
                name = csvs[0]
            if not os.path.exists(name):
                if not rows:
                    continue
                if args.v:
                    print(f'{path} sheet {sheet} ({caption}): no LibreOffice sheet')
                continue
            with open(name, newline='', encoding='utf-8', errors='replace') as fh:
                ref = list(csv.reader(fh))
            skip = set(formulas.get(caption, []))
            diffs = []
            for r in range(max(len(ref), len(rows))):
                ours = rows[r] if r < len(rows) else []
                theirs = ref[r] if r < len(ref) else []
                for c in range(max(len(ours), len(theirs))):
                    x = ours[c] if c < len(ours) else ''
                    y = theirs[c] if c < len(theirs) else ''
                    if (x == '' and y == '') or cell_ref(r, c) in skip:
                        continue
                    total += 1
                    if x == y:
                        same += 1
                    else:
                        diffs.append((r, c, x, y))
            if diffs and args.v:
                print(f'{path} sheet {sheet} ({caption}): {len(diffs)} differences')
                for r, c, x, y in diffs:
                    print(f'   {cell_ref(r, c)}: ours {x!r} LibreOffice {y!r}')
    share = 100.0 * same / total if total else 0.0
    print(f'non-formula cells showing LibreOffice\'s text: {same} of {total} ({share:.2f} %)')


if __name__ == '__main__':
    main()
