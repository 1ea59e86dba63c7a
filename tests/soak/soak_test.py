"""Soak test of voxa-server: 50 clients at once, for a bounded time, mix good requests with the
ones a server meets on the open network: oversized bodies and header blocks, malformed
encodings, slow senders and clients that vanish mid-request. Every good request must get its
own correct answer, the bad ones their status (or a closed connection), and the server's
resident memory at the end must be within 10% of its value after a warm-up with the same mix.
Then requests queue jobs for the asynchronous worker and the server gets SIGTERM at once: after
a restart every job has run exactly once (each run leaves its own file) and nothing is left in
the queue's folder or its Errors folder. Loopback only.

Usage: soak_test.py BUILD_DIR
"""
import os
import random
import socket
import struct
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxaserver import HERE, Reader, Server, request  # noqa: E402

CLIENTS = 50
WARMUP_SECONDS = 8
LOAD_SECONDS = 25
JOBS = 100
MAX_BODY = 65536      # VOXA_MaxBodySize of the fixture
MAX_HEADER = 8192     # VOXA_MaxHeaderSize
REQUEST_TIMEOUT = 2.0  # VOXA_RequestTimeout, seconds


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


# ---- good requests ----

def echo_values(rng, n):
    # Letters, digits, a space and a character outside ASCII: the page shows them back.
    text = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(1, 40)))
    return {"n": str(n), "text": text + " caf\u00e9"}


def check_echo(response, values, what):
    expect(response.status == 200, "%s: status %d: %s" % (what, response.status, response.text()[:300]))
    shown = "n=%s&amp;text=%s" % (values["n"], values["text"])
    expect('<p id="echo">%s</p>' % shown in response.text(),
           "%s: wrong page for %r: %s" % (what, values, response.text()[:400]))


def good_get(server, rng, n):
    """Three requests on one keep-alive connection."""
    with server.connect() as sock:
        reader = Reader(sock)
        for i in range(3):
            values = echo_values(rng, n * 10 + i)
            sock.sendall(request("GET", "/voxa/Echo?" + urllib.parse.urlencode(values)))
            check_echo(reader.read(), values, "GET")


def good_post(server, rng, n):
    values = echo_values(rng, n)
    body = urllib.parse.urlencode(values).encode()
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "application/x-www-form-urlencoded")], body))
        check_echo(Reader(sock).read(), values, "POST")


def multipart(values, boundary="soak-boundary"):
    parts = []
    for name, value in values.items():
        parts.append(("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n" % (boundary, name, value)).encode())
    return b"".join(parts) + ("--%s--\r\n" % boundary).encode()


def good_multipart(server, rng, n):
    values = echo_values(rng, n)
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "multipart/form-data; boundary=soak-boundary")],
                             multipart(values)))
        check_echo(Reader(sock).read(), values, "multipart POST")


def slow_good(server, rng, n):
    """A good request sent a few bytes at a time, well within the time bounds."""
    values = echo_values(rng, n)
    data = request("POST", "/voxa/Echo", [("Content-Type", "application/x-www-form-urlencoded")],
                   urllib.parse.urlencode(values).encode())
    with server.connect() as sock:
        for i in range(0, len(data), 16):
            sock.sendall(data[i:i + 16])
            time.sleep(0.02)
        check_echo(Reader(sock).read(), values, "slow POST")


# ---- bad requests ----

def status_or_closed(sock, allowed, what):
    """The answer's status must be one of `allowed`; a connection the server closed counts too."""
    try:
        response = Reader(sock).read()
    except (ConnectionError, socket.timeout) as e:
        if isinstance(e, socket.timeout):
            raise Failure("%s: no answer and the connection stayed open" % what)
        return
    expect(response.status in allowed, "%s: status %d: %s" % (what, response.status, response.text()[:200]))


def answer(sock, status, what):
    try:
        response = Reader(sock).read()
    except ConnectionError:
        raise Failure("%s: closed without the status %d" % (what, status))
    expect(response.status == status, "%s: status %d, not %d" % (what, response.status, status))


def big_announced(server, rng, n):
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "application/x-www-form-urlencoded"),
                                                    ("Content-Length", str(MAX_BODY * 100))]))
        answer(sock, 413, "announced oversized body")


