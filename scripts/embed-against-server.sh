#!/usr/bin/env bash
# Runs the embedding example against a real orvane-server: the server on a free loopback port,
# serving examples/server-files/, in a scratch data folder; the example with --server sends its
# level's snapshot there, and the server's /api/stats must then count it.
# Usage: scripts/embed-against-server.sh ORVANE_SERVER ORVANE_EMBED
set -euo pipefail
if [[ $# -ne 2 || $1 == --help ]]; then
  echo "usage: scripts/embed-against-server.sh ORVANE_SERVER ORVANE_EMBED (the two programs)" >&2
  [[ ${1:-} == --help ]] && exit 0 || exit 2
fi
server_program=$1
embed_program=$2
cd "$(dirname "$0")/.."
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvane-embed-server.XXXXXX")
server=
finish() {
  [[ -n $server ]] && kill -TERM "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$scratch"
}
trap finish EXIT
fail() {
  echo "embed-against-server.sh: $*" >&2
  exit 1
}
"$server_program" --listen 127.0.0.1:0 --data "$scratch/data" --control examples/server-files/control.json \
  --keys examples/server-files/keys.json >"$scratch/server.out" 2>"$scratch/server.err" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$scratch/server.out" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
address=$(sed -n 's/^orvane-server listening on //p' "$scratch/server.out")
[[ -n $address ]] || fail "the server did not start: $(head -n 1 "$scratch/server.err")"
"$embed_program" --server "http://$address" >"$scratch/embed.out" 2>&1 ||
  fail "orvane-embed --server failed: $(tail -n 1 "$scratch/embed.out")"
grep -q " 200, the last " "$scratch/embed.out" || fail "orvane-embed did not report the server's 200"
stats=$(curl -s "http://$address/api/stats")
[[ $stats =~ \"total\":\ ?([0-9]+) ]] || fail "the server's /api/stats answered: $stats"
((BASH_REMATCH[1] >= 1)) || fail "the server stored no snapshot: $stats"
grep -q '"59":' <<<"$stats" || fail "the server holds no snapshot of event 59: $stats"
echo "examples/embed sent its level's snapshot to a real orvane-server ($(grep " 200, the last " "$scratch/embed.out" | sed 's/^server *//'))"
