// The show's own figures: frame times of the opening and of every scene of the show (wall and CPU
// time of all threads), process start to the first frame of the show (texture bank included), and
// capture speed. Each measurement runs the
// show in a fresh child process, as a user starts it.
//
//   build/bench/show/show_bench [--benchmark_filter=Scene]
//   SHOW_BENCH_UNTIL=0x1C00 build/bench/show/show_bench --benchmark_filter=knot
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// One frame of a run: its music position, wall time and CPU time of all threads, milliseconds.
struct FrameSample {
    int position;
    float wallMs, cpuMs;
};

struct ShowRun {
    double startToFirstFrame;  // seconds from the child's start to the first frame of the show
    std::vector<FrameSample> frames;
};

Clock::time_point g_start;
Clock::time_point g_last;
double g_lastCpu = 0;
int g_presents = 0;
double g_firstFrame = 0;
int g_until = 0x3B00;
int g_pipe = -1;
std::vector<FrameSample> g_samples;

constexpr int kLoadingFrames = 18 * 8;

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void NoSink(const uint8_t*, int, int) {}

void OnEvent(const char* event) {
    if (std::strcmp(event, "present") != 0) return;
    Clock::time_point now = Clock::now();
    double cpu = CpuMs();
    g_presents++;
    if (g_presents == kLoadingFrames + 1) g_firstFrame = std::chrono::duration<double>(now - g_start).count();
    // The frame just presented was drawn at the position the shell holds until the next frame.
    if (g_presents > kLoadingFrames + 1)
        g_samples.push_back({CurrentPosition, static_cast<float>(std::chrono::duration<double, std::milli>(now - g_last).count()),
                             static_cast<float>(cpu - g_lastCpu)});
    g_last = now;
    g_lastCpu = cpu;
    if (CurrentPosition >= g_until) PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
}

[[noreturn]] void ReportAndExit(UINT) {
    size_t count = g_samples.size();
    bool ok = write(g_pipe, &g_firstFrame, sizeof g_firstFrame) == sizeof g_firstFrame &&
              write(g_pipe, &count, sizeof count) == sizeof count;
    for (size_t i = 0; ok && i < count; i += 4096) {
        size_t n = std::min<size_t>(4096, count - i);
        ok = write(g_pipe, &g_samples[i], n * sizeof(FrameSample)) == static_cast<ssize_t>(n * sizeof(FrameSample));
    }
    _exit(ok ? 0 : 1);
}

bool ReadAll(int fd, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        ssize_t got = read(fd, bytes, size);
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The show up to `until` in a child process: headless, the music on the fixed clock at 60 steps a
// second so that every run draws the same frames; every frame read back (a no-op capture sink) so
// that its GL work is finished inside the frame that issued it.
ShowRun RunShow(int until) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_pipe = fds[1];
        g_until = until;
        g_start = Clock::now();
        PlatformConfig config;
        config.video = VideoMode::Headless;
        config.audio = AudioMode::Virtual;
        config.fixedClock = true;
        config.fps = 60;
        PlatformConfigure(config);
        PlatformSetFrameSink(NoSink);
        PlatformSetEventHook(OnEvent);
        PlatformSetExitHook(ReportAndExit);
        DemoMain();
        _exit(1);
    }
    close(fds[1]);
    ShowRun run{};
    size_t count = 0;
    bool ok = ReadAll(fds[0], &run.startToFirstFrame, sizeof run.startToFirstFrame) &&
              ReadAll(fds[0], &count, sizeof count);
    if (ok) {
        run.frames.resize(count);
        ok = ReadAll(fds[0], run.frames.data(), count * sizeof(FrameSample));
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!ok) std::fprintf(stderr, "show_bench: the show did not report\n");
    return run;
}

// The whole show, run once and shared by the per-scene figures (SHOW_BENCH_UNTIL=POS stops it
// earlier, for a quick look at the scenes before POS).
const ShowRun& WholeShow() {
    static ShowRun run = RunShow([] {
        const char* until = std::getenv("SHOW_BENCH_UNTIL");
        return until ? static_cast<int>(std::strtol(until, nullptr, 0)) : 0x3B00;
    }());
    return run;
}

double Percentile(std::vector<float> values, int percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * percent / 100)];
}

