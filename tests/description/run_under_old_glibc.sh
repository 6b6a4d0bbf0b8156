#!/bin/sh
# Loads the bundle under the glibc of another Debian root (scripts/old-glibc-root makes one):
# builds the small loader against that glibc and runs it with that root's dynamic loader and
# libraries, the bundle binary given to it. Exits 77 (skipped) when no root is given, unless
# RECURVA_OLD_GLIBC_REQUIRED is set (make test-old-glibc): then a missing root fails.
# Usage: run_under_old_glibc.sh LOADER_SOURCE OFX_INCLUDE BUNDLE_BINARY WORK_FOLDER [ROOT]
set -eu

source=$1
include=$2
bundle=$3
work=$4
root=${5:-${RECURVA_OLD_GLIBC_ROOT:-}}

if [ -z "$root" ] || [ ! -e "$root/usr/lib/x86_64-linux-gnu/libc.so" ]; then
  echo "no older glibc root (scripts/old-glibc-root FOLDER, then RECURVA_OLD_GLIBC_ROOT=FOLDER)"
  [ -n "${RECURVA_OLD_GLIBC_REQUIRED:-}" ] && exit 1
  exit 77
fi
loader="$root/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2"
libs="$root/lib/x86_64-linux-gnu:$root/usr/lib/x86_64-linux-gnu"
version=$("$loader" --library-path "$libs" \
  "$root/lib/x86_64-linux-gnu/libc.so.6" | sed -n '1s/.*version \([0-9][0-9.]*[0-9]\).*/\1/p')
echo "glibc of $root: $version"

mkdir -p "$work"
# Linked against that root's C library itself: its libc.so script names the loader by an
# absolute path, which would lead the linker out of the root.
lib="$root/lib/x86_64-linux-gnu"
cc -std=c99 -O2 -Wall -I"$include" --sysroot="$root" -B"$root/usr/lib/x86_64-linux-gnu/" -nodefaultlibs \
  -o "$work/old_glibc_loader" "$source" "$lib/libdl.so.2" "$lib/libc.so.6" \
  "$root/usr/lib/x86_64-linux-gnu/libc_nonshared.a" "$lib/ld-linux-x86-64.so.2" -lgcc
"$loader" --library-path "$libs" "$work/old_glibc_loader" "$bundle"
