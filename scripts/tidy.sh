#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy (bugs, needless copies, the
# static analyzer) over the program's own sources; any finding fails.
# Usage: scripts/tidy.sh [build dir with compile_commands.json] [clang-tidy options]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
[ $# -gt 0 ] && shift
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
# clang-tidy counts the warnings it suppressed in system headers on standard
# error; only its findings and errors are worth showing.
find platform text model container lotus quattro excel opendoc cgi -name '*.cpp' | sort |
  xargs -P"$(nproc)" -n1 clang-tidy -p "$build" --quiet "$@" 2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2)
