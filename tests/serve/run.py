#!/usr/bin/env python3
"""Runs the server or the browser tests against a built program.
Usage: run.py PROGRAM ARTIFACTS_DIR servers|browser
Exit status: 0 passed, 1 failed, 77 every test skipped (CTest's "skipped")."""
import os
import sys
import time
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import support  # noqa: E402


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in ("servers", "browser"):
        print(__doc__, file=sys.stderr)
        return 2
    support.PROGRAM = os.path.abspath(sys.argv[1])
    support.ARTIFACTS = os.path.abspath(sys.argv[2])
    module = {"servers": "test_servers", "browser": "test_browser"}[sys.argv[3]]
    suite = unittest.defaultTestLoader.loadTestsFromName(module)
    start = time.monotonic()
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    print(f"{sys.argv[3]} tests took {time.monotonic() - start:.1f} s")
    if not result.wasSuccessful():
        return 1
    return 77 if result.testsRun and len(result.skipped) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
