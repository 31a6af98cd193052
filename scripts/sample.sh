#!/usr/bin/env bash
# Builds the program and writes the page of one sheet to standard output;
# the build's progress goes to standard error.
# Usage: scripts/sample.sh [--first-page] [--hide-about] [FILE [SHEET]]
#        scripts/sample.sh 'filename=FILE&sheet=N'    (a query, as a web server passes it)
# FILE is taken from the current folder; without one, the bundled
# samples/budget.wk1 is shown.
set -euo pipefail
caller=$PWD
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DGRIDLARK_TESTS=OFF >/dev/null
echo "Building build/release/cgi/gridlark (about a minute the first time, seconds after)..." >&2
cmake --build build/release -j"$(nproc)" --target gridlark >&2
program=$repo/build/release/cgi/gridlark
cd "$caller"
if [ $# -eq 1 ] && [[ $1 =~ ^[A-Za-z]+= ]]; then
  QUERY_STRING=$1 exec "$program"
fi
for arg in "$@"; do
  [[ $arg == -* ]] || exec "$program" "$@"
done
exec "$program" "$@" "$repo/samples/budget.wk1"
