// --start POS as a user runs it: a bad position or combination stops with one line and status 2
// before anything opens; a headless show started near its end plays on to the end by itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "capture_support.h"

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(Start, BadPositionsAndCombinationsStopWithOneLine) {
    fs::path folder = TempFolder("badstart");
    const std::string capture = "--capture '" + folder.string() + "/' ";
    const char* const cases[] = {
        "--headless --start 59:0",             // the show ends there
        "--headless --start 0x3B00",
        "--headless --start 0x4000",
        "--headless --start 9:",               // not a position
        "--headless --start 0x",
        "--headless --start",
        "--headless --start 0x200 --until 0x100",  // begins after its own end
        "--timedemo --headless --start 0x100",
        "@ --start 0x100",                     // a capture's clip starts with --from
    };
    for (std::string options : cases) {
        if (options[0] == '@') options = capture + options.substr(1);
        fs::path errors = folder.string() + ".err";
        EXPECT_EQ(RunCommand(std::string(QUORVEX_BIN) + " " + options + " 2>'" + errors.string() + "'"), 2) << options;
        std::string message = ReadText(errors);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << options << ": " << message;
        EXPECT_FALSE(fs::exists(folder)) << options;
        fs::remove(errors);
    }
}

// Started two rows before the end, the show ends by itself as a whole run does, with status 0, and
// in the time of those rows after the fast-forward, not in the time of the whole show.
TEST(Start, AHeadlessShowStartedNearTheEndEndsByItself) {
    fs::path errors = TempFolder("start-end").string() + ".err";
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(RunCommand("timeout 120 " + std::string(QUORVEX_BIN) + " --headless --start 58:30 2>'" +
                         errors.string() + "'"),
              0)
        << ReadText(errors);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    EXPECT_LT(seconds, 100.0) << "the show's four minutes were played instead of fast-forwarded";
    EXPECT_EQ(ReadText(errors), "");
    fs::remove(errors);
}

}  // namespace
