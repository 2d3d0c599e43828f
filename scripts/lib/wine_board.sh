# The simulated board under Wine, shared by scripts/wine-board, scripts/gallery windows and the
# Windows end-to-end tests. Sourced; expects $wine (wine64), $bin (the Windows build's bin folder),
# $hwsim (the Linux build's simulator), $WINEPREFIX and $SYSMON_MACHINE set, and a `pids` array
# whose processes the caller ends.

# wine_board_prefix [null]: makes the prefix once, without the mount manager (so no host disk is
# ever a device of it) and with the simulator's driver as a kernel-mode service; "null": with the
# null display driver, for windows without a display.
wine_board_prefix() {
  if [ -f "$WINEPREFIX/system.reg" ]; then
    grep -qF 'MS Sans Serif,128' "$WINEPREFIX/system.reg" || wine_board_fonts
    return 0
  fi
  "$wine" wineboot -i >/dev/null 2>&1
  if [ "${1:-}" = null ]; then
    "$wine" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null
  fi
  "$wine" reg add 'HKLM\System\CurrentControlSet\Services\MountMgr' /v Start /t REG_DWORD /d 4 /f >/dev/null
  "$wine" sc create hwsim type= kernel start= demand binPath= 'C:\windows\system32\drivers\hwsimdrv.sys' >/dev/null
  wine_board_fonts
  "$(dirname "$wine")/wineserver" -k
}

# wine_board_fonts: the monitor's popup asks for "MS Sans Serif" in the Shift-JIS character set.
# Windows maps that to a Japanese font, which has Latin letters too; Wine, without one, takes the
# first font of the set it finds (Droid Sans Fallback: no Latin letters), so the prefix names a
# Japanese font with them (VL PGothic).
wine_board_fonts() {
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' /v 'MS Sans Serif,128' \
    /d 'VL PGothic,128' /f >/dev/null
}

# wine_board_driver: starts the driver (the first start of a fresh Wine server may come before
# its service manager is ready); false when it does not run.
wine_board_driver() {
  for _ in 1 2 3; do
    "$wine" sc start hwsim >/dev/null 2>&1 || true
    "$wine" sc query hwsim | grep -q RUNNING && return 0
    sleep 1
  done
  echo "the driver hwsimdrv.sys did not start" >&2
  return 1
}

# wine_board_start [hwsim serve options]: the simulator on a free loopback port, and the driver
# pointed at it and started.
wine_board_start() {
  local port
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "$hwsim" serve --tcp "$port" "$@" 2>"$SYSMON_MACHINE/hwsim.log" &
  pids+=($!)
  for _ in $(seq 50); do "$hwsim" show >/dev/null 2>&1 && break; sleep 0.1; done
  "$hwsim" show >/dev/null || { echo "hwsim did not start: $(cat "$SYSMON_MACHINE/hwsim.log")" >&2; return 1; }
  cp "$bin/hwsimdrv.sys" "$WINEPREFIX/drive_c/windows/system32/drivers/hwsimdrv.sys"
  "$wine" reg add 'HKLM\System\CurrentControlSet\Services\hwsim' /v Port /t REG_DWORD /d "$port" /f >/dev/null
  wine_board_driver
}
