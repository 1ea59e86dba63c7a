#!/usr/bin/env python3
"""Reads a trace log file the way an outside tool would and checks it.

Usage: check_tracelog.py FILE THREADS LINES SUFFIX

The file must be UTF-16LE with exactly one byte-order mark at its start, hold only complete
CR LF terminated lines in the trace line format, and carry each message
"thread <t> line <n> <SUFFIX>" exactly once for t < THREADS and n < LINES.
"""
import re
import sys

LINE = re.compile(r"^\d{2}:\d{2}:\d{2} \d{3}\.\d{3} (-?\d+) (\S+) (\S+) (\S+) ([1-4]) (.*)$")


def main():
    path, threads, lines, suffix = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    data = open(path, "rb").read()
    if not data.startswith(b"\xff\xfe"):
        return "no byte-order mark FF FE at the start"
    text = data[2:].decode("utf-16-le")  # raises on a torn or odd-sized write
    if "\ufeff" in text:
        return "a second byte-order mark inside the file"
    if not text.endswith("\r\n"):
        return "the file does not end with CR LF"
    seen = set()
    for number, line in enumerate(text[:-2].split("\r\n"), 1):
        match = LINE.match(line)
        if not match:
            return "line %d is malformed: %r" % (number, line)
        message = re.fullmatch(r"thread (\d+) line (\d+) (.*)", match.group(6))
        if not message or message.group(3) != suffix:
            return "line %d has an unexpected message: %r" % (number, line)
        key = (int(message.group(1)), int(message.group(2)))
        if key in seen:
            return "line %d repeats %r" % (number, key)
        seen.add(key)
    expected = {(t, n) for t in range(threads) for n in range(lines)}
    if seen != expected:
        return "%d lines missing" % len(expected - seen)
    return None


if __name__ == "__main__":
    error = main()
    if error:
        print("check_tracelog: " + error)
        sys.exit(1)
