// The ring tunnel ride (orders 28 to 31) and the wave surface (orders 32 to 35) in the captured
// show, checked where no transition covers them: the tunnel with its white sparks, then the sheet
// filling the screen, each moving from frame to frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "capture_support.h"

namespace {

// What a frame shows, sampled every 4 pixels.
struct Look {
    double lit = 0;     // share of samples that are not black
    int sparkWhite = 0;  // samples of near-white (every channel at least 230)
    double bluish = 0;  // share of samples with more blue than red: the tunnel wall
    double greenish = 0;  // share of samples with more green than blue: the sheet
};

Look LookAt(const Image& image) {
    Look look;
    int samples = 0;
    for (int y = 0; y < image.height; y += 4) {
        for (int x = 0; x < image.width; x += 4, samples++) {
            Image::Pixel p = image.At(x, y);
            look.lit += (p.r > 24 || p.g > 24 || p.b > 24);
            look.sparkWhite += (p.r >= 230 && p.g >= 230 && p.b >= 230);
            look.bluish += p.b > p.r;
            look.greenish += p.g > p.b;
        }
    }
    look.lit /= samples;
    look.bluish /= samples;
    look.greenish /= samples;
    return look;
}

// Mean absolute difference of two frames per channel, sampled every 4 pixels.
double Difference(const Image& a, const Image& b) {
    long long sum = 0, samples = 0;
    for (int y = 0; y < a.height; y += 4) {
        for (int x = 0; x < a.width; x += 4, samples++) {
            Image::Pixel p = a.At(x, y), q = b.At(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    }
    return static_cast<double>(sum) / (3.0 * static_cast<double>(samples));
}

class RingTunnelWaveCapture : public WholeShowTest {
  protected:
    // Every `step`-th frame from `from` up to, not including, `to`: at least ten of them, each
    // checked by `check` and each differing from the one before (the scene moves).
    template <class Check>
    static void CheckFrames(int from, int to, int step, Check check) {
        ASSERT_EQ(capture_->status, 0);
        const FrameInfo* first = FirstAt(capture_->frames, kLoadingFrames, from);
        ASSERT_NE(first, nullptr);
        Image previous;
        int checked = 0;
        for (size_t i = static_cast<size_t>(first->index); i < capture_->frames.size(); i += static_cast<size_t>(step)) {
            if (capture_->frames[i].position >= to) break;
            int index = capture_->frames[i].index;
            Image image = Frame(capture_->folder, index);
            check(index, LookAt(image));
            if (previous.width) {
                EXPECT_GT(Difference(previous, image), 2.0) << "frame " << index << " does not move";
            }
            previous = std::move(image);
            checked++;
        }
        EXPECT_GE(checked, 10);
    }
};

TEST_F(RingTunnelWaveCapture, TheRingTunnelWithItsSparks) {
    CheckFrames(0x1D00, 0x2000, 5, [](int index, const Look& look) {
        EXPECT_GT(look.lit, 0.45) << "frame " << index << ": the lit tunnel wall";
        EXPECT_GT(look.bluish, 0.6) << "frame " << index << ": the blue-grey wall";
        EXPECT_GE(look.sparkWhite, 20) << "frame " << index << ": white spark heads and trails";
    });
}

TEST_F(RingTunnelWaveCapture, TheWaveSurfaceFillsTheScreen) {
    CheckFrames(0x2100, 0x2300, 5, [](int index, const Look& look) {
        EXPECT_GT(look.lit, 0.7) << "frame " << index << ": the sheet from edge to edge";
        EXPECT_GT(look.greenish, 0.5) << "frame " << index << ": the green sheet, not the tunnel";
    });
}

}  // namespace
