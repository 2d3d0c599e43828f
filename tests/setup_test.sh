#!/usr/bin/env bash
# scripts/setup.sh for a user without root or sudo: the apt-get line to hand an administrator,
# exit 1 only when a package the build needs is missing, optional ones told about once. Run as
# root, it drops to the unprivileged user 65534; dpkg-query is a stand-in that reports the
# packages of $SM_MISSING as not installed.
#   setup_test.sh SOURCE_DIR
source "$(dirname "$0")/lib.sh"
src=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sm-setup.XXXXXX")
trap 'rm -rf "$work"; cleanup' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/setup.sh" "$work/tree/scripts/"
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
# dpkg-query -W -f='${Status}' NAME
for name in $SM_MISSING; do [ "$name" = "$3" ] && exit 1; done
printf 'install ok installed'
EOF
chmod +x "$work/bin/dpkg-query"
# No sudo on this PATH: only what the script uses.
for tool in bash sh cat dirname mkdir id sed; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

as_user=()
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$work"
  chmod 0755 "$work"
  as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
  if ! "${as_user[@]}" test -x "$work/tree/scripts/setup.sh"; then
    echo "skipped: the unprivileged user cannot reach $work"
    exit 77
  fi
fi
# setup MISSING...: runs setup.sh as the user with those packages missing; sets out and rc.
setup() {
  out=$(SM_MISSING="$*" PATH="$work/bin" "${as_user[@]}" "$work/bin/bash" "$work/tree/scripts/setup.sh" 2>&1)
  rc=$?
}

setup
expect_eq "$rc:$out" "0:" "nothing missing: silent"

setup cmake libgtest-dev lintian
expect_eq "$rc" 1 "a required package missing: exit code"
expect_match "$out" "^setup: the build needs these packages: cmake libgtest-dev$" "the required ones named"
expect_match "$out" "^setup: optional, the build works without them: lintian$" "the optional one named"
expect_match "$out" "^    apt-get install --no-install-recommends cmake libgtest-dev lintian$" "the administrator's line"

for run in first second; do
  setup pandoc lintian prometheus
  expect_eq "$rc" 0 "only optional packages missing ($run run): exit code"
  [ $run = first ] && expect_match "$out" "^    apt-get install --no-install-recommends prometheus pandoc lintian$" "the line for optional ones"
  [ $run = second ] && expect_eq "$out" "" "optional packages told about once"
done
# Another package gone is told about again.
setup pandoc
expect_match "$out" "apt-get install --no-install-recommends pandoc$" "a changed list is told again"
finish
