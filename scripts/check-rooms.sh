#!/usr/bin/env bash
# Checks that every room of src/, server/ and sim/ includes only headers of its own library and
# of the libraries it links, as cmake writes them from each library's DEPS into the build
# folder's include-rules.txt: a folder, then the folders its files may include from. A header of
# ours is one included as "orvane/...", "server/..." or "sim/..."; others are not checked.
set -euo pipefail

usage() {
  echo "usage: scripts/check-rooms.sh RULES-FILE [source-root]"
  echo "Lists every #include of a header the including folder's library does not link, and every"
  echo "source folder no library declares; exits 1 if there is one. RULES-FILE is the build"
  echo "folder's include-rules.txt; source-root defaults to the repository holding this script."
}

case "${1:-}" in
  -h | --help) usage; exit 0 ;;
  "") usage >&2; exit 2 ;;
esac
rules_file=$1
root=${2:-$(dirname "$0")/..}
[ -f "$rules_file" ] || { echo "check-rooms: no rules file $rules_file (configure the build first)" >&2; exit 1; }
[ -d "$root" ] || { echo "check-rooms: no source folder $root" >&2; exit 1; }
rules_file=$(cd "$(dirname "$rules_file")" && pwd)/$(basename "$rules_file")
cd "$root"

declare -A allowed_of
while read -r folder allowed; do
  case "$folder" in "" | "#"*) continue ;; esac
  allowed_of[$folder]=" $allowed "
done <"$rules_file"

found=0
while IFS= read -r folder; do
  folder=${folder#./}
  if [ -z "${allowed_of[$folder]+set}" ]; then
    find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) | sort |
      sed 's|$|: in a folder that no library declares|'
    found=1
    continue
  fi
  allowed=${allowed_of[$folder]}
  while IFS=: read -r file line text; do
    [[ "$text" =~ [\"\<]([^\"\>]*)[\"\>] ]] || continue
    header=${BASH_REMATCH[1]}
    if [[ "$allowed" != *" ${header%/*} "* ]]; then
      echo "$file:$line:$text"
      found=1
    fi
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 -r grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](orvane|server|sim)/' || true)
done < <(find src server sim -type f \( -name '*.h' -o -name '*.cpp' \) -printf '%h\n' 2>/dev/null | sort -u)

if [ "$found" -ne 0 ]; then
  echo "check-rooms: the lines above include a header their folder's library does not link, or lie outside every library" >&2
  exit 1
fi
echo "check-rooms: every room includes only what its library links"
