# Sourced by the tests that run voxa-server as a program: a work folder removed at exit with the
# server stopped, fail, and start_server CONFIG, which starts BUILD/voxa-server on CONFIG at a
# port it picks and sets pid, port and url (the script root of its pages).
# The sourcing script sets build (the build folder) first.
work=$(mktemp -d)
pid=""
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start_server() {
  "$build/voxa-server" --config "$1" --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
  pid=$!
  # A generous bound: a sanitizer build on a busy machine takes a while to start its pools.
  for _ in $(seq 1 1200); do
    grep -q "listening on" "$work/out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/out")
  [ -n "$port" ] || fail "no port: $(cat "$work/out" "$work/err")"
  url="http://127.0.0.1:$port/voxa"
}
