#!/bin/sh
# Checks what the built bundle shows to the dynamic loader: it must export exactly the two
# OpenFX entry points and need nothing but the C library, the maths library and the loader,
# so that it loads in hosts that carry their own C++ runtime; and ask the C library for no symbol
# newer than the oldest glibc studios run.
# Usage: check_bundle_linkage.sh path/to/Recurva.ofx
# NM, READELF and OBJDUMP name the tools for a bundle of another processor (a cross build's).
set -u
NM=${NM:-nm}
READELF=${READELF:-readelf}
OBJDUMP=${OBJDUMP:-objdump}

bundle="$1"
status=0

if [ ! -f "$bundle" ]; then
  echo "no bundle at $bundle"
  exit 1
fi

# Every defined dynamic symbol, whatever its kind: nothing is filtered out, so a symbol the
# toolchain adds shows up here and has to be looked at.
exports=$("$NM" -D --defined-only "$bundle" | awk '{ print $NF }' | sort)
expected=$(printf '%s\n' OfxGetNumberOfPlugins OfxGetPlugin | sort)
if [ "$exports" != "$expected" ]; then
  echo "exported symbols differ from the two entry points:"
  "$NM" -D --defined-only "$bundle"
  status=1
fi

# Both entry points must be functions with C names, not data or mangled C++ names.
for name in OfxGetNumberOfPlugins OfxGetPlugin; do
  if ! "$NM" -D --defined-only "$bundle" | grep -Eq "^[0-9a-f]+ T ${name}\$"; then
    echo "$name is not an exported function"
    status=1
  fi
done

needed=$("$READELF" -d "$bundle" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
if ! printf '%s\n' "$needed" | grep -Eq '^libc\.so\.[0-9]+$'; then
  echo "the C library is not among the needed libraries"
  status=1
fi
for lib in $needed; do
  case "$lib" in
    libc.so.* | libm.so.* | ld-linux*.so.*) ;;
    *)
      echo "needs a library beyond libc, libm and the loader: $lib"
      status=1
      ;;
  esac
done

# Every symbol version the bundle asks for: glibc's, none above the floor of the hosts it is
# meant for (2.28, the VFX Reference Platform's Linux), and no other library's versions.
floor=2.28
versions=$("$OBJDUMP" -T "$bundle" | sed -n 's/.*[[:space:]](\{0,1\}\([A-Za-z_]*_[0-9][0-9.]*\))\{0,1\}[[:space:]].*/\1/p' |
  sort -u)
if [ -z "$versions" ]; then
  echo "objdump -T shows no symbol versions at all"
  status=1
fi
newest=""
for version in $versions; do
  case "$version" in
    GLIBC_[0-9]*)
      number=${version#GLIBC_}
      if [ "$(printf '%s\n%s\n' "$floor" "$number" | sort -V | tail -n 1)" != "$floor" ]; then
        echo "needs $version, above the glibc floor $floor:"
        "$OBJDUMP" -T "$bundle" | grep -F "($version)"
        status=1
      fi
      newest=$(printf '%s\n%s\n' "$newest" "$number" | sort -V | tail -n 1)
      ;;
    *)
      echo "needs a symbol version of another library: $version"
      status=1
      ;;
  esac
done

if [ "$status" -eq 0 ]; then
  echo "newest glibc version needed: $newest (floor $floor)"
  echo "exports: $(echo $exports)"
  echo "needed: $(echo $needed)"
fi
exit "$status"
