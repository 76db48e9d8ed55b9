"""Peak resident memory of orvane-server while clients page through one big player, run by hand.

Stores ROWS snapshots for one player, then lets CLIENTS clients at once walk all of them through
/api/snapshots, 1000 rows a page, and prints the server's RSS before and after and its peak
(VmHWM, reset after seeding). Needs orvane-server and orvane-files in --bin (scripts/server-soak.sh builds them).
"""
import argparse
import http.client
import json
import os
import re
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_soak import CONTROL, KEYS, form, post  # noqa: E402

PER_UPLOAD = 2000
NEXT = re.compile(rb'"next": ?"([^"]+)"')


def encode_batch(tool, keys, folder, player, batch, count):
    """One upload file of count snapshots, numbered from 1 as a device does; the batch number in
    the coin values makes each batch's rows distinct from the others'."""
    snapshots = [{"event_id": 58, "version": 1, "platform": 2, "seq": s, "time_ms": 1000 * s,
                  "keys": [{"id": 7, "value": s % 2 == 0}, {"id": 12, "value": batch * 1000000 + s}]}
                 for s in range(1, count + 1)]
    source, target = os.path.join(folder, "upload.json"), os.path.join(folder, "upload.dat")
    with open(source, "w") as out:
        json.dump({"version": 2, "player_id": player, "snapshots": snapshots}, out)
    subprocess.run([tool, "upload", "encode", "--keys", keys, source, target], check=True)
    with open(target, "rb") as data:
        return data.read()


def memory_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for row in status:
            if row.startswith(field + ":"):
                return int(row.split()[1])
    return 0


def walk(port, player, failures):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    after, rows = None, 0
    while True:
        path = f"/api/snapshots?player={player}&limit=1000" + (f"&after={after}" if after else "")
        conn.request("GET", path)
        answer = conn.getresponse()
        body = answer.read()
        if answer.status != 200:
            failures.append(f"{answer.status} for {path}")
            return rows
        rows += body.count(b'"seq"')  # a page's rows, without parsing it in this thread
        found = NEXT.search(body)
        after = found.group(1).decode() if found else None
        if not after:
            return rows


def main():
    parser = argparse.ArgumentParser(description="peak RSS of orvane-server paging one big player")
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rows", type=int, default=256000)
    parser.add_argument("--clients", type=int, default=64)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="orvane-paging-")
    control, keys_json, keys = (os.path.join(folder, n) for n in ("control.json", "keys.json", "keys.dat"))
    with open(control, "w") as out:
        json.dump(CONTROL, out)
    with open(keys_json, "w") as out:
        json.dump(KEYS, out)
    tool = os.path.join(args.bin, "orvane-files")
    subprocess.run([tool, "keys", "encode", keys_json, keys], check=True)
    player = "paging-player-".ljust(36, "x")

    server = subprocess.Popen([os.path.join(args.bin, "orvane-server"), "--listen", "127.0.0.1:0", "--data",
                               os.path.join(folder, "data"), "--control", control, "--keys", keys],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(server.stdout.readline().strip().rsplit(":", 1)[1])
        for batch, first in enumerate(range(0, args.rows, PER_UPLOAD)):
            count = min(PER_UPLOAD, args.rows - first)
            status = post(port, form(encode_batch(tool, keys, folder, player, batch, count), player))
            if status != 200:
                sys.exit(f"server_paging_rss: seeding upload answered {status}")
        before = memory_kib(server.pid, "VmRSS")
        with open(f"/proc/{server.pid}/clear_refs", "w") as refs:
            refs.write("5")  # the peak from here on, not the seeding's
        failures, counts = [], []
        threads = [threading.Thread(target=lambda: counts.append(walk(port, player, failures)))
                   for _ in range(args.clients)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if failures or any(c != args.rows for c in counts):
            sys.exit(f"server_paging_rss: a walk failed: {failures[:1] or counts}")
        print(f"paging {args.rows} rows x {args.clients} clients: rss before {before / 1024:.1f} MiB, "
              f"after {memory_kib(server.pid, 'VmRSS') / 1024:.1f} MiB, peak {memory_kib(server.pid, 'VmHWM') / 1024:.1f} MiB")
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