def big_streamed(server, rng, n):
    """A chunked body that grows past the bound: read to its end and answered 413."""
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "application/octet-stream"),
                                                    ("Transfer-Encoding", "chunked")]))
        chunk = b"x" * 8192
        for _ in range(MAX_BODY // len(chunk) + 4):
            sock.sendall(b"%x\r\n%s\r\n" % (len(chunk), chunk))
        sock.sendall(b"0\r\n\r\n")
        answer(sock, 413, "streamed oversized body")


def big_header(server, rng, n):
    with server.connect() as sock:
        sock.sendall(request("GET", "/voxa/Echo?n=1", [("X-Filler", "y" * (MAX_HEADER + 100))]))
        answer(sock, 431, "oversized header block")


def bad_chunk(server, rng, n):
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Transfer-Encoding", "chunked")]) + b"zz\r\nabc\r\n0\r\n\r\n")
        status_or_closed(sock, (400,), "bad chunk size")


def bad_multipart(server, rng, n):
    body = b"--soak-boundary\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n1\r\n--soak-bound"
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "multipart/form-data; boundary=soak-boundary")], body))
        status_or_closed(sock, (400,), "truncated multipart body")


def bad_percent(server, rng, n):
    """Broken percent escapes and bytes that are no UTF-8: answered, never a server error."""
    with server.connect() as sock:
        sock.sendall(request("GET", "/voxa/Echo?n=%zz&text=%ff%fe%C3%28%"))
        status_or_closed(sock, (200, 400), "broken percent escapes")
    with server.connect() as sock:
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "application/x-www-form-urlencoded")],
                             b"n=%G1&text=\xff\xfe\xc3\x28&=&&x"))
        status_or_closed(sock, (200, 400), "broken form encoding")


def garbage(server, rng, n):
    with server.connect() as sock:
        sock.sendall(rng.choice([b"\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03" + bytes(40) + b"\r\n\r\n",
                                 b"GET /voxa/Echo HTTP/9.9\r\n\r\n",
                                 b"GET\r\n\r\n",
                                 b"POST /voxa/Echo HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n"]))
        status_or_closed(sock, (400, 505), "malformed request")


