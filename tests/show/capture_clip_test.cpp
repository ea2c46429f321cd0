// Captures for publishing: a clip from a music position holds exactly the frames and the sound of the
// same stretch of a full capture; the progress line on stderr; the capture folder holds nothing but
// the new capture, and a folder with anything else in it is refused untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_support.h"

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every entry of a folder with its content ("<folder>" for a folder), to see that nothing changed.
std::map<std::string, std::string> Contents(const fs::path& folder) {
    std::map<std::string, std::string> contents;
    for (auto& entry : fs::directory_iterator(folder))
        contents[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : ReadText(entry.path());
    return contents;
}

std::string Quorvex(const fs::path& capture, const std::string& options) {
    return std::string(QUORVEX_BIN) + " --capture '" + capture.string() + "' " + options;
}

// A clip of 1:0 up to 2:0 at 10 frames per second, with its stderr, against the opening's capture.
class Clip : public CaptureTest<10, 0x900> {
  protected:
    static constexpr int kFrom = 0x100, kUntil = 0x200;
    static void SetUpTestSuite() {
        CaptureTest::SetUpTestSuite();
        clip_ = TempFolder("clip");
        clipStatus_ = RunCommand(Quorvex(clip_ / "", "--fps 10 --from 0x100 --until 0x200") + " 2>'" +
                                 clip_.string() + ".err'");
        clipFrames_ = ReadFrames(clip_);
        errors_ = ReadText(clip_.string() + ".err");
    }
    static void TearDownTestSuite() {
        fs::remove_all(clip_);
        fs::remove(clip_.string() + ".err");
    }
    static inline fs::path clip_;
    static inline int clipStatus_ = -1;
    static inline std::vector<FrameInfo> clipFrames_;
    static inline std::string errors_;
};

TEST_F(Clip, HoldsTheSameFramesAndSoundAsTheFullCapture) {
    ASSERT_EQ(status_, 0);
    ASSERT_EQ(clipStatus_, 0) << errors_;
    std::vector<FrameInfo> stretch = Between(kFrom, kUntil);
    ASSERT_GT(stretch.size(), 30u);
    ASSERT_EQ(clipFrames_.size(), stretch.size());
    char name[32];
    for (size_t k = 0; k < stretch.size(); k++) {
        EXPECT_EQ(clipFrames_[k].index, static_cast<int>(k));
        EXPECT_EQ(clipFrames_[k].position, stretch[k].position) << k;
        EXPECT_EQ(clipFrames_[k].audioBefore, stretch[k].audioBefore - stretch[0].audioBefore) << k;
        std::snprintf(name, sizeof name, "frame-%06d.png", stretch[k].index);
        std::string full = ReadText(folder_ / name);
        std::snprintf(name, sizeof name, "frame-%06zu.png", k);
        ASSERT_TRUE(!full.empty() && ReadText(clip_ / name) == full) << name << " differs from the full capture's";
    }
    // Nothing before the clip's start is written; frames and sound start there together.
    EXPECT_EQ(Contents(clip_).size(), stretch.size() + 2) << "the frames, frames.tsv and audio.wav";
    EXPECT_EQ(clipFrames_[0].audioBefore, 0);
    std::vector<int16_t> full = ReadWav(folder_ / "audio.wav"), clip = ReadWav(clip_ / "audio.wav");
    ASSERT_EQ(clip.size(), stretch.size() * 4410 * 2) << "the sound is as long as the pictures";
    size_t start = static_cast<size_t>(stretch[0].audioBefore) * 2;
    ASSERT_LE(start + clip.size(), full.size());
    EXPECT_TRUE(std::equal(clip.begin(), clip.end(), full.begin() + start)) << "the samples differ";
    EXPECT_TRUE(std::any_of(clip.begin(), clip.end(), [](int16_t s) { return s != 0; })) << "music, not silence";
}

// stderr is a file here: one plain line at every tenth of the run, the last one for all of it.
TEST_F(Clip, ShowsAProgressLineAtEveryTenthWhenStderrIsNoTerminal) {
    ASSERT_EQ(clipStatus_, 0) << errors_;
    std::vector<std::string> lines = Lines(errors_);
    ASSERT_EQ(lines.size(), 10u) << errors_;
    for (size_t k = 0; k < lines.size(); k++) {
        int order = -1, row = -1;
        double share = -1, fps = -1;
        ASSERT_EQ(std::sscanf(lines[k].c_str(), "quorvex: %d:%d %lf%% %lf fps", &order, &row, &share, &fps), 4)
            << lines[k];
        EXPECT_GE(share, 10.0 * (k + 1)) << lines[k];
        EXPECT_LT(share, 10.0 * (k + 2)) << lines[k];
        EXPECT_GT(fps, 0.0) << lines[k];
        EXPECT_NE(lines[k].find(" spent "), std::string::npos) << lines[k];
        EXPECT_NE(lines[k].find(" left"), std::string::npos) << lines[k];
        EXPECT_EQ(lines[k].find('\r'), std::string::npos) << "no redrawing outside a terminal";
    }
    EXPECT_NE(lines.back().find("100.0%"), std::string::npos) << lines.back();
    char last[32];
    std::snprintf(last, sizeof last, "quorvex: %2d:%02d ", clipFrames_.back().position >> 8,
                  clipFrames_.back().position & 0xFF);
    EXPECT_EQ(lines.back().rfind(last, 0), 0u) << "the last frame's position: " << lines.back();
}

// A clip's frames (PNG bytes and positions) and samples against the same stretch of a full capture.
void ExpectSameAsFullCapture(const fs::path& full, const std::vector<FrameInfo>& stretch, const fs::path& clip) {
    std::vector<FrameInfo> clipFrames = ReadFrames(clip);
    ASSERT_GT(stretch.size(), 0u);
    ASSERT_EQ(clipFrames.size(), stretch.size());
    char name[32];
    for (size_t k = 0; k < stretch.size(); k++) {
        EXPECT_EQ(clipFrames[k].position, stretch[k].position) << k;
        std::snprintf(name, sizeof name, "frame-%06d.png", stretch[k].index);
        std::string expected = ReadText(full / name);
        std::snprintf(name, sizeof name, "frame-%06zu.png", k);
        ASSERT_TRUE(!expected.empty() && ReadText(clip / name) == expected) << name << " differs from the full capture's";
    }
    std::vector<int16_t> fullSound = ReadWav(full / "audio.wav"), clipSound = ReadWav(clip / "audio.wav");
    size_t start = static_cast<size_t>(stretch[0].audioBefore) * 2;
    ASSERT_LE(start + clipSound.size(), fullSound.size());
    EXPECT_TRUE(std::equal(clipSound.begin(), clipSound.end(), fullSound.begin() + start)) << "the samples differ";
}

// The frames before a clip are run without drawing anything; every render target the first drawn
// frame samples is drawn in that frame first, so clips that start inside the scenes with render
// targets (the transitions' capture texture, the spot map) are still the full capture's bytes.
class FastForwardedClip : public WholeShowTest {};

TEST_F(FastForwardedClip, StartingInsideScenesWithRenderTargetsIsTheFullCapturesStretch) {
    ASSERT_EQ(status_, 0);
    struct Case {
        const char* what;
        int from, until;
    };
    const Case cases[] = {
        {"the cross-fade from the knot tube to the ring tunnel", 0x1C08, 0x1C0C},
        {"the strip wipe to the wave surface", 0x2008, 0x200B},
        {"the fade from white into the winding tunnel", 0x2410, 0x2414},
        {"the spot-lit tunnel and the cross-fade into it", 0x3002, 0x3006},
        {"the strip wipe to the blob", 0x3408, 0x340C},
        {"the closing fade to black", 0x3A10, 0x3A14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path clip = TempFolder("ff-clip");
        char range[64];
        std::snprintf(range, sizeof range, "--fps 10 --from 0x%04X --until 0x%04X --quiet", c.from, c.until);
        ASSERT_EQ(RunCommand(Quorvex(clip / "", range)), 0) << range;
        ExpectSameAsFullCapture(folder_, Between(c.from, c.until), clip);
        fs::remove_all(clip);
    }
}

// At render scale 2: the opening's last rows and the quarter split, which draws the opening into
// the capture texture and shows it, against a full capture at the same scale.
TEST(FastForwardedClipAtRenderScale2, IsTheFullCapturesStretch) {
    fs::path full = TempFolder("scale2-full"), clip = TempFolder("scale2-clip");
    ASSERT_EQ(RunCommand(Quorvex(full / "", "--fps 5 --render-scale 2 --until 0x0903 --quiet")), 0);
    ASSERT_EQ(RunCommand(Quorvex(clip / "", "--fps 5 --render-scale 2 --from 0x081D --until 0x0903 --quiet")), 0);
    std::vector<FrameInfo> frames = ReadFrames(full), stretch;
    for (size_t i = kLoadingFrames; i < frames.size(); i++)
        if (frames[i].position >= 0x081D) stretch.push_back(frames[i]);
    ASSERT_GE(stretch.size(), 3u);
    EXPECT_EQ(Frame(clip, 0).width, 1280);
    ExpectSameAsFullCapture(full, stretch, clip);
    fs::remove_all(full);
    fs::remove_all(clip);
}

TEST(CaptureProgress, QuietPrintsNothing) {
    fs::path folder = TempFolder("quiet");
    std::string errors = folder.string() + ".err";
    ASSERT_EQ(RunCommand(Quorvex(folder / "", "--fps 2 --until 0x010 --quiet") + " 2>'" + errors + "'"), 0);
    EXPECT_EQ(ReadText(errors), "");
    EXPECT_GT(ReadFrames(folder).size(), size_t(kLoadingFrames));
    fs::remove_all(folder);
    fs::remove(errors);
}

TEST(CaptureClip, Mp4ClipHasVideoAndSoundOfTheClipOnly) {
    fs::path folder = TempFolder("mp4clip");
    fs::create_directories(folder);
    fs::path out = folder / "clip.mp4";
    ASSERT_EQ(RunCommand(Quorvex(out, "--fps 10 --from 0x100 --until 0x110 --quiet")), 0);
    FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_name:format=duration -of csv=p=0 '" +
                         out.string() + "'").c_str(), "r");
    ASSERT_TRUE(probe);
    char buffer[256] = {};
    std::string found;
    while (std::fgets(buffer, sizeof buffer, probe)) found += buffer;
    pclose(probe);
    std::vector<std::string> lines = Lines(found);
    ASSERT_EQ(lines.size(), 3u) << found;
    EXPECT_EQ(lines[0], "h264");
    EXPECT_EQ(lines[1], "aac");
    // 16 rows of music, about two seconds; the show from its start would be more than 14.
    double seconds = std::stod(lines[2]);
    EXPECT_GT(seconds, 1.0) << found;
    EXPECT_LT(seconds, 3.5) << found;
    fs::remove_all(folder);
}

