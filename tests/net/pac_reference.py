#!/usr/bin/python3
"""The reference answers of a proxy script: pacparser (Debian's python3-pacparser) evaluates
SCRIPT for each URL HOST pair of the file QUERIES and prints one answer a line.
Usage: pac_reference.py SCRIPT QUERIES"""
import sys
import warnings

with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    import pacparser

pacparser.init()
pacparser.parse_pac_file(sys.argv[1])
with open(sys.argv[2]) as queries:
    for line in queries:
        if line.strip():
            url, host = line.split()
            print(pacparser.find_proxy(url, host))
pacparser.cleanup()
