#!/usr/bin/env bash
# voxa-server as a program on the protected fixture configuration (tests/server/data/security):
# at the GLOBAL level a page needs a login, a login on the fly and a session cookie pass, a
# protected service is allowed to its group and denied to another, and a by-passed action's
# next action still needs a login.
set -euo pipefail
build=${1:?usage: security_voxaserver_test.sh BUILD}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cp -r "$here/data/security" "$work/config"
"$build/voxa-server" --config "$work/config" --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 1 200); do grep -q "listening on" "$work/out" && break; sleep 0.05; done
port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/out")
[ -n "$port" ] || fail "no port: $(cat "$work/out" "$work/err")"
url="http://127.0.0.1:$port/voxa"

# expect PATH COOKIES TEXT: the answer to PATH (with COOKIES) holds TEXT.
expect() {
  curl -s --noproxy '*' -o "$work/body" ${2:+-H "Cookie: $2"} "$url/$1" || fail "$1: curl failed"
  grep -q "$3" "$work/body" || fail "$1 [$2]: expected $3, got: $(cat "$work/body")"
}
expect "Hello" "" "VOXA_AUTHENTICATION_REQUIRED"
expect "Hello?VOXA_UserName=alice&VOXA_Password=secret" "" "Hello page"
expect "Secret" "VOXA_UserName=alice; VOXA_Session=S-alice" "Secret page"
expect "Secret" "VOXA_UserName=george; VOXA_Session=S-george" "VOXA_ACCESS_DENIED"
expect "Secret?IsAdmin=1&VOXA_Authenticated=1" "VOXA_UserName=george; VOXA_Session=S-george" "VOXA_ACCESS_DENIED"
expect "Login" "" "VOXA_AUTHENTICATION_REQUIRED"
expect "Login" "VOXA_UserName=alice; VOXA_Session=S-alice" "Secret page"

kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "exit status $status after SIGTERM: $(cat "$work/err")"
echo "1 passed, 0 failed"
