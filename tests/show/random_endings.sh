#!/usr/bin/env bash
# Ending the show at any moment, as users do: Escape, a close request (a window manager's close
# button) and a switch to another application, each sent at moments from the first window frame
# through the loading bar and the scenes to the last frame, full screen and in a window, under a
# virtual X server with the sound going to a PulseAudio null sink, also in a show begun with --start
# (while it runs unseen up to its start and after). Every run must end within a
# second of the event with exit status 0, its sound device closed and no process of its session
# left. Then captures ended by SIGINT and SIGTERM, to a folder and to an MP4: one line saying what
# was kept, ffmpeg gone, a kept MP4 playable.
#   random_endings.sh QUORVEX_BINARY WORK_FOLDER X11_HELPER [--random N]
# Without --random: a fixed set of moments (CI). With --random N: N runs at random moments and
# with random events (by hand; the moments are printed, so a failure can be repeated).
set -u
quorvex=$1
work=$2
helper=$3
random=0
[ "${4:-}" = "--random" ] && random=${5:?--random needs a count}
rm -rf "$work"
mkdir -p "$work"
for tool in Xvfb xdotool pulseaudio pactl ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
. "$(dirname "$0")/virtual_desktop.sh"

# From the music's start to the last frame (music position 0x3B00): the frames of a capture after
# the 144 loading frames, at its frame rate.
song_seconds=241.0
max_latency=1.0

last_pid=
cleanup() {
  [ -n "$last_pid" ] && kill "$last_pid" 2>/dev/null
  desktop_cleanup
}
trap cleanup EXIT
start_pulse "$work" || exit 1
main_display=$(free_display 191 215) || { echo "no free X display number"; exit 1; }
start_xvfb "$main_display" || exit 1
last_display=$(free_display 216 240) || { echo "no free X display number"; exit 1; }
start_xvfb "$last_display" || exit 1

# Another application to switch to, on each display.
for d in "$main_display" "$last_display"; do
  DISPLAY=":$d" "$helper" window "Another application" >"$work/other-$d.id" &
  desktop_pids+=($!)
done
for _ in $(seq 100); do [ -s "$work/other-$main_display.id" ] && [ -s "$work/other-$last_display.id" ] && break; sleep 0.1; done

now() { echo "$EPOCHREALTIME"; }
# A run's show is watched by a subshell that notes its exit status and the moment it ended in
# WORK/NAME.exit ("status seconds") as soon as it ends.
exited() { [ -s "$work/$1.exit" ]; }
exit_status() { read -r s _ <"$work/$1.exit"; echo "$s"; }
exit_time() { read -r _ t <"$work/$1.exit"; echo "$t"; }
has_sound() { pactl list sink-inputs 2>/dev/null | grep -q "application.process.id = \"$1\""; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }

