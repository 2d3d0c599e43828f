#!/usr/bin/env bash
# The programs on a real X desktop, as a person uses them: a virtual display (Xvfb) with a window
# manager (openbox) and a tray host (trayer), real keys and clicks (xdotool). All twelve pages of
# the sheet with the keyboard alone; the monitor's Reset box a dialog of its window that cannot be
# lost (minimised, a click on its owner), opens from a real click on Reset and answers Escape with
# Cancel, its owner's texts as they were meanwhile. Mnemonics with Alt and without. The popup a
# dialog above every window and in the task bar. Exits 77 (skipped) when a tool is missing.
#   desktop_test.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"
bin=$1
for tool in Xvfb openbox trayer xdotool xprop xwininfo; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (scripts/setup.sh installs it)"; exit 77; }
done
uictl() { "$bin/tools/uictl/uictl" --pid "$pid" --timeout 10000 "$@"; }
hwsim() { "$bin/outside/hwsim/hwsim" "$@" >/dev/null; }

for n in $(seq 140 199); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=:$n; break; }; done
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
children+=("$!")
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display
openbox >/dev/null 2>&1 &
children+=("$!")
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
trayer --edge top --align right --widthtype pixel --width 64 --heighttype pixel --height 24 >/dev/null 2>&1 &
children+=("$!")
"$bin/tools/hwreg/hwreg" list >/dev/null 2>&1 || true
echo "ui.backend = qt" >>"$machine/machine.conf"
"$bin/outside/hwsim/hwsim" serve >/dev/null 2>&1 &
children+=("$!")
for _ in $(seq 100); do [ -S "$machine/hwsim.sock" ] && break; sleep 0.05; done

# json FIELD: the first number of FIELD in the JSON on standard input.
json() { grep -o "\"$1\":[-0-9a-z]*" | head -1 | cut -d: -f2; }
# The X window of a top-level window with the caption.
xwindow() {
  local w=
  for _ in $(seq 100); do w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$w" ] && break; sleep 0.05; done
  echo "${w:-0}"
}

# --- The sheet: every page with the keyboard alone.
echo "the sheet on display $display"
"$bin/src/hwsetup/hwsetup" >/dev/null 2>&1 &
pid=$!
children+=("$pid")
sheet="System Monitor Property"
uictl wait --window "$sheet" >/dev/null || fail "the sheet did not come"
sheet_x=$(xwindow "$sheet")
timeout 10 xdotool windowactivate --sync "$sheet_x" 2>/dev/null || echo "the sheet was not activated"
page() { uictl --json get --window "$sheet" --id 12320 | json selection; }
seen=" $(page) "
keys=(ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Tab ctrl+Next ctrl+Next ctrl+Next ctrl+Next ctrl+Next ctrl+Tab)
for k in "${keys[@]}"; do
  before=$(page)
  xdotool key --clearmodifiers "$k"
  for _ in $(seq 100); do [ "$(page)" != "$before" ] && break; sleep 0.05; done
  seen+="$(page) "
done
for i in $(seq 0 11); do grep -q " $i " <<<"$seen" || fail "page $((i + 1)) never reached with the keyboard (pages seen:$seen)"; done
xdotool key --clearmodifiers ctrl+shift+Tab
for _ in $(seq 100); do [ "$(page)" = 10 ] && break; sleep 0.05; done
expect_eq "$(page)" 10 "Ctrl+Shift+Tab goes back a page"
kill "$pid"

# --- Mnemonics, real keys: a static's hands the focus on to the next tab stop, a button's clicks it
# (the plain letter too while the focus is on a button).
echo "mnemonics in a box"
"$bin/platform/qt/qt_msgbox_demo" "Choose &one:" "&Yes" "&No" >"$machine/demo.out" 2>&1 &
pid=$!
children+=("$pid")
demo="Reset Message"
uictl wait --window "$demo" >/dev/null || fail "the box with mnemonics did not come"
timeout 10 xdotool windowactivate --sync "$(xwindow "$demo")" 2>/dev/null || echo "the box was not activated"
focused() { uictl --json get --window "$demo" --id "$1" | json focused; }
expect_eq "$(focused 5501)" true "the default button has the focus"
xdotool key --clearmodifiers alt+o
for _ in $(seq 100); do [ "$(focused 5500)" = true ] && break; sleep 0.05; done
expect_eq "$(focused 5500)" true "Alt+O (the line's mnemonic) moves the focus to the first button after it"
xdotool key --clearmodifiers n
for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
expect_match "$(cat "$machine/demo.out")" "result 5501" "N (the mnemonic of No) clicks No"

