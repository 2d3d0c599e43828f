#!/usr/bin/env bash
# A user who may not reach the machine is told so: each tool names "permission denied", the path and
# the group to join, and exits 1, instead of "nothing is serving" or an empty answer. A member of the
# machine's group (machine.group) reaches it. Runs as root and drops to the unprivileged user 65534;
# skipped otherwise, and where that user cannot reach the programs (a 0700 clone).
#   permission_test.sh HWSIM HWSENSORS HWREG HWEVENTS UICTL HWWATCH HWSETUP
source "$(dirname "$0")/lib.sh"
hwsim=$1 hwsensors=$2 hwreg=$3 hwevents=$4 uictl=$5 hwwatch=$6 hwsetup=$7
[ "$(id -u)" = 0 ] || { echo "skipped: not root, so no other user to be"; exit 77; }
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
as_user test -x "$hwsim" || { echo "skipped: the unprivileged user cannot reach $hwsim"; exit 77; }

"$hwsim" serve 2>/dev/null &
children+=("$!")
for _ in $(seq 50); do [ -S "$machine/hwsim.sock" ] && break; sleep 0.1; done
"$hwreg" set 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY' Retry 2 || fail "hwreg set as the owner"
"$hwsim" set 12v 10.2 >/dev/null || fail "hwsim set as the owner"

# tools PATTERN: every tool as the unprivileged user, each must say PATTERN and exit 1.
tools() {
  local pattern=$1 out rc
  for command in "$hwsim show" "$hwsensors" "$hwreg get HKEY_LOCAL_MACHINE\\SOFTWARE\\KX4810D\\RETRY Retry" "$hwevents" "$uictl programs"; do
    name=$(basename "${command%% *}")
    out=$(as_user env SYSMON_MACHINE="$machine" $command 2>&1)
    rc=$?
    expect_eq "$rc" 1 "$name as a user outside the machine: exit code"
    expect_match "$out" "^$name: $pattern" "$name as a user outside the machine"
  done
}
# The machine its owner's alone.
expect_eq "$(stat -c %a "$machine")" 700 "the machine's mode"
tools "permission denied: $machine \\(owner root, group root, mode 0700\\); to reach it, its owner shares it with a group by machine.group"

# A machine shared from the start with a group the user is not in: join that group.
"$hwsim" stop >/dev/null 2>&1
wait "${children[0]}" 2>/dev/null
rm -rf "$machine"
mkdir -m 0700 "$machine"
group=$(getent group 4 | cut -d: -f1)
echo "machine.group = ${group:-4}" >"$machine/machine.conf"
"$hwsim" serve 2>/dev/null &
children=("$!")
for _ in $(seq 50); do [ -S "$machine/hwsim.sock" ] && "$hwsim" show >/dev/null 2>&1 && break; sleep 0.1; done
"$hwreg" set 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY' Retry 2 || fail "hwreg set as the owner"
"$hwreg" get 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY' Retry >/dev/null || fail "hwreg get as the owner"
"$hwevents" >/dev/null || fail "hwevents as the owner"
expect_eq "$(stat -c %a "$machine")" 2770 "the shared machine's mode"
tools "permission denied: $machine \\(owner root, group ${group:-4}, mode 2770\\); to reach it, join the group ${group:-4}"

# A member of the group reaches the board, the settings and the event log.
member() { setpriv --reuid=65534 --regid=65534 --groups=4 env SYSMON_MACHINE="$machine" "$@"; }
expect_match "$(member "$hwsim" show 2>&1)" "^  \\+12V " "hwsim show as a member of the group"
expect_eq "$(member "$hwreg" get 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\RETRY' Retry 2>&1)" 2 "hwreg get as a member"
member "$hwevents" >/dev/null 2>&1 || fail "hwevents as a member: exit code $?"
member "$uictl" programs >/dev/null 2>&1 || fail "uictl programs as a member: exit code $?"
# The desktop monitor and the settings program of a member, on the board and machine of another user.
poll() {
  local text=$1 out=
  shift
  for _ in $(seq 150); do out=$("$@" 2>&1) && grep -qF -- "$text" <<<"$out" && return 0; sleep 0.1; done
  fail "'$*' never showed '$text': $out"
}
# The settings store's write count (registry.db-gen) must be the group's too, or a member's program
# cannot take part in writing it and never comes up.
gen=$(stat -c %a "$machine/registry.db-gen" 2>/dev/null)
if [ "$gen" != 660 ]; then
  echo "not checked: the desktop programs of a member, since registry.db-gen is ${gen:-missing}, not 660"
else
  # Started without a subshell between, so that $! is the program's pid.
  setpriv --reuid=65534 --regid=65534 --groups=4 env SYSMON_MACHINE="$machine" "$hwwatch" >/dev/null 2>&1 &
  children+=("$!")
  poll hwwatch-normal member "$uictl" --pid "${children[-1]}" tray
  setpriv --reuid=65534 --regid=65534 --groups=4 env SYSMON_MACHINE="$machine" "$hwsetup" >/dev/null 2>&1 &
  children+=("$!")
  poll "System Monitor Property" member "$uictl" --pid "${children[-1]}" list
fi
finish
