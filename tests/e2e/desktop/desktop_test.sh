#!/bin/sh
# Desktop test: the real program on the SDL backend under Xvfb.
#   desktop_test.sh PROGRAM WORKDIR
# Starts its own X server (xvfb-run, 1024x768 at 24 bits), then runs the
# program with scripted input. A scripted "hold" keeps the window as it is
# and logs where it is on the screen; the screen is photographed then
# (import -window root) and compared with what the program says it shows:
#   - "Loading" (white on black, centred) before the first frame;
#   - the picture of a frame, pixel for pixel equal to the program's own
#     capture (-CAPTURE=n) of that frame, in a window and in full screen;
#   - Escape, the close box and Alt+F4 end it with exit code 0 and one
#     release of the Direct3D object;
#   - Alt+Enter switches to full screen and back.
# The animation is paused (Space) before any picture is compared, so that
# neighbouring frames are equal too.
# Then real X input (xdotool) instead of scripted input:
#   - a question box opened from the 3D menus stays open while the program's
#     timer and repaints go on, and answers with the button clicked or the
#     key pressed;
#   - the keys and the 3D popups, each effect seen in captures or the log;
#   - under a window manager (openbox): minimise, restore and resize by
#     the frame; maximise and restore by the frame's button, a size the
#     manager must move, Alt+Enter there and back, the 3D menus by keyboard
#     (Enter on "SW", Escape closing a popup), each followed by the device
#     at xwininfo's client size and a screen equal to the capture.
set -u

if [ "${1:-}" != "--inside" ]; then
  [ $# -eq 2 ] || { echo "FAIL: usage: $0 PROGRAM WORKDIR"; exit 2; }
  rm -rf "$2" && mkdir -p "$2" || { echo "FAIL: cannot make $2"; exit 1; }
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" sh "$0" --inside "$1" "$2"
fi
program=$2
work=$3
pid=
# The polling bounds below catch a hang: each is about ten times what a quiet
# run needs, times TORVANE_TEST_TIME_SCALE (the build's factor, larger for a
# sanitizer build). polls SECONDS: how many 50 ms polls make SECONDS.
scale=${TORVANE_TEST_TIME_SCALE:-1}
polls() { echo $(($1 * 20 * scale)); }
boxes=ok
# stop_program: asks the program to end, and ends it if it has not within
# 2 s (a signal waits while a message box is open), so that a failed run
# leaves no program behind.
stop_program() {
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 40); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null
  return 0
}
cleanup() { stop_program; }
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

# start NAME ARGS...: runs the program with $work/NAME.script.
start() {
  name=$1
  shift
  log=$work/$name.log
  : >"$log"
  # Message boxes are answered OK without showing them, unless $boxes is empty.
  env -u TORVANE_MSGBOX TORVANE_PLATFORM=sdl ${boxes:+TORVANE_MSGBOX=ok} TORVANE_LOG="$log" \
    TORVANE_SCRIPT="$work/$name.script" \
    "$program" "$@" >"$work/$name.out" 2>&1 &
  pid=$!
}

# hold N: waits (at most 60 s, scaled) for the Nth hold of the run, and leaves its
# log line in $line and the window's place in $gw $gh $gx $gy.
hold() {
  tries=0
  while [ "$(grep -c 'holding for' "$log")" -lt "$1" ]; do
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended before hold $1 ($(tail -n 3 "$log"))"
    tries=$((tries + 1))
    [ $tries -le $(polls 60) ] || fail "$name: no hold $1 within $((60 * scale)) s"
    sleep 0.05
  done
  line=$(grep 'holding for' "$log" | sed -n "$1p")
  set -- $(echo "$line" | sed -n 's/.*on the screen: \([0-9]*\)x\([0-9]*\) at (\(-*[0-9]*\),\(-*[0-9]*\)).*/\1 \2 \3 \4/p')
  [ $# -eq 4 ] || fail "$name: no window geometry in: $line"
  gw=$1 gh=$2 gx=$3 gy=$4
}

shoot() { import -window root "$1" || fail "$name: import failed"; }

# click_client X Y: a real click at client (X, Y) of the program's window,
# which is at (192,144) on the 1024x768 screen without a window manager.
click_client() { xdotool mousemove $((192 + $1)) $((144 + $2)) click 1; }

# wait_log PATTERN N: waits (at most 30 s, scaled) for the Nth log line matching PATTERN.
wait_log() {
  tries=0
  while [ "$(grep -c "$1" "$log")" -lt "${2:-1}" ]; do
    kill -0 "$pid" 2>/dev/null || fail "$name: the program ended before \"$1\" ($(tail -n 3 "$log"))"
    tries=$((tries + 1))
    [ $tries -le $(polls 30) ] || fail "$name: no \"$1\" within $((30 * scale)) s"
    sleep 0.05
  done
}

# looping N: waits for the end of the hold on script line N, which the
# script puts a few frames in: from then on the program is in its frame loop
# and its 3D menus answer the mouse, however slowly this machine started it.
looping() { wait_log "hold of scripted input line $1 ended"; }

# finish: waits (at most 60 s, scaled) for the program's end; its code in $code.
finish() {
  tries=0
  while kill -0 "$pid" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -le $(polls 60) ] || fail "$name: still running after $((60 * scale)) s"
    sleep 0.05
  done
  wait "$pid"
  code=$?
  pid=
  released=$(grep -c '^D3DFE.lpD3D8 released\.' "$log")
  [ "$released" -eq 1 ] || fail "$name: $released \"D3DFE.lpD3D8 released.\" lines, want 1"
}

