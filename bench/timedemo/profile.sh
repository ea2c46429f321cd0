#!/usr/bin/env bash
# Where each stretch of the show spends its time: the timedemo headless under perf (cpu-clock, the
# one event this machine's virtual CPUs offer), every sample put into the stretch whose frame it
# fell in, and counted by where it ran: llvmpipe's JIT-compiled shaders, the rest of llvmpipe
# (rasterizer, clears, texture and vertex set-up), the kernel, the show's own code and the other
# libraries. Needs perf (Debian's linux-perf).
#
#   bash bench/timedemo/profile.sh BINARY OUTDIR [--until POS]
set -euo pipefail
bin=$(readlink -f "$1")
out=$(mkdir -p "$2" && readlink -f "$2")
shift 2
command -v perf >/dev/null || { echo "profile.sh: perf is missing (apt-get install linux-perf)" >&2; exit 1; }
env -u DISPLAY SDL_AUDIODRIVER=dummy QUORVEX_TIMEDEMO_MARKS="$out/marks.txt" \
  perf record -q -k CLOCK_MONOTONIC -e cpu-clock -F 1000 -o "$out/perf.data" -- \
  "$bin" --timedemo --headless "$@" >"$out/timedemo.txt" 2>"$out/timedemo.err"
perf script -i "$out/perf.data" -F time,ip,dso 2>/dev/null >"$out/samples.txt"
python3 - "$out" <<'PY'
import bisect, re, sys
out = sys.argv[1]
marks = [tuple(map(int, l.split())) for l in open(f"{out}/marks.txt")]
times = [t for t, _ in marks]
rows = []
for line in open(f"{out}/timedemo.txt"):
    m = re.match(r"^(0x[0-9A-F]{4})-(0x[0-9A-F]{4})\s+(\S+)\s+(\d+)", line)
    if m:
        rows.append((int(m[1], 16), int(m[2], 16), m[3], int(m[4])))
kinds = ["JIT shaders", "llvmpipe", "kernel", "show", "other"]
def kind(dso):
    if dso.startswith("[JIT]") or "perf-" in dso: return 0
    if "swrast_dri" in dso or "libgallium" in dso: return 1
    if "kernel" in dso: return 2
    if dso.endswith("quorvex") or "qv-" in dso: return 3
    return 4
count = {}
for line in open(f"{out}/samples.txt"):
    m = re.match(r"\s*(\d+)\.(\d+):\s*[0-9a-f]*\s*(?:\((.*)\))?", line)
    if not m: continue
    t = int(m[1]) * 1000000000 + int(m[2].ljust(9, "0")[:9])
    i = bisect.bisect_left(times, t)
    if i >= len(marks): continue
    position = marks[i][1]
    if position < 0: continue
    dso = (m[3] or "").strip()
    for r in rows:
        if r[0] <= position < r[1]:
            c = count.setdefault(r, [0] * len(kinds))
            c[kind(dso)] += 1
            break
print("| Positions | Renders | Samples (ms of CPU) | " + " | ".join(kinds) + " |")
print("|---|---|---|" + "---|" * len(kinds))
for r in rows:
    c = count.get(r, [0] * len(kinds))
    total = sum(c) or 1
    print(f"| 0x{r[0]:04X}-0x{r[1]:04X} | {r[2]} | {sum(c)} | " + " | ".join(f"{100 * x / total:.0f} %" for x in c) + " |")
PY