// Frame times of the frames drawn at positions [from, to).
void ReportRange(benchmark::State& state, const ShowRun& run, int from, int to) {
    std::vector<float> wall, cpu;
    for (const FrameSample& f : run.frames)
        if (f.position >= from && f.position < to) {
            wall.push_back(f.wallMs);
            cpu.push_back(f.cpuMs);
        }
    double p99 = Percentile(wall, 99);
    for (auto _ : state) state.SetIterationTime(p99 / 1000.0);
    state.counters["frames"] = static_cast<double>(wall.size());
    state.counters["p50_ms"] = Percentile(wall, 50);
    state.counters["p99_ms"] = p99;
    state.counters["worst_ms"] = wall.empty() ? 0 : *std::max_element(wall.begin(), wall.end());
    state.counters["cpu_p50_ms"] = Percentile(cpu, 50);
    state.counters["cpu_p99_ms"] = Percentile(cpu, 99);
}

void BM_OpeningFrameTime(benchmark::State& state) { ReportRange(state, RunShow(0x900), 0, 0x900); }
BENCHMARK(BM_OpeningFrameTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstFrame(benchmark::State& state) {
    ShowRun run = RunShow(0x100);
    for (auto _ : state) state.SetIterationTime(run.startToFirstFrame);
    state.counters["start_to_first_frame_s"] = run.startToFirstFrame;
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Per-scene frame times from one run of the whole show: each range is named after the timeline
// entries drawn in it (and excludes the transitions' stretches unless it names them).
void BM_Scene(benchmark::State& state, int from, int to) { ReportRange(state, WholeShow(), from, to); }
BENCHMARK_CAPTURE(BM_Scene, entries_1_2_quarter_split, 0x900, 0xA00)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_1_3_backdrop_credits, 0xA00, 0xF00)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_1_4_backdrop_knot, 0xF00, 0x1C00)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_5_6_ring_tunnel_crossfade, 0x1C00, 0x1D00)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entry_5_ring_tunnel, 0x1D00, 0x2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_7_8_wave_strip_wipe, 0x2000, 0x2100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entry_7_wave_surface, 0x2100, 0x2300)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_7_9_wave_fade, 0x2300, 0x2400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entry_10_winding_tunnel, 0x2400, 0x2600)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_10_12_winding_greetings, 0x2600, 0x2A00)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_14_15_backdrop_spike_ball, 0x2A00, 0x3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_16_17_tunnel_crossfade, 0x3000, 0x3100)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entry_16_spot_lit_tunnel, 0x3100, 0x3400)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_18_19_20_blob_strip_wipe, 0x3400, 0x3500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_18_19_backdrop_blob, 0x3500, 0x3800)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scene, entries_21_22_closing, 0x3800, 0x3B00)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A capture to MP4 at 60 frames per second, the program run as a user runs it: output frames per
// second, the factor to real time, and the peak resident memory of the show's process (ffmpeg,
// its child, not counted).
void CaptureToMp4(benchmark::State& state, int until) {
    std::string out = "/tmp/quorvex-bench-" + std::to_string(getpid()) + ".mp4";
    double seconds = 0;
    long peakKb = 0;
    for (auto _ : state) {
        Clock::time_point begin = Clock::now();
        std::string untilText = std::to_string(until);
        std::vector<const char*> args = {QUORVEX_BIN, "--capture", out.c_str(), "--quiet"};
        if (until > 0) {
            args.push_back("--until");
            args.push_back(untilText.c_str());
        }
        args.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawn(&child, QUORVEX_BIN, nullptr, nullptr, const_cast<char* const*>(args.data()), environ) != 0) {
            state.SkipWithError("could not start the show");
            return;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        peakKb = usage.ru_maxrss;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("capture failed");
        state.SetIterationTime(seconds);
    }
    FILE* probe = popen(("ffprobe -v error -count_packets -select_streams v -show_entries stream=nb_read_packets "
                         "-of csv=p=0 " + out).c_str(), "r");
    int frames = 0;
    if (probe) {
        if (std::fscanf(probe, "%d", &frames) != 1) frames = 0;
        pclose(probe);
    }
    std::remove(out.c_str());
    state.counters["frames"] = frames;
    state.counters["output_fps"] = seconds > 0 ? frames / seconds : 0;
    state.counters["realtime_factor"] = seconds > 0 ? (frames / 60.0) / seconds : 0;
    state.counters["peak_rss_mb"] = peakKb / 1024.0;
}

// The opening (loading frames and orders 0 to 8), and the whole show to its own end.
void BM_CaptureOpeningToMp4(benchmark::State& state) { CaptureToMp4(state, 0x900); }
BENCHMARK(BM_CaptureOpeningToMp4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
void BM_CaptureWholeShowToMp4(benchmark::State& state) { CaptureToMp4(state, 0); }
BENCHMARK(BM_CaptureWholeShowToMp4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