failures=0
# run_one NAME EVENT MOMENT MODE DISPLAY: MOMENT is seconds after the window appears, or "last"
# (just before the last frame: the song's length after the sound device opens).
run_one() {
  local name=$1 event=$2 moment=$3 mode=$4 display=$5
  local log="$work/$name.log" args=() window= t_window t_music= t_event t_exit pid status sound=no
  [[ $mode == window* ]] && args=(--window)
  # MODE+start: the show begins at 56:0 (fast-forwarded unseen up to there after the loading bar).
  [[ $mode == *+start ]] && args+=(--start 0x3800)
  rm -f "$work/$name.pid" "$work/$name.exit"
  (
    DISPLAY=":$display" SDL_AUDIODRIVER=pulseaudio SDL_EVENT_LOGGING=${ENDINGS_SDL_LOG:-0} setsid "$quorvex" "${args[@]}" >"$log" 2>&1 &
    echo $! >"$work/$name.pid"
    wait $!
    echo "$? $EPOCHREALTIME" >"$work/$name.exit.part" && mv "$work/$name.exit.part" "$work/$name.exit"
  ) &
  local runner=$!
  for _ in $(seq 500); do [ -s "$work/$name.pid" ] && break; sleep 0.01; done
  pid=$(cat "$work/$name.pid")
  for _ in $(seq 1500); do
    window=$(DISPLAY=":$display" xdotool search --name '^Quorvex Velmora Intro$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    exited "$name" && break
    sleep 0.02
  done
  t_window=$(now)
  if [ -z "$window" ]; then
    echo "$name: no window appeared"; cat "$log"; failures=$((failures + 1)); kill "$pid" 2>/dev/null; wait "$runner"
    return
  fi
  local target
  if [ "$moment" = last ]; then
    for _ in $(seq 3000); do has_sound "$pid" && break; exited "$name" && break; sleep 0.05; done
    t_music=$(now)
    target=$(awk -v t="$t_music" -v s="$song_seconds" 'BEGIN { printf "%.3f", t + s - 0.4 }')
  else
    target=$(awk -v t="$t_window" -v m="$moment" 'BEGIN { printf "%.3f", t + m }')
  fi
  while ! exited "$name" && awk -v n="$(now)" -v t="$target" 'BEGIN { exit !(n < t) }'; do sleep 0.01; done
  if exited "$name"; then
    wait "$runner"; status=$(exit_status "$name")
    if [ "$moment" = last ] || awk -v m="$moment" 'BEGIN { exit !(m > 240) }'; then
      echo "$name: $event at $moment ($mode): the show ended by itself before the event, status $status"
      [ "$status" -eq 0 ] || failures=$((failures + 1))
    else
      echo "$name: the show ended $(seconds "$t_window" "$(now)") s after its window appeared, before the event, status $status"
      cat "$log"; failures=$((failures + 1))
    fi
    return
  fi
  has_sound "$pid" && sound=yes
  local at
  at=$(seconds "$t_window" "$(now)")
  case $event in
    escape) DISPLAY=":$display" xdotool key --window "$window" Escape ;;
    close) DISPLAY=":$display" "$helper" close "$window" ;;
    focus) DISPLAY=":$display" xdotool windowfocus "$(cat "$work/other-$display.id")" ;;
  esac
  t_event=$(now)
  for _ in $(seq 1000); do exited "$name" && break; sleep 0.005; done
  local latency left problems=()
  if ! exited "$name"; then
    problems+=("still running 5 s after the event")
    kill -9 "$pid" 2>/dev/null
  fi
  wait "$runner"
  status=$(exit_status "$name")
  t_exit=$(exit_time "$name")
  latency=$(seconds "$t_event" "$t_exit")
  # xdotool may press the key through XTEST and fail to release it once the window is gone: a
  # key left down would autorepeat into the next run's window.
  [ "$event" = escape ] && DISPLAY=":$display" xdotool keyup Escape 2>/dev/null
  left=$(pgrep -s "$pid" | wc -l)
  [ "$status" -eq 0 ] || problems+=("exit status $status")
  awk -v l="$latency" -v m="$max_latency" 'BEGIN { exit !(l > m) }' && problems+=("ended $latency s after the event")
  [ "$left" -eq 0 ] || problems+=("$left processes of its session left")
  has_sound "$pid" && problems+=("its sound stream is still open")
  grep -qi "silent\|no sound device" "$log" && problems+=("it ran without sound")
  echo "$name: $event at $at s ($mode, sound device open: $sound): exit status $status after $latency s;" \
       "processes left: $left"
  if [ ${#problems[@]} -gt 0 ]; then
    echo "  FAILED: ${problems[*]}"; cat "$log"; failures=$((failures + 1))
  fi
}

# capture_one NAME SIGNAL OUTPUT AFTER: a capture ended by a signal AFTER seconds in.
capture_one() {
  local name=$1 signal=$2 out=$3 after=$4 pid status line left
  rm -rf "${out%/}"
  setsid "$quorvex" --capture "$out" --fps 10 --quiet >"$work/$name.log" 2>&1 &
  pid=$!
  sleep "$after"
  kill "-$signal" "$pid"
  wait "$pid"; status=$?
  left=$(pgrep -s "$pid" | wc -l)
  line=$(grep "the capture was ended by" "$work/$name.log")
  local problems=()
  [ "$status" -eq 1 ] || problems+=("exit status $status, not 1")
  [ "$left" -eq 0 ] || problems+=("$left processes (ffmpeg?) left")
  [ -n "$line" ] || problems+=("no line saying what was kept")
  case $out in
    *.mp4)
      if grep -q "plays" <<<"$line"; then
        ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$out" >"$work/$name.probe" 2>&1 \
          && grep -q video "$work/$name.probe" && grep -q audio "$work/$name.probe" \
          || problems+=("the kept MP4 does not play: $(cat "$work/$name.probe")")
      elif grep -q "removed" <<<"$line"; then
        [ ! -e "$out" ] || problems+=("the MP4 said removed is there")
      else problems+=("the line says neither kept nor removed"); fi
      ls "$out".* >/dev/null 2>&1 && problems+=("temporary files left: $(ls "$out".*)") ;;
    */)
      local frames
      frames=$(($(wc -l <"$out/frames.tsv") - 1))
      [ "$(ls "$out" | grep -c '^frame-.*png$')" -eq "$frames" ] || problems+=("frames.tsv and the PNG files disagree")
      grep -q "first $frames frames" <<<"$line" || problems+=("the line does not count the $frames frames") ;;
  esac
  echo "$name: SIGNAL $signal after $after s: exit status $status, processes left $left: ${line#quorvex: }"
  if [ ${#problems[@]} -gt 0 ]; then
    echo "  FAILED: ${problems[*]}"; cat "$work/$name.log"; failures=$((failures + 1))
  fi
}

if [ "$random" -gt 0 ]; then
  events=(escape close focus)
  modes=(fullscreen window)
  for i in $(seq "$random"); do
    moment=$(awk -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%.1f", rand() * 246 }')
    run_one "random-$i" "${events[RANDOM % 3]}" "$moment" "${modes[RANDOM % 2]}" "$main_display"
  done
else
  # name, event, moment (seconds after the window appears, or the last frame), window mode
  cases=(
    "first-frame escape 0 fullscreen"
    "loading-1 close 1 window"
    "loading-2 focus 2.5 fullscreen"
    "loading-end escape 5 window"
    "scene-9s focus 9 window"
    "scene-20s close 20 fullscreen"
    "scene-45s escape 45 fullscreen"
    "scene-80s focus 80 window"
    "start-unseen escape 3 window+start"
    "start-unseen-focus focus 4 fullscreen+start"
    "start-shown close 13 window+start"
  )
  # ENDINGS_ONLY=REGEX picks cases by name (by hand).
  only=${ENDINGS_ONLY:-.}
  # The last frame takes the whole show: it runs on its own display while the others go on.
  if grep -qE "$only" <<<"last"; then
    run_one last escape last fullscreen "$last_display" >"$work/last.result" 2>&1 &
    last_pid=$!
  fi
  for c in "${cases[@]}"; do
    set -- $c
    grep -qE "$only" <<<"$1" || continue
    before=$failures
    run_one "$1" "$2" "$3" "$4" "$main_display" | tee "$work/$1.result"
    grep -q FAILED "$work/$1.result" && failures=$((failures + 1))
    # A slow exit on a busy machine (CI runs other tests beside this one) gets one more try: the
    # case fails when it is slow twice; every other fault fails at once.
    if [ "$failures" -gt "$before" ] && ! grep "FAILED" "$work/$1.result" | grep -qv "FAILED: ended .* s after the event$"; then
      echo "  (slow once; again)"
      run_one "$1-again" "$2" "$3" "$4" "$main_display" | tee "$work/$1.result"
      grep -q FAILED "$work/$1.result" || failures=$before
    fi
  done
  grep -qE "$only" <<<"capture-int-folder" && capture_one capture-int-folder INT "$work/cap-int/" 3
  grep -qE "$only" <<<"capture-term-folder" && capture_one capture-term-folder TERM "$work/cap-term/" 12
  grep -qE "$only" <<<"capture-int-mp4" && capture_one capture-int-mp4 INT "$work/cap-int.mp4" 12
  grep -qE "$only" <<<"capture-term-mp4" && capture_one capture-term-mp4 TERM "$work/cap-term.mp4" 3
  if [ -n "$last_pid" ]; then
    wait "$last_pid"
    last_pid=
    cat "$work/last.result"
    grep -q FAILED "$work/last.result" && failures=$((failures + 1))
  fi
fi
echo "$failures failed"
[ "$failures" -eq 0 ]