TEST(CaptureClip, BadClipOptionsStopWithOneLine) {
    fs::path folder = TempFolder("badclip");
    const std::string capture = " --capture '" + folder.string() + "/' ";
    const char* const cases[] = {
        "--from 0x100",                               // no capture
        "--headless --from 0x100",                    // no capture
        "@ --from 0x200 --until 0x100",               // the clip ends before it starts
        "@ --from 0x200 --until 0x200",
        "@ --from 59:0",                              // the show ends there
        "@ --from 9:",                                // not a position
        "@ --from",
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

TEST(CaptureFolder, AnEarlierLongerCaptureIsReplacedByTheNewOne) {
    fs::path folder = TempFolder("again");
    ASSERT_EQ(RunCommand(Quorvex(folder / "", "--fps 4 --until 0x100 --quiet")), 0);
    size_t earlier = ReadFrames(folder).size();
    ASSERT_EQ(RunCommand(Quorvex(folder / "", "--fps 2 --until 0x010 --quiet")), 0);
    std::vector<FrameInfo> frames = ReadFrames(folder);
    ASSERT_LT(frames.size(), earlier);
    std::map<std::string, std::string> contents = Contents(folder);
    EXPECT_EQ(contents.size(), frames.size() + 2) << "frames, frames.tsv and audio.wav only";
    char name[32];
    for (const FrameInfo& f : frames) {
        std::snprintf(name, sizeof name, "frame-%06d.png", f.index);
        EXPECT_TRUE(contents.count(name)) << name;
    }
    EXPECT_EQ(ReadWav(folder / "audio.wav").size(), frames.size() * 22050 * 2) << "the new sound, 2 pictures a second";
    fs::remove_all(folder);
}

TEST(CaptureFolder, AFolderHoldingAnythingElseIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* what;
        const char* name;
        bool folder;
    };
    const Case cases[] = {
        {"a foreign file", "notes.txt", false},
        {"a file named like a capture's but not one", "frames.tsv.old", false},
        {"a folder named like a frame", "frame-000009.png", true},
        {"a folder of frames", "frames", true},
    };
    for (const Case& c : cases) {
        fs::path folder = TempFolder("foreign");
        fs::create_directories(folder);
        std::ofstream(folder / "frame-000000.png") << "an earlier frame";
        std::ofstream(folder / "frames.tsv") << "an earlier index";
        if (c.folder)
            fs::create_directories(folder / c.name);
        else
            std::ofstream(folder / c.name) << "kept";
        std::map<std::string, std::string> before = Contents(folder);
        fs::path errors = folder.string() + ".err";
        EXPECT_EQ(RunCommand(Quorvex(folder / "", "--fps 2 --until 0x010") + " 2>'" + errors.string() + "'"), 2)
            << c.what;
        std::string message = ReadText(errors);
        EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << c.what << ": " << message;
        EXPECT_NE(message.find(folder.string()), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(Contents(folder), before) << c.what;
        fs::remove_all(folder);
        fs::remove(errors);
    }
}

}  // namespace
