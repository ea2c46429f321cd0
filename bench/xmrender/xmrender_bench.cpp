// xmrender against openmpt123 (--filter 2, linear interpolation) and xmp (-i linear), rendering the
// same 16-channel module to 44100 Hz 16-bit stereo WAV files, side by side in one run. Each
// benchmark runs the program as a process and reports the rendering speed in multiples of real time:
// "x_realtime" by the process's CPU time (user + system, which other load on the machine disturbs
// least) and "x_realtime_wall" by elapsed time. Output goes to /dev/shm when it exists, so that the
// disk is not measured.
// Argument /0 is a module built here: 16 channels all sounding for one minute (looped 8- and 16-bit
// samples, envelopes, vibrato, arpeggio, volume slides); /1 is the show's own module (16 channels,
// Amiga frequency table), of which the first minute is rendered.
//   bench_xmrender [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/resource.h>

#include "xm_builder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSeconds = 60;
const fs::path kDir = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) / "quorvex-bench-xmrender";
const fs::path kBuilt = kDir / "sixteen.xm";
const fs::path kShowModule = QUORVEX_SHOW_MODULE;  // the show's own module, 16 channels too

// Argument 0: the module built here; 1: a copy of the show's module (openmpt123 --render writes
// its WAV file next to the module it reads, which must not be the source tree).
fs::path Module(const benchmark::State& state) {
    if (state.range(0) == 0) return kBuilt;
    const fs::path copy = kDir / "show.xm";
    if (!fs::exists(copy)) {
        fs::create_directories(kDir);
        fs::copy_file(kShowModule, copy, fs::copy_options::overwrite_existing);
    }
    return copy;
}

XmSample Wave(int length, int kind, bool sixteenBit) {
    XmSample s;
    s.sixteenBit = sixteenBit;
    const double scale = sixteenBit ? 12000.0 : 48.0;
    for (int i = 0; i < length; i++) {
        double phase = static_cast<double>(i) / length;
        double v = kind == 0 ? std::sin(6.283185307 * phase) : kind == 1 ? 2.0 * phase - 1.0 : (phase < 0.5 ? 1.0 : -1.0);
        v += 0.3 * std::sin(6.283185307 * 3 * phase);
        s.values.push_back(static_cast<int>(std::lround(v * scale)));
    }
    s.loopType = kind == 2 ? 2 : 1;
    s.loopStart = length / 4;
    s.loopLength = length - length / 4;
    return s;
}

void WriteModule() {
    XmModule m;
    m.channels = 16;
    m.speed = 6;
    m.bpm = 125;
    m.flags = 1;
    for (int i = 0; i < 8; i++) {
        XmInstrument inst = SimpleInstrument(Wave(256 << (i % 4), i % 3, i % 2 == 1));
        inst.volume.points = {{0, 0}, {4, 64}, {20, 40}, {60, 30}};
        inst.volume.flags = 3;
        inst.volume.sustain = 2;
        inst.fadeout = 256;
        inst.vibType = 0;
        inst.vibDepth = 2;
        inst.vibRate = 8;
        m.instruments.push_back(inst);
    }
    const int patterns = 8;  // 8 x 64 rows x 0.12 s = 61 s
    for (int p = 0; p < patterns; p++) {
        m.AddPattern(64);
        for (int row = 0; row < 64; row++)
            for (int c = 0; c < 16; c++) {
                XmCell& cell = m.Cell(p, row, c);
                if ((row + c) % 4 == 0) {
                    cell.note = static_cast<uint8_t>(25 + (c * 5 + row * 7 + p * 3) % 48);
                    cell.instrument = static_cast<uint8_t>(1 + (c + p) % 8);
                    cell.volume = static_cast<uint8_t>(0x10 + 24 + (c % 5) * 6);
                }
                switch ((row + 2 * c + p) % 8) {
                    case 1: cell.effect = 0x4; cell.param = 0x36; break;
                    case 3: cell.effect = 0xA; cell.param = 0x02; break;
                    case 5: cell.effect = 0x0; cell.param = 0x37; break;
                    default: break;
                }
            }
    }
    m.orders.clear();
    for (int p = 0; p < patterns; p++) m.orders.push_back(p);
    std::vector<uint8_t> bytes = m.Build();
    fs::create_directories(kDir);
    std::FILE* f = std::fopen(kBuilt.string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

double ChildrenCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void RenderWith(benchmark::State& state, const std::string& program, const std::string& arguments) {
    if (!fs::exists(Module(state))) {
        state.SkipWithError("module missing");
        return;
    }
    std::string probe = "command -v ";
    probe += program;
    probe += " >/dev/null 2>&1";
    if (std::system(probe.c_str()) != 0) {
        state.SkipWithError("program not installed");
        return;
    }
    std::string command = program;
    command += " ";
    command += arguments;
    command += " >/dev/null 2>&1";
    double cpu = 0.0, wall = 0.0;
    for (auto _ : state) {
        const double cpuStart = ChildrenCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (status != 0) {
            state.SkipWithError("the program failed");
            return;
        }
        const double seconds = ChildrenCpuSeconds() - cpuStart;
        cpu += seconds;
        wall += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
    }
    const double audio = kSeconds * static_cast<double>(state.iterations());
    state.counters["x_realtime"] = audio / cpu;
    state.counters["x_realtime_wall"] = audio / wall;
}

std::string Quoted(const fs::path& path) {
    std::string q = "'";
    q += path.string();
    q += "'";
    return q;
}

void BM_Xmrender(benchmark::State& state) {
    RenderWith(state, QUORVEX_XMRENDER,
               Quoted(Module(state)) + " " + Quoted(kDir / "xmrender.wav") + " --seconds " + std::to_string(kSeconds));
}
void BM_Openmpt123(benchmark::State& state) {
    RenderWith(state, "openmpt123",
               "--render --force --quiet --filter 2 --samplerate 44100 --no-float --end-time " +
                   std::to_string(kSeconds) + " " + Quoted(Module(state)));
}
void BM_Xmp(benchmark::State& state) {
    RenderWith(state, "xmp",
               "--norc --nocmd --quiet -i linear -f 44100 -t " + std::to_string(kSeconds) + " -o " +
                   Quoted(kDir / "xmp.wav") + " " + Quoted(Module(state)));
}

// In process: FillBlock alone (replayer, mixer, PCM conversion) on the same module, one block of
// 884 frames per iteration; "x_realtime" is the audio time made per CPU second.
void BM_FillBlock(benchmark::State& state) {
    static std::vector<uint8_t> bytes;
    bytes.clear();
    if (std::FILE* f = std::fopen(Module(state).string().c_str(), "rb")) {
        uint8_t chunk[65536];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(f);
    }
    MusicSetOutputFormat(44100);
    MusicSong* song = LoadBytes(bytes);
    if (!song) {
        state.SkipWithError("the module did not load");
        return;
    }
    MusicPrepareSong(song);
    for (auto _ : state) FillBlock();
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * BlockFrames / 44100.0, benchmark::Counter::kIsRate);
    MusicFreeSong(song);
}

}  // namespace

// The module built here is written once, before the benchmarks run.
int main(int argc, char** argv) {
    WriteModule();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

BENCHMARK(BM_FillBlock)->Arg(0)->Arg(1);
BENCHMARK(BM_Xmrender)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Openmpt123)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Xmp)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
