#!/usr/bin/env bash
# scripts/gallery windows: the pictures of the Qt gallery as Wine draws them, the programs of the
# Windows build on the simulated board (through hwsimdrv.sys), on a virtual X display of their own
# without a window manager (so without captions), in docs/screenshots/windows/. The tray is Wine's
# own system tray window.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/build.sh
command -v Xvfb >/dev/null && command -v xwd >/dev/null ||
  { echo "gallery: Xvfb and xwd are needed (scripts/setup.sh windows installs them)" >&2; exit 1; }
scripts/setup.sh windows
mkdir -p build
configure default
build default hwsim
configure windows
build windows hwwatch hwsetup mrview hwsimdrv uiprobe

wine=/usr/lib/wine/wine64 bin=build/windows/bin hwsim=build/default/outside/hwsim/hwsim
out=docs/screenshots/windows
mkdir -p "$out"
work=$(mktemp -d /tmp/sysmon-gallery-XXXXXX)
export WINEPREFIX=$PWD/build/windows/wineprefix-gallery WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SYSMON_MACHINE=$work/machine
mkdir -p "$SYSMON_MACHINE"
pids=() xpid=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for n in $(seq 90 130); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }; done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xpid=$!
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display

probe() { "$wine" "$bin/uiprobe.exe" "$@" | tr -d '\r'; }
# The window of that caption, once a pass or two has drawn it.
shot() {
  probe wait "$2" 30 >/dev/null
  sleep "${3:-0.7}"
  xwd -silent -name "$2" >"$work/shot.xwd"
  python3 scripts/lib/xwd2png.py "$work/shot.xwd" "$out/$1.png"
  echo "gallery: $out/$1.png"
}

# The prefix with the X11 display driver (scripts/lib/wine_board.sh).
source scripts/lib/wine_board.sh
wine_board_prefix
"$wine" reg delete 'HKLM\SOFTWARE\KX4810D' /f >/dev/null 2>&1 || true
"$wine" reg add 'HKLM\SOFTWARE\KX4810D\RETRY' /v Retry /d 0 /f >/dev/null
"$wine" reg add 'HKLM\SOFTWARE\KX4810D\RETRY' /v Wait /d 10 /f >/dev/null
"$wine" reg add 'HKLM\SOFTWARE\KX4810D\VOLT' /v Message /d 1 /f >/dev/null

# The driver check's box of the settings program: before the board is there, then with a driver
# older than the programs need.
driver_check() {
  "$wine" "$bin/hwsetup.exe" >/dev/null 2>&1 &
  local pid=$!
  shot "$1" "Error Message"
  probe click "Error Message" 5500
  wait "$pid" 2>/dev/null || true
}
driver_check driver-check-not-found
wine_board_start
"$hwsim" load '{"driver":{"version":[0,9,0]}}' >/dev/null
driver_check driver-check-old
"$hwsim" load '{}' >/dev/null

# The settings program: each page (the tab control's right arrow), then one with its controls greyed.
sheet="System Monitor Property"
"$wine" "$bin/hwsetup.exe" >/dev/null 2>&1 &
pid=$!
pages=(watchdog voltage fan temperature remote-reset din0 din1 din2 din3 mirror remote-ras smart)
for i in "${!pages[@]}"; do
  [ "$i" = 0 ] || probe key "$sheet" 12320 0x27
  shot "hwsetup-$((i + 1))-${pages[$i]}" "$sheet"
done
for _ in $(seq 11); do probe key "$sheet" 12320 0x25; done
probe key "$sheet" 12320 0x27
probe click "$sheet" 1008 # Voltage: Enable off greys the action group
shot hwsetup-voltage-disabled "$sheet"
probe click "$sheet" 1102
shot msgbox-confirmation "Confirmation Message"
probe click "Confirmation Message" 5501 # No
wait "$pid" 2>/dev/null || true

# The monitor in both views, normal and with the +12 V line in error and its popup.
for view in user administrator; do
  caption="System Monitor" args=()
  [ "$view" = administrator ] && caption="System Monitor Administrator" args=(administrator)
  "$wine" "$bin/hwwatch.exe" "${args[@]}" >/dev/null 2>&1 &
  pid=$!
  pids+=("$pid")
  # The view opens from its tray icon: the icon's double click, as the tray tells it.
  sleep 3
  [ "$view" = user ] && shot tray-normal "Wine System Tray"
  probe post "$caption" 0x401 0 0x203
  shot "hwwatch-$view" "$caption" 2
  "$hwsim" set 12v 10.2 >/dev/null
  probe wait "Popup Message" 30 >/dev/null || true
  shot "hwwatch-$view-error" "$caption" 2
  if [ "$view" = user ]; then
    shot popup-1 "Popup Message"
    # Two more lines fail: the popup lists all three.
    "$hwsim" set 5v 4.0 >/dev/null
    "$hwsim" set 3.3v 2.5 >/dev/null
    # A line a pass: the third line's control shown, then the popup grown and drawn again.
    probe text "Popup Message" 6002 30 >/dev/null || true
    shot popup-3 "Popup Message" 2.5
    "$hwsim" set 5v 5 >/dev/null
    "$hwsim" set 3.3v 3.3 >/dev/null
    probe click "$caption" 5 # Reset
    shot msgbox-reset "Reset Message"
    probe click "Reset Message" 5501 # Cancel
  fi
  "$hwsim" set 12v 12 >/dev/null
  if [ "$view" = administrator ]; then
    # The close box asks before the monitor ends.
    probe post "$caption" 0x112 0xF060 0 # WM_SYSCOMMAND SC_CLOSE
    shot msgbox-exit "Confirmation Message"
    probe click "Confirmation Message" 5500 # OK
  fi
  # The next view starts on a fresh Wine server: the monitor and its popup gone with the last.
  /usr/lib/wine/wineserver -k
  wait "$pid" 2>/dev/null || true
  "$hwsim" load '{}' >/dev/null
  wine_board_driver
done

# The tray in error, with the view never opened (without a window manager every window opens at
# the screen's corner, over the tray) and the popup closed.
"$wine" "$bin/hwwatch.exe" >/dev/null 2>&1 &
pids+=($!)
sleep 3
"$hwsim" set 12v 10.2 >/dev/null
probe wait "Popup Message" 30 >/dev/null || true
probe post "Popup Message" 0x10 0 0
shot tray-error "Wine System Tray" 1.5
/usr/lib/wine/wineserver -k
"$hwsim" load '{}' >/dev/null
wine_board_driver

"$wine" "$bin/mrview.exe" >/dev/null 2>&1 &
pids+=($!)
shot mrview "Mirror Disk Viewer" 1.5
echo "gallery: done"
