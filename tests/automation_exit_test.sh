#!/usr/bin/env bash
# The automation socket ui-<pid>.sock goes with its program however it ends: SIGTERM (50 monitors,
# ten at a time, each at a moment of its own), Ctrl-C (SIGINT), and a second signal that ends a
# program the signal's default way. uictl says at once what it cannot reach: a process without a
# socket, one that does not exist, a display without a tray host.
#   automation_exit_test.sh HWWATCH HWSIM UICTL HWREG
source "$(dirname "$0")/lib.sh"
hwwatch=$1 hwsim=$2 uictl=$3 hwreg=$4

# run_one MACHINE [stall] SIGNALS...: a monitor on a board of its own machine, sent SIGNALS once its
# socket is there and a random pause (up to 0.4 s) has passed; prints "left" when its socket stayed.
# "stall": the board answers busy from then on, so the monitor's pass hangs in its retries and only
# the second signal ends it, the default way.
run_one() {
  local m=$1 stall=
  shift
  [ "$1" = stall ] && { stall=1; shift; }
  mkdir -p "$m"
  SYSMON_MACHINE=$m "$hwsim" serve >/dev/null 2>&1 &
  local board=$!
  for _ in $(seq 100); do [ -S "$m/hwsim.sock" ] && break; sleep 0.02; done
  # Ctrl-C reaches a program in a terminal; a script's background job would ignore SIGINT.
  SYSMON_MACHINE=$m env --default-signal=INT "$hwwatch" >/dev/null 2>&1 &
  local pid=$!
  for _ in $(seq 200); do [ -S "$m/ui-$pid.sock" ] && break; sleep 0.02; done
  [ -S "$m/ui-$pid.sock" ] || echo "never"
  sleep "0.$((RANDOM % 4))$((RANDOM % 10))"
  if [ -n "$stall" ]; then
    SYSMON_MACHINE=$m "$hwsim" fault Hwsentry busy --count 100000 >/dev/null
    sleep 1.2 # past the next pass's start
  fi
  # Apart, so that the second is not merged into the first while that one is still pending.
  for sig in "$@"; do kill -"$sig" "$pid" 2>/dev/null && sleep 0.1; done
  wait "$pid" 2>/dev/null
  [ -e "$m/ui-$pid.sock" ] && echo "left"
  kill "$board" 2>/dev/null
  wait "$board" 2>/dev/null
}
# round NAME COUNT SIGNALS...: COUNT monitors, ten at a time.
round() {
  local name=$1 count=$2 out
  shift 2
  out=$(for ((i = 0; i < count; i += 10)); do
    for ((j = i; j < i + 10 && j < count; j++)); do run_one "$machine/$name-$j" "$@" & done
    wait
  done)
  expect_eq "$(grep -c left <<<"$out")" 0 "$name: sockets left by $count monitors"
  expect_eq "$(grep -c never <<<"$out")" 0 "$name: monitors that never opened their socket"
}
round sigterm 50 TERM
round sigint 10 INT
# A monitor hung in a pass: the second signal ends it at once, the default way.
round twice 10 stall TERM TERM

# uictl: at once, not after its 10 s.
start=$SECONDS
err=$("$uictl" --pid 1 tray 2>&1); rc=$?
expect_eq "$rc" 1 "uictl --pid 1 tray: exit code"
expect_eq "$err" "uictl: no socket $machine/ui-1.sock: process 1 runs no automation on this machine" "uictl --pid 1 tray"
sleep 1000 &
children+=("$!")
dead=$!
kill "$dead"
wait "$dead" 2>/dev/null
err=$("$uictl" --pid "$dead" tray 2>&1); rc=$?
expect_eq "$rc" 1 "uictl --pid of an ended process: exit code"
expect_eq "$err" "uictl: process $dead does not run (it has ended)" "uictl --pid of an ended process"
[ $((SECONDS - start)) -le 3 ] || fail "uictl took $((SECONDS - start)) s to say so"

# A display without a tray host: Qt offscreen has none.
"$hwreg" list >/dev/null 2>&1
echo "ui.backend = qt" >>"$machine/machine.conf"
"$hwsim" serve >/dev/null 2>&1 &
children+=("$!")
for _ in $(seq 100); do [ -S "$machine/hwsim.sock" ] && break; sleep 0.05; done
QT_QPA_PLATFORM=offscreen "$hwwatch" >/dev/null 2>"$machine/qt.err" &
pid=$!
children+=("$pid")
for _ in $(seq 200); do [ -S "$machine/ui-$pid.sock" ] && break; sleep 0.05; done
if grep -q "Qt backend cannot be loaded" "$machine/qt.err"; then
  echo "not checked: the Qt backend is not built here"
else
  err=$("$uictl" --pid "$pid" tray 2>&1); rc=$?
  expect_eq "$rc" 1 "uictl tray without a tray host: exit code"
  expect_eq "$err" "uictl: no tray icon: the display has no tray host, so the program shows none" "uictl tray without a tray host"
fi
finish
