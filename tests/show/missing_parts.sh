#!/usr/bin/env bash
# The show on machines with a part missing: each case must end with its documented exit status and
# print one line that names what is missing (and what to do), never crash or hang. One table; the
# cases that need a display or a sound server get a virtual X server and a PulseAudio null sink.
#   missing_parts.sh QUORVEX_BINARY WORK_FOLDER [NAME_REGEX]
set -u
quorvex=$1
work=$2
only=${3:-.}
rm -rf "$work"
mkdir -p "$work"
for tool in Xvfb pulseaudio pactl ffprobe identify; do
  command -v "$tool" >/dev/null || { echo "missing $tool"; exit 1; }
done
. "$(dirname "$0")/virtual_desktop.sh"
trap desktop_cleanup EXIT
start_pulse "$work" || exit 1
display=$(free_display 241 260) || { echo "no free X display number"; exit 1; }
start_xvfb "$display" || exit 1
Q=$(realpath "$quorvex")

# Music time from the start of the song to a position (from a capture's frames.tsv).
song_0x0800=30.8

# A copy of the show beside a fontconfig file that knows only the DejaVu fonts (the show finds
# its fontconfig file next to its executable).
no_fonts() {
  cp "$Q" ./quorvex
  cat >fonts.conf <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig><dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>$PWD/cache</cachedir></fontconfig>
CONF
  ./quorvex --capture cap/ --fps 10 --until 0x001 --quiet
}

# The sound server goes away five seconds into the music; the show must go on and end at 0x800
# when the music would have reached it. The sink's monitor is recorded until the server goes: its
# first sound is when the music became audible (the server may take a while to start a new stream,
# longer on a busy machine), so the recording says how much music had played when the server went.
# On a machine busy with other tests the window can fall behind for a while; a run that is only out
# of sync gets one more try, and fails when out of sync twice.
sound_server_gone() {
  sound_server_gone_once
  local status=$?
  if [ "$status" = 9 ]; then
    echo "out of sync once; trying again"
    pulseaudio --daemonize=yes --exit-idle-time=-1 -n --load="module-null-sink sink_name=quorvex_sink" \
      --load="module-native-protocol-unix" 2>/dev/null
    for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl set-default-sink quorvex_sink
    sound_server_gone_once
    status=$?
  fi
  return "$status"
}

sound_server_gone_once() {
  parec -d quorvex_sink.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 >heard.raw 2>/dev/null &
  local recorder=$!
  DISPLAY=":$display" SDL_AUDIODRIVER=pulseaudio "$Q" --window --until 0x0800 &
  local pid=$!
  for _ in $(seq 600); do pactl list sink-inputs 2>/dev/null | grep -q "process.id = \"$pid\"" && break; sleep 0.05; done
  sleep 5
  local gone=$EPOCHREALTIME
  pulseaudio --kill
  wait "$recorder"
  wait "$pid"
  local status=$? ended=$EPOCHREALTIME
  # Seconds of music heard: from the first sample that is not silent to the end of the recording.
  local heard
  heard=$(od -An -v -td2 -w4 heard.raw | awk '!first && ($1 != 0 || $2 != 0) { first = NR } END { if (first) printf "%.3f", (NR - first + 1) / 44100 }')
  [ -n "$heard" ] || { echo "no music was heard before the server went"; return 9; }
  awk -v g="$gone" -v e="$ended" -v h="$heard" -v t="$song_0x0800" \
    'BEGIN { d = e - g - (t - h); printf "%.2f s of music heard; ended %.2f s after the music would have reached 0x800\n", h, d;
             exit !(d > -1 && d < 1) }' \
    || { echo "out of sync"; return 9; }
  return "$status"
}

export Q display song_0x0800
export -f no_fonts sound_server_gone sound_server_gone_once

