#!/usr/bin/env bash
# The programs on the simulated board under Wine: the board simulator (the Linux build's hwsim)
# serves the devices on a loopback TCP port, the kernel-mode driver hwsimdrv.sys makes them the
# platform's devices in a prefix of this test's own, and uiprobe reads the programs' real windows.
#   board_test.sh WINE WINDOWS_BIN LINUX_BUILD PREFIX CASE
# CASE: devices (the simulator's devices and no host disk), monitor (the administrator view and a
# +12V fault), setup (the settings program's page keys, and every page saved), nodriver (no
# driver: both programs box), tray (Wine's own system tray on an X display of the test's own shows
# the monitor's icon; this case needs a prefix of its own, with the X11 display driver).
# The prefix has no mount manager, so no host disk is ever a device of it; the driver claims every
# "\\.\PhysicalDrive<N>" it may be asked for.
set -euo pipefail
wine=$1 bin=$2 host=$3 prefix=$4 case=$5
hwsim=$host/outside/hwsim/hwsim
pictures=$(dirname "$0")/../../scripts/lib/xwd2png.py
[ -x "$hwsim" ] || { echo "board_test: no Linux hwsim at $hwsim (scripts/test windows builds it)" >&2; exit 1; }
# The monitor case reads the Linux build's monitor on the same board before the Windows one.
if [ "$case" = monitor ] && { [ ! -x "$host/src/hwwatch/hwwatch" ] || [ ! -x "$host/tools/uictl/uictl" ]; }; then
  echo "board_test: no Linux hwwatch and uictl in $host (scripts/test windows builds them)" >&2
  exit 1
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine draws on its own display driver, and the Linux monitor is headless.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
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

if [ "$case" = tray ]; then
  command -v Xvfb >/dev/null && command -v xwd >/dev/null || fail "the tray case needs Xvfb and xwd (scripts/setup.sh)"
  for n in $(seq 140 180); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }; done
  Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
  export DISPLAY=$display
fi

source "$(dirname "$0")/../../scripts/lib/wine_board.sh"
if [ "$case" = tray ]; then wine_board_prefix; else wine_board_prefix null; fi
# Each case starts from the default settings of a fresh store.
"$wine" reg delete 'HKLM\SOFTWARE\KX4810D' /f >/dev/null 2>&1 || true

