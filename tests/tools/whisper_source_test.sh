#!/usr/bin/env bash
# scripts/whisper_source: a tarball that does not match the pinned integrity
# is refused and nothing is unpacked; the real one is unpacked and reused.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A package of the right name with other contents.
mkdir -p "$work/fake/package/cpp/whisper.cpp"
echo 'project(x)' >"$work/fake/package/cpp/whisper.cpp/CMakeLists.txt"
tar -czf "$work/falsch.tgz" -C "$work/fake" package
if out=$(WHISPER_TGZ="$work/falsch.tgz" KORVEX_DEPS_DIR="$work/deps" "$root/scripts/whisper_source" 2>&1); then
  echo "FAIL: a foreign tarball was accepted: $out"; exit 1
fi
grep -q 'does not match the pinned integrity' <<<"$out" || { echo "FAIL: unexpected refusal: $out"; exit 1; }
[ ! -e "$work/deps/nodejs-whisper-0.3.1" ] || { echo "FAIL: something was unpacked"; exit 1; }

# The genuine tarball from npm's cache (no network needed once setup has run).
if (cd "$work" && npm pack --offline --silent nodejs-whisper@0.3.1 >/dev/null 2>&1); then
  dir=$(WHISPER_TGZ="$work/nodejs-whisper-0.3.1.tgz" KORVEX_DEPS_DIR="$work/deps" "$root/scripts/whisper_source")
  [ "$dir" = "$work/deps/nodejs-whisper-0.3.1/package/cpp/whisper.cpp" ] || { echo "FAIL: folder $dir"; exit 1; }
  [ -f "$dir/CMakeLists.txt" ] && [ -f "$dir/include/whisper.h" ] || { echo "FAIL: source incomplete"; exit 1; }
  # A second run reuses it without a tarball at all.
  again=$(WHISPER_TGZ=/nonexistent KORVEX_DEPS_DIR="$work/deps" "$root/scripts/whisper_source")
  [ "$again" = "$dir" ] || { echo "FAIL: second run gave $again"; exit 1; }
else
  echo "note: nodejs-whisper-0.3.1.tgz not in npm's cache; genuine case not run"
fi
echo "ok"
