#!/usr/bin/env bash
# Prints how many GoogleTest cases the last CTest run in a build folder ran, passed and skipped.
# CTest runs one process per suite, so its own count is of suites; this reads each suite's
# closing lines from CTest's log.   scripts/test-cases.sh <build folder>
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "test-cases: no CTest log in $1" >&2; exit 0; }
awk '
  /^\[==========\] [0-9]+ tests? from [0-9]+ test suites? ran/ { ran += $2 }
  /^\[  PASSED  \] [0-9]+ tests?\./ { passed += $4 }
  /^\[  SKIPPED \] [0-9]+ tests?, listed below/ { skipped += $4 }
  /^\[  FAILED  \] [0-9]+ tests?, listed below/ { failed += $4 }
  END { printf "GoogleTest cases: %d ran, %d passed, %d skipped, %d failed\n", ran, passed, skipped, failed }
' "$log"
