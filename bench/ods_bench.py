#!/usr/bin/env python3
"""Speed and memory of the .ods reader, beside zlib, SheetJS and LibreOffice.

    bench/ods_bench.py [--runs N] [--no-peers] [--exe PATH] [--out DIR]

Writes the 60,000-row by 10-column workbook of mixed types of
xlsx_bench.py's generator and has LibreOffice convert it to .ods (soffice
--headless --convert-to ods; the .ods is kept in DIR, default build/bench).
Then, in one run:

  ours         the CGI program rendering the sheet to /dev/null: wall and
               CPU time (best of N runs) and peak resident memory
  zlib         the time to just inflate content.xml with zlib (best of N)
  SheetJS      node with the npm package "xlsx": read the file, write
               sheet_to_html of the first sheet (one run; see SHEETJS_DIR
               in xlsx_bench.py)
  LibreOffice  soffice --headless --convert-to html (one run)

and the ratios the project aims at: time over the zlib floor (at most 5)
and peak memory over the inflated content.xml (at most 0.6).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xlsx_bench as xb  # noqa: E402

SOFFICE_ARGS = ["--headless", "-env:UserInstallation=file://%s" % os.path.join(tempfile.gettempdir(), "ods_bench_lo")]


def make_ods(path, rows):
    xlsx = path[:-4] + ".xlsx"
    if not os.path.exists(xlsx):
        xb.make_mixed(xlsx, rows)
    out = tempfile.mkdtemp()
    subprocess.run(["soffice"] + SOFFICE_ARGS + ["--convert-to", "ods", "--outdir", out, xlsx], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.move(os.path.join(out, os.path.basename(xlsx)[:-5] + ".ods"), path)
    shutil.rmtree(out)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--rows", type=int, default=60000)
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--exe", default=os.path.join(xb.ROOT, "build/release/cgi/gridlark"))
    ap.add_argument("--out", default=os.path.join(xb.ROOT, "build/bench"))
    args = ap.parse_args()
    xb.OUT_DIR = args.out
    os.makedirs(args.out, exist_ok=True)
    if not os.path.exists(args.exe):
        sys.exit("%s not found: build it first (cmake --build build/release)" % args.exe)
    path = os.path.join(args.out, "mixed_%dx10.ods" % args.rows)
    if not os.path.exists(path):
        make_ods(path, args.rows)

    env = dict(os.environ, QUERY_STRING="filename=%s&sheet=0&hideabout=1" % path)
    results = [xb.run_measured([args.exe], env=env) for _ in range(args.runs)]
    ours = min(r[0] for r in results)
    cpu = min(r[1] for r in results)
    peak = min(r[2] for r in results)
    floor, part = xb.zlib_floor(path, args.runs, "content.xml")
    print("%-18s %9s %9s %9s %8s %10s %9s %12s %9s" % ("workbook", "ours", "ours cpu", "peak", "zlib", "time/zlib",
                                                       "cpu/zlib", "content.xml", "peak/part"))
    print("%-18s %7.3f s %7.3f s %9s %6.3f s %10.2f %9.2f %12s %9.2f" % (
        os.path.basename(path), ours, cpu, xb.mb(peak), floor, ours / floor, cpu / floor, xb.mb(part), peak / part))
    print("%-18s targets: time/zlib <= 5 (%s), peak/part <= 0.6 (%s)" %
          ("", "met" if ours / floor <= 5 else "missed", "met" if peak / part <= 0.6 else "missed"))
    if args.no_peers:
        return
    node_env = dict(os.environ)
    if os.environ.get("SHEETJS_DIR"):
        node_env["NODE_PATH"] = os.path.join(os.environ["SHEETJS_DIR"], "node_modules")
    if xb.sheetjs_available(node_env):
        t, c, m = xb.run_measured(["node", "-e", xb.SHEETJS_SCRIPT, path], env=node_env)
        print("%-18s %7.3f s (%.1fx ours), %s" % ("SheetJS", t, t / ours, xb.mb(m)))
    if shutil.which("soffice"):
        out = tempfile.mkdtemp()
        t, c, m = xb.run_measured(["soffice"] + SOFFICE_ARGS + ["--convert-to", "html", "--outdir", out, path])
        shutil.rmtree(out)
        print("%-18s %7.3f s (%.1fx ours), %s" % ("LibreOffice", t, t / ours, xb.mb(m)))


if __name__ == "__main__":
    main()
