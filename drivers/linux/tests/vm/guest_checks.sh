#!/bin/bash
# Inside the guest, chrooted into the host's root: real drivers are loaded and given readings, the
# owner, the monitor and the exporter run from the build, and each check prints one line,
# "VMTEST ok NAME" or "VMTEST FAIL NAME: why". guest_checks.sh BUILD_DIR
set -u
build=$1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin TMPDIR=/run/tmp HOME=/run/home QT_QPA_PLATFORM=offscreen
mkdir -p "$TMPDIR" "$HOME"
ok() { echo "VMTEST ok $1"; }
fail() { echo "VMTEST FAIL $1: $2"; }
# check NAME COMMAND...: ok when the command succeeds
check() {
  local name=$1
  shift
  if out=$("$@" 2>&1); then ok "$name"; else fail "$name" "$(echo "$out" | tail -5 | tr '\n' ' ')"; fi
}
# waitfor SECONDS 'SHELL TEST': until the test, evaluated afresh each time, succeeds
waitfor() {
  local end=$(($(date +%s) + $1))
  until eval "$2" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 0.3
  done
}
equal() { [ "$1" = "$2" ] || { echo "'$1' is not '$2'"; return 1; }; }
contains() { grep -qF -- "$2" "$1" || { echo "no '$2' in $1:"; cat "$1"; return 1; }; }

ip link set lo up

# --- The drivers --------------------------------------------------------------------------------
mount -t configfs configfs /sys/kernel/config
modprobe i2c-stub chip_addr=0x2e,0x48
modprobe i2c-dev
bus=0
# lm87 at 0x2e: started, limits kept; +3.3V/+5V/+12V at nominal (192/192 of their scale), the
# 12 V maximum at 255 (15.938 V: more than the driver's count can carry), fans 9000 and 6750 rpm.
while read -r reg val; do i2cset -y $bus 0x2e "$reg" "$val" b; done <<'REGS'
0x40 0x01
0x16 0x00
0x47 0x00
0x20 0xc0
0x21 0xb0
0x22 0xc0
0x23 0xc0
0x24 0xc0
0x25 0x80
0x2f 0xd3
0x30 0xad
0x31 0xd3
0x32 0xad
0x33 0xff
0x34 0xad
0x28 0x96
0x29 0xc8
0x3b 0xfa
0x3c 0xff
0x27 0x28
0x26 0x23
0x39 0x3c
0x3a 0x00
0x37 0x46
0x38 0x00
REGS
# lm75 at 0x48: 45.5 C, over-temperature at 80 C (the words are big-endian on the bus).
i2cset -y $bus 0x48 0x01 0x00 b
i2cset -y $bus 0x48 0x00 0x802d w
i2cset -y $bus 0x48 0x02 0x004b w
i2cset -y $bus 0x48 0x03 0x0050 w
modprobe lm87 && modprobe lm75
echo lm87 0x2e >/sys/bus/i2c/devices/i2c-$bus/new_device
echo lm75 0x48 >/sys/bus/i2c/devices/i2c-$bus/new_device

# gpio-sim (loaded by the guest's init): one bank of eight named lines with a label.
sim=/sys/kernel/config/gpio-sim/sysmon
mkdir -p $sim/bank0
echo 8 >$sim/bank0/num_lines
echo sysmon-io >$sim/bank0/label
n=0
for name in DIN0 DIN1 DIN2 DIN3 DOUT0 DOUT1 DOUT2 DOUT3; do
  mkdir -p $sim/bank0/line$n
  echo $name >$sim/bank0/line$n/name
  n=$((n + 1))
done
echo 1 >$sim/live
simdev=/sys/devices/platform/$(cat $sim/dev_name)/$(cat $sim/bank0/chip_name)

# uleds (loaded by init): a real LED class device for as long as the descriptor stays open.
{ printf 'sysmon:red:error'; head -c 48 /dev/zero; printf '\001\000\000\000'; } >/run/led.bin
exec 7<>/dev/uleds
cat /run/led.bin >&7
led=/sys/class/leds/sysmon:red:error

modprobe i6300esb
modprobe lpc_ich 2>/dev/null; modprobe iTCO_wdt 2>/dev/null
modprobe pcspkr
modprobe ahci && modprobe sd_mod
modprobe raid1
waitfor 20 'test -b /dev/sdc' || fail disks "the AHCI disks did not appear"
speaker=$(for e in /sys/class/input/event*; do [ "$(cat $e/device/name 2>/dev/null)" = "PC Speaker" ] && basename $e; done)

# The mirror: sdb and sdc, already in step; sda is the disk of the SMART checks.
mdadm --create /dev/md0 --level=1 --raid-devices=2 --metadata=1.2 --assume-clean --run /dev/sdb /dev/sdc >/run/mdadm.log 2>&1 ||
  fail md-create "$(cat /run/mdadm.log)"

