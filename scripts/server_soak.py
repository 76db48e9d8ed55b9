"""The soak's load: see server-soak.sh. Prints one sample line every 15 s and a summary: the
server's RSS in the first and the last minute and its trend, the bytes of its log, and the answers
by status. Each uploader and each hostile client connects from a loopback address of its own
(127.0.0.0/8), so the server's per-address caps and limits see them apart."""
import argparse
import json
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

CONTROL = {"analytics_enabled": True, "android_enabled": True, "attach_balances": False,
           "events": [{"event_id": 58, "keys": []}], "id": 1, "ios_enabled": False,
           "regular_snapshot_event_id": 0, "regular_snapshot_interval": 0, "track_ui": False}
KEYS = {"timestamp_ticks": 636782112000000000, "keys": [
    {"auto": False, "component": "", "event_id": 58, "id": 7, "name": "Won", "object": "", "property": "", "scene": "", "type": 1},
    {"auto": False, "component": "", "event_id": 58, "id": 12, "name": "Coins", "object": "", "property": "", "scene": "", "type": 5}]}
UPLOAD = "/api/advanced_analytics/upload.v2.php?type=PlayerAnalytics&game=velto_run"
BOUNDARY = "soakb0undary"


def encode_upload(tool, keys, folder, player, first, count):
    snapshots = [{"event_id": 58, "version": 1, "platform": 2, "seq": s, "time_ms": 1000 * s,
                  "keys": [{"id": 7, "value": s % 2 == 0}, {"id": 12, "value": s}]} for s in range(first, first + count)]
    source = os.path.join(folder, "upload.json")
    target = os.path.join(folder, "upload.dat")
    with open(source, "w") as out:
        json.dump({"version": 2, "player_id": player, "snapshots": snapshots}, out)
    subprocess.run([tool, "upload", "encode", "--keys", keys, source, target], check=True)
    with open(target, "rb") as data:
        return data.read()


def form(file_bytes, name="file.dat"):
    head = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; filename=\"{name}\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n").encode()
    return head + file_bytes + f"\r\n--{BOUNDARY}--\r\n".encode()


def connect(port, source, timeout):
    return socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0))


def request(port, raw, timeout=30, source="127.0.0.1"):
    """Sends raw bytes on a new connection; the status code, or 0 when there was no answer."""
    try:
        with connect(port, source, timeout) as conn:
            conn.sendall(raw)
            answer = b""
            while True:
                chunk = conn.recv(65536)
                if not chunk:
                    break
                answer += chunk
            parts = answer.split(b" ", 2)
            return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0
    except OSError:
        return 0


def post(port, body, content_type=f"multipart/form-data; boundary={BOUNDARY}", source="127.0.0.1"):
    head = (f"POST {UPLOAD} HTTP/1.1\r\nHost: soak\r\nConnection: close\r\nContent-Type: {content_type}\r\n"
            f"Content-Length: {len(body)}\r\n\r\n").encode()
    return request(port, head + body, source=source)


def get(port, path, source="127.0.0.1"):
    return request(port, f"GET {path} HTTP/1.1\r\nHost: soak\r\nConnection: close\r\n\r\n".encode(), source=source)


