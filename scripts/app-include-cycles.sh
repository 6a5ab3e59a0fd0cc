#!/usr/bin/env bash
# Lists every pair of app/ folders that include each other, read from the #include lines.
#
#   scripts/app-include-cycles.sh [ROOT]      (ROOT defaults to the repository)
#
# A folder is a first-level folder of app/ (app/powermodes/execution belongs to powermodes).
# Test files (*_test.cpp) and test support (*TestSupport.*, testing/ folders) are left out:
# a test may reach across folders to set up what it checks. Prints one line per pair with the
# files on each side and exits 1 when there is any; prints nothing and exits 0 otherwise.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

python3 - "$root" <<'PY'
import os, re, sys
root = sys.argv[1]
app = os.path.join(root, "app")
include = re.compile(r'^\s*#\s*include\s+"app/([^/"]+)/[^"]+"', re.M)

def is_test(rel):
    name = os.path.basename(rel)
    return (name.endswith("_test.cpp") or "TestSupport" in name
            or "/testing/" in "/" + rel)

edges = {}  # (from, to) -> files of `from` that include `to`
for dirpath, _, files in os.walk(app):
    for f in files:
        if not f.endswith((".h", ".cpp")):
            continue
        path = os.path.join(dirpath, f)
        rel = os.path.relpath(path, app)
        if os.sep not in rel or is_test(rel):
            continue  # app/main.cpp and the like belong to no folder
        src = rel.split(os.sep)[0]
        with open(path, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for dst in include.findall(text):
            if dst != src:
                edges.setdefault((src, dst), set()).add(os.path.join("app", rel))

pairs = sorted({tuple(sorted(k)) for k in edges if (k[1], k[0]) in edges})
for a, b in pairs:
    ab, ba = sorted(edges[(a, b)]), sorted(edges[(b, a)])
    print(f"{a} <-> {b}: {len(ab)} file(s) of {a} include {b}, {len(ba)} of {b} include {a}")
    for f in ab:
        print(f"  {f} -> {b}")
    for f in ba:
        print(f"  {f} -> {a}")
sys.exit(1 if pairs else 0)
PY
