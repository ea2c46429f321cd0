#!/usr/bin/env bash
# The whole show as users run it, on the real clock: in a window under a virtual X server with its
# sound going to a PulseAudio null sink, and headless at the same time. Each must end by itself at
# the end of the show with exit status 0, and the sink must carry the music while it plays.
#   whole_show_live.sh QUORVEX_BINARY WORK_FOLDER
set -u
quorvex=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
for tool in Xvfb pulseaudio pactl parec sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done

display=
for n in $(seq 141 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=$n; break; fi
done
[ -n "$display" ] || { echo "no free X display number"; exit 1; }
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
window= headless=
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  [ -n "$window" ] && kill "$window" 2>/dev/null
  [ -n "$headless" ] && kill "$headless" 2>/dev/null
  pulseaudio --kill 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target=file:"$work/pulse.log" \
  --load="module-null-sink sink_name=quorvex_sink" --load="module-native-protocol-unix" 2>/dev/null
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "the PulseAudio server did not start"; cat "$work/pulse.log"; exit 1; }
pactl set-default-sink quorvex_sink
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done

start=$(date +%s)
DISPLAY=":$display" SDL_AUDIODRIVER=pulseaudio timeout 420 "$quorvex" --window >"$work/window.log" 2>&1 &
window=$!
timeout 420 "$quorvex" --headless >"$work/headless.log" 2>&1 &
headless=$!

# A minute in (the beat has started), three seconds of what the sink plays.
sleep 60
timeout 3 parec -d quorvex_sink.monitor --format=s16le --rate=44100 --channels=2 >"$work/sink.raw" 2>/dev/null
rms=$(sox -t raw -r 44100 -e signed -b 16 -c 2 "$work/sink.raw" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
echo "sound in the sink a minute in: RMS $rms"
awk -v r="${rms:-0}" 'BEGIN { exit !(r > 0.01) }' || { echo "the sink carried no music"; cat "$work/window.log"; exit 1; }

wait "$window"
window_status=$?
window=
wait "$headless"
headless_status=$?
headless=
elapsed=$(( $(date +%s) - start ))
echo "window: exit status $window_status; headless: exit status $headless_status; $elapsed s"
cat "$work/window.log" "$work/headless.log"
[ "$window_status" -eq 0 ] && [ "$headless_status" -eq 0 ] || exit 1
# The show is about four minutes long: ending much earlier means it did not play to its end.
[ "$elapsed" -ge 200 ] || { echo "the show ended after only $elapsed s"; exit 1; }
grep -qi "no sound device\|silent" "$work/window.log" && { echo "the window ran without sound"; exit 1; }
echo "the whole show played to its end in a window with sound and headless"