# --- Discovery ------------------------------------------------------------------------------------
hwhost=$build/drivers/linux/hwhost
"$hwhost" discover --write /run/discovered.conf >/run/discover.txt 2>&1
check discover-chips contains /run/discover.txt "lm87-i2c-0-2e"
check discover-lm75 contains /run/discover.txt "lm75-i2c-0-48"
check discover-gpio-label grep -qE '^  gpiochip[0-9]+  "sysmon-io"  8 lines$' /run/discover.txt
check discover-gpio-lines contains /run/discover.txt '5  "DOUT1"'
check discover-gpio-mapping contains /run/discovered.conf "dout1 = gpio sysmon-io DOUT1"
# i6300esb registers its watchdog without a parent device: it is named by its identity.
check discover-watchdog contains /run/discovered.conf 'watchdog = watchdog "i6300ESB timer"'
check discover-candidates contains /run/discovered.conf "# fan_cpu = hwmon lm87-i2c-0-2e fan1    # no label, reads 9000 rpm"
check discover-limit-said contains /run/discovered.conf "its upper limit 15.938 V is beyond what the driver's value can carry: served as 15.504 V"

# --- The owner and the monitor ---------------------------------------------------------------------
machine=/run/machine
export SYSMON_MACHINE=$machine
"$build/tools/hwreg/hwreg" --machine $machine set 'HKEY_LOCAL_MACHINE\SOFTWARE\KX4810D\TEMP' DOut1 1 >/dev/null
printf '\ndevice.* = linux\nui.backend = headless\n' >>$machine/machine.conf
cat >/run/hwhost.conf <<CONF
[host]
budget-ms = 1000
[driver]
v3_3 = hwmon lm87 in2
v5 = hwmon lm87 in3
v12 = hwmon lm87 in4
vcore = hwmon lm87 in1
fan_cpu = hwmon lm87 fan1
fan_power = hwmon lm87 fan2
temp_system = hwmon lm87 temp1
temp_cpu = hwmon lm75 temp1
din0 = gpio sysmon-io DIN0
dout1 = gpio sysmon-io DOUT1
led = led sysmon:red:error
buzzer = pcspkr input/$speaker
watchdog = watchdog "i6300ESB timer"
CONF
"$hwhost" serve --config /run/hwhost.conf 2>/run/hwhost.log &
owner=$!
waitfor 20 'test -S $machine/hwhost.sock' || fail owner "no socket: $(cat /run/hwhost.log)"
check owner-limit-said contains /run/hwhost.log "v12 (+12V): the upper limit 15.938 V of lm87-i2c-0-2e/in4 is beyond what the driver's value can carry; served as 15.504 V"

# The lines the owner holds are in use by it, as the character device says.
"$hwhost" discover >/run/discover-serving.txt 2>&1
check discover-line-in-use contains /run/discover-serving.txt '5  "DOUT1"  in use by hwhost'

status() { "$hwhost" status --json; }
item() { status | jq -r --arg k "$1" --arg f "$2" '.items[] | select(.item == $k) | .[$f]'; }
# The board's counts: +3.3 V is 3.3 V to a count of 16 mV; lm87 in2 at 192/192 reads 3300 mV.
check reading-v3_3 equal "$(item v3_3 value)" 3300
check reading-v12 equal "$(item v12 value)" 12000
check reading-fan equal "$(item fan_cpu value)" 9000
check reading-temp-system equal "$(item temp_system value)" 40
check reading-temp-cpu equal "$(item temp_cpu value)" 45.5
check sysfs-agrees equal "$(cat /sys/class/hwmon/*/temp1_input | sort | tr '\n' ' ')" "40000 45500 "
check status-gpio equal "$(item dout1 channel) $(item dout1 status)" "sysmon-io/DOUT1 ok"
check status-led equal "$(item led state)" off
check status-watchdog equal "$(item watchdog state)" disarmed

uictl() { "$build/tools/uictl/uictl" --json --machine $machine --pid "$monitor" --timeout 20000 "$@"; }
field() {
  uictl list --all | jq -r --argjson id "$1" '
    (.windows[] | select(.parent == 0 and (.text | startswith("System Monitor"))) | .hwnd) as $main
    | .windows[] | select(.parent == $main and .id == $id) | .text' | head -1
}
"$build/src/hwwatch/hwwatch" administrator 2>/run/hwwatch.log &
monitor=$!
waitfor 60 'test "$(field 1006 2>/dev/null)" = "No Error"' && ok monitor-up || fail monitor-up "$(tail -3 /run/hwwatch.log)"
check monitor-temp equal "$(field 1053)" 46  # 45.5 C rounds to the board's whole degrees
wd=$(for w in /sys/class/watchdog/watchdog*; do [ "$(cat $w/identity)" = "i6300ESB timer" ] && echo $w; done)
waitfor 20 'test "$(cat $wd/state)" = active' && ok watchdog-armed || fail watchdog-armed "$wd/state is $(cat $wd/state)"
check watchdog-status equal "$(item watchdog state)" armed

