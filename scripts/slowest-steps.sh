#!/usr/bin/env bash
# The slowest build steps of a Ninja log (wall seconds of each compile or link, as its last
# build took them), and the sum over all steps.
#   scripts/slowest-steps.sh <.ninja_log> [N]     (N defaults to 20)
set -euo pipefail
log="$1"; n="${2:-20}"
awk -F'\t' 'NR > 1 { t[$4] = ($2 - $1) / 1000 }
            END { for (p in t) { total += t[p]; steps++; printf "%8.1f  %s\n", t[p], p }
                  printf "%8.1f  (sum of all %d steps)\n", total, steps > "/dev/stderr" }' "$log" |
  sort -rn | head -n "$n"