def flip(data, rng):
    flipped = bytearray(data)
    bit = rng.randrange(len(flipped) * 8)
    flipped[bit // 8] ^= 1 << (bit % 8)
    return bytes(flipped)


def trend(samples):
    """Least-squares slope of RSS over time, in MiB a minute."""
    if len(samples) < 2:
        return 0.0
    mean_t = sum(s[0] for s in samples) / len(samples)
    mean_r = sum(s[1] for s in samples) / len(samples)
    num = sum((s[0] - mean_t) * (s[1] - mean_r) for s in samples)
    den = sum((s[0] - mean_t) ** 2 for s in samples)
    return num / den * 60 / 1024 if den else 0.0


class Counters:
    def __init__(self):
        self.lock = threading.Lock()
        self.values = {}

    def add(self, name):
        with self.lock:
            self.values[name] = self.values.get(name, 0) + 1


def main():
    parser = argparse.ArgumentParser(description="hostile soak of orvane-server")
    parser.add_argument("--bin", required=True)
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--junk-share", type=float, default=0.3,
                        help="share of the uploads sent as a single-bit flip of a true file (default 0.3)")
    parser.add_argument("--hog-sockets", type=int, default=2000,
                        help="sockets one address (127.0.0.2) keeps open, re-opened as they are cut (default 2000)")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="orvane-soak-")
    control = os.path.join(folder, "control.json")
    keys = os.path.join(folder, "keys.json")
    with open(control, "w") as out:
        json.dump(CONTROL, out)
    with open(keys, "w") as out:
        json.dump(KEYS, out)
    tool = os.path.join(args.bin, "orvane-files")
    keys_json = keys
    keys = os.path.join(folder, "keys.dat")
    subprocess.run([tool, "keys", "encode", keys_json, keys], check=True)
    # 64 players, each with files growing by 20 records: 10 files each.
    players = [f"00000000-0000-4000-8000-{p:012x}" for p in range(64)]
    files = {p: [encode_upload(tool, keys, folder, p, 1, 20 * (n + 1)) for n in range(10)] for p in players}

    data = os.path.join(folder, "data")
    log = open(os.path.join(folder, "server.log"), "w")
    # Each uploader posts from its own address, a few hundred a minute: under the per-address
    # limit, which the flooder (127.0.0.3) goes far beyond.
    server = subprocess.Popen([os.path.join(args.bin, "orvane-server"), "--listen", "127.0.0.1:0", "--data", data,
                               "--control", control, "--keys", keys, "--uploads-per-minute", "3000"],
                              stdout=subprocess.PIPE, stderr=log, text=True)
    line = server.stdout.readline()
    port = int(line.strip().rsplit(":", 1)[1])
    counters = Counters()
    stop = threading.Event()

    def uploader(seed):
        rng = random.Random(seed)
        source = f"127.0.1.{seed + 1}"
        while not stop.is_set():
            player = rng.choice(players)
            if rng.random() < args.junk_share:
                status = post(port, form(flip(rng.choice(files[player]), rng)), source=source)
                counters.add(f"flipped {status}")
            else:
                status = post(port, form(rng.choice(files[player]), player), source=source)
                counters.add(f"upload {status}")

    def flooder(seed):
        rng = random.Random(seed)
        while not stop.is_set():
            player = rng.choice(players)
            counters.add(f"flood {post(port, form(rng.choice(files[player]), player), source='127.0.0.3')}")

    def hog(seed):
        held = []
        while not stop.is_set():
            while len(held) < args.hog_sockets and not stop.is_set():
                try:
                    held.append(connect(port, "127.0.0.2", 5))
                except OSError:
                    time.sleep(0.1)
                    break
            alive = []
            for conn in held:
                try:
                    conn.setblocking(False)
                    if conn.recv(1, socket.MSG_PEEK) == b"":
                        conn.close()
                        counters.add("hog cut off")
                        continue
                except BlockingIOError:
                    pass
                except OSError:
                    conn.close()
                    counters.add("hog cut off")
                    continue
                alive.append(conn)
            held = alive
            time.sleep(0.5)

    def junk(seed):
        rng = random.Random(seed)
        good = files[players[0]][0]
        while not stop.is_set():
            kind = rng.randrange(4)
            if kind == 0:
                flipped = bytearray(good)
                bit = rng.randrange(len(flipped) * 8)
                flipped[bit // 8] ^= 1 << (bit % 8)
                status = post(port, form(bytes(flipped)))
            elif kind == 1:
                status = post(port, os.urandom(rng.randrange(1, 5000)))
            elif kind == 2:
                status = request(port, b"POST " + UPLOAD.encode() + b" HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello")
            else:
                status = request(port, os.urandom(rng.randrange(1, 400)))
            counters.add(f"junk {status}")

    def poller(seed):
        rng = random.Random(seed)
        paths = ["/api/stats", "/api/players", "/"]
        while not stop.is_set():
            path = rng.choice(paths) if rng.random() < 0.6 else f"/api/snapshots?player={rng.choice(players)}"
            counters.add(f"poll {get(port, path)}")

    def slow(seed):
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=120) as conn:
                    conn.sendall(b"POST " + UPLOAD.encode() + b" HTTP/1.1\r\nContent-Length: 100000\r\n\r\n")
                    while not stop.is_set():
                        conn.sendall(b"x")
                        time.sleep(1)
            except OSError:
                counters.add("slow cut off")

    def idle(seed):
        while not stop.is_set():
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=120) as conn:
                    conn.settimeout(120)
                    if conn.recv(1) == b"":
                        counters.add("idle closed")
            except OSError:
                counters.add("idle closed")

    threads = []
    for kind, count in ((uploader, 16), (junk, 2), (poller, 8), (slow, 50), (idle, 50), (flooder, 1), (hog, 1)):
        for i in range(count):
            thread = threading.Thread(target=kind, args=(i,), daemon=True)
            thread.start()
            threads.append(thread)

    def rss_kib():
        with open(f"/proc/{server.pid}/status") as status:
            for row in status:
                if row.startswith("VmRSS:"):
                    return int(row.split()[1])
        return 0

    def log_bytes():
        return sum(os.path.getsize(os.path.join(data, name)) for name in os.listdir(data) if name.endswith("-wal"))

    def server_log_bytes():
        return os.path.getsize(os.path.join(folder, "server.log"))

    samples = []
    start = time.time()
    while time.time() - start < args.minutes * 60:
        time.sleep(15)
        sample = (time.time() - start, rss_kib(), log_bytes(), server_log_bytes())
        samples.append(sample)
        with counters.lock:
            uploads = sum(v for k, v in counters.values.items() if k.startswith("upload 200"))
        print(f"t={sample[0]:6.0f}s rss={sample[1] / 1024:7.1f} MiB wal={sample[2] / 2**20:6.1f} MiB "
              f"log={sample[3]} B uploads200={uploads}", flush=True)
    begun = time.time()
    server.send_signal(signal.SIGTERM)
    code = server.wait(timeout=60)
    stopped = time.time() - begun
    stop.set()
    half = len(samples) // 2
    first = sum(s[1] for s in samples[:half]) / max(1, half)
    second = sum(s[1] for s in samples[half:]) / max(1, len(samples) - half)
    print(f"summary: {args.minutes:g} min, rss min {min(s[1] for s in samples) / 1024:.1f} MiB, "
          f"max {max(s[1] for s in samples) / 1024:.1f} MiB, mean first half {first / 1024:.1f} MiB, "
          f"second half {second / 1024:.1f} MiB; wal max {max(s[2] for s in samples) / 2**20:.1f} MiB; "
          f"SIGTERM exit {code} after {stopped:.1f} s")
    first_minute = [s[1] for s in samples if s[0] <= 60] or [samples[0][1]]
    last_minute = [s[1] for s in samples if s[0] >= samples[-1][0] - 60]
    print(f"rss: first minute {sum(first_minute) / len(first_minute) / 1024:.1f} MiB, last minute "
          f"{sum(last_minute) / len(last_minute) / 1024:.1f} MiB, trend {trend(samples):+.2f} MiB a minute; "
          f"server log {server_log_bytes()} bytes")
    print("counts: " + ", ".join(f"{k}={v}" for k, v in sorted(counters.values.items())))
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
