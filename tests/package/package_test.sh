#!/usr/bin/env bash
# The framework as a package: installs the build given as $1 into a temporary prefix, checks the
# installed layout, then builds and runs a small consumer project three ways: against the
# installed copy with find_package, with the flags of the installed voxa.pc, and through
# add_subdirectory of the source tree.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
work=$(mktemp -d /tmp/package_test.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
consumer="$root/tests/package/consumer"
expected=$'SELECT $1, \':b\', $2\na=,c=\n900150983cd24fb0d6963f7d28e17f72'

fail() { echo "package_test: $*" >&2; exit 1; }
check_output() {  # program, what it was built from
  local got
  got=$("$1") || fail "$2: the consumer failed"
  [ "$got" = "$expected" ] || fail "$2: unexpected output:"$'\n'"$got"
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install failed"; }
for f in bin/lumo-scanner include/voxa/foundation/WideStrings.h include/voxa/platform/rtl/Format.h \
         include/voxa/interfaces/IXMLCursor.h include/voxa/request/XMLRequest.h include/voxa/dac/MySqlFunctions.inc \
         lib/libvoxa_foundation.a lib/libvoxa_request.a \
         lib/cmake/voxa/voxaConfig.cmake lib/pkgconfig/voxa.pc; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
[ ! -e "$prefix/include/voxa/scanner/app" ] || fail "the program's own sources are installed as headers"
[ -z "$(find "$prefix/include/voxa" -name detail)" ] || fail "a library's private detail/ headers are installed"

# The consumer uses the compilers and the build type of the build under test, so that a
# sanitizer build's libraries meet the same run-time.
read_cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
compilers=(-DCMAKE_C_COMPILER="$(read_cache CMAKE_C_COMPILER)" -DCMAKE_CXX_COMPILER="$(read_cache CMAKE_CXX_COMPILER)")

cmake -S "$consumer" -B "$work/installed" -G Ninja "${compilers[@]}" -DCMAKE_PREFIX_PATH="$prefix" >"$work/installed.log" \
  && cmake --build "$work/installed" >>"$work/installed.log" || { cat "$work/installed.log"; fail "the installed copy does not build"; }
check_output "$work/installed/consumer" "installed copy"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$(read_cache CMAKE_CXX_COMPILER)" "$consumer/main.cpp" -o "$work/pkgconfig-consumer" $(pkg-config --cflags --libs voxa) \
  || fail "voxa.pc does not give the flags to build with"
check_output "$work/pkgconfig-consumer" "pkg-config"

cmake -S "$consumer" -B "$work/subdirectory" -G Ninja "${compilers[@]}" -DVOXA_SOURCE="$root" >"$work/subdirectory.log" \
  && cmake --build "$work/subdirectory" -j 4 >>"$work/subdirectory.log" || { cat "$work/subdirectory.log"; fail "add_subdirectory does not build"; }
check_output "$work/subdirectory/consumer" "add_subdirectory"
echo "package_test: installed copy, pkg-config and add_subdirectory all build and run"
