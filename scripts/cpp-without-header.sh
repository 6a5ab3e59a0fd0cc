#!/usr/bin/env bash
# Lists every .cpp file of the libraries and programs that has no header of the same name
# beside it: a class is a file, so a .cpp file defines the type its header names.
#
#   scripts/cpp-without-header.sh [ROOT]      (ROOT defaults to the repository)
#
# Looks in app/ core/ platform/ keyboard/ widget/ share/. Left out: programs' main files
# (main.cpp), tests (*_test.cpp, tests/ folders), bench/, and the files named below with their
# reason. Prints one line per file and exits 1 when there is any; prints nothing and exits 0
# otherwise. It also fails on a name below that no longer needs to be listed, so the lists
# shrink as the files become types.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]

# Files that rightly have no header of their own.
exceptions = {
    # The compiled halves of header-only libraries (Asio, Beast, Asio's SSL): one translation
    # unit holds their separately compiled definitions.
    "platform/AsioImpl.cpp": "compiled half of a header-only library",
    "platform/BeastImpl.cpp": "compiled half of a header-only library",
    "core/networking/SSLImpl.cpp": "compiled half of a header-only library",
    # The one file that includes the engine's own header; it builds outside the unity batches
    # with the engine's include folders on its compile line, and defines `loadWhisperModel` of
    # WhisperEngine.h over the binding SpeechEngineBinding.h shares with the Parakeet engine.
    "platform/speech/WhisperEngineBinding.cpp": "the engine's binding, compiled apart with its headers",
    # Child programs the tests start (their own main).
    "platform/testchild/PlatformTestChild.cpp": "a test child program",
    "widget/testing/ActivityChild.cpp": "a test child program",
    # Programs the thread-safety analysis must reject (the header check compiles them).
    "platform/testdata/UnguardedRead.cpp": "a program the analysis must reject",
    "platform/testdata/UnguardedRecursiveRead.cpp": "a program the analysis must reject",
}

# Parts of large types other developers are turning into types of their own now; each goes
# from this list when that work lands.
pending = set()

found = []
for top in ("app", "core", "platform", "keyboard", "widget", "share"):
    for dirpath, dirs, files in os.walk(os.path.join(root, top)):
        rel_dir = os.path.relpath(dirpath, root)
        dirs[:] = [d for d in dirs if d not in ("tests", "bench")]
        for f in files:
            if not f.endswith(".cpp") or f == "main.cpp" or f.endswith("_test.cpp"):
                continue
            rel = os.path.join(rel_dir, f).replace(os.sep, "/")
            if os.path.exists(os.path.join(dirpath, f[:-4] + ".h")):
                continue
            found.append(rel)

status = 0
for rel in sorted(found):
    if rel in exceptions or rel in pending:
        continue
    print(f"{rel}: no {os.path.basename(rel)[:-4]}.h beside it")
    status = 1
for rel in sorted(set(exceptions) | pending):
    if rel not in found:
        print(f"{rel}: listed, but it is gone or has its header now; take it off the list")
        status = 1
sys.exit(status)
PY
