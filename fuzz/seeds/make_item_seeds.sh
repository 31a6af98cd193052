#!/usr/bin/env bash
# Writes the seeds that hold VBA projects, pictures, notes and comments
# beside their cells: LibreOffice's exports of files of the shared corpus
# (../shared/corpus beside the checkout), and the comments part of one.
# Needs libreoffice-calc and unzip.
set -euo pipefail
cd "$(dirname "$0")"
corpus=$(cd ../../../shared/corpus && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert() {  # FILTER SOURCE TARGET
  soffice -env:UserInstallation=file://"$tmp"/profile --headless --convert-to "$1" --outdir "$tmp" "$corpus/$2" \
    >/dev/null 2>&1
  local name
  name=$(basename "${2%.*}")
  mv "$tmp/$name.${1%%:*}" "$3"
}
convert 'xls:MS Excel 97' ods/comments_stress_test.ods xls/libreoffice_notes.xls
convert 'xls:MS Excel 97' xlsm/macro01.xlsm xls/libreoffice_macros.xls
convert 'xlsx:Calc MS Excel 2007 XML' ods/comments_stress_test.ods xlsx/libreoffice_comments.xlsx
convert 'xlsm:Calc MS Excel 2007 VBA XML' xlsm/vba.xlsm xlsx/libreoffice_macros.xlsm
# A binary comments part, as the .xlsb target feeds its input.
unzip -p "$corpus/xlsb/comments.xlsb" xl/comments1.bin >xlsb/comments
