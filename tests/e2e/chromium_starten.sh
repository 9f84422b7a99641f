#!/usr/bin/env bash
# Starts Debian's chromium for the page tests with all --disable-features
# lists given merged into one: chromium keeps only the last of a repeated
# switch, and Playwright passes a list of its own before the harness's.
set -euo pipefail
argumente=()
merkmale=()
for arg in "$@"; do
  case $arg in
    --disable-features=*) merkmale+=("${arg#--disable-features=}") ;;
    *) argumente+=("$arg") ;;
  esac
done
if ((${#merkmale[@]})); then
  argumente+=("--disable-features=$(IFS=,; echo "${merkmale[*]}")")
fi
exec /usr/bin/chromium "${argumente[@]}"
