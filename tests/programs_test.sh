#!/usr/bin/env bash
# Every program: --help and --version exit 0 and name the program (not its path); an unknown
# option exits 2 with one line on stderr that names the program. The scripts after --scripts answer
# --help and usage errors the same way (they have no version of their own).
#   programs_test.sh PROGRAM... [--scripts SCRIPT...]
source "$(dirname "$0")/lib.sh"
programs=() scripts=()
while [ $# -gt 0 ]; do
  if [ "$1" = --scripts ]; then shift; scripts=("$@"); break; fi
  programs+=("$1")
  shift
done
set -- "${programs[@]}"
[ $# -gt 0 ] || { echo "no programs given" >&2; exit 1; }
for exe in "$@"; do
  name=$(basename "$exe")
  out=$("$exe" --help 2>/dev/null); rc=$?
  expect_eq "$rc" 0 "$name --help exit code"
  expect_match "$out" "(^|[^/])\\b$name\\b" "$name --help names the program"
  grep -qF -- "$exe" <<<"$out" && fail "$name --help shows its path"
  out=$("$exe" --version 2>/dev/null); rc=$?
  expect_eq "$rc" 0 "$name --version exit code"
  expect_match "$out" "^$name \\(System Monitor\\) [0-9]+\\.[0-9]+\\.[0-9]+$" "$name --version"
  err=$("$exe" --no-such-option 2>&1 >/dev/null); rc=$?
  expect_eq "$rc" 2 "$name --no-such-option exit code"
  expect_eq "$(wc -l <<<"$err")" 1 "$name usage error lines"
  expect_match "$err" "^$name: .*--no-such-option" "$name usage error text"
done
# The tools with commands name an unknown one as such.
for exe in "$@"; do
  case "$(basename "$exe")" in hwsim|hwreg|uictl|rasclient|hwhost) ;; *) continue ;; esac
  name=$(basename "$exe")
  err=$("$exe" no-such-command 2>&1 >/dev/null); rc=$?
  expect_eq "$rc" 2 "$name no-such-command exit code"
  expect_eq "$err" "$name: unknown command 'no-such-command' (try '$name --help')" "$name unknown command"
done
# Output into a pipe carries no terminal codes.
for exe in "$@"; do
  [ "$(basename "$exe")" = hwsensors ] || continue
  out=$("$exe" --watch --count 2 2>&1 | cat)
  grep -q $'\x1b' <<<"$out" && fail "hwsensors --watch | cat writes terminal codes"
  expect_eq "$(grep -c 'does not answer' <<<"$out")" 2 "hwsensors --watch --count 2 without a board"
done
for script in "${scripts[@]}"; do
  name=$(basename "$script" .sh)
  out=$("$script" --help 2>/dev/null); rc=$?
  expect_eq "$rc" 0 "$name --help exit code"
  expect_match "$out" "^Usage: $name\b" "$name --help usage line"
  # Usage errors come before any setting up or building.
  err=$("$script" --no-such-option 2>&1 >/dev/null); rc=$?
  expect_eq "$rc" 2 "$name --no-such-option exit code"
  expect_eq "$(wc -l <<<"$err")" 1 "$name usage error lines"
  expect_match "$err" "^$name: unknown option '--no-such-option' \\(try '[a-z.]+ --help'\\)$" "$name usage error text"
done
finish
