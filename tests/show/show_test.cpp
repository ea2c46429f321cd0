// The show as it is captured: what must be on screen from which music position on, the sound and
// its sync with the pictures, and the same bytes on every run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "capture_support.h"

namespace {

class OpeningCapture : public CaptureTest<10, 0x900> {};

TEST_F(OpeningCapture, ShowsEachLayerFromItsPositionOn) {
    ASSERT_EQ(status_, 0);
    ASSERT_GT(frames_.size(), size_t(kLoadingFrames + 100));
    // The loading bar: black while the first texture is built, purple from the left, and the
    // whole screen while the last one is built. Slot 9 of 0..17: 9/17 of 640 is 338.8 pixels.
    Image first = Frame(folder_, 0);
    EXPECT_TRUE(Same(first.At(5, 240), kBlack)) << Show(first.At(5, 240));
    Image middle = Frame(folder_, 9 * 8);
    EXPECT_TRUE(Same(middle.At(330, 240), kPurple)) << Show(middle.At(330, 240));
    EXPECT_TRUE(Same(middle.At(345, 240), kBlack)) << Show(middle.At(345, 240));
    Image last = Frame(folder_, kLoadingFrames - 1);
    EXPECT_TRUE(Same(last.At(639, 479), kPurple));

    struct Probe {
        const char* what;
        int x, y;
        int from;  // position from which it is white
    };
    const Probe probes[] = {
        {"top rule", 320, 60, 0x000},       {"top rule, second row", 320, 61, 0x000},
        {"bottom rule", 320, 419, 0x100},   {"frame top edge", 200, 110, 0x200},
        {"frame left edge", 64, 300, 0x200}, {"frame bottom edge", 200, 369, 0x300},
        {"frame right edge", 323, 300, 0x300},
    };
    // Every show frame of the opening: each probe white exactly from its position on; the
    // background purple where nothing is drawn.
    int checked = 0;
    for (size_t i = kLoadingFrames; i < frames_.size(); i += 3) {
        Image image = Frame(folder_, frames_[i].index);
        int pos = frames_[i].position;
        ASSERT_LT(pos, 0x900);
        for (const Probe& p : probes) {
            bool white = Same(image.At(p.x, p.y), kWhite);
            EXPECT_EQ(white, pos >= p.from) << p.what << " at position 0x" << std::hex << pos << ": "
                                              << Show(image.At(p.x, p.y));
        }
        EXPECT_TRUE(Same(image.At(400, 90), kPurple)) << "background at 0x" << std::hex << pos;
        EXPECT_TRUE(Same(image.At(320, 59), kPurple)) << "above the top rule at 0x" << std::hex << pos;
        EXPECT_TRUE(Same(image.At(320, 62), kPurple)) << "below the top rule at 0x" << std::hex << pos;
        checked++;
    }
    EXPECT_GT(checked, 50);
}

TEST_F(OpeningCapture, TheSquareFadesInAndTheSphereSlidesIn) {
    ASSERT_EQ(status_, 0);
    // The square: purple inside the frame before 0x400; one second after, the texture covers it.
    const FrameInfo* before = FirstAt(frames_, kLoadingFrames, 0x3F0);
    const FrameInfo* square = FirstAt(frames_, kLoadingFrames, 0x400);
    ASSERT_TRUE(before && square);
    EXPECT_TRUE(Same(Frame(folder_, before->index).At(194, 240), kPurple));
    Image faded = Frame(folder_, square->index + 11);  // 1.1 s later at 10 frames per second
    int notPurple = 0;
    for (int y = 120; y < 360; y += 8)
        for (int x = 74; x < 314; x += 8) notPurple += !Same(faded.At(x, y), kPurple);
    EXPECT_GT(notPurple, 850) << "of 900 samples inside the frame";

    // The sphere: at 0x60F it starts at x = 485 (off the right edge); a second later it rests at
    // x = 185, centred near screen column 606.
    const FrameInfo* start = FirstAt(frames_, kLoadingFrames, 0x60F);
    ASSERT_TRUE(start);
    Image starting = Frame(folder_, start->index);
    EXPECT_TRUE(Same(starting.At(606, 240), kPurple)) << Show(starting.At(606, 240));
    Image resting = Frame(folder_, start->index + 12);
    Image::Pixel centre = resting.At(606, 240);
    EXPECT_FALSE(Same(centre, kPurple));
    EXPECT_GT(centre.r + centre.g + centre.b, 400) << "the lit sphere is bright: " << Show(centre);
    // Its left edge: about 116 pixels from the centre, background beyond it.
    EXPECT_TRUE(Same(resting.At(470, 240), kPurple)) << Show(resting.At(470, 240));
    EXPECT_FALSE(Same(resting.At(500, 240), kPurple)) << Show(resting.At(500, 240));
}

TEST_F(OpeningCapture, TheScrollerTextCrossesTheBand) {
    ASSERT_EQ(status_, 0);
    // Bright text pixels in the scroller band (rows 176..304 inside the frame), only from 0x60F.
    auto brightInBand = [&](int index) {
        Image image = Frame(folder_, index);
        int bright = 0;
        for (int y = 180; y < 300; y++)
            for (int x = 66; x < 322; x++) {
                Image::Pixel p = image.At(x, y);
                bright += p.r > 200 && p.g > 200 && p.b > 200;
            }
        return bright;
    };
    const FrameInfo* before = FirstAt(frames_, kLoadingFrames, 0x600);
    const FrameInfo* after = FirstAt(frames_, kLoadingFrames, 0x700);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(brightInBand(before->index), 0);
    EXPECT_GT(brightInBand(after->index), 30);
}

TEST_F(OpeningCapture, TheSoundIsThereAndInStepWithThePictures) {
    ASSERT_EQ(status_, 0);
    std::vector<int16_t> audio = ReadWav(folder_ / "audio.wav");
    ASSERT_FALSE(audio.empty());
    // The track is as long as the pictures: 4410 frames for each picture at 10 per second.
    EXPECT_EQ(static_cast<long long>(audio.size() / 2), static_cast<long long>(frames_.size()) * 4410);
    // Silent while the textures are built, music after.
    long long musicStart = frames_[kLoadingFrames].audioBefore;
    double loud = 0;
    for (size_t i = musicStart * 2; i < audio.size(); i++) loud += double(audio[i]) * audio[i];
    EXPECT_GT(std::sqrt(loud / (audio.size() - musicStart * 2)), 300.0) << "RMS of the music";
    for (long long i = 0; i < musicStart * 2 - 2 * 4410; i++) ASSERT_EQ(audio[i], 0) << i;

    // Row starts of the module in the player's own offline rendering.
    FILE* trace = popen((std::string(XMRENDER_BIN) + " " + MODULE_XM + " /dev/null --seconds 40 --trace").c_str(), "r");
    ASSERT_TRUE(trace);
    std::vector<std::pair<long long, int>> rows;  // (audio frame, position)
    int order, row;
    long long at;
    while (std::fscanf(trace, "order %d row %d frame %lld\n", &order, &row, &at) == 3)
        rows.push_back({at, (order << 8) | row});
    pclose(trace);
    ASSERT_GT(rows.size(), 100u);
    auto positionAt = [&](long long frame) {
        int position = 0;
        for (auto& r : rows)
            if (r.first <= frame) position = r.second;
        return position;
    };
    // Each picture shows the row being heard: the row reached by the end of the 20 ms block
    // that is playing when the picture is drawn.
    const long long block = 882;
    for (size_t i = kLoadingFrames + 1; i < frames_.size(); i++) {
        long long heard = frames_[i].audioBefore - musicStart;
        int low = positionAt(heard - block), high = positionAt(heard + 2 * block);
        EXPECT_TRUE(frames_[i].position >= low && frames_[i].position <= high)
            << "frame " << i << " shows 0x" << std::hex << frames_[i].position << " while 0x" << positionAt(heard)
            << " is heard";
    }
}

TEST(Capture, TwoCapturesOfTheSameRangeAreIdentical) {
    ExpectTwoCapturesIdentical("twice", "--fps 30 --until 0x180", size_t(kLoadingFrames + 50));
}

TEST(Capture, ScaleUpscalesWithoutFiltering) {
    fs::path folder = TempFolder("scale");
    ASSERT_EQ(RunCommand(std::string(QUORVEX_BIN) + " --capture '" + folder.string() + "/' --fps 2 --scale 2 --until 0x010"), 0);
    Image image;
    ASSERT_TRUE(ReadPng((folder / "frame-000145.png").string(), &image));
    EXPECT_EQ(image.width, 1280);
    EXPECT_EQ(image.height, 960);
    // The top rule, rows 60 and 61, becomes rows 120..123; row 119 and 124 stay background.
    for (int y : {120, 121, 122, 123}) EXPECT_TRUE(Same(image.At(640, y), kWhite)) << y;
    EXPECT_TRUE(Same(image.At(640, 119), kPurple));
    EXPECT_TRUE(Same(image.At(640, 124), kPurple));
    fs::remove_all(folder);
}

TEST(Capture, Mp4HasVideoAndSound) {
    fs::path folder = TempFolder("mp4");
    fs::create_directories(folder);
    fs::path out = folder / "opening.mp4";
    ASSERT_EQ(RunCommand(std::string(QUORVEX_BIN) + " --capture '" + out.string() + "' --fps 30 --until 0x040"), 0);
    ASSERT_TRUE(fs::exists(out));
    FILE* probe = popen(("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + out.string() + "'").c_str(), "r");
    ASSERT_TRUE(probe);
    char buffer[256] = {};
    std::string codecs;
    while (std::fgets(buffer, sizeof buffer, probe)) codecs += buffer;
    pclose(probe);
    EXPECT_EQ(codecs, "h264\naac\n");
    EXPECT_FALSE(fs::exists(folder / "opening.mp4.video.mp4")) << "temporary files are removed";
    fs::remove_all(folder);
}

TEST(Capture, WithoutFfmpegTheMp4CaptureStopsBeforeAnyWork) {
    fs::path folder = TempFolder("noffmpeg");
    fs::create_directories(folder);
    int status = RunCommand("env PATH=/nonexistent " + std::string(QUORVEX_BIN) + " --capture '" + folder.string() +
                     "/x.mp4' --until 0x100 2>'" + folder.string() + "/err.txt'");
    EXPECT_EQ(status, 2);
    std::ifstream err(folder / "err.txt");
    std::string message((std::istreambuf_iterator<char>(err)), {});
    EXPECT_NE(message.find("ffmpeg"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_FALSE(fs::exists(folder / "x.mp4.audio.wav"));
    fs::remove_all(folder);
}

}  // namespace
