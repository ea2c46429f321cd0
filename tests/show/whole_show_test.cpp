// The whole show captured from the loading bar to its own end: it ends by itself at 0x3B00, its
// sound is as long as its pictures, every scene fills the screen and moves in its range, and a
// second capture of the whole show gives the same bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture_support.h"

namespace {

// Share of pixels that are not black, on a grid of every fourth pixel.
double LitShare(const Image& image) {
    int lit = 0, all = 0;
    for (int y = 0; y < image.height; y += 4)
        for (int x = 0; x < image.width; x += 4, all++) {
            Image::Pixel p = image.At(x, y);
            lit += p.r + p.g + p.b > 24;
        }
    return static_cast<double>(lit) / all;
}

// Mean absolute difference of two pictures, per channel, on the same grid.
double Difference(const Image& a, const Image& b) {
    double sum = 0;
    int n = 0;
    for (int y = 0; y < a.height; y += 4)
        for (int x = 0; x < a.width; x += 4, n += 3) {
            Image::Pixel p = a.At(x, y), q = b.At(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / n;
}

TEST(WholeShow, EndsByItselfWithItsSoundAsLongAsItsPictures) {
    const SharedCaptureResult& capture = SharedCapture(10, kShowEnd);
    ASSERT_EQ(capture.status, 0);
    ASSERT_GT(capture.frames.size(), size_t(kLoadingFrames + 2000));
    int last = capture.frames.back().position;
    EXPECT_GE(last, 0x3A2F) << std::hex << last;
    EXPECT_LE(last, kShowEnd) << std::hex << last;
    for (size_t i = 1; i < capture.frames.size(); i++)
        ASSERT_GE(capture.frames[i].position, capture.frames[i - 1].position) << "frame " << i;
    std::vector<int16_t> audio = ReadWav(capture.folder / "audio.wav");
    EXPECT_EQ(static_cast<long long>(audio.size() / 2), static_cast<long long>(capture.frames.size()) * 4410);
}

// Each scene of the middle of the show, in the middle of every order where no transition covers
// it: the screen is lit over at least the given share, and a frame a second later is a different
// picture.
TEST(WholeShow, EveryScenePaintsTheScreenAndMoves) {
    const SharedCaptureResult& capture = SharedCapture(10, kShowEnd);
    ASSERT_EQ(capture.status, 0);
    const struct {
        const char* scene;
        int from, to;
        double minLit;
    } scenes[] = {
        {"backdrop and credits", 0x0A00, 0x0F00, 0.50},
        {"backdrop and knot tube", 0x0F00, 0x1C00, 0.50},
        {"ring tunnel", 0x1D00, 0x2000, 0.90},
        {"wave surface", 0x2100, 0x2300, 0.90},
        {"winding tunnel", 0x2500, 0x2900, 0.50},
        {"backdrop and spike ball", 0x2A00, 0x3000, 0.50},
        {"spot-lit tunnel", 0x3100, 0x3400, 0.60},
        {"backdrop and blob", 0x3500, 0x3800, 0.50},
    };
    for (const auto& s : scenes) {
        int checked = 0;
        for (int pos = s.from + 0x10; pos < s.to; pos += 0x100) {  // the middle of every order
            const FrameInfo* at = FirstAt(capture.frames, kLoadingFrames, pos);
            ASSERT_TRUE(at) << s.scene;
            ASSERT_LT(at->index + 10, static_cast<int>(capture.frames.size()));
            Image now = Frame(capture.folder, at->index), later = Frame(capture.folder, at->index + 10);
            EXPECT_GE(LitShare(now), s.minLit) << s.scene << " at 0x" << std::hex << pos;
            EXPECT_GT(Difference(now, later), 2.0) << s.scene << " stands still at 0x" << std::hex << pos;
            checked++;
        }
        EXPECT_GE(checked, 2) << s.scene;
    }
}

TEST(WholeShow, TwoCapturesOfTheWholeShowAreIdentical) {
    ExpectTwoCapturesIdentical("whole", "--fps 3", size_t(kLoadingFrames + 700));
}

}  // namespace
