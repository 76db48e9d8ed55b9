#!/usr/bin/env bash
# Prints how many jobs a build or test run may use: ORVANE_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL,
# else the number of cores. A value that is not a positive whole number is refused in one line.
set -euo pipefail
if [[ ${1:-} == --help ]]; then
  echo "usage: scripts/build-jobs.sh (prints ORVANE_JOBS, else CMAKE_BUILD_PARALLEL_LEVEL, else nproc)"
  exit 0
fi
for name in ORVANE_JOBS CMAKE_BUILD_PARALLEL_LEVEL; do
  value=${!name:-}
  [[ -z $value ]] && continue
  if [[ ! $value =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "${0}"): $name must be a positive whole number of jobs, not \"$value\"" >&2
    exit 1
  fi
  echo "$value"
  exit 0
done
nproc
