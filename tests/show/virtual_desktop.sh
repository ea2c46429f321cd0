# Sourced by the scripts that run the show as users do: a virtual X server and a PulseAudio server
# whose default sink is a null sink. The caller sets a trap that calls desktop_cleanup.
#   free_display FIRST LAST   prints a display number in that range that no X server uses
#   start_xvfb NUMBER         starts Xvfb :NUMBER (800 x 600) and waits until it takes clients
#   start_pulse WORK          starts PulseAudio (runtime folder and log in WORK) with the sink
#                             quorvex_sink as its default
desktop_pids=()
desktop_pulse=

free_display() {
  local n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then echo "$n"; return 0; fi
  done
  return 1
}

start_xvfb() {
  Xvfb ":$1" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
  desktop_pids+=($!)
  local _
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$1" ] && return 0; sleep 0.1; done
  echo "the X server :$1 did not start"
  return 1
}

start_pulse() {
  export XDG_RUNTIME_DIR="$1/runtime"
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  desktop_pulse=1
  pulseaudio --daemonize=yes --exit-idle-time=-1 -n --log-target=file:"$1/pulse.log" \
    --load="module-null-sink sink_name=quorvex_sink" --load="module-native-protocol-unix" 2>/dev/null
  local _
  for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl info >/dev/null 2>&1 || { echo "the PulseAudio server did not start"; cat "$1/pulse.log"; return 1; }
  pactl set-default-sink quorvex_sink
}

desktop_cleanup() {
  [ -n "$desktop_pulse" ] && pulseaudio --kill 2>/dev/null
  local pid
  for pid in "${desktop_pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
