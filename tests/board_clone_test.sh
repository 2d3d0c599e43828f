#!/usr/bin/env bash
# The README's main command as a new user meets it: a new clone of HEAD with nothing built,
# `scripts/board` run there without a display. It must set up, build, start the board and the
# monitor; a fault raised with hwsim turns the tray icon to error; SIGINT to the script's process
# group ends the script, the board and the monitor, and leaves no automation socket behind. Then
# `--admin` (the administrator view) and `--sensors` (the sensor view) the same way.
#   board_clone_test.sh SOURCE_DIR      (SM_JOBS limits the build's jobs)
source "$(dirname "$0")/lib.sh"
src=$(cd "${1:?usage: board_clone_test.sh SOURCE_DIR}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/sm-clone.XXXXXX")
group=
stop_group() {
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap 'stop_group; cleanup' EXIT

git clone -q "$src" "$work/clone" || { fail "git clone $src"; finish; }
cd "$work/clone"
[ ! -e build ] || fail "the new clone already has a build folder"

# start_board ARGS...: scripts/board in its own process group, as a terminal would give it, so that
# SIGINT reaches all of it at once.
start_board() {
  : >"$work/board.out"
  setsid scripts/board "$@" >"$work/board.out" 2>&1 </dev/null &
  group=$!
}
# wait_for SECONDS TEXT: until the script's output holds TEXT.
wait_for() {
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    grep -qF -- "$2" "$work/board.out" && return 0
    kill -0 "$group" 2>/dev/null || break
    sleep 0.5
  done
  cat "$work/board.out" >&2
  return 1
}
# interrupt WHAT: SIGINT to the group, as Ctrl-C; the script and everything it started must end.
interrupt() {
  kill -INT -- "-$group"
  (sleep 10; kill -KILL -- "-$group" 2>/dev/null) &
  local guard=$! rc left
  wait "$group"
  rc=$?
  if kill "$guard" 2>/dev/null; then
    [ "$rc" = 130 ] || [ "$rc" = 0 ] || fail "$1 after SIGINT: exit code $rc"
  else
    fail "$1 still ran 10 s after SIGINT"
  fi
  sleep 0.2
  left=$(ps -o pid=,stat=,args= -g "$group" | grep -v ' Z')
  [ -z "$left" ] || fail "$1: still running after SIGINT: $left"
  group=
}
poll() {
  local text=$1 out=
  shift
  for _ in $(seq 100); do out=$("$@" 2>&1) && grep -qF -- "$text" <<<"$out" && return 0; sleep 0.1; done
  fail "'$*' never showed '$text': $out"
}

started=$SECONDS
start_board
# The first build of the programs: minutes on two cores.
if ! wait_for "${SM_CLONE_TIMEOUT:-1500}" "board: monitor pid"; then
  fail "scripts/board in a new clone never started the monitor"
  finish
fi
echo "scripts/board: the monitor up $((SECONDS - started)) s after the start (set up, configure, build)"
for step in "checking the Debian packages" "configuring the build" "building the programs" "the programs are built"; do
  grep -qF "board: $step" "$work/board.out" || fail "scripts/board never said '$step'"
done
pid=$(sed -n 's/^board: monitor pid \([0-9]*\)\..*/\1/p' "$work/board.out")
eval "$(scripts/env)"
poll hwwatch-normal uictl --pid "$pid" tray
hwsim set 12v 10.2 || fail "hwsim set 12v 10.2"
poll hwwatch-error uictl --pid "$pid" tray
pgrep -g "$group" -x hwsim >/dev/null || fail "no hwsim in the script's process group"
interrupt "scripts/board"
[ -e "$machine/ui-$pid.sock" ] && fail "the monitor left $machine/ui-$pid.sock behind"

# The other views, now that the programs are built.
start_board --admin
wait_for 120 "board: monitor pid" || fail "scripts/board --admin never started the monitor"
pid=$(sed -n 's/^board: monitor pid \([0-9]*\)\..*/\1/p' "$work/board.out")
poll "System Monitor Administrator" uictl --pid "$pid" tray
interrupt "scripts/board --admin"
start_board --sensors
wait_for 120 "Watchdog Timer:" || fail "scripts/board --sensors never showed the sensors"
expect_match "$(cat "$work/board.out")" "^\+12V: " "scripts/board --sensors: the +12 V line"
interrupt "scripts/board --sensors"
finish