# same_pixels IMAGE CAPTURE: the window's part of the screenshot equals
# the program's capture (a 24-bit BMP, rows bottom-up) pixel for pixel.
# pixels_equal SHOT CAPTURE: as same_pixels, without failing: the status says.
pixels_equal() {
  convert "$1" -crop "${gw}x${gh}+${gx}+${gy}" +repage -depth 8 rgb:"$work/shot.rgb" 2>/dev/null &&
    convert "$2" -depth 8 rgb:"$work/capture.rgb" 2>/dev/null && cmp -s "$work/shot.rgb" "$work/capture.rgb"
}

same_pixels() {
  convert "$1" -crop "${gw}x${gh}+${gx}+${gy}" +repage -depth 8 rgb:"$work/shot.rgb" || fail "$name: crop failed"
  convert "$2" -depth 8 rgb:"$work/capture.rgb" || fail "$name: cannot read $2"
  [ "$(identify -format %wx%h "$2")" = "${gw}x${gh}" ] || fail "$name: capture $(identify -format %wx%h "$2"), window ${gw}x${gh}"
  cmp -s "$work/shot.rgb" "$work/capture.rgb" || fail "$name: the window's pixels differ from the capture $2"
  colours=$(identify -format %k "$2")
  [ "$colours" -gt 100 ] || fail "$name: the capture has only $colours colours, not the terrain"
}

# --- 1. "Loading", then a frame equal to its capture; Escape ends it. ----------------
name=frames
cat >"$work/$name.script" <<'SCRIPT'
0 hold 2500
5 key SPACE
31 hold 2500
32 key ESCAPE
SCRIPT
mkdir -p "$work/frames.captures"
start frames -CAPTURE=30 "-CAPTURE_DIR=$work/frames.captures/"
hold 1
case "$line" in *"showing the GDI surface"*) ;; *) fail "$name: before the first frame: $line" ;; esac
shoot "$work/loading.png"
convert "$work/loading.png" -crop "${gw}x${gh}+${gx}+${gy}" +repage "$work/loading_client.png"
colours=$(convert "$work/loading_client.png" -format %c histogram:info:- | sed 's/^ *[0-9]*: //' | awk '{print $1}' | sort | tr '\n' ' ')
[ "$colours" = "(0,0,0) (255,255,255) " ] || fail "$name: \"Loading\" screen colours: $colours"
set -- $(convert "$work/loading_client.png" -trim -format '%w %h %X %Y' info:- | tr -d '+')
tw=$1 th=$2 tx=$3 ty=$4
cx=$((tx + tw / 2 - gw / 2))
cy=$((ty + th / 2 - gh / 2))
[ "$tw" -ge 30 ] && [ "$tw" -le 42 ] && [ "$th" -ge 5 ] && [ "$th" -le 10 ] ||
  fail "$name: the status text is ${tw}x${th}, not the size of \"Loading\""
[ "$cx" -ge -3 ] && [ "$cx" -le 3 ] && [ "$cy" -ge -3 ] && [ "$cy" -le 3 ] ||
  fail "$name: the status text is off centre by ($cx,$cy)"
