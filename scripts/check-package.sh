#!/usr/bin/env bash
# Builds the Debian package of the server from a configured build folder and checks what it
# installs: the three tools (which run), the systemd unit (sandboxed, verified by
# systemd-analyze where it can run), the example files the first install copies to /etc, and
# maintainer scripts that parse and add the service's user. Usage: scripts/check-package.sh BUILD_DIR
set -euo pipefail
if [[ $# -ne 1 || $1 == --help ]]; then
  echo "usage: scripts/check-package.sh BUILD_DIR (a configured and built build folder)" >&2
  [[ ${1:-} == --help ]] && exit 0 || exit 2
fi
build=$(cd "$1" && pwd)
out="$build/deb"
rm -rf "$out"
mkdir -p "$out"
fail() {
  echo "check-package.sh: $*" >&2
  exit 1
}
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1) ||
  fail "cpack failed; see $out/cpack.log"
debs=("$out"/orvane-server_*.deb)
deb=${debs[0]}
[[ -f $deb ]] || fail "no orvane-server_*.deb in $out"

root="$out/root"
dpkg-deb -x "$deb" "$root"
dpkg-deb -e "$deb" "$out/control"
for file in usr/bin/orvane-server usr/bin/orvane-files usr/bin/orvane-sim usr/lib/systemd/system/orvane-server.service \
  usr/share/orvane-server/server-files/control.json usr/share/orvane-server/server-files/keys.json \
  usr/share/orvane-server/orvane-server.default usr/share/doc/orvane-server/server-README.md; do
  [[ -e $root/$file ]] || fail "the package lacks /$file"
done
if dpkg-deb -c "$deb" | grep -E ' \./usr/(include|lib/cmake)/' >/dev/null; then
  fail "the package holds the services' development files"
fi
for tool in orvane-server orvane-files orvane-sim; do
  "$root/usr/bin/$tool" --help >/dev/null || fail "$tool --help failed from the package"
done

unit=$root/usr/lib/systemd/system/orvane-server.service
for setting in User=orvane ProtectSystem=strict StateDirectory=orvane-server NoNewPrivileges=yes \
  "ExecStart=/usr/bin/orvane-server "; do
  grep -q "^$setting" "$unit" || fail "the unit lacks $setting"
done
if command -v systemd-analyze >/dev/null; then
  # Verified with its program where the package was unpacked; any remark (an unknown setting, a
  # value that does not parse, a program that is not there) fails the check.
  mkdir -p "$out/verify"
  sed "s|/usr/bin/orvane-server|$root/usr/bin/orvane-server|" "$unit" >"$out/verify/orvane-server.service"
  remarks=$(systemd-analyze verify "$out/verify/orvane-server.service" 2>&1 || true)
  [[ -z $remarks ]] || fail "systemd-analyze verify: $(head -n 1 <<<"$remarks")"
fi

for script in postinst prerm postrm; do
  [[ -x $out/control/$script ]] || fail "the package has no executable $script"
  sh -n "$out/control/$script" || fail "$script does not parse"
done
grep -q "adduser --system --group" "$out/control/postinst" || fail "postinst adds no system user"
grep -q "^Depends:.*adduser" "$out/control/control" || fail "the package does not depend on adduser"
# The example files the first install copies to /etc load in the packaged server.
"$root/usr/bin/orvane-files" control encode "$root/usr/share/orvane-server/server-files/control.json" "$out/control.dat" ||
  fail "the packaged control.json does not encode"
"$root/usr/bin/orvane-files" keys encode "$root/usr/share/orvane-server/server-files/keys.json" "$out/keys.dat" ||
  fail "the packaged keys.json does not encode"
# The service as its unit starts it on the first install's settings (another port and data
# folder): it listens, and SIGTERM ends it with 0.
(
  set -a
  . "$root/usr/share/orvane-server/orvane-server.default"
  set +a
  share=$root/usr/share/orvane-server/server-files
  exec "$root/usr/bin/orvane-server" --listen 127.0.0.1:0 --data "$out/state" \
    --control "${ORVANE_CONTROL/\/etc\/orvane-server/$share}" --keys "${ORVANE_KEYS/\/etc\/orvane-server/$share}" $ORVANE_FLAGS
) >"$out/server.out" 2>"$out/server.err" &
server=$!
for _ in $(seq 100); do
  grep -q "listening on" "$out/server.out" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
grep -q "listening on" "$out/server.out" || fail "the packaged server did not start: $(head -n 1 "$out/server.err")"
kill -TERM "$server"
wait "$server" || fail "the packaged server did not stop cleanly on SIGTERM: $(tail -n 1 "$out/server.err")"
echo "check-package.sh: $(basename "$deb") holds the server, the tools and a sandboxed unit"