# name | exit status | a line that must be printed (grep -E) | command (run in its own folder)
cases=(
  "no-display-window|1|no display found.*a window needs one|env -u DISPLAY -u WAYLAND_DISPLAY \$Q --window"
  "no-display|0|no display found.*running headless|env -u DISPLAY -u WAYLAND_DISPLAY \$Q --until 0x001"
  "no-opengl-3.3|0|OpenGL 3.3 core.*install|MESA_GL_VERSION_OVERRIDE=3.2 \$Q --headless --until 0x001"
  "no-sound-device|0|no sound device could be opened.*runs silent|DISPLAY=:\$display SDL_AUDIODRIVER=none_such \$Q --window --until 0x0200"
  "no-ffmpeg|2|ffmpeg is not installed.*apt-get install ffmpeg|env PATH=/nonexistent \$Q --capture out.mp4"
  "no-fonts|0|the font Tahoma is not installed.*fonts-wine|no_fonts"
  "capture-folder-unwritable|2|cannot create the folder|touch file; \$Q --capture file/cap/"
  "disk-full-folder|1|cannot write .*File too large; the capture stops|ulimit -f 4096; \$Q --capture cap/ --fps 10 --until 0x0400 --quiet"
  "disk-full-mp4|1|the capture stops|ulimit -f 4096; \$Q --capture cap.mp4 --fps 10 --until 0x0400 --quiet"
  "sound-server-gone|0|the sound device was lost.*goes on silent|sound_server_gone"
)

# Checks beyond the status and the line; print what is wrong.
check_case() {
  local name=$1 log=$2
  case $name in
    no-opengl-3.3) grep -q "DirectX 8 needed" "$log" || echo "the show's own message is missing" ;;
    no-fonts)
      [ "$(grep -c "font Tahoma is not installed" "$log")" -eq 1 ] || echo "the Tahoma line is not there exactly once"
      [ "$(grep -c "font Arial Black.* is not installed" "$log")" -eq 1 ] || echo "the Arial Black line is not there exactly once"
      [ -s cap/frame-000000.png ] || echo "no frames" ;;
    disk-full-folder)
      local pngs listed
      pngs=$(ls cap | grep -c '^frame-.*\.png$')
      listed=$(($(wc -l <cap/frames.tsv) - 1))
      [ "$pngs" -gt 0 ] && [ "$pngs" -eq "$listed" ] || echo "$pngs PNG files, $listed in frames.tsv"
      grep -q "holds the first $pngs frames" "$log" || echo "the line does not count the $pngs frames"
      identify cap/frame-*.png >/dev/null 2>&1 || echo "a kept frame is not a whole PNG"
      local size data
      size=$(stat -c %s cap/audio.wav)
      data=$(od -An -tu4 -j40 -N4 cap/audio.wav | tr -d ' ')
      [ "$data" -eq $((size - 44)) ] || echo "audio.wav: header says $data bytes, the file holds $((size - 44))" ;;
    disk-full-mp4)
      ls cap.mp4.* >/dev/null 2>&1 && echo "temporary files left"
      if grep -q "cap.mp4 holds" "$log"; then
        ffprobe -v error cap.mp4 || echo "the kept MP4 does not play"
      elif grep -q "cap.mp4 is removed" "$log"; then
        [ ! -e cap.mp4 ] || echo "cap.mp4 is said removed but is there"
      else echo "the line says neither kept nor removed"; fi ;;
  esac
}

failures=0
for c in "${cases[@]}"; do
  IFS='|' read -r name want pattern command <<<"$c"
  grep -qE "$only" <<<"$name" || continue
  mkdir -p "$work/$name"
  log=$work/$name/log
  start=$EPOCHREALTIME
  (cd "$work/$name" && timeout 120 bash -c "$command") >"$log" 2>&1
  status=$?
  seconds=$(awk -v s="$start" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.1f", e - s }')
  problems=$(cd "$work/$name" && check_case "$name" "$log" 2>&1)
  line=$(grep -E "$pattern" "$log" | head -n 1)
  [ "$status" -eq "$want" ] || problems+=$'\n'"exit status $status, not $want"
  [ -n "$line" ] || problems+=$'\n'"no line matching: $pattern"
  grep -qiE "Segmentation|Aborted|core dumped|AddressSanitizer|runtime error" "$log" && problems+=$'\n'"it crashed"
  echo "$name: status $status in $seconds s: ${line#quorvex: }"
  if [ -n "${problems//$'\n'/}" ]; then
    echo "  FAILED:${problems//$'\n'/; }"
    sed 's/^/    /' "$log" | tail -20
    failures=$((failures + 1))
  fi
done
echo "$failures failed"
[ "$failures" -eq 0 ]
