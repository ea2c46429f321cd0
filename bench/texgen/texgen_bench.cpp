// The texture generator's start-up work: the whole bank (18 scripts and the tunnel relief script,
// with the mip chains of the 18), each script alone, and the two heaviest operators.
//   build/bench/texgen/texgen_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "data/script_builder.h"
#include "data/texture_scripts.h"
#include "texgen/generators.h"
#include "texgen/layers.h"
#include "texgen/mipmap.h"

// Process CPU time in milliseconds, summed over all threads.
static double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

static void BM_WholeBank(benchmark::State& state) {
    // Allocates the layers the scripts draw into before any script runs.
    AllocTexLayers();
    // Argument 1 runs with the channel shortcut on, and 0 runs with it off.
    SetTexChannelShortcut(state.range(0) != 0);
    std::vector<uint8_t> mips(kMipBufferBytes);
    double cpuStart = ProcessCpuMs();
    for (auto _ : state) {
        for (int i = 0; i < kTextureSlots; i++) {
            RunTextureScript(TextureScripts[i]);
            // Copies layer 0 to the start of the mip buffer, which BuildMipChain then reduces
            // level by level.
            std::memcpy(mips.data(), TexLayers[0], kTexLayerBytes);
            BuildMipChain(mips.data());
        }
        RunTextureScript(TunnelReliefScript);
        benchmark::DoNotOptimize(TexLayers[0][0]);
    }
    // CPU time of the whole process (both threads) per build of the bank.
    state.counters["cpu_ms_all_threads"] = (ProcessCpuMs() - cpuStart) / static_cast<double>(state.iterations());
    // Restores the shortcut to on, so benchmarks that follow run with it on whatever argument ran
    // here.
    SetTexChannelShortcut(true);
}
BENCHMARK(BM_WholeBank)->Arg(1)->Arg(0)->ArgName("shortcut")->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Script(benchmark::State& state) {
    AllocTexLayers();
    int slot = static_cast<int>(state.range(0));
    // DenseRange includes kTextureSlots, and that last value selects the tunnel relief script.
    const uint8_t* script = slot == kTextureSlots ? TunnelReliefScript : TextureScripts[slot];
    for (auto _ : state) {
        RunTextureScript(script);
        benchmark::DoNotOptimize(TexLayers[0][0]);
    }
}
BENCHMARK(BM_Script)->DenseRange(0, kTextureSlots)->ArgName("slot")->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_Operator(benchmark::State& state, scripts::Script s) {
    AllocTexLayers();
    // End completes the one-operator script before it is interpreted.
    s.End();
    for (auto _ : state) {
        InterpretScript(s.bytes);
        benchmark::DoNotOptimize(TexLayers[0][0]);
    }
}
BENCHMARK_CAPTURE(BM_Operator, SpectralNoise, scripts::Script().SpectralNoise(scripts::L0, scripts::B, 26046, 32))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operator, Cells80, scripts::Script().Cells(scripts::L0, scripts::B, 23525, 80, 117, 2))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operator, Blur10, scripts::Script().Blur(scripts::L0, scripts::B, 10))
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Operator, SineWarp, scripts::Script().SineWarp(scripts::L0, scripts::B, 2, 2, 29, 48, 27, 16))
    ->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_MipChain(benchmark::State& state) {
    // A constant fill keeps the input identical on every iteration.
    std::vector<uint8_t> mips(kMipBufferBytes, 77);
    for (auto _ : state) {
        BuildMipChain(mips.data());
        // Reads the first byte after the level-0 data, which BuildMipChain writes.
        benchmark::DoNotOptimize(mips[kTexLayerBytes]);
    }
}
BENCHMARK(BM_MipChain)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
