#!/usr/bin/env bash
# Whether every header compiles on its own: one translation unit per header, holding nothing but
# its #include, through the compiler's front end.
#
#   scripts/header-check.sh [BUILD_DIR]     (BUILD_DIR defaults to build/check)
#
# The real build compiles its files in unity batches over a precompiled header, so a header that
# forgets an include it needs still compiles there whenever a batch neighbour or the precompiled
# header happens to bring it. Each header is checked here with the flags of the target that
# compiles its folder (a test program's where there is one, since it sees every include folder the
# libraries do), without the precompiled header and without the batch. BUILD_DIR must be a
# configured build folder (its compile_commands.json and the generated sources it names); it is
# only read. JOBS sets the parallel compiles (default: all cores). Exits 1 and lists the headers
# that fail, with the compiler's first errors for each.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build/check}"
jobs="${JOBS:-$(nproc)}"

python3 - "$root" "$dir" "$jobs" <<'PY'
import json, os, re, shlex, subprocess, sys, time
from concurrent.futures import ThreadPoolExecutor
build, jobs = os.path.abspath(sys.argv[2]), int(sys.argv[3])
keep_pch = os.environ.get("HEADER_CHECK_PCH") == "1"
# The headers of the tree that BUILD_DIR was configured from, which its compile lines name.
root = next(l.split("=", 1)[1].strip() for l in open(os.path.join(build, "CMakeCache.txt"))
            if l.startswith("CMAKE_HOME_DIRECTORY:"))
folders = ["platform", "core", "app", "keyboard", "widget", "share", "tests/support", "bench"]

def flags_of(command):
    """The compile line without its output, input, precompiled header and sanitizers."""
    out, args, i = [], shlex.split(command), 0
    while i < len(args):
        a = args[i]
        if a in ("-o", "-c"):
            i += 2; continue
        if not keep_pch and a == "-Xclang" and i + 3 < len(args) and args[i + 1] in ("-include-pch", "-include") \
                and args[i + 2] == "-Xclang" and "/pch/" in args[i + 3]:
            i += 4; continue
        if a.startswith("-fsanitize") or a.startswith("-fno-sanitize") or a.startswith("-g"):
            i += 1; continue
        out.append(a); i += 1
    return out

# Which target compiles which folder: a unity batch lists its sources.
by_folder = {}
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    f = entry["file"]
    if "/Unity/unity_" not in f or not os.path.exists(f):
        continue
    test_target = "_tests.dir" in f
    for src in re.findall(r'#include "([^"]+)"', open(f).read()):
        rel = os.path.relpath(src, root)
        if rel.startswith(".."):
            continue
        folder = os.path.dirname(rel)
        have = by_folder.get(folder)
        if have is None or (test_target and not have[0]):
            by_folder[folder] = (test_target, entry["command"], entry["directory"])

def owner(folder):
    while folder:
        if folder in by_folder:
            return by_folder[folder]
        folder = os.path.dirname(folder)
    return None

headers = []
for top in folders:
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for name in sorted(files):
            if name.endswith(".h"):
                headers.append(os.path.relpath(os.path.join(dirpath, name), root))
headers.sort()

def check(header):
    got = owner(os.path.dirname(header))
    if got is None:
        return header, "no target compiles this header's folder"
    _, command, cwd = got
    args = flags_of(command) + ["-fsyntax-only", "-x", "c++", "-"]
    p = subprocess.run(args, input=f'#include "{header}"\n', cwd=cwd, text=True,
                       capture_output=True)
    if p.returncode == 0:
        return header, None
    errors = [l for l in p.stderr.splitlines() if " error: " in l][:3]
    return header, "\n".join(errors) or p.stderr[:600]

start = time.monotonic()
with ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(check, headers))
failed = [(h, e) for h, e in results if e]
for h, e in failed:
    print(f"{h}:\n  " + e.replace("\n", "\n  "))
print(f"header-check: {len(headers) - len(failed)} of {len(headers)} headers compile on their own"
      f" ({time.monotonic() - start:.0f} s, {jobs} jobs)")
sys.exit(1 if failed else 0)
PY
