#!/usr/bin/env bash
# Runs a command while another runs beside it at idle priority, and waits for both:
#
#   scripts/beside.sh <log> <background command> -- <foreground command...>
#
# The background command (a build) gets only the processor time the foreground (a test run,
# which waits on real time for much of its run) leaves idle, so a test that keeps time is not
# slowed by it. Once the foreground has ended, the background goes back to normal priority.
# Its output goes to <log>, shown in part when it fails. A failed foreground ends the
# background (as a failed step ends `make`); the exit status is the foreground's failure, else
# the background's. Prints how long each took.
set -uo pipefail

log="$1"
background="$2"
shift 2
if [ "${1:-}" = "--" ]; then shift; fi
mkdir -p "$(dirname "$log")"

# SCHED_IDLE: runs only on a core nothing else wants; a waking test takes the core at once.
# The idle I/O class too, where the disk's scheduler keeps classes.
if chrt --idle 0 true 2>/dev/null; then
  idle=(chrt --idle 0)
else
  idle=(nice -n 19)
fi
if ionice -c 3 true 2>/dev/null; then
  idle+=(ionice -c 3)
fi
start=$(date +%s)
# In a process group of its own, so every process of it can be reached.
setsid "${idle[@]}" bash -c "$background" >"$log" 2>&1 &
group=$!
trap 'kill -TERM -- "-$group" 2>/dev/null' INT TERM

"$@"
foreground=$?
foreground_end=$(date +%s)
if [ "$foreground" -ne 0 ]; then
  kill -TERM -- "-$group" 2>/dev/null
  wait "$group" 2>/dev/null
  exit "$foreground"
fi

# Normal priority again for the rest (ninja's later compiles inherit it from ninja). Without
# the right to raise a priority the background stays idle, which on a machine of its own
# changes nothing.
for stat in /proc/[0-9]*/stat; do
  read -r fields 2>/dev/null <"$stat" || continue
  fields="${fields##*) }"  # after the command's name: state, parent, process group, …
  read -r _ _ pgrp _ <<<"$fields"
  if [ "$pgrp" = "$group" ]; then
    pid="${stat#/proc/}"
    chrt --other -a -p 0 "${pid%/stat}" >/dev/null 2>&1 || true
    ionice -c 2 -n 4 -p "${pid%/stat}" >/dev/null 2>&1 || true
  fi
done
wait "$group"
status=$?
end=$(date +%s)
echo "beside: the foreground took $((foreground_end - start)) s; the background $((end - start)) s, $((end - foreground_end)) s after the foreground (its output: $log)"
if [ "$status" -ne 0 ]; then
  echo "beside: the background command failed (exit $status): $background; its last lines:" >&2
  tail -40 "$log" >&2
fi
exit "$status"
