#!/bin/sh
# make-pch.sh OUT COMPILER ARGS...: builds the precompiled header OUT with COMPILER ARGS unless
# it exists, through a temporary name and a rename, so that builds of other clones sharing the
# folder only ever see a whole file.
out="$1"
shift
test -f "$out" && exit 0
tmp="$out.$$"
"$@" -o "$tmp" || { rm -f "$tmp"; exit 1; }
mv -f "$tmp" "$out"
