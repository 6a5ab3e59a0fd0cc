#!/usr/bin/env bash
# Fails when the keyboard, the widget or the share extension reaches code only the app uses.
#
#   scripts/shared-code-check.sh ROOT LISTS
#
# ROOT is the repository; LISTS the build's shared-code/ folder, which CMake fills with the
# shared headers of core/ (core-shared-headers.txt, from core/CMakeLists.txt) and each
# extension program's link closure (links-<program>.txt, cmake/OrvaleSharedCodeCheck.cmake).
# Three rules, read from the #include lines and those lists:
#   - no file under keyboard/, widget/ or share/ includes a header of app/, or one of core/
#     that is not shared;
#   - a shared file of core/ (header or source) includes no header of app/ and, of core/, only
#     shared ones, so that orvale_core_shared links on its own;
#   - no extension program links orvale_core (core's app-only part) or an app library.
# Prints one line per breach and exits 1 when there is any; prints nothing and exits 0 otherwise.
set -euo pipefail
root="$1"
lists="$2"

python3 - "$root" "$lists" <<'PY'
import os, re, sys
root, lists = sys.argv[1], sys.argv[2]
include = re.compile(r'^\s*#\s*include\s+"((?:app|core)/[^"]+)"', re.M)
with open(os.path.join(lists, "core-shared-headers.txt")) as fh:
    shared = {line.strip() for line in fh if line.strip()}
if not shared:
    sys.exit("no shared headers listed in " + lists)

def includes(rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as fh:
        return include.findall(fh.read())

def breaches(rel, why):
    for inc in includes(rel):
        if inc.startswith("app/") or inc not in shared:
            print(f"{rel}: includes {inc}, which only the app links ({why})")
            yield inc

found = 0
for top in ("keyboard", "widget", "share"):
    for dirpath, _, files in os.walk(os.path.join(root, top)):
        for f in sorted(files):
            if f.endswith((".h", ".cpp")):
                rel = os.path.relpath(os.path.join(dirpath, f), root)
                found += len(list(breaches(rel, "an extension's file")))
for header in sorted(shared):
    for rel in (header, header[:-2] + ".cpp"):
        if os.path.exists(os.path.join(root, rel)):
            found += len(list(breaches(rel, "a shared file; share it too in core/CMakeLists.txt, or keep this out")))

app_only = re.compile(r"^(orvale_core|orvale_app.*)$")
for name in sorted(os.listdir(lists)):
    if name.startswith("links-"):
        program = name[len("links-"):-len(".txt")]
        with open(os.path.join(lists, name)) as fh:
            for lib in (line.strip() for line in fh):
                if app_only.match(lib):
                    print(f"{program}: links {lib}, which only the app links")
                    found += 1
sys.exit(1 if found else 0)
PY
