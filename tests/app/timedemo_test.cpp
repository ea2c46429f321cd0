// The timedemo: its stretches follow the timeline exactly, the table has one row per stretch the
// run reached, and two runs draw the same frames.
#include "app/timedemo.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "data/plugins.h"
#include "shell/frame.h"

namespace {

// Collects the render function of every timeline entry whose half-open [Start, End) holds
// position. Comparing sets ignores order and duplicates.
std::set<PluginRenderFunction> ActiveAt(int position) {
    std::set<PluginRenderFunction> active;
    for (const TimelineEntry& entry : Timeline)
        if (entry.Start <= position && position < entry.End) active.insert(entry.Render);
    return active;
}

// For each end point, the ranges must tile [0, end) with no gap. Each range must have one constant
// set of renders, and neighbouring ranges must differ, so no two rows could be merged.
TEST(TimedemoRanges, CoverTheShowWithOneRowPerConstantSetOfRenders) {
    for (int end : {0x3B00, 0x2480, 0x0910}) {
        std::vector<TimedemoRange> ranges = TimedemoRanges(end);
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(ranges.front().from, 0);
        EXPECT_EQ(ranges.back().to, end);
        for (size_t i = 0; i < ranges.size(); i++) {
            const TimedemoRange& r = ranges[i];
            ASSERT_LT(r.from, r.to);
            if (i > 0) {
                EXPECT_EQ(ranges[i - 1].to, r.from);
                EXPECT_NE(ActiveAt(ranges[i - 1].from), ActiveAt(r.from)) << "rows " << i - 1 << " and " << i;
            }
            // Checks every position inside the range; the ASSERT stops at the first one that
            // differs.
            for (int p = r.from; p < r.to; p++) ASSERT_EQ(ActiveAt(p), ActiveAt(r.from)) << std::hex << p;
        }
    }
    // Spot checks of the names against the timeline.
    std::vector<TimedemoRange> whole = TimedemoRanges(0x3B00);
    EXPECT_EQ(whole.front().renders, "ScrollerScreen");
    EXPECT_EQ(whole.front().to, 0x900);
    bool sawKnot = false, sawClosingFade = false;
    for (const TimedemoRange& r : whole) {
        // The renders of a row are named joined by '+'.
        if (r.from == 0xF00) sawKnot = r.to == 0x1C00 && r.renders == "Backdrop+KnotTube";
        if (r.from == 0x3A00) sawClosingFade = r.to == 0x3B00 && r.renders == "ScrollerScreen+FadeToBlack3";
    }
    EXPECT_TRUE(sawKnot);
    EXPECT_TRUE(sawClosingFade);
}

// A's 100 frames of 1 to 100 ms give a median of 50.00, a p99 of 99.00 and a max of 100.00, with
// 5050 ms in all. Adding B's 4 x 50 ms makes 5.25 s for 104 frames, which is 19.8 fps. C has no
// frames, so it gets no row.
TEST(TimedemoReport, PercentilesTotalsAndTheWorstRange) {
    std::vector<TimedemoRange> ranges = {{0, 0x100, "A"}, {0x100, 0x200, "B"}, {0x200, 0x300, "C"}};
    std::vector<TimedemoFrame> frames;
    for (int i = 1; i <= 100; i++) frames.push_back({0x10, double(i), 1.0});  // A: 1..100 ms
    for (int i = 0; i < 4; i++) frames.push_back({0x150, 50.0, 2.0});         // B: 50 ms each
    // The report goes to a temp file that is rewound and read back line by line.
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TimedemoReport(ranges, frames, out);
    std::rewind(out);
    std::string text;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), out)) text += buffer.data();
    std::fclose(out);
    EXPECT_NE(text.find("0x0000-0x0100  A "), std::string::npos) << text;
    EXPECT_NE(text.find("100    50.00    99.00   100.00     5.05     0.10"), std::string::npos) << text;
    EXPECT_NE(text.find("0x0100-0x0200  B "), std::string::npos) << text;
    EXPECT_EQ(text.find("0x0200-0x0300"), std::string::npos) << "a stretch without frames has no row\n" << text;
    EXPECT_NE(text.find("timedemo: 104 frames in 5.25 s, 19.8 fps average, worst p99 99.00 ms (0x0000-0x0100)\n"),
              std::string::npos)
        << text;
}

struct TimedemoRun {
    int status;
    std::vector<std::string> rows;  // range, renders and frames of every row
    std::string summary;
};

// Runs the program through popen with stderr thrown away. The regex keeps table rows: a range, the
// renders and the frame count, followed by five more numbers. The line that starts with "timedemo:
// " and mentions the fps average is kept as the summary.
TimedemoRun RunTimedemo(const std::string& options) {
    TimedemoRun run{-1, {}, {}};
    std::string command = std::string("env -u DISPLAY ") + QUORVEX_BIN + " --timedemo " + options + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::regex row(R"(^(0x[0-9A-F]{4}-0x[0-9A-F]{4})\s+(\S+)\s+(\d+)\s+[\d.]+\s+[\d.]+\s+[\d.]+\s+[\d.]+\s+[\d.]+\s*$)");
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
        std::string line = buffer.data();
        std::smatch m;
        if (std::regex_match(line, m, row)) run.rows.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
        // rfind with position 0 only matches at the start, so this is a starts-with test.
        if (line.rfind("timedemo: ", 0) == 0 && line.find("fps average") != std::string::npos) run.summary = line;
    }
    // status stays -1 when popen failed or the process did not exit normally.
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Timedemo, ShortRunPrintsTheTimelineRowsAndTwoRunsDrawTheSameFrames) {
    TimedemoRun first = RunTimedemo("--headless --until 0x0910");
    TimedemoRun second = RunTimedemo("--until 0x0910");  // no display: headless by itself
    ASSERT_EQ(first.status, 0);
    ASSERT_EQ(second.status, 0);
    // A run up to 0x0910 reaches just two stretches of the timeline.
    ASSERT_EQ(first.rows.size(), 2u);
    EXPECT_EQ(first.rows[0].rfind("0x0000-0x0900 ScrollerScreen ", 0), 0u) << first.rows[0];
    EXPECT_EQ(first.rows[1].rfind("0x0900-0x0910 Backdrop+QuarterSplit ", 0), 0u) << first.rows[1];
    EXPECT_EQ(first.rows, second.rows);
    std::regex summary(R"(^timedemo: (\d+) frames in [\d.]+ s, [\d.]+ fps average, worst p99 [\d.]+ ms \(0x[0-9A-F]{4}-0x[0-9A-F]{4}\)\n$)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first.summary, m, summary)) << first.summary;
    int total = 0;
    // The last word of each stored row is its frame count; the sum must equal the total in the
    // summary.
    for (const std::string& r : first.rows) total += std::stoi(r.substr(r.rfind(' ') + 1));
    EXPECT_EQ(std::stoi(m[1].str()), total);
    EXPECT_GT(total, 2000);  // nine orders at 60 steps a second
}

TEST(Timedemo, RefusesCapture) {
    // Asking for a capture together with the timedemo must be refused with status 2.
    EXPECT_EQ(RunTimedemo("--capture /tmp/quorvex-timedemo-refused/").status, 2);
}

}  // namespace
