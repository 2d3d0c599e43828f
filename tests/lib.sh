# Shared by the script tests: a machine folder of their own, removed at the end, and checks that
# say what they expected.
set -uo pipefail
machine=$(mktemp -d "${TMPDIR:-/tmp}/sm-test.XXXXXX")
export SYSMON_MACHINE=$machine
# The programs decide headless or Qt by themselves; no display here, whatever the caller has.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
children=()
cleanup() {
  for p in "${children[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  rm -rf "$machine"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_eq() { [ "$1" = "$2" ] || fail "$3: expected '$2', got '$1'"; }
expect_match() { grep -qE -- "$2" <<<"$1" || fail "$3: expected /$2/ in: $1"; }
finish() { [ "$failures" -eq 0 ] && echo "all checks passed" || { echo "$failures check(s) failed" >&2; exit 1; }; }
