#!/usr/bin/env bash
# The timedemo's tables for BENCHMARKS.md: headless at 640 x 480 and presented full screen on a
# 1920 x 1080 virtual X screen, each with the show's shaders and with the cheapest fragment shader
# (QUORVEX_CHEAPEST_FRAGMENT_SHADER=1, the floor that llvmpipe's rasterizer sets for the same draws).
#
#   bash bench/timedemo/run.sh BINARY OUTDIR [quorvex options, e.g. --until POS --render-scale 2]
#   FLOOR=0 bash bench/timedemo/run.sh ...     without the cheapest-shader runs
#
# Runs one after the other (never in parallel: every figure is wall-clock time on a shared machine).
set -euo pipefail
bin=$(readlink -f "$1")
out=$2
shift 2
mkdir -p "$out"
command -v Xvfb >/dev/null || { echo "run.sh: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }

display=:$((100 + RANDOM % 800))
Xvfb "$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

run() {  # name, environment (for env), options
    local name=$1 environment=$2 options=$3
    echo "== $name" >&2
    # shellcheck disable=SC2086
    env $environment "$bin" --timedemo $options "${extra[@]}" >"$out/$name.txt" 2>"$out/$name.err"
    tail -1 "$out/$name.txt" >&2
}
extra=("$@")
run headless "-u DISPLAY SDL_AUDIODRIVER=dummy" --headless
floor=${FLOOR:-1}
[ "$floor" = 1 ] && run headless-floor "-u DISPLAY SDL_AUDIODRIVER=dummy QUORVEX_CHEAPEST_FRAGMENT_SHADER=1" --headless
[ "${HEADLESS_ONLY:-0}" = 1 ] && exit 0
run fullscreen-1080 "DISPLAY=$display SDL_AUDIODRIVER=dummy" ""
[ "$floor" = 1 ] && run fullscreen-1080-floor "DISPLAY=$display SDL_AUDIODRIVER=dummy QUORVEX_CHEAPEST_FRAGMENT_SHADER=1" ""
true
