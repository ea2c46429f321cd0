#!/usr/bin/env bash
# Seeking figures for BENCHMARKS.md, measured one after another in one run (the machine is shared:
# compare the figures of one run only):
#  1. a clip of the last order (MP4, 60 fps) with BEFORE (a build without the fast-forward) and with
#     QUORVEX, and the whole show captured with QUORVEX at the same settings;
#  2. --start 0x3400 headless, from launch to the end of the row after the first shown frame
#     (--until 0x3401: one row, 0.12 s, after it), three times;
#  3. scripts/capture-farm with 1, 2 and 4 local segments (whole show, MP4 at FARM_FPS, default 30):
#     each segment's time, the segments' wall time and the join's; then 4 segments one after
#     another (each segment's time alone).
#   bench/seek/run.sh QUORVEX [BEFORE] [OUT_FOLDER]   (parts: PARTS="clip start farm")
set -u
quorvex=$(realpath "$1")
before=${2:-}
out=${3:-/tmp/quorvex-seek-bench}
parts=${PARTS:-clip start farm}
farm_fps=${FARM_FPS:-30}
here=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
log=$out/figures.txt
: >"$log"
note() { echo "$*" | tee -a "$log"; }
timed() {  # timed NAME COMMAND...: wall and user+sys CPU seconds, and the load average
  local name=$1
  shift
  /usr/bin/time -f "%e %U %S" -o "$out/time.txt" "$@" >/dev/null 2>"$out/$name.err"
  local status=$?
  read -r wall user sys <"$out/time.txt"
  note "$name: status $status, wall $wall s, CPU $(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.1f", u + s}') s, load $(cut -d' ' -f1 /proc/loadavg)"
}

if [[ $parts == *clip* ]]; then
  [ -n "$before" ] && timed clip-before "$before" --capture "$out/clip-before.mp4" --from 0x3A00 --quiet
  timed clip-after "$quorvex" --capture "$out/clip-after.mp4" --from 0x3A00 --quiet
  timed whole-show "$quorvex" --capture "$out/whole.mp4" --quiet
  rm -f "$out"/*.mp4
fi
if [[ $parts == *start* ]]; then
  for k in 1 2 3; do timed "start-0x3400-$k" "$quorvex" --headless --start 0x3400 --until 0x3401; done
fi
if [[ $parts == *farm* ]]; then
  for n in 1 2 4; do
    QUORVEX=$quorvex timed "farm-$n" "$here/scripts/capture-farm" "$out/farm-$n.mp4" --segments "$n" --fps "$farm_fps"
    grep 'segment\|join' "$out/farm-$n.err" | tee -a "$log"
    rm -f "$out/farm-$n.mp4"
  done
  # Four segments one after another (a login file with one slot here): each segment's time alone,
  # what it takes on a machine of its own.
  printf '1/:\n' >"$out/one-slot"
  QUORVEX=$quorvex timed farm-4-in-turn "$here/scripts/capture-farm" "$out/farm-4-in-turn.mp4" --segments 4 \
    --sshloginfile "$out/one-slot" --fps "$farm_fps"
  grep 'segment\|join' "$out/farm-4-in-turn.err" | tee -a "$log"
  rm -f "$out/farm-4-in-turn.mp4"
fi
