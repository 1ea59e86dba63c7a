"""voxa-server of a build folder, started on a free port of 127.0.0.1 for one test.

Shared by the soak tests: start and stop (SIGTERM) the program, read its resident memory, and
make plain HTTP/1.1 exchanges on raw sockets, so a test controls every byte it sends.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


class Server:
    """voxa-server over a copy of the configuration folder `config` (in a temporary folder)."""

    def __init__(self, build, config, env=None):
        self.program = os.path.join(build, "voxa-server")
        self.work = tempfile.mkdtemp(prefix="voxa-soak-")
        self.config = os.path.join(self.work, "app")
        shutil.copytree(config, self.config)
        self.env = dict(os.environ, **(env or {}))
        self.process = None
        self.port = 0
        self.runs = 0

    def start(self):
        """Starts the program and waits for its port; raises when it does not listen."""
        self.runs += 1
        self.output = os.path.join(self.work, "server-%d.out" % self.runs)
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(
                [self.program, "--config", self.config, "--listen", "127.0.0.1:0"],
                stdout=out, stderr=subprocess.STDOUT, env=self.env)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            text = self.log()
            found = re.search(r"listening on 127\.0\.0\.1:(\d+)", text)
            if found:
                self.port = int(found.group(1))
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise AssertionError("voxa-server did not start: " + self.log())

    def log(self):
        with open(self.output, "rb") as out:
            return out.read().decode("utf-8", "replace")

    def stop(self, timeout=60):
        """SIGTERM; waits for the exit and gives its status."""
        if not self.process:
            return 0
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.process = None
        return status

    def close(self):
        if self.process:
            self.process.kill()
            self.process.wait()
            self.process = None
        shutil.rmtree(self.work, ignore_errors=True)

    def rss(self):
        """The program's resident memory in bytes."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
        raise AssertionError("no VmRSS")

    def connect(self, timeout=30):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=timeout)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock


def request(method, target, headers=(), body=b""):
    """The bytes of an HTTP/1.1 request; Content-Length is added for a body unless given."""
    names = {name.lower() for name, _ in headers}
    lines = ["%s %s HTTP/1.1" % (method, target), "Host: 127.0.0.1"]
    lines += ["%s: %s" % (name, value) for name, value in headers]
    if body and "content-length" not in names and "transfer-encoding" not in names:
        lines.append("Content-Length: %d" % len(body))
    return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body


class Response:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def header(self, name):
        return self.headers.get(name.lower(), "")

    def text(self):
        return self.body.decode("utf-8", "replace")


class Reader:
    """Reads HTTP/1.1 responses from a socket (Content-Length or chunked bodies)."""

    def __init__(self, sock):
        self.sock, self.data = sock, b""

    def _more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise ConnectionError("connection closed")
        self.data += chunk

    def _line(self):
        while b"\r\n" not in self.data:
            self._more()
        line, self.data = self.data.split(b"\r\n", 1)
        return line

    def _take(self, n):
        while len(self.data) < n:
            self._more()
        out, self.data = self.data[:n], self.data[n:]
        return out

    def read(self):
        """The next response; ConnectionError when the server closed before one came whole."""
        status_line = self._line().decode("latin-1")
        status = int(status_line.split()[1])
        headers = {}
        while True:
            line = self._line().decode("latin-1")
            if not line:
                break
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        if headers.get("transfer-encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self._line().split(b";")[0], 16)
                if size == 0:
                    while self._line():
                        pass
                    break
                body += self._take(size)
                self._take(2)
        else:
            body = self._take(int(headers.get("content-length", "0")))
        return Response(status, headers, body)
