#!/usr/bin/env bash
# README.md's "Making a fault happen" and "The settings program", as printed there, after the
# PATH line, against a board started as scripts/board starts it; each visible effect is checked.
#   readme_walk_test.sh SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/lib.sh"
root=$1
export SM_BUILD_DIR=$2
cd "$root"
eval "$(scripts/env)"
for p in hwsim hwwatch hwsetup hwevents hwreg uictl; do command -v "$p" >/dev/null || fail "$p is not on PATH"; done

# What scripts/board does: the board, then the monitor.
hwsim serve 2>/dev/null &
children+=("$!")
for _ in $(seq 50); do [ -S "$machine/hwsim.sock" ] && break; sleep 0.1; done
hwwatch 2>/dev/null &
pid=$!
children+=("$pid")
# poll TEXT COMMAND...: runs COMMAND until its output holds TEXT (at most 10 s).
poll() {
  local text=$1 out=
  shift
  for _ in $(seq 100); do out=$("$@" 2>&1) && grep -qF -- "$text" <<<"$out" && return 0; sleep 0.1; done
  fail "'$*' never showed '$text': $out"
}
poll hwwatch-normal uictl --pid "$pid" tray

hwsim set 12v 10.2 || fail "hwsim set 12v"
poll hwwatch-error uictl --pid "$pid" tray
poll "+12V: error detected" hwevents --source 'System Monitor'
hwsim set fan-cpu 0 && hwsim set temp-cpu 90 || fail "hwsim set fan/temp"
show=$(hwsim show)
# Each in the text every tool gives its unit.
for r in "\\+12V +\\+10\\.[0-9]{3} V" "CPU Fan +0 rpm" "CPU Temp +\\+90\\.0 C"; do
  expect_match "$show" "^  $r .*out of limits" "hwsim show marks $r"
done
hwsim mirror --status reduced --slave broken || fail "hwsim mirror"
hwsim attr 0 5 --value 4 || fail "hwsim attr"
expect_match "$(hwsim show)" "^ +5 .* 4 .*FAILING" "hwsim show: attribute 5 failing"
hwsim fault Hwsentry busy --count 3 || fail "hwsim fault"
poll "error 170" sh -c "hwsim journal --limit 0 | grep 'error 170'"
hwsim input 1 --mask 0 && hwsim input 1 on || fail "hwsim input"
expect_match "$(hwsim show)" "DIN0=1" "DIN0 active"
hwsim advance 60 || fail "hwsim advance"
hwsim load degraded-mirror || fail "hwsim load degraded-mirror"
expect_match "$(hwsim show)" "^Mirror .*reduced|^Mirror .*rebuild|^Mirror .*degraded" "the degraded mirror loaded"
hwsim load '{}' || fail "hwsim load '{}'"
expect_match "$(hwsim show)" "^Events latched *(none|-|$)" "the healthy board is back"

# The settings program.
hwsetup 2>/dev/null &
setup=$!
children+=("$setup")
poll "System Monitor Property" uictl --pid "$setup" list
expect_match "$(uictl --pid "$setup" list)" "^[0-9]+ +- +0 +#32770 +shown +System Monitor Property$" "uictl list: the sheet's row"
programs=$(uictl programs)
expect_match "$programs" "^$pid +hwwatch +System Monitor" "uictl programs: the monitor"
expect_match "$programs" "^$setup +hwsetup +System Monitor Property" "uictl programs: the settings program"
hwreg set 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY' Retry 2 || fail "hwreg set"
expect_match "$(hwreg get 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY' Retry 2>&1)" "2" "hwreg get Retry"
finish
