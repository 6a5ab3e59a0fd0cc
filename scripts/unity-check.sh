#!/usr/bin/env bash
# Whether every library and test program still compiles as one unity batch.
#
#   scripts/unity-check.sh [BUILD_DIR]     (BUILD_DIR defaults to build/unity-check)
#
# The build compiles each target's files in batches of a few files, and which files share a
# batch moves whenever a file is added. Two files that each define the same file-local name (a
# helper in an anonymous namespace, a `static` function, a namespace-scope constant) compile
# apart but not in one batch. This configures a build folder whose batches hold a whole
# target, and runs the compiler's front end (-fsyntax-only) on each, so a clash shows at once,
# whatever the batches of the real build happen to be. A developer's tool, run after adding
# files; it needs the packages of scripts/bootstrap.sh installed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build/unity-check}"
jobs="${JOBS:-$(nproc)}"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVALE_BUILD_TESTS=ON \
  -DORVALE_UNITY=ON -DORVALE_UNITY_BATCH=100000 -DORVALE_UNITY_TEST_BATCH=100000 >/dev/null
# CMake writes the batches when it configures; the precompiled header and the generated sources
# they include are made by the build's own commands.
# (their commands alone: as build targets they would wait for the libraries they belong to).
for out in $(ninja -C "$dir" -t targets rule CUSTOM_COMMAND | grep '^/'); do
  (cd "$dir" && sh -c "$(ninja -t commands -s "$out")") >/dev/null
done

python3 - "$dir" "$jobs" <<'PY'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
build, jobs = sys.argv[1], int(sys.argv[2])
commands = [c for c in json.load(open(f"{build}/compile_commands.json")) if "/Unity/unity_" in c["file"]]
def check(c):
    args = shlex.split(c["command"])
    out, skip = [], False
    for a in args:  # the same command, without its object file
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        else:
            out.append(a)
    r = subprocess.run(out + ["-fsyntax-only", "-ferror-limit=0"], cwd=c["directory"], capture_output=True, text=True)
    return c["file"], r.returncode, r.stderr
failed = 0
with ThreadPoolExecutor(jobs) as pool:
    for file, rc, err in pool.map(check, commands):
        if rc != 0:
            failed += 1
            print(f"unity-check: {file} does not compile as one batch:\n{err}")
print(f"unity-check: {len(commands) - failed} of {len(commands)} batches compile" )
sys.exit(1 if failed else 0)
PY
