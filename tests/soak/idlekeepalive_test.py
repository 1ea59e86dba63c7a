"""voxa-server holding 10,000 idle keep-alive connections (each has had one answered request):
none of them is dropped, a good request on a new connection is still answered promptly (the
median of 20 within 100 ms, a generous bound for a loaded machine), and the server's resident
memory stays under 1 GiB. The test raises its open-file limit, which the server inherits.

Usage: idlekeepalive_test.py BUILD_DIR
"""
import os
import resource
import selectors
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxaserver import HERE, Reader, Server, request  # noqa: E402

CONNECTIONS = 10000
BATCH = 500
PROBES = 20


def fail(message):
    raise AssertionError(message)


def raise_file_limit(needed):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < needed:
        fail("the open-file limit's hard bound is %d; this test needs %d" % (hard, needed))
    resource.setrlimit(resource.RLIMIT_NOFILE, (needed, hard))


def open_idle(server, count):
    """count connections, each with one answered request, left open; in batches at once."""
    selector = selectors.DefaultSelector()
    idle = []
    while len(idle) < count:
        pending = {}
        for i in range(min(BATCH, count - len(idle))):
            sock = server.connect()
            sock.sendall(request("GET", "/voxa/Echo?n=%d" % (len(idle) + i)))
            sock.setblocking(False)
            pending[sock] = b""
            selector.register(sock, selectors.EVENT_READ)
        deadline = time.monotonic() + 120
        while pending:
            if time.monotonic() > deadline:
                fail("%d requests of a batch were not answered" % len(pending))
            for key, _ in selector.select(timeout=1):
                sock = key.fileobj
                data = sock.recv(65536)
                if not data:
                    fail("a connection closed before its answer")
                pending[sock] += data
                head, _, body = pending[sock].partition(b"\r\n\r\n")
                if not _:
                    continue
                length = 0
                for line in head.split(b"\r\n")[1:]:
                    name, _, value = line.partition(b":")
                    if name.strip().lower() == b"content-length":
                        length = int(value)
                if len(body) < length:
                    continue
                status = int(head.split()[1])
                if status != 200:
                    fail("status %d: %s" % (status, body[:300]))
                selector.unregister(sock)
                del pending[sock]
                idle.append(sock)
    selector.close()
    return idle


def closed_by_server(idle):
    """The idle connections the server has closed (they read as ready, at their end)."""
    selector = selectors.DefaultSelector()
    for sock in idle:
        selector.register(sock, selectors.EVENT_READ)
    ready = selector.select(timeout=0.5)
    selector.close()
    return len(ready)


def probe(server):
    """Seconds for a good request on a new connection, from connect to the whole answer."""
    start = time.monotonic()
    with server.connect(timeout=10) as sock:
        sock.sendall(request("GET", "/voxa/Echo?n=probe"))
        response = Reader(sock).read()
    elapsed = time.monotonic() - start
    if response.status != 200 or "n=probe" not in response.text():
        fail("probe: status %d: %s" % (response.status, response.text()[:300]))
    return elapsed


def main():
    raise_file_limit(CONNECTIONS + 1000)
    # ASan's quarantine of freed memory (256 MiB by default) would count as the server's here.
    env = {"ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"}
    server = Server(sys.argv[1], os.path.join(HERE, "data", "app"), env)
    idle = []
    try:
        server.start()
        idle = open_idle(server, CONNECTIONS)
        closed = closed_by_server(idle)
        if closed:
            fail("the server closed %d of the idle connections" % closed)
        times = [probe(server) for _ in range(PROBES)]
        rss = server.rss()
        print("%d idle connections; a request on a new one took median %.1f ms, at most %.1f ms; "
              "resident memory %.1f MiB" % (len(idle), statistics.median(times) * 1e3, max(times) * 1e3, rss / 2**20))
        if statistics.median(times) > 0.100:
            fail("median answer time %.1f ms" % (statistics.median(times) * 1e3))
        if rss >= 2**30:
            fail("resident memory %d bytes" % rss)
        for sock in idle:
            sock.close()
        idle = []
        status = server.stop()
        if status != 0:
            fail("exit status %d after SIGTERM: %s" % (status, server.log()[-2000:]))
    except AssertionError as e:
        print("FAIL: %s" % e)
        print("server output (end):\n" + server.log()[-3000:])
        return 1
    finally:
        for sock in idle:
            sock.close()
        server.close()
    print("idle keep-alive passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