# The watch on the host's devices: every process of this prefix, five times a second, must hold no
# disk, partition, SCSI generic or watchdog device of the host open.
watch_host_devices() {
  while :; do
    for env in /proc/[0-9]*/environ; do
      { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" || continue
      dir=${env%/environ}
      for fd in "$dir"/fd/*; do
        target=$(readlink "$fd" 2>/dev/null) || continue
        case $target in
        /dev/sd* | /dev/hd* | /dev/vd* | /dev/xvd* | /dev/nvme* | /dev/sg* | /dev/sr* | /dev/mmcblk* | /dev/watchdog* | /dev/disk/*)
          echo "$(cat "$dir/comm" 2>/dev/null) (${dir#/proc/}) has $target open" >>"$work/host-devices" ;;
        esac
      done
    done
    sleep 0.2
  done
}
watch_host_devices &
pids+=($!)

start_board() { wine_board_start || fail "no board"; }

case $case in
devices)
  start_board
  # The devices are the simulator's: the board's two drives open, any other drive is not found,
  # and the simulator saw every open.
  [ "$(probe open Hwsentry)" = opened ] || fail "\\\\.\\Hwsentry: $(probe open Hwsentry)"
  [ "$(probe open PhysicalDrive0)" = opened ] || fail "\\\\.\\PhysicalDrive0 is not the simulator's"
  # Wine 8 hands out a handle even when the driver fails the open, so a drive the board has not is
  # told by the simulator's journal: it refused the open, and the handle reaches no disk.
  probe open PhysicalDrive5 >/dev/null
  "$hwsim" journal --limit 0 | grep -q "PhysicalDrive0 ok" || fail "the simulator did not serve the drive's open"
  "$hwsim" journal --limit 0 | grep -q "PhysicalDrive5 error 2" || fail "PhysicalDrive5 was not the simulator's to refuse"
  ;;
monitor)
  start_board
  # The administrator view shows the reading as the Linux build's monitor does on the same board:
  # that one first (headless, read through its automation socket; the board's driver serves one
  # monitor at a time), healthy and then with +12V failed.
  "$hwsim" set 12v 11.98 >/dev/null
  "$host/src/hwwatch/hwwatch" administrator >/dev/null 2>&1 &
  linux=$!
  pids+=("$linux")
  # Its tray icon comes once its driver check is done.
  for _ in $(seq 100); do
    "$host/tools/uictl/uictl" --pid "$linux" --timeout 2000 tray-dblclick >/dev/null 2>&1 && break
    sleep 0.2
  done
  linux_text() {
    "$host/tools/uictl/uictl" --pid "$linux" --timeout 20000 --json wait --window "System Monitor Administrator" \
      --id "$1" | python3 -c 'import json, sys; print(json.load(sys.stdin)["window"]["text"])'
  }
  normal=$(linux_text 1017)
  "$hwsim" set 12v 10.2 >/dev/null
  for _ in $(seq 100); do failed=$(linux_text 1017); [ "$failed" != "$normal" ] && break; sleep 0.2; done
  kill "$linux"
  for _ in $(seq 50); do kill -0 "$linux" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$linux" 2>/dev/null && fail "the Linux monitor did not stop"
  [ "$normal" = 11.98 ] && [ "$failed" = 10.21 ] || fail "the Linux monitor reads +12V as '$normal', then '$failed'"
  "$hwsim" load '{}' >/dev/null
  "$hwsim" set 12v 11.98 >/dev/null
  # With no Wine program running while the Linux monitor ran, the Wine server may have ended, and
  # the driver's service with it: started again if so.
  wine_board_driver || fail "no driver"
  # The event log of Wine 8 is its debug channel: the record's type and number, and its strings.
  WINEDEBUG=-all,fixme+advapi,err+eventlog "$wine" "$bin/hwwatch.exe" administrator 2>"$work/hwwatch.log" &
  pids+=($!)
  probe wait "System Monitor Administrator" 60 || fail "no administrator view"
  probe expect "System Monitor Administrator" 1017 "$normal" 20 >/dev/null || fail "+12V does not read $normal"
  probe expect "System Monitor Administrator" 1016 "No Error" 20 >/dev/null || fail "+12V is not without error"
  grep -q ',0x0001,0x0000,0xc0000002,' "$work/hwwatch.log" && fail "an error record before the fault"
  # A fault below the limit: the reading (the board's 10.214 V), the item's error and its record,
  # an error (0x0001) of event 2 from the source "System Monitor".
  "$hwsim" set 12v 10.2 >/dev/null
  probe expect "System Monitor Administrator" 1017 "$failed" 20 >/dev/null || fail "+12V does not read $failed"
  probe expect "System Monitor Administrator" 1016 Error 20 >/dev/null || fail "+12V shows no error"
  for _ in $(seq 50); do grep -q ',0x0001,0x0000,0xc0000002,' "$work/hwwatch.log" && break; sleep 0.2; done
  grep -q ',0x0001,0x0000,0xc0000002,' "$work/hwwatch.log" || fail "no error record of event 2"
  grep -q 'RegisterEventSourceA ((null),"System Monitor")' "$work/hwwatch.log" || fail "no record of the source System Monitor"
  ;;
setup)
  start_board
  sheet="System Monitor Property"
  "$wine" "$bin/hwsetup.exe" &
  pids+=($!)
  probe wait "$sheet" 60 || fail "no settings sheet"
  # The store read back through the platform's reg.exe: "SECTION/NAME=TEXT" lines, one query for all.
  snapshot() {
    "$wine" reg query 'HKLM\SOFTWARE\KX4810D' /s 2>/dev/null | tr -d '\r' |
      awk '/^HKEY/ {n = split($0, p, "\\"); key = p[n]; next} NF >= 3 {print key "/" $1 "=" $3}' >"$work/store"
  }
  stored() { awk -v k="$1/$2" -F= '$1 == k {print $2; exit}' "$work/store"; }
  snapshot
  # The sheet's keys in the platform's own modal loop, from a control of the page: Ctrl+Tab and
  # Ctrl+PageDown show the next page (the voltage page's Enable, 1008), Ctrl+Shift+Tab and
  # Ctrl+PageUp the one before (the watchdog page's, 1036).
  probe expect "$sheet" 1036 Enable 10 >/dev/null || fail "the sheet does not open on the watchdog page"
  for step in "1043 0x09 ctrl 1008" "1008 0x09 ctrl+shift 1036" "1036 0x22 ctrl 1008" "1008 0x21 ctrl 1036"; do
    read -r from vk held to <<<"$step"
    probe key "$sheet" "$from" "$vk" "$held" "$to" || fail "$held+$vk from control $from did not show the page of $to"
  done
  # Every page in the tab order, each with one change: SECTION:VALUE:ID, a check box flipped, or
  # SECTION:VALUE:ID:TEXT, an entry typed.
  changes=(WDT:Timeout:1043:30 VOLT:Flag:1008 FAN:Flag:1001 TEMP:Flag:1015 MISC:Flag:1045 DIN0:Flag:1103
           DIN1:Flag:1113 DIN2:Flag:1124 DIN3:Flag:1135 MIRROR:Flag:1065 NETRAS:Port:1001:8123 SMART:Flag:1160)
  expected=()
  for i in "${!changes[@]}"; do
    IFS=: read -r section value id text <<<"${changes[$i]}"
    # The tab control's right arrow shows the next page; the probe waits for the page's control.
    [ "$i" = 0 ] || probe key "$sheet" 12320 0x27
    if [ -n "$text" ]; then
      [ "$(stored "$section" "$value")" != "$text" ] || fail "$section\\$value is $text before the change"
      probe type "$sheet" "$id" "$text" || fail "no entry $id on the $section page"
      expected+=("$text")
    else
      before=$(stored "$section" "$value")
      case $before in 0) expected+=(1) ;; 1) expected+=(0) ;; *) fail "$section\\$value reads '$before' before the change" ;; esac
      probe click "$sheet" "$id" || fail "no check box $id on the $section page"
    fi
  done
  # The last page has no other control 1101 (DIN0's and the mirror page's are), so this is OK.
  probe click "$sheet" 1101 || fail "no OK"
  for _ in $(seq 100); do probe wait "$sheet" 0 2>/dev/null || break; sleep 0.2; done
  probe wait "$sheet" 0 2>/dev/null && fail "the sheet stayed after OK"
  snapshot
  for i in "${!changes[@]}"; do
    IFS=: read -r section value _ <<<"${changes[$i]}"
    [ "$(stored "$section" "$value")" = "${expected[$i]}" ] ||
      fail "$section\\$value saved is '$(stored "$section" "$value")', not ${expected[$i]}"
  done
  ;;
nodriver)
  # The driver is not started: the devices do not exist, as on a machine without it.
  "$wine" sc stop hwsim >/dev/null 2>&1 || true
  [ "$(probe open Hwsentry)" = "error 2" ] || fail "\\\\.\\Hwsentry without the driver: $(probe open Hwsentry)"
  # One more attempt after a fifth of a second, rather than three minutes of them.
  "$wine" reg add 'HKLM\SOFTWARE\KX4810D\RETRY' /v Retry /d 1 /f >/dev/null
  "$wine" reg add 'HKLM\SOFTWARE\KX4810D\RETRY' /v Wait /d 200 /f >/dev/null
  for program in hwwatch hwsetup; do
    "$wine" "$bin/$program.exe" &
    pids+=($!)
    probe expect "Error Message" 5001 "The system monitor driver not found." 30 >/dev/null ||
      fail "$program: no box for the missing driver"
    probe click "Error Message" 5500 || fail "$program: no OK in the box"
    for _ in $(seq 100); do kill -0 "${pids[-1]}" 2>/dev/null || break; sleep 0.2; done
    kill -0 "${pids[-1]}" 2>/dev/null && fail "$program did not end after the box"
  done
  ;;
tray)
  start_board
  "$wine" "$bin/hwwatch.exe" &
  pids+=($!)
  # The tray's pixels of the icon's own colours: green while healthy, red once +12V fails.
  tray_has() {
    for _ in $(seq 100); do
      if xwd -silent -name "Wine System Tray" >"$work/tray.xwd" 2>/dev/null &&
        [ "$(python3 "$pictures" --count "$1" "$work/tray.xwd")" -gt 20 ] &&
        [ "$(python3 "$pictures" --count "$2" "$work/tray.xwd")" -eq 0 ]; then
        return 0
      fi
      sleep 0.2
    done
    return 1
  }
  tray_has 2ea043 d32f2f || fail "Wine's tray does not show the monitor's normal icon"
  "$hwsim" set 12v 10.2 >/dev/null
  tray_has d32f2f 2ea043 || fail "Wine's tray does not show the monitor's error icon"
  ;;
*) fail "unknown case $case" ;;
esac
[ ! -s "$work/host-devices" ] || fail "a host device was opened: $(sort -u "$work/host-devices")"
echo "board_test: $case passed"
