// The program's options as getopt_long reads them: a value after the option or after '=', names
// shortened while unambiguous, and every mistake one line on stderr with exit status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// status is the exit code, or -1 when the process did not exit normally; errors is everything
// written to stderr.
struct Outcome {
    int status;
    std::string errors;
};

// options is pasted into the shell command unquoted, so the shell splits it into words. DISPLAY is
// removed from the environment, stdout is thrown away, and stderr goes to a temp file named after
// the pid, which is read and then deleted.
Outcome Quorvex(const std::string& options) {
    fs::path errors = fs::temp_directory_path() / ("quorvex-options-" + std::to_string(getpid()) + ".err");
    std::string command = std::string("env -u DISPLAY ") + QUORVEX_BIN + " " + options + " >/dev/null 2>'" +
                          errors.string() + "'";
    int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    fs::remove(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Each case must exit with status 2 and print exactly its message plus one newline.
TEST(Options, MistakesAreOneLineAndStatus2) {
    struct Case {
        const char* options;
        const char* message;  // the line on stderr
    };
    const Case cases[] = {
        // Values joined with '=' reach the same checks as values after a space.
        {"--fps=30 --headless", "quorvex: --fps and --scale go with --capture (try --help)"},
        {"--fps 30 --headless", "quorvex: --fps and --scale go with --capture (try --help)"},
        {"--fps=0", "quorvex: --fps takes a whole number from 1 to 240, not 0"},
        {"--render-scale=5", "quorvex: --render-scale takes a whole number from 1 to 4, not 5"},
        {"--until=9:", "quorvex: not a music position: 9: (try --help)"},
        {"--fps=", "quorvex: --fps takes a whole number from 1 to 240, not "},
        // Missing values, values where none belong, unknown and ambiguous names.
        {"--fps", "quorvex: --fps needs a number (try --help)"},
        {"--capture", "quorvex: --capture needs an output: OUT.mp4 or a folder OUT/ (try --help)"},
        {"--headless --until", "quorvex: --until needs a position such as 0x900 or 9:0 (try --help)"},
        {"--window=yes", "quorvex: --window takes no value (try --help)"},
        {"--bogus", "quorvex: unknown option --bogus (try --help)"},
        {"--bogus=3", "quorvex: unknown option --bogus (try --help)"},
        {"-x", "quorvex: unknown option -x (try --help)"},
        {"--f 3", "quorvex: ambiguous option --f (--fps, --from) (try --help)"},
        {"extra", "quorvex: unexpected argument extra (try --help)"},
        // Shortened names are the options themselves.
        {"--win --head", "quorvex: --window, --headless and --capture exclude each other (try --help)"},
        {"--time --capture=/tmp/quorvex-refused/", "quorvex: --timedemo and --capture exclude each other (try --help)"},
    };
    for (const Case& c : cases) {
        Outcome run = Quorvex(c.options);
        EXPECT_EQ(run.status, 2) << c.options;
        EXPECT_EQ(run.errors, std::string(c.message) + "\n") << c.options;
    }
    // The refused capture must not have created its output folder.
    EXPECT_FALSE(fs::exists("/tmp/quorvex-refused"));
}

// The shortened forms --hel and --vers are unambiguous, so each one behaves like the full option:
// status 0 and nothing on stderr.
TEST(Options, HelpAndVersionInEveryForm) {
    for (const char* options : {"--help", "-h", "--hel", "--version", "--vers"}) {
        Outcome run = Quorvex(options);
        EXPECT_EQ(run.status, 0) << options;
        EXPECT_EQ(run.errors, "") << options;
    }
}

// A capture asked for with '=' is the capture asked for with spaces, byte for byte.
TEST(Options, JoinedValuesCaptureTheSameFrames) {
    // The base folder is named after the pid and emptied first, so files left by an earlier run
    // are not counted.
    fs::path base = fs::temp_directory_path() / ("quorvex-options-" + std::to_string(getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const std::string spaced = (base / "spaced").string(), joined = (base / "joined").string();
    // The first run uses spaces, the second joins values with '=' and shortens --quiet to --qui.
    ASSERT_EQ(Quorvex("--capture '" + spaced + "/' --fps 2 --until 0x010 --quiet").status, 0);
    Outcome run = Quorvex("--capture='" + joined + "/' --fps=2 --until=0x010 --qui");
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    int frames = 0;
    // Every file of the spaced run must exist in the joined run with identical bytes; PNG files
    // are counted as frames.
    for (const fs::directory_entry& entry : fs::directory_iterator(spaced)) {
        fs::path other = fs::path(joined) / entry.path().filename();
        std::ifstream a(entry.path(), std::ios::binary), b(other, std::ios::binary);
        std::string bytesA((std::istreambuf_iterator<char>(a)), {}), bytesB((std::istreambuf_iterator<char>(b)), {});
        EXPECT_TRUE(fs::exists(other)) << other;
        EXPECT_EQ(bytesA, bytesB) << entry.path().filename();
        frames += entry.path().extension() == ".png";
    }
    EXPECT_GT(frames, 2);
    // Equal entry counts catch extra files in the joined folder, which the loop above would not
    // see.
    EXPECT_EQ(std::distance(fs::directory_iterator(spaced), {}), std::distance(fs::directory_iterator(joined), {}));
    fs::remove_all(base);
}

}  // namespace