def too_slow(server, rng, n):
    """Headers that stall past the time bound: answered 408."""
    with server.connect(timeout=REQUEST_TIMEOUT * 5) as sock:
        sock.sendall(b"GET /voxa/Echo?n=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        answer(sock, 408, "stalled headers")


def reset(sock):
    # Close with a reset, as a client that vanishes does.
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def vanish(server, rng, n):
    sock = server.connect()
    kind = rng.randrange(3)
    if kind == 0:    # mid-headers
        sock.sendall(b"POST /voxa/Echo HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Ty")
    elif kind == 1:  # mid-body
        sock.sendall(request("POST", "/voxa/Echo", [("Content-Type", "application/x-www-form-urlencoded"),
                                                    ("Content-Length", "50000")], b"n=1&text=" + b"a" * 10000))
    else:            # before its answer
        sock.sendall(request("GET", "/voxa/Echo?n=1&text=gone"))
    time.sleep(rng.random() * 0.05)
    reset(sock)


KINDS = [(good_get, 30), (good_post, 10), (good_multipart, 5), (slow_good, 5),
         (big_announced, 4), (big_streamed, 4), (big_header, 4), (bad_chunk, 4), (bad_multipart, 4),
         (bad_percent, 4), (garbage, 4), (too_slow, 1), (vanish, 12)]
GOOD = {good_get, good_post, good_multipart, slow_good}


class Load:
    """CLIENTS threads, each running random kinds until the phase ends."""

    def __init__(self, server, seed):
        self.server, self.seed = server, seed
        self.lock = threading.Lock()
        self.failures, self.counts = [], {}

    def client(self, index, until):
        rng = random.Random(self.seed * 1000 + index)
        kinds, weights = zip(*KINDS)
        n = index * 1000000
        while time.monotonic() < until:
            kind = rng.choices(kinds, weights)[0]
            n += 1
            try:
                kind(self.server, rng, n)
                failure = None
            except Failure as e:
                failure = str(e)
            except (OSError, ValueError) as e:
                failure = "%s: %s: %s" % (kind.__name__, type(e).__name__, e)
            with self.lock:
                self.counts[kind.__name__] = self.counts.get(kind.__name__, 0) + 1
                if failure:
                    self.failures.append(failure)

    def run(self, seconds):
        until = time.monotonic() + seconds
        threads = [threading.Thread(target=self.client, args=(i, until)) for i in range(CLIENTS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return self


def good_count(load):
    return sum(count for name, count in load.counts.items() if name in {k.__name__ for k in GOOD})


def settle(server):
    # Connections the server still times out (stalled clients) end within the bound.
    time.sleep(REQUEST_TIMEOUT + 1)
    return server.rss()


def check_load(server):
    warm = Load(server, 1).run(WARMUP_SECONDS)
    expect(not warm.failures, "warm-up: %d failures, first: %s" % (len(warm.failures), warm.failures[:5]))
    before = settle(server)
    load = Load(server, 2).run(LOAD_SECONDS)
    after = settle(server)
    print("requests by kind: %s" % sorted(load.counts.items()))
    print("resident memory after the warm-up %.1f MiB, at the end %.1f MiB" % (before / 2**20, after / 2**20))
    expect(not load.failures, "%d failures, first: %s" % (len(load.failures), load.failures[:5]))
    expect(good_count(load) >= CLIENTS, "only %d good requests ran" % good_count(load))
    expect(after <= before * 1.10, "resident memory grew from %d to %d bytes" % (before, after))


def queue_files(server):
    """The request files below the queue's folder (not its list), and those in its Errors folder."""
    root = os.path.join(server.config, "Async")
    left, errors = [], []
    for folder, _, files in os.walk(root):
        for name in files:
            if name.endswith(".lst"):
                continue
            path = os.path.relpath(os.path.join(folder, name), root)
            (errors if path.split(os.sep)[0] == "Errors" else left).append(path)
    return left, errors


def runs_by_job(runs):
    counts = {}
    for name in os.listdir(runs):
        counts[name.split(".")[0]] = counts.get(name.split(".")[0], 0) + 1
    return counts


def check_queue_across_restart(server):
    runs = os.path.join(server.config, "runs")
    os.makedirs(runs)
    jobs = [str(j) for j in range(1, JOBS + 1)]
    failures = []

    def queue(share):
        with server.connect() as sock:
            reader = Reader(sock)
            for job in share:
                sock.sendall(request("GET", "/voxa/Queue?job=" + job))
                response = reader.read()
                if response.status != 200:
                    failures.append("Queue %s: status %d: %s" % (job, response.status, response.text()[:300]))

    # Four clients at once, so that the worker has a backlog when the stop comes.
    threads = [threading.Thread(target=queue, args=(jobs[i::4],)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    expect(not failures, failures[:3])
    status = server.stop()
    expect(status == 0, "exit status %d after SIGTERM: %s" % (status, server.log()[-2000:]))
    before = len(runs_by_job(runs))
    left, _ = queue_files(server)
    server.start()
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline and len(runs_by_job(runs)) < JOBS:
        time.sleep(0.1)
    time.sleep(0.5)  # a run twice would show now
    counts = runs_by_job(runs)
    print("jobs run before the stop: %d, queue files left at the stop: %d, jobs run in all: %d"
          % (before, len(left), len(counts)))
    missing = [job for job in jobs if job not in counts]
    twice = {job: c for job, c in counts.items() if c != 1}
    expect(not missing, "jobs that never ran: %s" % missing[:20])
    expect(not twice, "jobs that ran more than once: %s" % twice)
    left, errors = queue_files(server)
    expect(not errors, "failed jobs: %s" % errors[:10])
    expect(not left, "request files left in the queue: %s" % left[:10])


def main():
    build = sys.argv[1]
    # ASan holds freed memory in its quarantine (256 MiB by default), which would pass for
    # growth here: the server runs with a small one.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"}
    server = Server(build, os.path.join(HERE, "data", "app"), env)
    try:
        server.start()
        check_load(server)
        check_queue_across_restart(server)
        status = server.stop()
        expect(status == 0, "exit status %d after SIGTERM: %s" % (status, server.log()[-2000:]))
    except Failure as e:
        print("FAIL: %s" % e)
        print("server output (end):\n" + server.log()[-3000:])
        return 1
    finally:
        server.close()
    print("soak passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
