#!/usr/bin/env bash
# The programs on the simulated board under Wine: the board simulator (the Linux build's hwsim)
# serves the devices on a loopback TCP port, the kernel-mode driver hwsimdrv.sys makes them the
# platform's devices in a prefix of this test's own, and uiprobe reads the programs' real windows.
#   board_test.sh WINE WINDOWS_BIN HWSIM PREFIX
# The prefix has no mount manager, so no host disk is ever a device of it; the driver claims every
# "\\.\PhysicalDrive<N>" it may be asked for.
set -euo pipefail
wine=$1 bin=$2 hwsim=$3 prefix=$4
[ -x "$hwsim" ] || { echo "board_test: no Linux hwsim at $hwsim (scripts/test windows builds it)" >&2; exit 1; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wineserver=$(dirname "$wine")/wineserver
work=$(mktemp -d)
export SYSMON_MACHINE=$work/machine
mkdir -p "$SYSMON_MACHINE"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "board_test: $*" >&2; exit 1; }
probe() { "$wine" "$bin/uiprobe.exe" "$@" | tr -d '\r'; }

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$hwsim" serve --tcp "$port" 2>"$work/hwsim.log" &
pids+=($!)
for _ in $(seq 50); do "$hwsim" show >/dev/null 2>&1 && break; sleep 0.1; done
"$hwsim" show >/dev/null || fail "hwsim did not start: $(cat "$work/hwsim.log")"

# The prefix: made once, then the driver's service (its port changes with every run).
if [ ! -f "$prefix/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1
  "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  "$wine" reg add 'HKLM\System\CurrentControlSet\Services\MountMgr' /v Start /t REG_DWORD /d 4 /f >/dev/null
  "$wine" sc create hwsim type= kernel start= demand binPath= 'C:\windows\system32\drivers\hwsimdrv.sys' >/dev/null
  "$wineserver" -k
fi
cp "$bin/hwsimdrv.sys" "$prefix/drive_c/windows/system32/drivers/hwsimdrv.sys"
"$wine" reg add 'HKLM\System\CurrentControlSet\Services\hwsim' /v Port /t REG_DWORD /d "$port" /f >/dev/null
# The first start of a fresh Wine server may come before its service manager is ready.
for _ in 1 2 3; do
  "$wine" sc start hwsim >/dev/null 2>&1 || true
  "$wine" sc query hwsim | grep -q RUNNING && break
  sleep 1
done
"$wine" sc query hwsim | grep -q RUNNING || fail "the driver hwsimdrv.sys did not start"

# The devices are the simulator's: the board's two drives open, any other drive is not found,
# and the simulator saw every open.
[ "$(probe open Hwsentry)" = opened ] || fail "\\\\.\\Hwsentry: $(probe open Hwsentry)"
[ "$(probe open PhysicalDrive0)" = opened ] || fail "\\\\.\\PhysicalDrive0 is not the simulator's"
# Wine 8 hands out a handle even when the driver fails the open, so a drive the board has not is
# told by the simulator's journal: it refused the open, and the handle reaches no disk.
probe open PhysicalDrive5 >/dev/null
"$hwsim" journal --limit 0 | grep -q "PhysicalDrive0 ok" || fail "the simulator did not serve the drive's open"
"$hwsim" journal --limit 0 | grep -q "PhysicalDrive5 error 2" || fail "PhysicalDrive5 was not the simulator's to refuse"

# The monitor's administrator view shows the reading as the Linux build does ("%.2f" volts).
"$hwsim" set 12v 11.98 >/dev/null
"$wine" "$bin/hwwatch.exe" administrator &
pids+=($!)
probe wait "System Monitor Administrator" 60 || fail "no administrator view"
probe expect "System Monitor Administrator" 1017 11.98 20 >/dev/null || fail "+12V does not read 11.98"
probe expect "System Monitor Administrator" 1016 "No Error" 20 >/dev/null || fail "+12V is not without error"
echo "board_test: the monitor under Wine read +12V from the simulator"
