#!/usr/bin/env bash
# Prints how many compile jobs to run: ORVANE_JOBS or CMAKE_BUILD_PARALLEL_LEVEL when set, else
# the cores, but never more than one job per GiB of memory free now (a sanitized compile of the
# server takes most of one), so a busy or small machine builds slower instead of running out.
set -euo pipefail
case "${1:-}" in
  -h | --help)
    echo "usage: scripts/build-jobs.sh   prints the number of parallel build jobs to use"
    exit 0
    ;;
esac
for name in ORVANE_JOBS CMAKE_BUILD_PARALLEL_LEVEL; do
  value=${!name:-}
  [ -z "$value" ] && continue
  if [[ ! $value =~ ^[1-9][0-9]*$ ]]; then
    echo "build-jobs.sh: $name must be a positive whole number of jobs, not \"$value\"" >&2
    exit 1
  fi
  echo "$value"
  exit 0
done
jobs=$(nproc)
free_gib=$(awk '/^MemAvailable:/ { print int($2 / 1048576) }' /proc/meminfo 2>/dev/null || echo "$jobs")
[ "$free_gib" -lt 1 ] && free_gib=1
[ "$free_gib" -lt "$jobs" ] && jobs=$free_gib
echo "$jobs"
