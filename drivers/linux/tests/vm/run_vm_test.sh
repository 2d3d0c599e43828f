#!/usr/bin/env bash
# The owner on a real kernel: Debian's 6.1 kernel under QEMU (TCG) with real drivers - lm75 and
# lm87 on i2c-stub, gpio-sim, uleds, i6300esb and the q35 TCO watchdog (expiry ignored), the PC
# speaker, AHCI disks with SMART, an md mirror - and the build's programs, run from the host's root
# shared read-only over 9p. The guest has its own devices; nothing of this host's is opened.
# run_vm_test.sh BUILD_DIR [WORK_DIR]    exit 0 passed, 1 failed, 77 skipped (no QEMU or kernel)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?build dir}" && pwd)
work=${2:-$build/vm}
skip() { echo "skipped: $*"; exit 77; }

command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (scripts/setup.sh vm)"
kernel=$(ls -1 /boot/vmlinuz-6.1.*-amd64 2>/dev/null | sort -V | tail -1 || true)
[ -n "$kernel" ] || skip "no Debian 6.1 kernel in /boot (linux-image-amd64)"
kver=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$kver
[ -d "$modules/kernel" ] || skip "no modules for $kver"
[ -d "$modules/build" ] || skip "no headers for $kver (linux-headers-amd64)"
source_tar=$(ls -1 /usr/src/linux-source-6.1.tar.* 2>/dev/null | head -1 || true)
[ -n "$source_tar" ] || skip "no linux-source-6.1"
for tool in busybox mdadm smartctl i2cset cpio curl; do
  command -v $tool >/dev/null || skip "no $tool (scripts/setup.sh vm)"
done
[ "$(id -u)" = 0 ] || skip "not root: the 9p share of / needs it to read every file"
for p in drivers/linux/hwhost src/hwwatch/hwwatch tools/uictl/uictl tools/hwreg/hwreg tools/hwexporter/hwexporter \
  tools/hwevents/hwevents; do
  [ -x "$build/$p" ] || skip "no $build/$p"
done

mkdir -p "$work"
# gpio-sim and uleds are off in Debian's 6.1 build: built here from its source, with the IRQ
# simulator it needs (not exported by that kernel) linked into the module.
mod=$work/modules-$kver
if [ ! -f "$mod/gpio-sim.ko" ] || [ ! -f "$mod/uleds.ko" ]; then
  rm -rf "$mod" && mkdir -p "$mod/src"
  tar -xf "$source_tar" -C "$mod/src" --strip-components=1 \
    linux-source-6.1/drivers/gpio/gpio-sim.c linux-source-6.1/drivers/gpio/gpiolib.h \
    linux-source-6.1/drivers/leds/uleds.c linux-source-6.1/kernel/irq/irq_sim.c
  cp "$mod/src/drivers/gpio/gpio-sim.c" "$mod/gpio-sim-main.c"
  cp "$mod/src/drivers/gpio/gpiolib.h" "$mod/src/drivers/leds/uleds.c" "$mod/"
  sed 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' "$mod/src/kernel/irq/irq_sim.c" >"$mod/irq_sim.c"
  printf 'obj-m += gpio-sim.o uleds.o\ngpio-sim-y := gpio-sim-main.o irq_sim.o\n' >"$mod/Kbuild"
  make -s -C "$modules/build" M="$mod" modules >"$mod/build.log" 2>&1 || { cat "$mod/build.log"; exit 1; }
fi

# The initramfs: busybox, and the modules that mount the 9p share; the rest come from the share.
initrd=$work/initrd-$kver.cpio
if [ ! -f "$initrd" ] || [ "$here/guest_init.sh" -nt "$initrd" ] || [ "$mod/gpio-sim.ko" -nt "$initrd" ]; then
  root=$work/initrd-root
  rm -rf "$root" && mkdir -p "$root"/{bin,dev,proc,sys,host,lib/modules}
  cp "$(command -v busybox)" "$root/bin/busybox"
  for a in sh mount umount insmod mkdir poweroff sleep cat echo chroot; do ln -s busybox "$root/bin/$a"; done
  order=()
  want() {  # the module and what it depends on, dependencies first
    local m=$1 f dep
    f=$(modinfo -k "$kver" -n "$m") || return 1
    for dep in $(modinfo -k "$kver" -F depends "$m" | tr ',' ' '); do want "$dep"; done
    case " ${order[*]-} " in *" $f "*) ;; *) order+=("$f") ;; esac
  }
  for m in virtio_pci 9pnet_virtio 9p configfs; do want $m; done
  : >"$root/modules.order"
  for f in "${order[@]}" "$mod/gpio-sim.ko" "$mod/uleds.ko"; do
    cp "$f" "$root/lib/modules/"
    echo "/lib/modules/$(basename "$f")" >>"$root/modules.order"
  done
  cp "$here/guest_init.sh" "$root/init"
  chmod +x "$root/init"
  (cd "$root" && find . | cpio -o -H newc --quiet) >"$initrd"
fi

# Three AHCI disks (one for SMART, the mirror's two) and an NVMe disk, fresh each run.
for n in 0 1 2 3; do rm -f "$work/disk$n.img"; truncate -s 64M "$work/disk$n.img"; done
log=$work/console.log
started=$(date +%s)
set +e
timeout 330 qemu-system-x86_64 -M q35 -accel tcg -smp 2 -m 1024 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$initrd" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 vmtest.script=$here/guest_checks.sh vmtest.build=$build" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap -nic none \
  -device i6300esb -action watchdog=none \
  -device ahci,id=ahci \
  -drive if=none,id=d0,file="$work/disk0.img",format=raw -device ide-hd,drive=d0,bus=ahci.0,serial=SM-VM-0 \
  -drive if=none,id=d1,file="$work/disk1.img",format=raw -device ide-hd,drive=d1,bus=ahci.1,serial=SM-VM-1 \
  -drive if=none,id=d2,file="$work/disk2.img",format=raw -device ide-hd,drive=d2,bus=ahci.2,serial=SM-VM-2 \
  -drive if=none,id=d3,file="$work/disk3.img",format=raw -device nvme,drive=d3,serial=SM-VM-NVME \
  </dev/null >"$log" 2>&1
rc=$?
set -e
tr -d '\r' <"$log" | grep -E '^VMTEST' || true
echo "the VM ran $(($(date +%s) - started)) s (qemu exit $rc); console in $log"
grep -q '^VMTEST done' <(tr -d '\r' <"$log") || { echo "the checks did not finish"; tail -40 "$log"; exit 1; }
if tr -d '\r' <"$log" | grep -q '^VMTEST FAIL'; then exit 1; fi
exit 0