# An overheated CPU: the error latches, DOUT1 goes on at the gpio-sim line, the LED lights.
i2cset -y -f $bus 0x48 0x00 0x005a w
waitfor 30 'test "$(field 1052)" = Error' && ok alarm-latched || fail alarm-latched "temp status $(field 1052)"
waitfor 10 'test "$(cat $simdev/sim_gpio5/value)" = 1' && ok alarm-dout1 || fail alarm-dout1 "DOUT1 is $(cat $simdev/sim_gpio5/value)"
waitfor 10 'test "$(cat $led/brightness)" = 1' && ok alarm-led || fail alarm-led "LED is $(cat $led/brightness)"
records() { "$build/tools/hwevents/hwevents" --machine $machine --source "System Monitor" --json | jq -r '.code'; }
waitfor 10 'records | grep -qx 9' && ok alarm-record || fail alarm-record "records: $(records | tr '\n' ' ')"
i2cset -y -f $bus 0x48 0x00 0x802d w
# Reset, as a person presses it in the window.
uictl tray-dblclick >/dev/null
waitfor 20 'uictl wait --window "System Monitor Administrator" --id 5'
uictl click --window 'System Monitor Administrator' --id 5 >/dev/null
uictl wait --window 'Reset Message' >/dev/null && uictl click --window 'Reset Message' --label OK >/dev/null
waitfor 20 'test "$(field 1052)" = "No Error"' && ok alarm-reset || fail alarm-reset "temp status $(field 1052)"
waitfor 10 'test "$(cat $simdev/sim_gpio5/value)" = 0' && ok reset-dout1 || fail reset-dout1 "DOUT1 is $(cat $simdev/sim_gpio5/value)"
check reset-led equal "$(cat $led/brightness)" 0

# DIN0 follows the line's pull.
echo pull-up >$simdev/sim_gpio0/pull
waitfor 10 'test "$(item din0 value)" = 1' && ok gpio-input || fail gpio-input "din0 reads $(item din0 value)"

# The two chips unloaded and loaded in the other order take each other's hwmon numbers while the
# owner serves: every item reads its own chip again, and nothing latches.
before=$(basename "$(dirname "$(grep -l '^lm87$' /sys/class/hwmon/*/name)")")
echo 0x2e >/sys/bus/i2c/devices/i2c-$bus/delete_device
echo 0x48 >/sys/bus/i2c/devices/i2c-$bus/delete_device
echo lm75 0x48 >/sys/bus/i2c/devices/i2c-$bus/new_device
echo lm87 0x2e >/sys/bus/i2c/devices/i2c-$bus/new_device
after=$(basename "$(dirname "$(grep -l '^lm87$' /sys/class/hwmon/*/name)")")
check swap-happened test "$before" != "$after"
sleep 3
check swap-temp-cpu equal "$(item temp_cpu value)" 45.5
check swap-temp-system equal "$(item temp_system value)" 40
check swap-v12 equal "$(item v12 value)" 12000
check swap-logged contains /run/hwhost.log "lm87-i2c-0-2e is now $after (was $before)"
check swap-no-error equal "$(field 1052) $(field 1016) $(field 1036)" "No Error No Error No Error"

# SMART of the AHCI disk through the owner, attribute by attribute against smartctl.
"$build/tools/hwexporter/hwexporter" --listen 127.0.0.1:9741 2>/run/hwexporter.log &
exporter=$!
waitfor 20 'curl -sf http://127.0.0.1:9741/metrics -o /run/metrics.txt'
smartctl -A /dev/sda | awk '$1 ~ /^[0-9]+$/ { printf "%d %d %d %d\n", $1, $4, $5, $6 }' | sort -n >/run/smartctl.txt
for f in value worst threshold; do
  grep "^sysmon_smart_attribute_$f{" /run/metrics.txt | grep 'disk="0"' |
    sed -E 's/.*id="([0-9]+)".* ([0-9.e+]+)$/\1 \2/' | sort -n >/run/ours-$f.txt
done
join /run/ours-value.txt /run/ours-worst.txt | join - /run/ours-threshold.txt >/run/ours.txt
if [ -s /run/smartctl.txt ] && diff /run/smartctl.txt /run/ours.txt >/run/smart.diff; then ok smart-matches-smartctl
else fail smart-matches-smartctl "$(cat /run/smart.diff /run/smartctl.txt | head -20 | tr '\n' ' ')"; fi

