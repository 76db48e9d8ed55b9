#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what .clang-format makes of it, and names
# each such file. Run scripts/check-format.sh --fix to format them in place.
set -euo pipefail

usage() {
  echo "usage: scripts/check-format.sh [--fix]"
  echo "Checks every tracked .h and .cpp file against .clang-format; --fix formats them instead."
}

fix=0
case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  --fix) fix=1 ;;
  "") ;;
  *) echo "check-format: unknown argument $1 (see --help)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format is not installed" >&2; exit 1; }
mapfile -t files < <(git ls-files '*.h' '*.cpp')
if [ "$fix" -eq 1 ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -ne 0 ]; then
  printf '%s\n' "${bad[@]}" >&2
  echo "check-format: ${#bad[@]} file(s) above differ from .clang-format; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: every C++ file is formatted"
