// xmrender as a program: a bad file gets one line on stderr and status 1; a module renders to a WAV
// of the asked length, or once through its order list, with one trace line per row start.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "xm_builder.h"

namespace fs = std::filesystem;

namespace {

// status is the exit code, or -1 when the process did not exit normally.
struct Result {
    int status;
    std::string out, err;
};

// Wraps text in single quotes so a path reaches the shell as one word.
std::string Quote(const std::string& text) {
    std::string q = "'";
    q += text;
    q += "'";
    return q;
}

// Runs the binary named by QUORVEX_XMRENDER through the shell with stdout and stderr sent to files
// in a per-process temp directory, reads them back, then removes the directory; arguments pass
// unquoted, so callers quote paths.
Result RunXmrender(const std::string& arguments) {
    const fs::path dir = fs::temp_directory_path() / ("xmrender-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string outFile = (dir / "stdout").string(), errFile = (dir / "stderr").string();
    std::string command = std::string(QUORVEX_XMRENDER) + " " + arguments + " >" + outFile + " 2>" + errFile;
    int status = std::system(command.c_str());
    auto slurp = [](const std::string& path) {
        std::ifstream f(path);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outFile), slurp(errFile)};
    fs::remove_all(dir);
    return r;
}

fs::path Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Prefixing the process id keeps parallel test runs from sharing a file.
    fs::path path = fs::temp_directory_path() / (std::to_string(getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    return path;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(Xmrender, BadInputGetsOneLineAndStatus1) {
    // 500 identical bytes, no XM header; the other two bad inputs are a missing path and a
    // 40-channel module.
    fs::path garbage = Write("garbage.xm", std::vector<uint8_t>(500, 0x41));
    XmModule tooWide;
    tooWide.channels = 40;
    tooWide.AddPattern(1);
    fs::path wide = Write("wide.xm", tooWide.Build());
    fs::path out = fs::temp_directory_path() / (std::to_string(getpid()) + "-bad.wav");
    for (const std::string& in : {std::string("/nonexistent/file.xm"), garbage.string(), wide.string()}) {
        Result r = RunXmrender(Quote(in) + " " + Quote(out.string()));
        EXPECT_EQ(r.status, 1) << in;
        EXPECT_EQ(Lines(r.err), 1) << in << ": " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // Status 2 marks usage errors: no arguments, or a non-numeric --seconds value.
    EXPECT_EQ(RunXmrender("").status, 2);  // usage
    EXPECT_EQ(RunXmrender("a.xm b.wav --seconds x").status, 2);
    fs::remove(garbage);
    fs::remove(wide);
}

TEST(Xmrender, RendersTheAskedLengthOrTheSongOnceWithATrace) {
    XmModule m;
    m.channels = 1;
    m.AddPattern(3);
    m.AddPattern(2);
    m.orders = {0, 1};
    m.instruments.push_back(SimpleInstrument(LoopedSample(100, 50)));
    // Only the first cell plays a note, so the song has one sound source.
    m.Cell(0, 0, 0) = {49, 1, 0, 0, 0};
    fs::path in = Write("song.xm", m.Build());
    fs::path out = fs::temp_directory_path() / (std::to_string(getpid()) + "-song.wav");

    const std::string files = Quote(in.string()) + " " + Quote(out.string());
    Result once = RunXmrender(files + " --trace");
    ASSERT_EQ(once.status, 0) << once.err;
    // At 125 bpm and 44100 Hz a tick is 882 frames, a row of 6 ticks is 5292, and order 1 row 0
    // starts after three rows at 15876.
    EXPECT_EQ(once.out,
              "order 0 row 0 frame 0\norder 0 row 1 frame 5292\norder 0 row 2 frame 10584\n"
              "order 1 row 0 frame 15876\norder 1 row 1 frame 21168\n");
    // 44-byte WAV header plus 4 bytes per frame.
    EXPECT_EQ(fs::file_size(out), 44u + 5u * 5292u * 4u);  // five rows of 6 ticks of 882 frames

    Result timed = RunXmrender(files + " --seconds 1.5");
    ASSERT_EQ(timed.status, 0) << timed.err;
    std::ifstream wav(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    // 1.5 s at 44100 Hz is 66150 frames, at 4 bytes each.
    ASSERT_EQ(bytes.size(), 44u + 66150u * 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    uint32_t rate, dataSize;
    // In the 44-byte WAV header the sample rate sits at offset 24 and the data chunk size at
    // offset 40.
    std::memcpy(&rate, &bytes[24], 4);
    std::memcpy(&dataSize, &bytes[40], 4);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(dataSize, 66150u * 4u);
    int16_t peak = 0;
    // Reads every 16-bit sample after the header, both channels alike, to find the largest
    // magnitude.
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
        int16_t v;
        std::memcpy(&v, &bytes[i], 2);
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(v)));
    }
    EXPECT_GT(peak, 1000);  // the note sounds
    fs::remove(in);
    fs::remove(out);
}

}  // namespace
