#!/usr/bin/env python3
"""Every reader on a large input, in one table: our time and peak memory
beside the floor of its format and beside the peers that are installed.

    bench/all_bench.py [--runs N] [--exe PATH] [--out DIR] [--calbench PATH] [--libreoffice]

Inputs (generated once into DIR, default build/bench): the 200,000 x 10
mixed workbook of xlsx_bench.py as .xlsx and .xlsb, its 60,000-row version
converted by LibreOffice to .xls and .ods (skipped without soffice), and
8,192 x 10 sheets of numbers and labels as .wk1, .wk3 and .wq1 written here.

Floors: for packages, zlib inflating the sheet part (content.xml for .ods);
for record files, reading the file and walking its record headers (for .xls,
the Workbook stream taken out of the compound document first).

Peers: calamine (sh ../shared/peers/calamine/build.sh builds calbench; pass
its path, or it is looked for in /tmp/calbench-build), SheetJS (node with
the npm package "xlsx", see SHEETJS_DIR in xlsx_bench.py), LibreOffice with
--libreoffice (slow). Times are medians of N runs for ours, the floor and
calamine, one run for the slower peers; each "spread" is the slowest run
over the median (of ours, of the floor's: the machine's own noise shows in
both), "peak" our largest resident memory. Large parts are inflated
and large tables written on a second core, so our wall time can be below
our CPU time.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ods_bench  # noqa: E402
import xlsx_bench as xb  # noqa: E402


def rec(t, data):
    return struct.pack("<HH", t, len(data)) + data


def make_lotus(path, rows=8192, cols=10, wk3=False):
    out = [rec(0, struct.pack("<H", 0x1000) + b"\0" * 24) if wk3 else rec(0, struct.pack("<H", 0x0406))]
    for r in range(rows):
        for c in range(cols):
            if wk3:
                cell = struct.pack("<HBB", r, 0, c)
                out.append(rec(0x16, cell + b"'label %d\0" % r) if c % 3 == 0 else
                           rec(0x27, cell + struct.pack("<d", r * 1.5 + c)))
            else:
                cell = struct.pack("<BHH", 0xFF, c, r)
                out.append(rec(0x0F, cell + b"'label %d\0" % r) if c % 3 == 0 else
                           rec(0x0E, cell + struct.pack("<d", r * 1.5 + c)))
    out.append(rec(1, b""))
    with open(path, "wb") as f:
        f.write(b"".join(out))


def make_wq1(path, rows=8192, cols=10):
    # Quattro Pro for DOS: format byte, column word, row word, value.
    out = [rec(0, struct.pack("<H", 0x5120))]
    for r in range(rows):
        for c in range(cols):
            cell = struct.pack("<BHH", 0xFF, c, r)
            out.append(rec(15, cell + b"'label %d\0" % r) if c % 3 == 0 else rec(14, cell + struct.pack("<d", r * 1.5 + c)))
    out.append(rec(1, b""))
    with open(path, "wb") as f:
        f.write(b"".join(out))


def convert(src, ext, path):
    out = tempfile.mkdtemp()
    subprocess.run(["soffice"] + ods_bench.SOFFICE_ARGS + ["--convert-to", ext, "--outdir", out, src], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.move(os.path.join(out, os.path.splitext(os.path.basename(src))[0] + "." + ext), path)
    shutil.rmtree(out)


def walk_floor(path, runs, workbook_stream=False):
    target = path
    if workbook_stream:
        try:
            import olefile  # Debian: python3-olefile
        except ImportError:
            sys.exit("the .xls floor needs the olefile module (Debian: python3-olefile; run /usr/bin/python3)")
        ole = olefile.OleFileIO(path)
        target = os.path.join(xb.OUT_DIR, os.path.basename(path) + ".stream")
        with open(target, "wb") as f:
            f.write(ole.openstream("Workbook").read())
    median = statistics.median(float(subprocess.run([xb.bench_tool(), "walk", target], check=True,
                                                    stdout=subprocess.PIPE).stdout.split()[0]) for _ in range(runs))
    if target != path:
        os.remove(target)
    return median


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--exe", default=os.path.join(xb.ROOT, "build/release/cgi/gridlark"))
    ap.add_argument("--out", default=os.path.join(xb.ROOT, "build/bench"))
    ap.add_argument("--calbench", default="/tmp/calbench-build/target/release/calbench")
    ap.add_argument("--libreoffice", action="store_true")
    args = ap.parse_args()
    xb.OUT_DIR = args.out
    os.makedirs(args.out, exist_ok=True)
    if not os.path.exists(args.exe):
        sys.exit("%s not found: build it first (cmake --build build/release)" % args.exe)
    out = lambda name: os.path.join(args.out, name)
    soffice = shutil.which("soffice") is not None
    # Label, file, maker, floor (kind, part).
    inputs = [(".xlsx 200000x10", "mixed_200000x10.xlsx", xb.make_mixed, ("zlib", None)),
              (".xlsb 200000x10", "mixed_200000x10.xlsb", xb.make_mixed_xlsb, ("zlib", None)),
              (".wk1 8192x10", "numbers_8192x10.wk1", make_lotus, ("walk", False)),
              (".wk3 8192x10", "numbers_8192x10.wk3", lambda p: make_lotus(p, wk3=True), ("walk", False)),
              (".wq1 8192x10", "numbers_8192x10.wq1", make_wq1, ("walk", False))]
    if soffice:
        small = out("mixed_60000x10.xlsx")
        make_small = lambda p: None if os.path.exists(small) else xb.make_mixed(small, 60000)
        inputs += [(".xls 60000x10", "mixed_60000x10.xls", lambda p: (make_small(p), convert(small, "xls", p)),
                    ("walk", True)),
                   (".ods 60000x10", "mixed_60000x10.ods", lambda p: (make_small(p), convert(small, "ods", p)),
                    ("zlib", "content.xml"))]
    node_env = dict(os.environ)
    if os.environ.get("SHEETJS_DIR"):
        node_env["NODE_PATH"] = os.path.join(os.environ["SHEETJS_DIR"], "node_modules")
    sheetjs = xb.sheetjs_available(node_env)
    calamine = os.path.exists(args.calbench)

    head = "%-16s %8s %8s %8s %9s %8s %8s %7s" % ("input", "ours", "spread", "cpu", "peak", "floor", "spread",
                                                  "x floor")
    if calamine:
        head += " %9s %7s" % ("calamine", "x ours")
    if sheetjs:
        head += " %9s %7s" % ("SheetJS", "x ours")
    if args.libreoffice and soffice:
        head += " %9s %7s" % ("LibreOff.", "x ours")
    print(head)
    for label, name, make, (kind, part) in inputs:
        path = out(name)
        if not os.path.exists(path):
            make(path)
        env = dict(os.environ, QUERY_STRING="filename=%s&sheet=0&hideabout=1" % path)
        results = [xb.run_measured([args.exe], env=env) for _ in range(args.runs)]
        ours, cpu = (statistics.median(r[i] for r in results) for i in range(2))
        spread = max(r[0] for r in results) / ours
        peak = max(r[2] for r in results)
        floors = [xb.zlib_floor(path, 1, part)[0] if kind == "zlib" else walk_floor(path, 1, part)
                  for _ in range(args.runs)]
        floor = statistics.median(floors)
        line = "%-16s %6.3f s %7.2fx %6.3f s %9s %6.3f s %7.2fx %7.2f" % (
            label, ours, spread, cpu, xb.mb(peak), floor, max(floors) / floor, ours / floor)
        peers = []
        if calamine:
            peers.append(["calbench", path] if not name.endswith((".wk1", ".wk3", ".wq1")) else None)
        if sheetjs:
            peers.append((["node", "-e", xb.SHEETJS_SCRIPT, path], node_env))
        if args.libreoffice and soffice:
            tmp = tempfile.mkdtemp()
            peers.append((["soffice"] + ods_bench.SOFFICE_ARGS + ["--convert-to", "html", "--outdir", tmp, path], None))
        for peer in peers:
            if peer is None:
                line += " %9s %7s" % ("-", "-")
                continue
            cmd, penv = (peer, None) if isinstance(peer, list) and peer[0] == "calbench" else peer
            runs = 1
            if cmd[0] == "calbench":
                cmd = [args.calbench] + cmd[1:]
                runs = args.runs
            try:
                t = statistics.median(xb.run_measured(cmd, env=penv)[0] for _ in range(runs))
                line += " %7.2f s %6.1fx" % (t, t / ours)
            except RuntimeError:
                line += " %9s %7s" % ("failed", "-")
        print(line)


if __name__ == "__main__":
    main()