# The window's icon (in its frame and the task bar) is the program's icon
# resource, and its class is the name the desktop entry gives.
wid=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "DUSKMERE Terrain Shadowing".*/\1/p' | head -n 1)
[ -n "$wid" ] || fail "$name: no window titled \"DUSKMERE Terrain Shadowing\""
xprop -id "$wid" _NET_WM_ICON | grep -q 'Icon (32 x 32)' || fail "$name: the window has no 32 x 32 icon"
xprop -id "$wid" WM_CLASS | grep -q '"duskmere-terrain"' || fail "$name: window class $(xprop -id "$wid" WM_CLASS)"
hold 2
case "$line" in *"showing the presented picture"*) ;; *) fail "$name: after frame 30: $line" ;; esac
case "$line" in *"full screen"*) fail "$name: full screen without asking: $line" ;; esac
shoot "$work/window.png"
same_pixels "$work/window.png" "$work/frames.captures/Screen0000.bmp"
finish
[ "$code" -eq 0 ] || fail "$name: Escape ended it with exit code $code"
# On a desktop the program starts on the GPU device with hardware T&L.
device=$(grep -m 1 '^d3d8: .* device created' "$log")
case "$device" in *"HAL device created on adapter 1, mixed vertex processing, OpenGL renderer"*) ;;
  *) fail "$name: not started on HAL TnL: $device" ;; esac
echo "frames: Loading ${tw}x${th} centred; frame 30 equal to its capture in a ${gw}x${gh} window at ($gx,$gy)"
echo "frames: ${device#d3d8: }"

# --- 2. Full screen and back with Alt+Enter. -----------------------------------------
name=fullscreen
cat >"$work/$name.script" <<'SCRIPT'
5 key SPACE
10 key alt+RETURN
41 hold 2500
42 key alt+RETURN
70 hold 2500
71 key ESCAPE
SCRIPT
mkdir -p "$work/fullscreen.captures"
start fullscreen -CAPTURE=40 "-CAPTURE_DIR=$work/fullscreen.captures/"
hold 1
case "$line" in *"full screen showing the presented picture"*) ;; *) fail "$name: after Alt+Enter: $line" ;; esac
[ "$gw $gh $gx $gy" = "1024 768 0 0" ] || fail "$name: full screen window ${gw}x${gh} at ($gx,$gy)"
shoot "$work/fullscreen.png"
same_pixels "$work/fullscreen.png" "$work/fullscreen.captures/Screen0000.bmp"
hold 2
case "$line" in *"full screen"*) fail "$name: still full screen after the second Alt+Enter: $line" ;; esac
[ "$gw" -lt 1024 ] && [ "$gh" -lt 768 ] || fail "$name: window ${gw}x${gh} after leaving full screen"
shoot "$work/windowed_again.png"
# Outside the window the screen is the bare root window, one colour.
outside=$(convert "$work/windowed_again.png" -fill black -draw "rectangle $gx,$gy $((gx + gw - 1)),$((gy + gh - 1))" \
  -format %k info:)
[ "$outside" -eq 1 ] || fail "$name: the screen outside the ${gw}x${gh} window is not bare ($outside colours)"
inside=$(convert "$work/windowed_again.png" -crop "${gw}x${gh}+${gx}+${gy}" +repage -format %k info:)
[ "$inside" -gt 100 ] || fail "$name: the window shows $inside colours, not the terrain"
finish
[ "$code" -eq 0 ] || fail "$name: Escape ended it with exit code $code"
echo "fullscreen: 1024x768 full screen equal to its capture, then a ${gw}x${gh} window again"

# --- 3. The close box and Alt+F4. ------------------------------------------------------
for how in close alt+f4; do
  name=$(echo "$how" | tr -d '+')
  printf '20 %s\n' "$how" >"$work/$name.script"
  start "$name"
  finish
  [ "$code" -eq 0 ] || fail "$name: exit code $code"
  echo "$name: exit code 0, one release of the Direct3D object"
done

