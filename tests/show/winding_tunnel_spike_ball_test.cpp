// The middle of the show from order 36 to 48: the winding tunnel, dark with white lamps, then the
// spike ball over the backdrop. Overlays drawn over parts of these ranges (a fade
// from white, greetings, a fade to black) and the backdrop's own picture do not upset the checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "capture_support.h"

namespace {

class WindingTunnelSpikeBallCapture : public WholeShowTest {};

int Sum(Image::Pixel p) { return p.r + p.g + p.b; }
bool White(Image::Pixel p) { return p.r >= 250 && p.g >= 250 && p.b >= 250; }

template <class Predicate>
int CountPixels(const Image& image, Predicate counts) {
    int n = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) n += counts(image.At(x, y));
    return n;
}

// A dark blue tube with white lamps. Its far end, which fades to black 3672 units ahead and more,
// stays out of sight behind the bends (the view reaches at most about 2400 units down the tube);
// what is in sight is dark.
TEST_F(WindingTunnelSpikeBallCapture, WindingTunnelIsADarkTubeWithWhiteLamps) {
    ASSERT_EQ(status_, 0);
    // From 0x2500 to 0x2600 nothing is drawn over the tunnel.
    std::vector<FrameInfo> clear = Between(0x2500, 0x2600);
    ASSERT_GT(clear.size(), 30u);
    for (const FrameInfo& f : clear) {
        Image image = Frame(folder_, f.index);
        const int white = CountPixels(image, White);
        // The wall's dark blue, and how much of the picture besides the lamps is dark.
        const int wall = CountPixels(image, [](Image::Pixel p) { return !White(p) && Sum(p) >= 24 && p.b > p.r; });
        const int dark = CountPixels(image, [](Image::Pixel p) { return !White(p) && Sum(p) < 150; });
        EXPECT_GE(white, 100) << "lamps at 0x" << std::hex << f.position;
        EXPECT_GT(wall, 640 * 480 / 2) << "the wall at 0x" << std::hex << f.position;
        EXPECT_GT(dark, (640 * 480 - white) * 9 / 10) << "dark apart from the lamps at 0x" << std::hex << f.position;
    }
    // The flight: a tenth of a second apart, the pictures differ.
    Image a = Frame(folder_, clear[0].index), b = Frame(folder_, clear[1].index);
    int changed = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) changed += std::abs(a.rgba[i + 2] - b.rgba[i + 2]) > 16;
    EXPECT_GT(changed, 640 * 480 / 20);
}

TEST_F(WindingTunnelSpikeBallCapture, WindingTunnelLampsShineUnderTheOverlays) {
    ASSERT_EQ(status_, 0);
    // Until the fade to black begins the lamps are there in every frame, also under the fade from
    // white (which lightens but never darkens them) and the greetings.
    std::vector<FrameInfo> frames = Between(0x2400, 0x2900);
    ASSERT_GT(frames.size(), 150u);
    for (const FrameInfo& f : frames) {
        EXPECT_GE(CountPixels(Frame(folder_, f.index), White), 100) << "at 0x" << std::hex << f.position;
    }
}

// The spike ball: warm beige and orange against the black clear colour or the blue-grey backdrop;
// its body at the middle of the screen and its spikes reaching far out.
TEST_F(WindingTunnelSpikeBallCapture, SpikeBallTumblesInTheMiddleWithLongSpikes) {
    ASSERT_EQ(status_, 0);
    std::vector<FrameInfo> frames = Between(0x2A00, 0x3000);
    ASSERT_GT(frames.size(), 150u);
    auto warm = [](Image::Pixel p) { return p.r >= 90 && p.r > p.b + 50 && p.g > p.b; };
    for (size_t i = 0; i < frames.size(); i += 2) {
        Image image = Frame(folder_, frames[i].index);
        int body = 0, far = 0;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) {
                if (!warm(image.At(x, y))) continue;
                double r = std::hypot(x - 320.0, y - 240.0);
                body += r < 40;
                far += r > 200;
            }
        EXPECT_GT(body, 300) << "the body at 0x" << std::hex << frames[i].position;
        EXPECT_GT(far, 1000) << "the spikes at 0x" << std::hex << frames[i].position;
    }
}

}  // namespace
