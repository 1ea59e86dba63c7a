#!/usr/bin/env bash
# voxa-server as a program on the protected fixture configuration (tests/server/data/security):
# at the GLOBAL level a page needs a login, a login on the fly and a session cookie pass, a
# protected service is allowed to its group and denied to another, and a by-passed action's
# next action still needs a login.
set -euo pipefail
build=${1:?usage: security_voxaserver_test.sh BUILD}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/VoxaServer.sh"

cp -r "$here/data/security" "$work/config"
start_server "$work/config"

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
