#!/usr/bin/env bash
# voxa-server as a program, started on a copy of the web fixture configuration: it refuses a bad
# command line and a folder without a main configuration file, listens where --listen says,
# serves a page and answers an unknown action 404, and on SIGTERM lets a request still sending
# its body finish before it exits 0.
set -euo pipefail
build=${1:?usage: voxaserver_test.sh BUILD}
server="$build/voxa-server"
here=$(cd "$(dirname "$0")" && pwd)
. "$here/VoxaServer.sh"

if "$server" --listen 127.0.0.1:0 2>/dev/null; then fail "no --config accepted"; fi
mkdir "$work/empty"
if "$server" --config "$work/empty" --listen 127.0.0.1:0 >/dev/null 2>"$work/err"; then fail "no main file accepted"; fi
grep -q "Cannot find any main configuration file" "$work/err" || fail "error: $(cat "$work/err")"

cp -r "$here/data/web" "$work/config"
start_server "$work/config"

code=$(curl -s --noproxy '*' -o "$work/body" -w '%{http_code}' "$url/Hello")
[ "$code" = 200 ] || fail "Hello: status $code: $(cat "$work/body")"
grep -q 'Hello page' "$work/body" || fail "Hello: $(cat "$work/body")"

code=$(curl -s --noproxy '*' -o "$work/body" -w '%{http_code}' "$url/Nope?x=1")
[ "$code" = 404 ] || fail "Nope: status $code"
grep -q '<Code>ACTION_NOT_FOUND</Code>' "$work/body" || fail "Nope: $(cat "$work/body")"
grep -q 'Component "Nope" not found.' "$work/body" || fail "Nope: $(cat "$work/body")"

# A client sending its body slowly is still in flight when SIGTERM comes: it is answered.
head -c 96000 /dev/zero | tr '\0' 'x' >"$work/slow"
curl -s --noproxy '*' --limit-rate 32k -o "$work/slowbody" -w '%{http_code}' \
  -F "file=@$work/slow" "$url/Hello" >"$work/slowcode" &
client=$!
sleep 0.5
kill -TERM "$pid"
wait "$client" || fail "the slow client failed"
[ "$(cat "$work/slowcode")" = 200 ] || fail "slow request: status $(cat "$work/slowcode")"
grep -q 'Hello page' "$work/slowbody" || fail "slow request: $(cat "$work/slowbody")"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status after SIGTERM: $(cat "$work/err")"
echo "1 passed, 0 failed"
