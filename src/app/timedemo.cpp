// The timedemo: frame times of the whole show per stretch of the timeline. The run is the show on
// the fixed 60-step clock (the music thread in lockstep, as in a capture), so every run draws the
// same frames; each frame's wall time runs from one present to the next, its CPU time is that of
// all the process's threads (the GL driver's included) over the same stretch.
#include "app/timedemo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "data/plugins.h"
#include "platform/platform.h"
#include "shell/frame.h"

namespace {

constexpr int kLoadingFrames = 18 * 8;  // the loading bar: eight frames for each of 18 textures

struct RenderName {
    PluginRenderFunction render;
    const char* name;
};

const RenderName kRenderNames[] = {
    {ScrollerScreenRender, "ScrollerScreen"}, {BackdropRender, "Backdrop"},
    {QuarterSplitRender, "QuarterSplit"},     {CreditsCollageRender, "CreditsCollage"},
    {KnotTubeRender, "KnotTube"},             {RingTunnelRender, "RingTunnel"},
    {CrossfadeRender1, "Crossfade1"},         {WaveSurfaceRender, "WaveSurface"},
    {StripWipeRender1, "StripWipe1"},         {FadeToBlackRender1, "FadeToBlack1"},
    {WindingTunnelRender, "WindingTunnel"},   {FadeFromWhiteRender, "FadeFromWhite"},
    {GreetingsCollageRender, "GreetingsCollage"}, {FadeToBlackRender2, "FadeToBlack2"},
    {SpikeBallRender, "SpikeBall"},           {TunnelRender, "SpotTunnel"},
    {CrossfadeRender2, "Crossfade2"},         {BlobRender, "Blob"},
    {StripWipeRender2, "StripWipe2"},         {FadeToBlackRender3, "FadeToBlack3"},
};

const char* NameOf(PluginRenderFunction render) {
    for (const RenderName& entry : kRenderNames)
        if (entry.render == render) return entry.name;
    return "?";
}

using Clock = std::chrono::steady_clock;

int g_end = 0;
int g_presents = 0;
Clock::time_point g_loadingStart, g_last;
double g_lastCpu = 0;
double g_loadingSeconds = 0;
std::vector<TimedemoFrame> g_frames;

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Nearest-rank percentile of the values (sorted in place).
double Percentile(std::vector<double>& values, int percent) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = (values.size() * static_cast<size_t>(percent) + 99) / 100;
    return values[std::max<size_t>(rank, 1) - 1];
}

std::string PositionText(int position) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", position);
    return text;
}

void PrintAtExit() {
    std::printf("timedemo: loading bar %d frames in %.2f s\n", std::min(g_presents, kLoadingFrames), g_loadingSeconds);
    TimedemoReport(TimedemoRanges(g_end), g_frames, stdout);
}

}  // namespace

std::vector<TimedemoRange> TimedemoRanges(int end) {
    std::vector<int> bounds = {0, end};
    for (const TimelineEntry& entry : Timeline) {
        if (entry.Start < end) bounds.push_back(entry.Start);
        if (entry.End < end) bounds.push_back(entry.End);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::vector<TimedemoRange> ranges;
    for (size_t i = 0; i + 1 < bounds.size(); i++) {
        std::string renders;
        for (const TimelineEntry& entry : Timeline) {
            if (entry.Start > bounds[i] || bounds[i] >= entry.End) continue;
            if (!renders.empty()) renders.push_back('+');
            renders.append(NameOf(entry.Render));
        }
        if (renders.empty()) renders.push_back('-');
        if (!ranges.empty() && ranges.back().renders == renders)
            ranges.back().to = bounds[i + 1];
        else
            ranges.push_back({bounds[i], bounds[i + 1], renders});
    }
    return ranges;
}

void TimedemoReport(const std::vector<TimedemoRange>& ranges, const std::vector<TimedemoFrame>& frames, std::FILE* out) {
    std::fprintf(out, "%-13s  %-36s %6s %8s %8s %8s %8s %8s\n", "range", "renders", "frames", "p50 ms", "p99 ms",
                 "worst ms", "wall s", "cpu s");
    int totalFrames = 0;
    double totalWallMs = 0, worstP99 = -1;
    std::string worstRange = "none";
    for (const TimedemoRange& range : ranges) {
        std::vector<double> wall;
        double wallSum = 0, cpuSum = 0;
        for (const TimedemoFrame& frame : frames)
            if (frame.position >= range.from && frame.position < range.to) {
                wall.push_back(frame.wallMs);
                wallSum += frame.wallMs;
                cpuSum += frame.cpuMs;
            }
        if (wall.empty()) continue;
        int count = static_cast<int>(wall.size());
        double worst = *std::max_element(wall.begin(), wall.end());
        double p50 = Percentile(wall, 50), p99 = Percentile(wall, 99);
        std::string span = PositionText(range.from) + "-" + PositionText(range.to);
        std::fprintf(out, "%-13s  %-36s %6d %8.2f %8.2f %8.2f %8.2f %8.2f\n", span.c_str(), range.renders.c_str(), count,
                     p50, p99, worst, wallSum / 1000, cpuSum / 1000);
        totalFrames += count;
        totalWallMs += wallSum;
        if (p99 > worstP99) {
            worstP99 = p99;
            worstRange = span;
        }
    }
    double seconds = totalWallMs / 1000;
    std::fprintf(out, "timedemo: %d frames in %.2f s, %.1f fps average, worst p99 %.2f ms (%s)\n", totalFrames, seconds,
                 seconds > 0 ? totalFrames / seconds : 0.0, std::max(worstP99, 0.0), worstRange.c_str());
}

void TimedemoStart(int end) {
    g_end = end;
    g_loadingStart = Clock::now();
    PlatformAtExit(PrintAtExit);
}

void TimedemoOnEvent(const char* event) {
    if (std::strcmp(event, "present") != 0) return;
    Clock::time_point now = Clock::now();
    double cpu = CpuMs();
    g_presents++;
    if (g_presents == kLoadingFrames) g_loadingSeconds = std::chrono::duration<double>(now - g_loadingStart).count();
    // The first frame of the show also carries the last texture's build and the music's start-up;
    // from the second on, a frame's time is the stretch since the previous present.
    if (g_presents > kLoadingFrames + 1)
        g_frames.push_back({CurrentPosition, std::chrono::duration<double, std::milli>(now - g_last).count(), cpu - g_lastCpu});
    g_last = now;
    g_lastCpu = cpu;
}