# --- The monitor's Reset box.
echo "the monitor's Reset box"
"$bin/tools/hwreg/hwreg" set 'HKLM\SOFTWARE\KX4810D\VOLT' Message 0 >/dev/null 2>&1 || true
"$bin/src/hwwatch/hwwatch" >/dev/null 2>&1 &
pid=$!
children+=("$pid")
main="System Monitor"
for _ in $(seq 200); do uictl --json tray 2>/dev/null | grep -q hwwatch && break; sleep 0.05; done
uictl tray-dblclick >/dev/null || fail "the tray icon did not open the window"
uictl wait --window "$main" >/dev/null || fail "the monitor's window did not come"
hwsim set 12v 10.2
for _ in $(seq 200); do uictl --json get --window "$main" --id 5 | grep -q '"enabled":true' && break; sleep 0.05; done
expect_match "$(uictl --json get --window "$main" --id 5)" '"enabled":true' "+12 V in error offers Reset"
main_x=$(xwindow "$main")
# A label of the window as drawn before the box (the +12 V row's heading).
uictl screenshot --window "$main" --id 1071 --out "$machine/before.png" >/dev/null
# Reset pressed with the mouse: the button's place in the window as the model has it, on the screen
# where the window manager put the window.
numbers() { grep -o "\"$1\":\[[-0-9,]*\]" | head -1 | tr -dc '0-9,-' | tr , ' '; }
read -r bl bt br bb <<<"$(uictl --json get --window "$main" --id 5 | numbers rect)"
read -r cl ct _ _ <<<"$(uictl --json list | grep -o "{[^{}]*\"text\":\"$main\"[^{}]*}" | numbers client)"
sx=$(xwininfo -id "$main_x" | awk '/Absolute upper-left X/ {print $4}')
sy=$(xwininfo -id "$main_x" | awk '/Absolute upper-left Y/ {print $4}')
xdotool mousemove --sync $((sx + bl - cl + (br - bl) / 2)) $((sy + bt - ct + (bb - bt) / 2)) click 1
box="Reset Message"
uictl wait --window "$box" >/dev/null || fail "a click on Reset did not open its box"
box_x=$(xwindow "$box")
expect_match "$(xprop -id "$box_x" _NET_WM_WINDOW_TYPE)" "_NET_WM_WINDOW_TYPE_DIALOG" "the box is a dialog for the window manager"
expect_match "$(xprop -id "$box_x" WM_TRANSIENT_FOR)" "$(printf '0x%x' "$main_x")" "the box is transient for the monitor's window"
expect_match "$(xprop -id "$box_x" _NET_WM_STATE)" "_NET_WM_STATE_MODAL" "the box is modal"
uictl screenshot --window "$main" --id 1071 --out "$machine/during.png" >/dev/null
cmp -s "$machine/before.png" "$machine/during.png" || fail "the owner's label changed its pixels while the box waits"
# Minimised, then a click on the owner: the box is back, above it.
xdotool windowminimize "$box_x"
sleep 0.5
xdotool mousemove --window "$main_x" 20 20
sleep 0.2
xdotool click 1
for _ in $(seq 100); do xwininfo -id "$box_x" | grep -q IsViewable && break; sleep 0.05; done
expect_match "$(xwininfo -id "$box_x")" "IsViewable" "the box came back after a click on its owner"
expect_eq "$(uictl --json get --window "$box" | json iconic)" false "the model has the box restored"
# Escape answers Cancel: the box goes, the error stays to be reset.
timeout 10 xdotool windowactivate --sync "$box_x" 2>/dev/null || echo "the box was not activated"
xdotool key --clearmodifiers Escape
for _ in $(seq 100); do uictl --json get --window "$box" 2>/dev/null | grep -q '"ok":true' || break; sleep 0.05; done
uictl --json get --window "$box" 2>/dev/null | grep -q '"ok":true' && fail "Escape left the box open"
expect_match "$(uictl --json get --window "$main" --id 5)" '"enabled":true' "Cancel kept the error (Reset still offered)"
kill "$pid"
wait "$pid" 2>/dev/null

# --- The popup: a dialog above every window, with no minimise or maximise, in the task bar (not
# transient for the monitor's window, only for the program's group).
echo "the popup"
"$bin/tools/hwreg/hwreg" set 'HKLM\SOFTWARE\KX4810D\VOLT' Message 1 >/dev/null 2>&1 || true
"$bin/src/hwwatch/hwwatch" >/dev/null 2>&1 &
pid=$!
children+=("$pid")
uictl wait --window "Popup Message" >/dev/null || fail "+12 V in error showed no popup"
popup_x=$(xwindow "Popup Message")
props=$(xprop -id "$popup_x")
expect_match "$props" "_NET_WM_WINDOW_TYPE\(ATOM\) = _NET_WM_WINDOW_TYPE_DIALOG" "the popup is a dialog for the window manager"
expect_match "$props" "_NET_WM_STATE\(ATOM\) = .*_NET_WM_STATE_ABOVE" "the popup is kept above other windows"
grep -q _NET_WM_STATE_SKIP_TASKBAR <<<"$props" && fail "the popup is left out of the task bar"
leader=$(grep -o 'WM_CLIENT_LEADER(WINDOW): window id # 0x[0-9a-f]*' <<<"$props" | awk '{print $NF}')
transient=$(grep -o 'WM_TRANSIENT_FOR(WINDOW): window id # 0x[0-9a-f]*' <<<"$props" | awk '{print $NF}')
[ -z "$transient" ] || expect_eq "$transient" "$leader" "the popup is transient for no window of the program but its group"
# _MOTIF_WM_HINTS: flags, functions, decorations; minimise 0x8 / 0x20, maximise 0x10 / 0x40.
read -r _ functions decorations _ <<<"$(grep -o '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = .*' <<<"$props" | cut -d= -f2 | tr -d ,)"
expect_eq $((functions & 0x18)) 0 "the popup cannot be minimised or maximised"
expect_eq $((decorations & 0x60)) 0 "the popup's frame has no minimise or maximise button"
finish
