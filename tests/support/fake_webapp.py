#!/usr/bin/env python3
"""Scripted fake of the dealer web application, for tests and the demo (no real one exists).

It listens on 127.0.0.1 only and answers the "ReportSPL" action under any path prefix
(for example /lumoBin/lumo.dll/ReportSPL):

  ReportSPL?GetXml=1        the parameters document (--params FILE, else a built-in one)
  ReportSPL?<anything else> a new-document report; answers a small XML "OK" document

Usage:
  fake_webapp.py [--port N] [--port-file FILE] [--log FILE] [--params FILE]
                 [--timeouts N] [--status CODE] [--error-page] [--delay SECONDS]
                 [--set-cookie NAME=VALUE] [--expect-cookie NAME=VALUE]

  --port N           port to listen on (default 0: any free port)
  --port-file FILE   write the chosen port there once listening (the port is also printed
                     on stdout as "PORT <n>")
  --log FILE         append one line per request (format below)
  --params FILE      bytes served as the parameters document, unchanged
  --timeouts N       answer the first N ReportSPL requests with a WAIT_TIMEOUT error body (200)
  --status CODE      answer every ReportSPL request with this HTTP status and an HTML page
  --error-page       answer every ReportSPL request with status 200 and an HTML error page
  --delay SECONDS    wait this long before answering each request
  --set-cookie N=V   send "Set-Cookie: N=V; Path=/" with every answer
  --expect-cookie N=V
                     once the fake has set a cookie, answer 403 to a request that does not
                     send back N=V

Log format: one line per request, fields separated by TAB, each "key=value" with "\\", TAB,
CR and LF in values written as \\\\, \\t, \\r and \\n. Keys: seq, time (Unix seconds),
method, path, query (raw), status (the answer's), h.<header name in lower case> for every
request header, p.<name> for every query parameter, decoded as UTF-8, in order.

Stop it with SIGTERM.
"""

import argparse
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_PARAMS = b"""<?xml version="1.0" encoding="ISO-8859-15"?>
<document>
  <ListExcludeMailS><ListExcludeMail><ExclMail>noreply@</ExclMail></ListExcludeMail></ListExcludeMailS>
  <ListMoviraSearchS><ListMoviraSearch><AbbrInfo>KG</AbbrInfo><LibelleInfo>KM;GARANTIE</LibelleInfo></ListMoviraSearch></ListMoviraSearchS>
  <ListCategorieS><ListCategorie><sCate>FACTURE</sCate></ListCategorie></ListCategorieS>
  <ListAtelierS><ListAtelier><LibelleInfo>MECANIQUE</LibelleInfo><AbbrInfo>x</AbbrInfo></ListAtelier></ListAtelierS>
  <ListExcludeSocS><ListExcludeSoc><ExclSoc>SA</ExclSoc></ListExcludeSoc></ListExcludeSocS>
</document>
"""

TIMEOUT_BODY = (b"<Error><Code>WAIT_TIMEOUT</Code>"
                b"<Message><![CDATA[WAIT_TIMEOUT]]></Message></Error>")
REPORT_BODY = b'<?xml version="1.0" encoding="ISO-8859-15"?>\n<document><Result>OK</Result></document>\n'
ERROR_PAGE = b"<html><head><title>Error</title></head><body><h1>Internal error</h1></body></html>"


def escape(value):
    return (value.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\r", "\\r").replace("\n", "\\n"))


class State:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.seq = 0
        self.timeouts_left = args.timeouts
        self.cookie_set = False
        self.params = DEFAULT_PARAMS
        if args.params:
            with open(args.params, "rb") as f:
                self.params = f.read()


class Handler(BaseHTTPRequestHandler):
    server_version = "FakeWebApp/1.0"

    def log_message(self, fmt, *args):  # keep stderr quiet; the request log is the record
        pass

    def do_GET(self):
        state = self.server.state
        args = state.args
        path, _, query = self.path.partition("?")
        status, body, ctype = self.answer(state, path, query)
        self.write_log(state, path, query, status)
        if args.delay > 0:
            time.sleep(args.delay)
        try:
            self.send_response(status)
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            if args.set_cookie:
                self.send_header("Set-Cookie", args.set_cookie + "; Path=/")
            self.end_headers()
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up (time-out tests)

    def answer(self, state, path, query):
        args = state.args
        with state.lock:
            state.seq += 1
            self.seq = state.seq
            cookie_was_set = state.cookie_set
            if args.set_cookie:
                state.cookie_set = True
            if not path.endswith("ReportSPL"):
                return 404, b"not found", "text/plain"
            if args.expect_cookie and cookie_was_set:
                sent = [c.strip() for c in (self.headers.get("Cookie") or "").split(";")]
                if args.expect_cookie not in sent:
                    return 403, b"cookie missing", "text/plain"
            if args.status:
                return args.status, ERROR_PAGE, "text/html"
            if args.error_page:
                return 200, ERROR_PAGE, "text/html"
            if state.timeouts_left > 0:
                state.timeouts_left -= 1
                return 200, TIMEOUT_BODY, "text/xml"
        params = urllib.parse.parse_qs(query, keep_blank_values=True)
        if params.get("GetXml") == ["1"]:
            return 200, state.params, "text/xml"
        return 200, REPORT_BODY, "text/xml"

    def write_log(self, state, path, query, status):
        if not state.args.log:
            return
        fields = [("seq", str(self.seq)), ("time", "%.6f" % time.time()),
                  ("method", self.command), ("path", path), ("query", query),
                  ("status", str(status))]
        for name, value in self.headers.items():
            fields.append(("h." + name.lower(), value))
        for name, value in urllib.parse.parse_qsl(query, keep_blank_values=True,
                                                  encoding="utf-8", errors="replace"):
            fields.append(("p." + name, value))
        line = "\t".join(k + "=" + escape(v) for k, v in fields) + "\n"
        with state.lock, open(state.args.log, "a", encoding="utf-8") as f:
            f.write(line)


def main():
    parser = argparse.ArgumentParser(description="Fake dealer web application (127.0.0.1 only)")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--log")
    parser.add_argument("--params")
    parser.add_argument("--timeouts", type=int, default=0)
    parser.add_argument("--status", type=int, default=0)
    parser.add_argument("--error-page", action="store_true")
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--set-cookie")
    parser.add_argument("--expect-cookie")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(args)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
