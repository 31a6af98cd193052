#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Usage: scripts/deps.sh [build|test]
set -euo pipefail
want=(cmake g++ make zlib1g-dev)
optional=()
if [ "${1:-build}" = test ]; then
  want+=(libgtest-dev clang libclang-rt-14-dev clang-tidy python3)
  # The server and browser tests (tests/serve): the web servers, headless
  # Chromium, and fonts for Cyrillic, CJK and emoji in its screenshots.
  # Without them those tests are skipped.
  optional+=(lighttpd apache2 nginx fcgiwrap chromium fontconfig fonts-dejavu-core fonts-wqy-microhei
             fonts-noto-color-emoji)
  # The independent reading of the corpus files' VBA projects
  # (scripts/vba_sources.py); without it that comparison is skipped.
  optional+=(python3-olefile)
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
missing_optional=()
for pkg in "${want[@]}"; do installed "$pkg" || missing+=("$pkg"); done
for pkg in ${optional[@]+"${optional[@]}"}; do installed "$pkg" || missing_optional+=("$pkg"); done
all=(${missing[@]+"${missing[@]}"} ${missing_optional[@]+"${missing_optional[@]}"})
[ ${#all[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${all[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  # Installing a web server must not start it (on port 80, for every
  # address): services are forbidden to start while apt-get runs.
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt-get install -y --no-install-recommends "${all[@]}" >/dev/null ||
    { apt-get update >/dev/null && apt-get install -y --no-install-recommends "${all[@]}" >/dev/null; }
elif [ ${#missing[@]} -gt 0 ]; then
  echo "Please install these Debian packages first: ${all[*]}" >&2
  echo "  sudo apt-get install ${all[*]}" >&2
  exit 1
else
  echo "The server and browser tests will be skipped; they need: ${missing_optional[*]}" >&2
  echo "  sudo apt-get install ${missing_optional[*]}" >&2
fi
