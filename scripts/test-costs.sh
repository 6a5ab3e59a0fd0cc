#!/usr/bin/env bash
# Writes the test times CTest measured in a build folder as the table a fresh build folder
# starts from (tests/ctest-costs.txt), so CTest's first run there starts the longest tests
# first. Measure on two cores, in the sanitized configuration, after a whole `ctest` run:
#   scripts/test-costs.sh build/test > tests/ctest-costs.txt
# The table is CTest's own cost file: a test and its seconds, one per line, sorted by name.
set -euo pipefail
data="$1/Testing/Temporary/CTestCostData.txt"
[ -f "$data" ] || { echo "test-costs: no CTest cost data in $1" >&2; exit 1; }
awk '$0 == "---" { exit } NF == 3 { printf "%s 1 %.1f\n", $1, $3 }' "$data" | LC_ALL=C sort
