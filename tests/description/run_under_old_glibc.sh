#!/bin/sh
# Loads and renders the bundle under the glibc of another Debian root (scripts/old-glibc-root
# makes one): builds the small loader and the small host against that glibc and runs them with
# that root's dynamic loader and libraries, the bundle binary given to them; the host's frame
# must equal, byte for byte, the same host's frame built and run on this machine's glibc. Exits 77 (skipped) when no root is given, unless
# RECURVA_OLD_GLIBC_REQUIRED is set (make test-old-glibc): then a missing root fails.
# Usage: run_under_old_glibc.sh LOADER_SOURCE HOST_SOURCE OFX_INCLUDE BUNDLE_BINARY WORK_FOLDER [ROOT]
set -eu

source=$1
host_source=$2
include=$3
bundle=$4
work=$5
root=${6:-${RECURVA_OLD_GLIBC_ROOT:-}}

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
build_old() {
  cc -std=c99 -O2 -Wall -I"$include" --sysroot="$root" -B"$root/usr/lib/x86_64-linux-gnu/" \
    -nodefaultlibs -o "$2" "$1" "$lib/libdl.so.2" "$lib/libc.so.6" \
    "$root/usr/lib/x86_64-linux-gnu/libc_nonshared.a" "$lib/ld-linux-x86-64.so.2" -lgcc
}
build_old "$source" "$work/old_glibc_loader"
build_old "$host_source" "$work/old_glibc_host"
cc -std=c99 -O2 -Wall -I"$include" -o "$work/this_glibc_host" "$host_source" -ldl
"$loader" --library-path "$libs" "$work/old_glibc_loader" "$bundle"
"$loader" --library-path "$libs" "$work/old_glibc_host" "$bundle" "$work/old_glibc_frame"
"$work/this_glibc_host" "$bundle" "$work/this_glibc_frame"
if ! cmp "$work/old_glibc_frame" "$work/this_glibc_frame"; then
  echo "the frame rendered under glibc $version differs from this machine's" >&2
  exit 1
fi
echo "the frame rendered under glibc $version equals this machine's"
