#!/usr/bin/env bash
# How long `make test` takes on a small machine, cold and with the compiler cache warm.
#
#   scripts/build-budget.sh [REF]     (REF defaults to HEAD)
#
# Clones REF into a fresh folder, limits the build to two cores (taskset -c 0,1, JOBS=2) and
# runs `make test` twice over one empty compiler cache: once cold, then again from a second
# fresh clone at another path, so the warm run also shows that hits survive a new clone.
# BUDGET_CORES and BUDGET_JOBS choose other cores; BUDGET_WARM=0 runs the cold pass only.
# Prints both times and the warm run's cache hit rate. A developer's tool, not part of
# `make test`; it needs the packages of scripts/bootstrap.sh installed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# Resolved once: a branch name or HEAD read again for the warm clone could name a newer
# commit than the cold run built, and its misses would show as a cold cache.
ref="$(git -C "$root" rev-parse --verify "${1:-HEAD}^{commit}")"
cores="${BUDGET_CORES:-0,1}"
jobs="${BUDGET_JOBS:-2}"
warm_too="${BUDGET_WARM:-1}"

work="$(mktemp -d "${TMPDIR:-/tmp}/orvale-budget.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# An empty compiler cache and an empty folder of shared precompiled headers: the first run is
# cold; the second finds both as the first left them.
export CCACHE_DIR="$work/ccache"
export XDG_CACHE_HOME="$work/cache"
mkdir -p "$CCACHE_DIR" "$XDG_CACHE_HOME"

clone() {
  git clone -q "$root" "$1"
  git -C "$1" checkout -q "$ref"
  # The browser tests' tooling comes from the lockfile; reuse the installed copy if there is one.
  if [ -d "$root/tests/browser/node_modules" ] && [ -d "$1/tests/browser" ]; then
    cp -a "$root/tests/browser/node_modules" "$1/tests/browser/"
  fi
}

# `make test` step by step, so its parts' times show apart: the sanitized build, its tests
# with the optimised build beside them (scripts/beside.sh prints how long each of the two
# took), and the optimised tests with the header check beside them (their step also asks
# CMake and Ninja again, which finds the programs built). Each step's seconds go to $work/<label>.phases. A failed test step is marked
# and the run goes on, so one failing test does not lose the other figures; a failed build
# ends the run.
phases() { # phases <label>
  local step t0 bootstrap
  for step in build-test test-sanitize-beside-check test-check; do
    t0=$(date +%s)
    # The packages are seen to once, as `make test` does.
    bootstrap=true
    if [ "$step" = build-test ]; then bootstrap="bash scripts/bootstrap.sh"; fi
    if taskset -c "$cores" make "$step" JOBS="$jobs" BOOTSTRAP="$bootstrap"; then
      echo "$step $(( $(date +%s) - t0 ))" >>"$work/$1.phases"
    elif [[ "$step" == test-* ]]; then
      echo "$step $(( $(date +%s) - t0 ))(FAILED)" >>"$work/$1.phases"
    else
      return 1
    fi
  done
}

run() { # run <clone> <label>
  local start end
  start=$(date +%s)
  local ok=1 config
  (cd "$1" && phases "$2" >"$work/$2.log" 2>&1) || ok=0
  # Each compile's and link's start and end, for the slowest steps (scripts/slowest-steps.sh).
  for config in test check; do
    if [ -f "$1/build/$config/.ninja_log" ]; then
      cp "$1/build/$config/.ninja_log" "${TMPDIR:-/tmp}/orvale-budget-$2-$config.ninja_log"
    fi
  done
  if [ "$ok" = 0 ]; then
    # The work folder goes when the script ends; keep the whole log for reading.
    local kept="${TMPDIR:-/tmp}/orvale-budget-$2.log"
    cp "$work/$2.log" "$kept"
    echo "build-budget: make test failed in the $2 run (whole log: $kept); last lines:" >&2
    tail -40 "$work/$2.log" >&2
    exit 1
  fi
  end=$(date +%s)
  # Kept after the work folder goes: the test counts and timings are read from it.
  cp "$work/$2.log" "${TMPDIR:-/tmp}/orvale-budget-$2.log"
  echo $((end - start))
}

stat_of() { ccache --print-stats | awk -v k="$1" '$1 == k { print $2 }'; }

clone "$work/cold"
ccache -z >/dev/null
cold=$(run "$work/cold" cold)

labels=cold
warm="not run"
if [ "$warm_too" != 0 ]; then
  clone "$work/warm"
  ccache -z >/dev/null
  warm="$(run "$work/warm" warm) s"
  labels="cold warm"
fi

direct=$(stat_of direct_cache_hit)
preprocessed=$(stat_of preprocessed_cache_hit)
miss=$(stat_of cache_miss)
uncacheable=$(ccache --print-stats | awk '$1 ~ /^(could_not_use_precompiled_header|preprocessor_error|unsupported_compiler_option|unsupported_code_directive|compiler_produced_stdout|output_to_stdout|multiple_source_files|autoconf_test|bad_compiler_arguments|no_input_file|compile_failed|internal_error|could_not_use_modules|unsupported_source_language|unsupported_environment)$/ { s += $2 } END { print s + 0 }')
hits=$((direct + preprocessed))
calls=$((hits + miss + uncacheable))

echo "ref:        $(git -C "$root" rev-parse --short "$ref")"
echo "cores:      $cores (JOBS=$jobs)"
echo "cold:       ${cold} s"
echo "warm:       ${warm}"
for label in $labels; do
  echo "$label steps: $(tr '\n' ' ' <"$work/$label.phases")(seconds)"
  grep -h '^beside:' "${TMPDIR:-/tmp}/orvale-budget-$label.log" | sed "s/^/$label /" || true
  if grep -q FAILED "$work/$label.phases"; then
    echo "$label run: a test step failed (whole log: ${TMPDIR:-/tmp}/orvale-budget-$label.log)"
  fi
done
if [ "$warm_too" != 0 ] && [ "$calls" -gt 0 ]; then
  echo "warm hits:  $hits of $calls compiler calls ($(awk -v h="$hits" -v c="$calls" 'BEGIN { printf "%.1f", 100 * h / c }') %)"
elif [ "$warm_too" != 0 ]; then
  echo "warm hits:  no compiler calls were seen by ccache"
fi
