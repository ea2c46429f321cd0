#!/usr/bin/env bash
# The show on a desktop: full screen under a virtual X server (no window manager), the opening
# picture on screen, and Escape ending it with exit status 0.
#   window_test.sh QUORVEX_BINARY WORK_FOLDER
set -u
quorvex=$1
work=$2
mkdir -p "$work"
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

display=
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
show=
cleanup() {
  [ -n "$show" ] && kill "$show" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
export DISPLAY=":$display"

SDL_AUDIODRIVER=dummy "$quorvex" >"$work/window.log" 2>&1 &
show=$!

# Pixel (x, y) of the screen as "r,g,b".
pixel() { convert "$work/screen.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:; }

# The 640 x 480 picture fills the 800 x 600 screen (scale 1.25). Wait for the opening: the top
# rule (picture row 60) white over the purple background.
seen=
for _ in $(seq 120); do
  sleep 0.5
  kill -0 "$show" 2>/dev/null || { echo "the show ended before its opening was seen"; cat "$work/window.log"; exit 1; }
  import -window root "$work/screen.png" 2>/dev/null || continue
  if [ "$(pixel 400 76)" = "255,255,255" ] && [ "$(pixel 400 30)" = "108,10,190" ]; then seen=1; break; fi
done
[ -n "$seen" ] || { echo "the opening picture never appeared: rule $(pixel 400 76), background $(pixel 400 30)"; exit 1; }
echo "opening on screen: background $(pixel 400 30) (0x6C0ABE), top rule $(pixel 400 76)"
# Above the rule and below it: background; the rule is two picture rows (2.5 screen rows).
[ "$(pixel 400 70)" = "108,10,190" ] || { echo "above the rule: $(pixel 400 70)"; exit 1; }
[ "$(pixel 400 82)" = "108,10,190" ] || { echo "below the rule: $(pixel 400 82)"; exit 1; }

window=$(xdotool search --name "Quorvex Velmora Intro" | head -n 1)
[ -n "$window" ] || { echo "no window named Quorvex Velmora Intro"; exit 1; }
xdotool key --window "$window" Escape
for _ in $(seq 100); do kill -0 "$show" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$show" 2>/dev/null; then echo "Escape did not end the show"; exit 1; fi
wait "$show"
status=$?
show=
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/window.log"; exit 1; }
echo "Escape ended the show with exit status 0"
