#!/usr/bin/env bash
# Installs the build into a temporary prefix, checks the program-folder layout and the RPATHs,
# then registers and unregisters every module of the installed modules.list with the installed
# vel-regsvr.
# usage: install_test.sh BUILD_DIR CMAKE
set -euo pipefail
build=$1
cmake=${2:-cmake}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
chmod 755 "$prefix"

fail() { echo "install test: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" > /dev/null

[[ -x "$prefix/vel-regsvr" ]] || fail "vel-regsvr is not at the program-folder root"
[[ -f "$prefix/lib/libvelplatform.so" ]] || fail "libvelplatform.so is not in lib/"
[[ -f "$prefix/modules.list" ]] || fail "modules.list is missing"

runpath() { readelf -d "$1" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p'; }
[[ "$(runpath "$prefix/vel-regsvr")" == '$ORIGIN/lib' ]] || fail "vel-regsvr RUNPATH is '$(runpath "$prefix/vel-regsvr")'"

# The installed tool finds the installed library through its RPATH alone.
unset LD_LIBRARY_PATH
resolved=$(ldd "$prefix/vel-regsvr" | sed -n 's/^\s*libvelplatform.so => \(\S*\).*/\1/p')
[[ "$(realpath "$resolved")" == "$(realpath "$prefix/lib/libvelplatform.so")" ]] ||
  fail "vel-regsvr resolves libvelplatform.so to '$resolved'"

set +e
"$prefix/vel-regsvr" > /dev/null 2>&1; usage=$?
"$prefix/vel-regsvr" --help > /dev/null; help=$?
set -e
[[ $usage == 2 ]] || fail "vel-regsvr without arguments exited $usage, not 2"
[[ $help == 0 ]] || fail "vel-regsvr --help exited $help"

export VEL_REGISTRY_DIR="$prefix/registry"
mkdir -p "$VEL_REGISTRY_DIR"
count=0
while IFS= read -r module; do
  [[ -n "$module" ]] || continue
  file="$prefix/$module"
  [[ -f "$file" ]] || fail "$module is listed but not installed"
  # Every module finds the libraries in lib/ relative to its own folder.
  expected="\$ORIGIN/$(realpath --relative-to="$(dirname "$file")" "$prefix/lib")"
  [[ "$(runpath "$file")" == "$expected" ]] || fail "$module RUNPATH is '$(runpath "$file")', not '$expected'"
  exports=$(nm -D --defined-only "$file" | awk '{print $3}' | grep -v '^$' | sort | tr '\n' ' ')
  [[ "$exports" == "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ]] ||
    fail "$module exports: $exports"
  "$prefix/vel-regsvr" "$file" || fail "registering $module"
  count=$((count + 1))
done < "$prefix/modules.list"
while IFS= read -r module; do
  [[ -n "$module" ]] || continue
  "$prefix/vel-regsvr" -u "$prefix/$module" || fail "unregistering $module"
done < "$prefix/modules.list"
echo "install test: layout and RPATHs fine, $count module(s) registered and unregistered"
