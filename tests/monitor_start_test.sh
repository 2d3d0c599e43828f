#!/usr/bin/env bash
# hwwatch started as a person starts it on a machine without a display: it tells its wait for the
# driver and its boxes on stderr, ends on its own after the retries, honours SIGTERM at once while
# it waits (hwsetup too), says a malformed machine.conf at once and tells a second instance so.
#   monitor_start_test.sh HWWATCH HWREG HWSIM HWSETUP
source "$(dirname "$0")/lib.sh"
hwwatch=$1 hwreg=$2 hwsim=$3 hwsetup=$4
retry_key='HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY'

# Three attempts 1.2 s apart: a progress line each, then the not-found box, then the end.
"$hwreg" set "$retry_key" Retry 2 && "$hwreg" set "$retry_key" Wait 1200 || fail "hwreg set"
start=$(date +%s%N)
err=$(timeout 30 "$hwwatch" 2>&1 >/dev/null); rc=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
expect_eq "$rc" 1 "exit code after the driver was not found"
# The wait names the socket it tries and what serves it.
waiting="waiting for the driver at $machine/hwsim.sock; start the board with \`hwsim serve\`"
expected="hwwatch: $waiting (attempt 1 of 3)
hwwatch: $waiting (attempt 2 of 3)
hwwatch: $waiting (attempt 3 of 3)
hwwatch: Error Message: The system monitor driver not found. Install the latest driver."
expect_eq "$err" "$expected" "stderr without a board"
[ "$elapsed" -ge 3600 ] && [ "$elapsed" -lt 15000 ] || fail "three pauses of 1.2 s took ${elapsed} ms"

# SIGTERM during a pause of the retries ends the program at once, without a box: with 10 s
# between the attempts it is gone long before the pause would be over. hwsetup's driver check
# waits the same way.
"$hwreg" set "$retry_key" Retry 180 && "$hwreg" set "$retry_key" Wait 10000 || fail "hwreg set"
for program in "$hwwatch" "$hwsetup"; do
  name=$(basename "$program")
  log=$machine/wait.log
  "$program" 2>"$log" &
  pid=$!
  children+=("$pid")
  for _ in $(seq 100); do grep -q "attempt 1 of 181" "$log" && break; sleep 0.05; done
  expect_match "$(cat "$log")" "^$name: waiting for the driver at $machine/hwsim.sock; start the board with \`hwsim serve\` \(attempt 1 of 181\)" "$name: progress of the first attempt"
  sleep 0.2 # well inside the first pause
  kill -TERM "$pid"
  start=$(date +%s%N)
  for _ in $(seq 500); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  wait "$pid"; rc=$?
  elapsed=$((($(date +%s%N) - start) / 1000000))
  expect_eq "$rc" 0 "$name: exit code after SIGTERM"
  [ "$elapsed" -lt 1000 ] || fail "$name: SIGTERM in a 10 s pause took ${elapsed} ms"
  grep -q "Error Message" "$log" && fail "$name: a box after SIGTERM: $(cat "$log")"
done

# A malformed machine.conf is a configuration error at once, not 180 s of retries.
cp "$machine/machine.conf" "$machine/machine.conf.good"
echo "this is not a setting" >>"$machine/machine.conf"
err=$(timeout 10 "$hwwatch" 2>&1 >/dev/null); rc=$?
expect_eq "$rc" 3 "exit code on a malformed machine.conf"
expect_match "$err" "^hwwatch: machine: $machine/machine.conf:[0-9]+: expected 'key = value'$" "malformed machine.conf"
mv "$machine/machine.conf.good" "$machine/machine.conf"

# A second monitor says so on stderr and ends; the first keeps running.
"$hwsim" serve --manual-clock 2>/dev/null &
children+=("$!")
"$hwwatch" 2>/dev/null &
first=$!
children+=("$first")
# The monitor holds its mutex once it has asked the board for the driver's version.
for _ in $(seq 100); do [ -n "$("$hwsim" journal --limit 1 2>/dev/null)" ] && break; sleep 0.1; done
err=$(timeout 10 "$hwwatch" 2>&1 >/dev/null); rc=$?
expect_eq "$rc" 1 "exit code of a second monitor"
expect_eq "$err" "hwwatch: Error Message: System monitor has started. Terminate the system monitor in starting." "second monitor"
kill -0 "$first" 2>/dev/null || fail "the first monitor ended"
finish
