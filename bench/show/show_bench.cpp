// The show's own figures: the time of every frame of the opening scene, process start to the
// first frame of the show (texture bank included), and capture speed. Each measurement runs the
// show in a fresh child process, as a user starts it.
//
//   build/bench/show/show_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/frame.h"

namespace {

using Clock = std::chrono::steady_clock;

struct OpeningRun {
    double startToFirstFrame;  // seconds from the child's start to the first frame of the show
    int frames;
    double p50, p99, worst;    // milliseconds per frame of the opening (positions below 0x900)
};

Clock::time_point g_start;
std::vector<double> g_frameTimes;
Clock::time_point g_last;
int g_presents = 0;
double g_firstFrame = 0;
int g_pipe = -1;

constexpr int kLoadingFrames = 18 * 8;

void NoSink(const uint8_t*, int, int) {}

void OnEvent(const char* event) {
    if (std::strcmp(event, "present") != 0) return;
    Clock::time_point now = Clock::now();
    g_presents++;
    if (g_presents == kLoadingFrames + 1) g_firstFrame = std::chrono::duration<double>(now - g_start).count();
    if (g_presents > kLoadingFrames + 1)
        g_frameTimes.push_back(std::chrono::duration<double, std::milli>(now - g_last).count());
    g_last = now;
    if (CurrentPosition >= 0x900) PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
}

[[noreturn]] void ReportAndExit(UINT) {
    OpeningRun run{};
    run.startToFirstFrame = g_firstFrame;
    std::vector<double> t = g_frameTimes;
    std::sort(t.begin(), t.end());
    run.frames = static_cast<int>(t.size());
    if (!t.empty()) {
        run.p50 = t[t.size() / 2];
        run.p99 = t[std::min(t.size() - 1, t.size() * 99 / 100)];
        run.worst = t.back();
    }
    ssize_t written = write(g_pipe, &run, sizeof run);
    _exit(written == sizeof run ? 0 : 1);
}

// The opening in a child process: headless, the music on the fixed clock so that it reaches 0x900
// after the same frames on every run; every frame read back (a no-op capture sink) so that its GL
// work is finished inside the frame that issued it.
OpeningRun RunOpening() {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        g_pipe = fds[1];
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
    OpeningRun run{};
    ssize_t got = read(fds[0], &run, sizeof run);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof run) std::fprintf(stderr, "show_bench: the show did not report\n");
    return run;
}

void BM_OpeningFrameTime(benchmark::State& state) {
    OpeningRun run{};
    for (auto _ : state) {
        run = RunOpening();
        state.SetIterationTime(run.p99 / 1000.0);
    }
    state.counters["frames"] = run.frames;
    state.counters["p50_ms"] = run.p50;
    state.counters["p99_ms"] = run.p99;
    state.counters["worst_ms"] = run.worst;
}
BENCHMARK(BM_OpeningFrameTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartToFirstFrame(benchmark::State& state) {
    OpeningRun run{};
    for (auto _ : state) {
        run = RunOpening();
        state.SetIterationTime(run.startToFirstFrame);
    }
    state.counters["start_to_first_frame_s"] = run.startToFirstFrame;
}
BENCHMARK(BM_StartToFirstFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The opening (loading frames and orders 0 to 8) captured to MP4 at 60 frames per second.
void BM_CaptureOpeningToMp4(benchmark::State& state) {
    std::string out = "/tmp/quorvex-bench-" + std::to_string(getpid()) + ".mp4";
    double seconds = 0;
    for (auto _ : state) {
        Clock::time_point begin = Clock::now();
        std::string command = std::string(QUORVEX_BIN) + " --capture " + out + " --until 0x900";
        if (std::system(command.c_str()) != 0) state.SkipWithError("capture failed");
        seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        state.SetIterationTime(seconds);
    }
    // Frames written: the loading frames plus one per 1/60 s of music up to 0x900.
    FILE* probe = popen(("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames "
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
}
BENCHMARK(BM_CaptureOpeningToMp4)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
