#!/usr/bin/env bash
# Starts Debian's headless chromium for the page tests with all
# --disable-features lists given merged into one: chromium keeps only the
# last of a repeated switch, and Playwright passes a list of its own before
# the harness's. The headless shell is chromium's engine without the
# browser's own windows and services (what Playwright itself runs headless):
# the same pages for about three quarters of the CPU.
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
exec /usr/lib/chromium/chromium-headless-shell "${argumente[@]}"
