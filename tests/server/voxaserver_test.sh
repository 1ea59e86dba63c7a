#!/usr/bin/env bash
# voxa-server as a program: it listens where --listen says, answers an action over HTTP (with
# no dispatch wired in yet, every action is unknown: a 404 with the XML error body), refuses a
# bad command line, and exits 0 after SIGTERM.
set -euo pipefail
build=${1:?usage: voxaserver_test.sh BUILD}
server="$build/voxa-server"
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if "$server" --listen 127.0.0.1:0 2>/dev/null; then fail "no --config accepted"; fi
"$server" --config "$work" --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 200); do grep -q "listening on" "$work/out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/out")
[ -n "$port" ] || fail "no port: $(cat "$work/out" "$work/err")"

code=$(curl -s --noproxy '*' -o "$work/body" -w '%{http_code}' "http://127.0.0.1:$port/voxa/Nope?x=1")
[ "$code" = 404 ] || fail "status $code"
grep -q '<Code>ACTION_NOT_FOUND</Code>' "$work/body" || fail "body: $(cat "$work/body")"
grep -q 'Component "Nope" not found.' "$work/body" || fail "body: $(cat "$work/body")"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status after SIGTERM"
echo "1 passed, 0 failed"
