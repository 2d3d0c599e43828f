#!/bin/sh
# The guest's first process: mounts the host's root (read-only, over 9p) and runs the checks
# inside it with the guest's own /sys, /dev and /proc, then powers the guest off.
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
while read -r m; do insmod "$m"; done </modules.order
arg() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" /proc/cmdline; }
if mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose hostroot /host; then
  for d in proc sys dev; do mount --bind /$d /host/$d; done
  mount -t tmpfs tmpfs /host/run
  case "$(arg vmtest.build)" in /tmp/*) ;; *) mount -t tmpfs tmpfs /host/tmp ;; esac
  mkdir -p /host/dev/pts /host/dev/shm
  mount -t devpts devpts /host/dev/pts
  mount -t tmpfs tmpfs /host/dev/shm
  chroot /host /bin/bash "$(arg vmtest.script)" "$(arg vmtest.build)"
else
  echo "VMTEST FAIL mount: the host's root could not be mounted"
fi
echo "VMTEST done"
poweroff -f
