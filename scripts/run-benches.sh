#!/usr/bin/env bash
# Runs every benchmark program in a folder (`make bench`), each to its end even when an earlier
# one failed, and names the row a failed program was on: the first of its listed benchmarks
# that printed no result. A row that reported an error without ending its program (the
# library's SkipWithError) fails too, by its name; one whose message begins "skipped:" is a
# deliberate skip (a real model file not named) and is listed apart. Exits 1 when any program
# or row failed, after all have run.
#   scripts/run-benches.sh BENCH_BIN_DIR [benchmark flags...]
set -u
dir=${1:?usage: run-benches.sh BENCH_BIN_DIR [flags...]}
shift
failed=()
skipped=()
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in "$dir"/bench_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name=$(basename "$b")
  "$b" "$@" 2>&1 | tee "$out"
  rc=${PIPESTATUS[0]}
  if [ "$rc" -eq 0 ]; then
    # The console prints such a row as `NAME  ERROR OCCURRED: 'message'`.
    while IFS= read -r line; do
      row=${line%% *}
      message=${line#*ERROR OCCURRED: }
      if [[ $message == "'skipped:"* ]]; then
        skipped+=("$name: $row $message")
      else
        failed+=("$name: $row reported $message")
        echo "run-benches: $name's row $row reported $message; going on" >&2
      fi
    done < <(grep -a "ERROR OCCURRED: " "$out")
    continue
  fi
  # A row is printed once it has finished, so the failed one is the first listed row without one.
  row=""
  while IFS= read -r listed; do
    [ -n "$listed" ] || continue
    if ! awk -v n="$listed" '$1 == n { found = 1 } END { exit !found }' "$out"; then row=$listed; break; fi
  done < <("$b" --benchmark_list_tests=true "$@" 2>/dev/null)
  if [ -n "$row" ]; then
    failed+=("$name: $row (exit $rc)")
  else
    failed+=("$name (exit $rc, after its last row)")
  fi
  echo "run-benches: $name failed in ${row:-its end} (exit $rc); going on with the next program" >&2
done
if [ ${#skipped[@]} -gt 0 ]; then
  echo "run-benches: ${#skipped[@]} row(s) skipped on purpose:" >&2
  printf '  %s\n' "${skipped[@]}" >&2
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-benches: ${#failed[@]} benchmark program(s) or row(s) failed:" >&2
  printf '  %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "run-benches: every benchmark program ran to its end"