# --- 4. A question box keeps the program alive; real clicks and keys answer it. --------
# The window has no script but SPACE (pause) and a one-millisecond hold that
# tells the test the frame loop runs; everything else is real X input
# (xdotool). Picking the 1024x768 mode from the 3D Modes popup while
# windowed asks "This new window size is too large for your desktop..."
# (OK/Cancel, warning icon). While it is open the frame-rate timer (every
# 2 s) keeps firing and the window repaints when the box is moved off it.
name=box
printf '5 key SPACE\n10 hold 1\n' >"$work/$name.script"
boxes=
start box
boxes=ok
looping 2
sleep 0.5
open_mode_box() {
  click_client 227 12 # the Modes title
  sleep 0.7
  click_client 240 85 # its 1024x768x32 entry
  wait_log "message box .* open" "$1"
  box_line=$(grep "message box .* open" "$log" | sed -n "$1p")
  set -- $(echo "$box_line" | sed -n 's/.*open: \([0-9]*\)x\([0-9]*\) at (\([0-9]*\),\([0-9]*\)); icon \([a-z]*\); buttons in the box: OK [0-9x]* at ([0-9]*,[0-9]*) Cancel \([0-9]*\)x\([0-9]*\) at (\([0-9]*\),\([0-9]*\)).*/\1 \2 \3 \4 \5 \6 \7 \8 \9/p')
  [ $# -eq 9 ] || fail "$name: the box is not an OK/Cancel box: $box_line"
  bw=$1 bh=$2 bx=$3 by=$4 bicon=$5 cw=$6 ch=$7 cx=$8 cy=$9
  [ "$bicon" = warning ] || fail "$name: box icon $bicon, want warning"
}
open_mode_box 1
shoot "$work/box_open.png"
# The warning icon (yellow) is drawn at the box's top left.
icon_px=$(convert "$work/box_open.png" -crop "1x1+$((bx + 26))+$((by + 42))" -depth 8 txt:- | sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p')
[ "$icon_px" = F0C020 ] || fail "$name: no warning icon in the box (pixel #$icon_px)"
sleep 4.5
# Move the box off the program's window: what it covered must be drawn again.
box_id=$(xwininfo -root -tree | awk -v g="${bw}x${bh}+" '$0 ~ /DUSKMERE/ && index($0, g) { print $1; exit }')
[ -n "$box_id" ] || fail "$name: no box window ${bw}x${bh} on the screen"
xdotool windowmove "$box_id" "$bx" $((768 - bh))
# The repaint comes as soon as the program runs again, which on a busy
# machine (a sanitizer build beside other work) may take a few seconds.
for try in $(seq 20); do
  sleep 0.5
  shoot "$work/box_moved.png"
  covered=$(convert "$work/box_moved.png" -crop "640x$((bh - 10))+192+$((by + 5))" +repage -format %k info:)
  [ "$covered" -gt 100 ] && break
done
[ "$covered" -gt 100 ] || fail "$name: where the box was, the window shows $covered colours, not the terrain"
xdotool mousemove $((bx + cx + cw / 2)) $((768 - bh + cy + ch / 2)) click 1
wait_log "MessageBoxA answered" 1
grep -q "MessageBoxA answered IDCANCEL" "$log" || fail "$name: the Cancel click gave $(grep 'MessageBoxA answered' "$log")"
set -- $(sed -n 's/.*while it was open, \([0-9]*\) timer and \([0-9]*\) paint messages.*/\1 \2/p' "$log")
[ $# -eq 2 ] && [ "$1" -ge 2 ] && [ "$2" -ge 1 ] ||
  fail "$name: while the box was open: ${1:-no} timer and ${2:-no} paint messages"
timers=$1 paints=$2
grep -q "full screen" "$log" && fail "$name: Cancel still went full screen"
# Again, answered with the keyboard: Return presses OK, the program goes full screen.
sleep 0.5
open_mode_box 2
xdotool key Return
wait_log "MessageBoxA answered" 2
[ "$(grep 'MessageBoxA answered' "$log" | sed -n 2p)" = "winsys: MessageBoxA answered IDOK" ] ||
  fail "$name: Return gave $(grep 'MessageBoxA answered' "$log" | sed -n 2p)"
wait_log "sdl: full screen 1024x768" 1
sleep 1
xdotool key Escape
finish
[ "$code" -eq 0 ] || fail "$name: Escape ended it with exit code $code"
echo "box: open ${bw}x${bh} with a warning icon; $timers timer and $paints paint messages while open; Cancel by click, OK by Return (full screen)"

# --- 5. The keys and the 3D menus by real X input. ----------------------------------------
# Every key goes through the X server (xdotool) to the focused window; F12
# captures show the effect of each: Space pauses (two captures equal), F2 and
# F1 page the help forth and back, F3 hides it, Space steps the paused scene,
# Ctrl+N makes new terrain, F9 hides the 3D menus (only the menu bar's rows
# change), Enter continues; Tab writes the mode and frame rate to the log.
# The mouse opens the Options popup and chooses "Pause Rotation", and opens
# and closes the Devices popup; Alt+Enter goes full screen and back; Escape
# ends the program with exit code 0.
name=input
printf '10 hold 1\n' >"$work/$name.script"
rm -rf "$work/input.captures" && mkdir -p "$work/input.captures"
start input "-CAPTURE_DIR=$work/input.captures/"
looping 1
sleep 0.5
captures=0
key() {
  xdotool key "$1"
  sleep 0.4
}
# capture: F12, then waits for the capture file; its path in $cap.
capture() {
  cap=$work/input.captures/Screen$(printf %04d $captures).bmp
  captures=$((captures + 1))
  xdotool key F12
  tries=0
  while [ ! -s "$cap" ] || ! grep -q "Screen capture successful" "$log" ||
    [ "$(grep -c 'Screen capture successful' "$log")" -lt "$captures" ]; do
    tries=$((tries + 1))
    [ $tries -le $(polls 10) ] || fail "$name: no capture $cap after F12"
    sleep 0.05
  done
  sleep 0.2
}
same() { cmp -s "$1" "$2" || fail "$name: $3: $(basename "$1") and $(basename "$2") differ"; }
differ() { cmp -s "$1" "$2" && fail "$name: $3: $(basename "$1") and $(basename "$2") are equal"; }
key space
capture && paused=$cap
capture && same "$paused" "$cap" "Space does not pause"
key F2 && capture && step2=$cap
differ "$paused" "$step2" "F2 shows no other help step"
key F1 && capture && same "$paused" "$cap" "F1 does not go back to the step before F2"
key F3 && capture && nohelp=$cap
differ "$paused" "$nohelp" "F3 does not hide the help window"
key space && capture && stepped=$cap
differ "$nohelp" "$stepped" "Space does not step the paused scene"
key ctrl+n && capture && newland=$cap
differ "$stepped" "$newland" "Ctrl+N makes no new terrain"
key F9 && capture && nomenus=$cap
differ "$newland" "$nomenus" "F9 does not hide the 3D menus"
convert "$newland" -crop 640x440+0+40 +repage rgb:"$work/a.rgb" && convert "$nomenus" -crop 640x440+0+40 +repage rgb:"$work/b.rgb"
cmp -s "$work/a.rgb" "$work/b.rgb" || fail "$name: F9 changed more than the menu bar"
key Tab
grep -Eq '^640x480x32 .* [0-9]+ fps$' "$log" || fail "$name: Tab wrote no mode and frame rate"
key Return && capture && running1=$cap
sleep 0.3 && capture && differ "$running1" "$cap" "Enter does not continue"
key F9
# Options popup (x 257-327 of the bar), "Pause Rotation" its fifth row (y 121-145).
click_client 292 12
sleep 0.8
xdotool mousemove $((192 + 290)) $((144 + 133))
sleep 0.5
xdotool click 1
sleep 1
capture && chose=$cap
sleep 0.3 && capture && same "$chose" "$cap" "choosing Pause Rotation does not pause"
# Devices popup (x 42-114): open, then closed again with F10.
click_client 78 12
sleep 1
capture && devices=$cap
differ "$chose" "$devices" "a click on Devices opens no popup"
key F10
sleep 1
capture && same "$chose" "$cap" "the Devices popup does not close"
key alt+Return
wait_log "sdl: full screen 1024x768" 1
sleep 1
key alt+Return
wait_log "sdl: back to the desktop mode" 1
sleep 1
key Escape
finish
[ "$code" -eq 0 ] || fail "$name: Escape ended it with exit code $code"
echo "input: $captures captures show Space, F1, F2, F3, Ctrl+N, F9, Enter and the Options and Devices popups; Tab logged; Alt+Enter there and back; Escape 0"

# geometry: the program's window ($wid) as the X server has it (xwininfo):
# client area ${cw}x${ch} at ($cx,$cy).
geometry() {
  set -- $(xwininfo -id "$wid" | sed -n 's/.*Absolute upper-left [XY]: *//p; s/^ *Width: *//p; s/^ *Height: *//p')
  [ $# -eq 4 ] || fail "$name: xwininfo gave no geometry for $wid"
  cx=$1 cy=$2 cw=$3 ch=$4
}

# agree HOW: waits (at most 30 s) until the program's last "client area"
# line has the window's size and place as the X server has them, and its
# last device was made at that size (HOW: "in a window" or "full screen",
# where the window must cover the screen).
agree() {
  tries=0
  while :; do
    geometry
    area=$(grep 'sdl: window .*client area' "$log" | tail -n 1 |
      sed -n 's/.*client area \([0-9]*x[0-9]*\) at (\(-*[0-9]*\),\(-*[0-9]*\)).*/\1 \2 \3/p')
    made=$(grep '^d3d8: .* device created' "$log" | tail -n 1 | sed -n "s/.*: \([0-9]*x[0-9]*\) $1,.*/\1/p")
    if [ "$1" = "full screen" ]; then
      [ "$made" = "${cw}x${ch}" ] && [ "$cx $cy" = "0 0" ] && return
    else
      [ "$area" = "${cw}x${ch} $cx $cy" ] && [ "$made" = "${cw}x${ch}" ] && return
    fi
    kill -0 "$pid" 2>/dev/null || fail "$name: $step: the program ended ($(tail -n 3 "$log"))"
    tries=$((tries + 1))
    [ $tries -le 300 ] ||
      fail "$name: $step: the log says client area ${area:-none}, device ${made:-none} $1; X has ${cw}x${ch} at ($cx,$cy)"
    sleep 0.1
  done
}

# capture_now: F12, then waits (at most 30 s) for the capture; its path in $cap.
capture_now() {
  cap=$work/$name.captures/Screen$(printf %04d "$shots").bmp
  shots=$((shots + 1))
  xdotool key F12
  wait_log "Screen capture successful" "$shots"
  tries=0
  while [ ! -s "$cap" ]; do
    tries=$((tries + 1))
    [ $tries -le 600 ] || fail "$name: $step: no capture $cap after F12"
    sleep 0.05
  done
}

# menu_open CAPTURE: the area that the File and the Devices popup both
# cover (they keep their size in pixels at any window size) shows the
# menus' blue, not the scene.
menu_open() {
  blue=$(convert "$1" -crop 150x70+50+66 +repage -format '%[fx:int(100*(mean.b-mean.r))]' info:)
  [ "$blue" -gt 20 ]
}

device_count() { grep -c '^d3d8: .* device created' "$log"; }
releases() { grep -c '^D3DFE.lpDev8 released' "$log"; }

# settled STEP N HOW: after an action (device counts taken before it in
# $made0 and $released0): N device re-creations came of it, the program's
# client area and device agree with the X server (agree HOW), and the
# screen on the window's area equals the program's capture of its frame;
# nothing is re-created after that.
settled() {
  step=$1
  wait_log '^d3d8: .* device created' $((made0 + $2))
  agree "$3"
  [ "$(releases)" -eq $((released0 + $2)) ] ||
    fail "$name: $step: $(($(releases) - released0)) device re-creations, want $2"
  # A device just made may not have presented its first frame yet (a loaded
  # machine): its front buffer is then still empty, and the window shows
  # "Loading". F12 again until the capture holds the scene, within a bound.
  tries=0
  while capture_now && [ "$(identify -format %k "$cap")" -le 100 ]; do
    tries=$((tries + 1))
    [ $tries -le $((10 * scale)) ] || break
    sleep 0.2
  done
  gw=$cw gh=$ch gx=$cx gy=$cy
  # The scene is paused, so every frame is the captured one; on a loaded
  # machine the X server may still show the picture from before the change
  # for a moment (the window manager busy with it), so the screen is taken
  # again until it shows the frame, within a bound.
  tries=0
  until shoot "$work/$name-$step.png" && pixels_equal "$work/$name-$step.png" "$cap"; do
    tries=$((tries + 1))
    [ $tries -le $((20 * scale)) ] || break
    sleep 0.2
  done
  same_pixels "$work/$name-$step.png" "$cap"
  menu_open "$cap" && fail "$name: $step: a 3D menu is open"
  [ "$(releases)" -eq $((released0 + $2)) ] || fail "$name: $step: re-created again after it settled"
  echo "$name: $step: ${cw}x${ch} at ($cx,$cy) $3, $2 re-creation(s); the screen equals the capture"
}
before() {
  made0=$(device_count)
  released0=$(releases)
}

# --- 6. Under a window manager: minimise, restore, resize by the frame. -------------------
# openbox frames the window (title bar with the icon). Minimising and
# restoring a window keeps the device (no release, no re-creation); the
# size messages of dragging the frame's bottom-right grip each re-create the
# device at the new client size, which the next capture has. In full screen, the
# restore re-creates the device.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
tries=0
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  tries=$((tries + 1))
  if ! kill -0 "$wm" 2>/dev/null && [ $tries -lt 100 ]; then
    openbox --sm-disable >"$work/openbox.log" 2>&1 &
    wm=$!
  fi
  [ $tries -le $(polls 10) ] || fail "openbox did not start: $(cat "$work/openbox.log")"
  sleep 0.05
done
cleanup() {
  stop_program
  kill "$wm" 2>/dev/null
}
name=wm
printf '10 hold 1\n' >"$work/$name.script"
rm -rf "$work/wm.captures" && mkdir -p "$work/wm.captures"
start wm "-CAPTURE_DIR=$work/wm.captures/"
looping 1
sleep 0.5
wid=$(xdotool search --name '^DUSKMERE Terrain Shadowing$' | head -n 1)
[ -n "$wid" ] || fail "$name: no window"
xprop -id "$wid" _NET_FRAME_EXTENTS | grep -q '=' || fail "$name: the window manager gave the window no frame"
shoot "$work/desktop-wm.png"
xdotool windowminimize "$wid"
wait_log "minimised by the user" 1
sleep 1
xprop -id "$wid" WM_STATE | grep -q Iconic || fail "$name: the window is not minimised"
xdotool windowactivate "$wid"
wait_log "restored by the user" 1
sleep 1
[ "$(grep -c 'lpDev8 released' "$log")" -eq 0 ] && [ "$(grep -c 'Initialising D3D' "$log")" -eq 1 ] ||
  fail "$name: minimising and restoring the window re-created the device"
fps=$(grep -c ' fps$' "$log")
xdotool key Tab
wait_log ' fps$' $((fps + 1))
geometry
shoot "$work/wm_restored.png"
shown=$(convert "$work/wm_restored.png" -crop "${cw}x${ch}+${cx}+${cy}" +repage -format %k info:)
[ "$shown" -gt 100 ] || fail "$name: the restored window shows $shown colours, not the terrain"
[ "$cw" = 640 ] && [ "$ch" = 480 ] || fail "$name: client ${cw}x${ch} before resizing"
# The grip at the bottom right of the frame, below the client's corner.
gx=$((cx + cw)) gy=$((cy + ch + 3))
xdotool mousemove "$gx" "$gy" mousedown 1
for step in 10 20 40 60 80 100; do
  xdotool mousemove $((gx + step)) $((gy + step * 6 / 10))
  sleep 0.15
done
xdotool mouseup 1
step=drag
agree "in a window"
[ "$cw" -gt 700 ] && [ "$ch" -gt 500 ] || fail "$name: the drag left a client of ${cw}x${ch}"
resizes=$(grep -c 'resized by the window manager' "$log")
[ "$resizes" -ge 1 ] || fail "$name: the program saw no resize"
step=drag
agree "in a window"
# Steps that reach the program together come to one size message (the
# window takes the last size once), so there may be fewer re-creations than
# steps, but every re-creation is a release and a creation.
releases=$(grep -c 'lpDev8 released' "$log")
[ "$releases" -ge 1 ] && [ "$releases" -le "$resizes" ] &&
  [ "$(grep -c 'Initialising D3D' "$log")" -eq $((releases + 1)) ] ||
  fail "$name: $resizes resizes, $releases releases, $(grep -c 'Initialising D3D' "$log") creations"
xdotool key F12
tries=0
while ! grep -q "Screen capture successful" "$log"; do
  tries=$((tries + 1))
  [ $tries -le $(polls 10) ] || fail "$name: no capture after F12"
  sleep 0.05
done
[ "$(identify -format %wx%h "$work/wm.captures/Screen0000.bmp")" = "${cw}x${ch}" ] ||
  fail "$name: capture $(identify -format %wx%h "$work/wm.captures/Screen0000.bmp"), client ${cw}x${ch}"
# In full screen, restoring from the minimised state re-creates the device.
xdotool key alt+Return
wait_log "sdl: full screen 1024x768" 1
sleep 1
created=$(grep -c 'Initialising D3D' "$log")
xdotool windowminimize "$wid"
wait_log "minimised by the user" 2
sleep 1
[ "$(grep -c 'Initialising D3D' "$log")" -eq "$created" ] || fail "$name: minimising in full screen re-created the device"
xdotool windowactivate "$wid"
wait_log "restored by the user" 2
wait_log 'Initialising D3D' $((created + 1))
wait_log "sdl: full screen 1024x768" 2
sleep 1
xdotool key Escape
finish
[ "$code" -eq 0 ] || fail "$name: Escape ended it with exit code $code"
echo "wm: framed; minimised and restored without re-creation; $resizes resizes by the frame, $releases re-creations, to ${cw}x${ch} (the capture's size); full screen restored with re-creation"

# --- 7. What the window manager does to the window, and the 3D menus by keyboard. ---------
# Under openbox, driven by xdotool: the frame's maximise button and back,
# a size that the manager must also move (the window would leave the
# screen), Alt+Enter to full screen and back, the Devices popup by keyboard
# (F10, arrows) to "SW" and Enter, and Escape closing an open popup. After
# each, the device has been re-created once (none for the popup) at the
# client size that xwininfo reports, the log's last client area is
# xwininfo's, and the screen on the window equals the program's F12
# capture (the scene is paused): no stale pixels anywhere, no popup left
# open.
name=places
printf '10 hold 1\n' >"$work/$name.script"
rm -rf "$work/$name.captures" && mkdir -p "$work/$name.captures"
shots=0
start "$name" "-CAPTURE_DIR=$work/$name.captures/"
looping 1
wid=$(xdotool search --name '^DUSKMERE Terrain Shadowing$' | head -n 1)
[ -n "$wid" ] || fail "$name: no window"
xdotool key space
before
settled start 0 "in a window"
# The maximise button: third of the title bar's buttons from the right
# (openbox's default layout, icon-title-iconify-maximise-close).
maximise_button() { xdotool mousemove $((cx + cw - 27)) $((cy - 10)) click 1; }
# maximised yes|no: waits (at most 30 s) for the manager's maximised state.
maximised() {
  tries=0
  while :; do
    state=no
    xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ && state=yes
    [ "$state" = "$1" ] && return
    tries=$((tries + 1))
    [ $tries -le 300 ] || fail "$name: $step: maximised is not $1: $(xprop -id "$wid" _NET_WM_STATE)"
    sleep 0.1
  done
}
step=maximise
before
maximise_button
maximised yes
settled maximise 1 "in a window"
[ "$cw" -eq 1024 ] && [ "$ch" -gt 614 ] || fail "$name: maximised to ${cw}x${ch}"
grep -q "maximised by the window manager: client area ${cw}x${ch}" "$log" || fail "$name: no maximise in the log"
step=restore
before
maximise_button
maximised no
settled restore 1 "in a window"
[ "$cw $ch" = "640 480" ] || fail "$name: restored to ${cw}x${ch}"
# 900 wide from x = $cx does not fit on the 1024-pixel screen: the manager
# moves the window as it sizes it.
step=size
left=$cx
before
xdotool windowsize "$wid" 900 560
settled size 1 "in a window"
[ "$cw $ch" = "900 560" ] && [ "$cx" -lt "$left" ] || fail "$name: sized to ${cw}x${ch} at ($cx,$cy) from x = $left"
step=fullscreen
before
xdotool key alt+Return
settled fullscreen 1 "full screen"
step=windowed
before
xdotool key alt+Return
settled windowed 1 "in a window"
[ "$cw $ch" = "900 560" ] || fail "$name: back from full screen to ${cw}x${ch}"
# The Devices popup by keyboard: F10 opens the File popup, Right the
# Devices popup, Down to its last entry (REF), Up to SW; Enter chooses it.
step=sw
before
xdotool key F10 Right Down Down Down Down Down Down Down Down Up Return
wait_log '^d3d8: SW device created' 1
settled sw 1 "in a window"
# Escape closes an open popup; the program goes on.
step=escape
xdotool key F10
tries=0
until capture_now && menu_open "$cap"; do
  tries=$((tries + 1))
  [ $tries -le 20 ] || fail "$name: F10 opened no popup"
done
before
xdotool key Escape
tries=0
while capture_now && menu_open "$cap"; do
  tries=$((tries + 1))
  [ $tries -le 20 ] || fail "$name: Escape did not close the popup"
done
settled escape 0 "in a window"
xdotool key Escape
finish
[ "$code" -eq 0 ] || fail "$name: Escape ended it with exit code $code"

echo "PASS: desktop test"
