#!/usr/bin/env bash
# Opens the real scanner window under Xvfb, clicks the scan button with xdotool, and checks
# that the window's scan leaves the same database rows and sends the same reports as a
# headless scan of an identical copy, and that --force-refresh fetches the parameters over a
# fresh kept file in both modes. Saves a screenshot of the window in BUILD_DIR/artifacts/.
# Usage: window_gui_test.sh BUILD_DIR
set -euo pipefail
trap 'echo "window_gui_test: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

for tool in Xvfb xdotool import sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
done

# Two identical copies of the sample spool tree and database, each with its own web application.
prepare() {
  local dir="$work/$1"
  mkdir -p "$dir/data"
  cp -a "$root/samples/spool" "$dir/spool"
  "$root/scripts/make-sample-db" "$dir/vedudive.db" >/dev/null
  python3 "$root/tests/support/fake_webapp.py" --port-file "$dir/port" --log "$dir/requests.log" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$dir/port" ] && break; sleep 0.1; done
  [ -s "$dir/port" ] || { echo "fake web application did not start"; exit 1; }
}
args() {
  local dir="$work/$1"
  echo --new --force-refresh --directory "$dir/spool" --database "$dir/vedudive.db" \
    --host "http://127.0.0.1:$(cat "$dir/port")/lumoBin/lumo.dll/" --data-dir "$dir/data"
}
# What a scan leaves behind: the rows, and the reports without their time stamps and headers.
result() {
  local dir="$work/$1"
  sqlite3 "$dir/vedudive.db" ".dump SPL_DOCS" | sed "s|$dir|DIR|g"
  grep -v 'GetXml=1' "$dir/requests.log" | tr '\t' '\n' | grep -E '^(path|p\.)' | sed "s|$dir|DIR|g"
}

prepare headless
prepare window
"$build/lumo-scanner" --headless $(args headless) >/dev/null 2>&1

Xvfb -displayfd 3 -screen 0 800x700x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

"$build/lumo-scanner" $(args window) >"$work/window.out" 2>&1 &
pids+=($!)
wid="$(timeout 60 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)"
[ -n "$wid" ] || { echo "the window did not appear"; cat "$work/window.out"; exit 1; }
# Activation has fetched the parameters once the web application logged that request.
for _ in $(seq 300); do grep -q 'GetXml=1' "$work/window/requests.log" 2>/dev/null && break; sleep 0.1; done
rows_before="$(sqlite3 "$work/window/vedudive.db" ".dump SPL_DOCS" | md5sum)"
# The scan button: left 8, top 72, 333 x 33.
xdotool mousemove --window "$wid" 170 88 click 1
# The scan is done when the window's scan has left what the headless scan left.
expected="$(result headless)"
for _ in $(seq 240); do
  [ "$(result window)" = "$expected" ] && break
  sleep 0.25
done

mkdir -p "$build/artifacts"
import -window root "$build/artifacts/scanner-window.png"

if ! diff <(result headless) <(result window); then
  echo "the window's scan differs from the headless scan"
  exit 1
fi
rows_after="$(sqlite3 "$work/window/vedudive.db" ".dump SPL_DOCS" | md5sum)"
[ "$rows_after" != "$rows_before" ] || { echo "the window's scan updated no row"; exit 1; }

# A kept parameters file younger than 12 hours is normally not fetched again; --force-refresh
# (the held Ctrl key) fetches it at activation, without the window and with it.
fetches() { grep -c 'GetXml=1' "$work/forced/requests.log" 2>/dev/null || true; }
prepare forced
echo '<document/>' >"$work/forced/data/MoviraParams.xml"
"$build/lumo-scanner" --headless $(args forced) >/dev/null 2>&1
[ "$(fetches)" = 1 ] || { echo "--force-refresh fetched no parameters without the window"; exit 1; }
"$build/lumo-scanner" $(args forced) >"$work/forced.out" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ "$(fetches)" = 2 ] && break; sleep 0.1; done
[ "$(fetches)" = 2 ] || { echo "--force-refresh fetched no parameters with the window"; cat "$work/forced.out"; exit 1; }
echo "window scan matches the headless scan, --force-refresh holds in both modes; screenshot in $build/artifacts/scanner-window.png"