# The mirror through the owner as the exporter shows it: Good, Reduced once a disk fails, the
# removed disk's slot empty once it is removed, ReBuild once it is back, Good when md is done.
mirror() {
  curl -sf http://127.0.0.1:9741/metrics | grep -E '^sysmon_mirror_array_state\{' | grep -E '\} 1$' |
    sed -E 's/.*state="([a-z_]+)".*/\1/'
}
waitfor 20 'test "$(mirror)" = good' && ok md-good || fail md-good "the mirror is $(mirror)"
mdadm /dev/md0 --fail /dev/sdc >/dev/null 2>&1
waitfor 20 'test "$(mirror)" = reduced' && ok md-reduced || fail md-reduced "the mirror is $(mirror)"
# md lets a failed disk go once its last request is done: tried until it does.
waitfor 10 'mdadm /dev/md0 --remove /dev/sdc' || fail md-remove "$(mdadm /dev/md0 --remove /dev/sdc 2>&1)"
# Which of the two AHCI disks the kernel names sdc varies from boot to boot: any one slot emptied.
removed() { curl -sf http://127.0.0.1:9741/metrics | grep -cE '^sysmon_mirror_disk_state\{.*state="(none|no_device)"\} 1$'; }
waitfor 40 'test "$(removed)" = 1' && ok md-no-device ||
  fail md-no-device "the mirror is $(mirror), $(removed) disks gone: $(curl -sf http://127.0.0.1:9741/metrics | grep -E '^sysmon_mirror_disk_state\{' | grep -E '\} 1$' | tr '\n' ' ')"
echo 200 >/proc/sys/dev/raid/speed_limit_max  # slow enough for a pass to see the rebuild
mdadm --zero-superblock /dev/sdc >/dev/null 2>&1
mdadm /dev/md0 --add /dev/sdc >/dev/null 2>&1
waitfor 20 'test "$(mirror)" = rebuilding' && ok md-rebuilding || fail md-rebuilding "the mirror is $(mirror)"
echo 200000 >/proc/sys/dev/raid/speed_limit_max
waitfor 60 'test "$(mirror)" = good' && ok md-good-again || fail md-good-again "the mirror is $(mirror) ($(cat /sys/block/md0/md/sync_action))"

# Close: the watchdog is disarmed with the magic character.
uictl click --window 'System Monitor Administrator' --id 1001 >/dev/null
uictl wait --window 'Confirmation Message' >/dev/null && uictl click --window 'Confirmation Message' --label OK >/dev/null
waitfor 20 'test "$(cat $wd/state)" = inactive' && ok watchdog-disarmed || fail watchdog-disarmed "$wd/state is $(cat $wd/state)"
kill $exporter 2>/dev/null

# A monitor killed outright leaves the armed watchdog unrefreshed: the owner says so before the
# reset; SIGTERM of the owner then disarms it.
"$build/src/hwwatch/hwwatch" administrator 2>>/run/hwwatch.log &
monitor=$!
waitfor 60 'test "$(cat $wd/state)" = active' || fail watchdog-rearmed "$wd/state is $(cat $wd/state)"
kill -KILL $monitor
waitfor 40 'grep -q "is armed but has not been refreshed" /run/hwhost.log' && ok watchdog-silence-said ||
  fail watchdog-silence-said "$(tail -3 /run/hwhost.log)"
kill -TERM $owner
wait $owner && ok owner-sigterm || fail owner-sigterm "exit $?"
check watchdog-disarmed-on-sigterm equal "$(cat $wd/state)" inactive

# The NVMe disk (its driver loaded last, so that it did not take PhysicalDrive0 above): its health
# log as discovery shows it, against smartctl's reading of the same log.
modprobe nvme
waitfor 20 'test -b /dev/nvme0n1' || fail nvme "no NVMe disk"
"$hwhost" discover >/run/discover-nvme.txt 2>&1
smartctl -a /dev/nvme0 >/run/smartctl-nvme.txt
temp=$(awk -F: '/^Temperature:/ { print $2 + 0 }' /run/smartctl-nvme.txt)
used=$(awk -F: '/^Percentage Used:/ { print $2 + 0 }' /run/smartctl-nvme.txt)
media=$(awk -F: '/^Media and Data Integrity Errors:/ { gsub(/[ ,]/, "", $2); print $2 }' /run/smartctl-nvme.txt)
warning=$(awk -F: '/^Critical Warning:/ { gsub(/ /, "", $2); print $2 }' /run/smartctl-nvme.txt)
[ "$warning" = 0x00 ] && warning=none
check nvme-health-matches-smartctl contains /run/discover-nvme.txt \
  "NVMe health: critical warning $warning, $temp C, $used % used"
check nvme-media-errors contains /run/discover-nvme.txt ", $media media errors,"
grep "NVMe health" /run/discover-nvme.txt
echo "--- hwhost log"; cat /run/hwhost.log
echo "--- discovery"; cat /run/discover.txt
