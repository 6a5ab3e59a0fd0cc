#!/usr/bin/env bash
# Lists every file under app/screens/ that includes the network layer (core/networking/).
#
#   scripts/screen-service-includes.sh [ROOT]      (ROOT defaults to the repository)
#
# A screen shows and asks: the requests it needs are made by the service it is given (the
# provider checks of app/providers, the import of app/share, the knowledge services), never by
# the screen. Test files (*_test.cpp) and test support (*TestSupport.*) are left out: a test
# wires the real services to a local stand-in at the transport. Prints one line per include
# and exits 1 when there is any; prints nothing and exits 0 otherwise.
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"

found="$(cd "$root" && grep -rnE --include='*.h' --include='*.cpp' \
           '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]core/networking/' app/screens |
         grep -vE '^[^:]*(_test\.cpp|TestSupport[^/:]*):' || true)"
if [ -n "$found" ]; then
  printf '%s\n' "$found"
  exit 1
fi
