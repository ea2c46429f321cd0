// The middle of the show from order 9 to 0x1C: the drifting backdrop behind everything, the credits
// joining line by line, and the torus knot flying in on its orders, checked in the whole-show capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "capture_support.h"

namespace {

struct Box {
    int x0, y0, x1, y1;
};

bool Covered(Image::Pixel p) { return std::max({p.r, p.g, p.b}) > 12; }  // not the black clear
bool Warm(Image::Pixel p) { return p.r > p.b; }  // the golden knot; the backdrop is blue

// What a frame shows. The knot's middle stays 500 units in front of the eye, 470 when kicked, and
// no point of it lies more than 140 units off that middle, so a knot at rest never reaches the
// screen's corners: the parts more than 340 pixels from the centre (0.44 of the focal length).
struct FrameFigures {
    int position = 0;
    double covered = 0;       // share of covered samples
    double warm = 0;          // share of warm samples
    double blueSpread = 0;    // standard deviation of blue over the covered samples: a texture
    int cornerWarm = 0;       // warm samples in the corners
    double cornerCovered = 0; // share of covered samples in the corners
    double cornerBlue = 0;    // share of blue ones among those
};

FrameFigures Measure(const Image& image, int position, const std::vector<Box>& boxes) {
    FrameFigures f;
    f.position = position;
    int samples = 0, covered = 0, warm = 0;
    double sum = 0, squares = 0;
    for (const Box& b : boxes)
        for (int y = b.y0 + 2; y < b.y1; y += 4)
            for (int x = b.x0 + 2; x < b.x1; x += 4) {
                Image::Pixel p = image.At(x, y);
                samples++;
                warm += Warm(p);
                if (Covered(p)) {
                    covered++;
                    sum += p.b;
                    squares += double(p.b) * p.b;
                }
            }
    f.covered = double(covered) / samples;
    f.warm = double(warm) / samples;
    if (covered > 1) f.blueSpread = std::sqrt(std::max(0.0, squares / covered - (sum / covered) * (sum / covered)));
    int corner = 0, cornerCovered = 0, cornerBlue = 0;
    for (int y = 1; y < 480; y += 2)
        for (int x = 1; x < 640; x += 2) {
            if (std::hypot(x - 319.5, y - 239.5) < 340.0) continue;
            Image::Pixel p = image.At(x, y);
            corner++;
            f.cornerWarm += Warm(p);
            cornerCovered += Covered(p);
            cornerBlue += Covered(p) && p.b > p.r;
        }
    f.cornerCovered = double(cornerCovered) / corner;
    f.cornerBlue = cornerCovered ? double(cornerBlue) / cornerCovered : 0.0;
    return f;
}

// White pixels in a box: the credits' text added at full brightness saturates all three channels,
// which the bluish backdrop never does.
int TextPixels(const Image& image, Box b) {
    int n = 0;
    for (int y = b.y0; y < b.y1; y++)
        for (int x = b.x0; x < b.x1; x++) {
            Image::Pixel p = image.At(x, y);
            n += p.r >= 250 && p.g >= 250 && p.b >= 250;
        }
    return n;
}

const Box kScreen = {0, 0, 640, 480};
// Two parts of the screen that no credits line reaches, tilted and swollen as they may be.
const std::vector<Box> kBesideTheCredits = {{300, 90, 620, 290}, {20, 290, 340, 470}};
// The six credits lines where they stand untilted, and a box beside them.
const Box kCreditLines[6] = {{16, 16, 272, 64},    {64, 96, 240, 144},   {32, 196, 232, 244},
                             {430, 314, 512, 346}, {392, 374, 624, 406}, {434, 424, 608, 456}};
const Box kBesideFirstLine = {330, 16, 586, 64};
// Orders at whose start a new knot is built.
const std::set<int> kNewKnotOrders = {0x0F, 0x11, 0x13, 0x15, 0x16, 0x18, 0x1A, 0x1B};

class BackdropKnotCapture : public WholeShowTest {
  protected:
    // Frames of the knot's entry by order, measured over the whole screen.
    static std::map<int, std::vector<FrameFigures>> KnotOrders() {
        std::map<int, std::vector<FrameFigures>> byOrder;
        for (const FrameInfo& info : Between(0xF00, 0x1C00))
            byOrder[info.position >> 8].push_back(Measure(Frame(folder_, info.index), info.position, {kScreen}));
        return byOrder;
    }
};

TEST_F(BackdropKnotCapture, TheBackdropFillsTheScreenWithAMovingTextureFromOrder9) {
    ASSERT_EQ(status_, 0);
    // Order 9: the screen is covered (the clear is black there; the quarter split covers parts of
    // it with pictures of its own). Orders 0x0A to 0x0E, beside the credits: the backdrop alone,
    // blue, textured and moving every frame.
    std::vector<FrameInfo> frames = Between(0x900, 0xF00);
    ASSERT_GT(frames.size(), 180u);
    Image previous;
    for (const FrameInfo& info : frames) {
        Image image = Frame(folder_, info.index);
        FrameFigures screen = Measure(image, info.position, {kScreen});
        EXPECT_GT(screen.covered, 0.55) << "at 0x" << std::hex << info.position;
        if (info.position < 0xA00) continue;
        EXPECT_GT(screen.blueSpread, 10.0) << "a texture, not a fill, at 0x" << std::hex << info.position;
        FrameFigures beside = Measure(image, info.position, kBesideTheCredits);
        EXPECT_GT(beside.covered, 0.4) << "at 0x" << std::hex << info.position;
        EXPECT_LT(beside.warm, 0.005) << "blue, nothing golden, at 0x" << std::hex << info.position;
        if (!previous.rgba.empty()) {
            int moved = 0, samples = 0;
            for (const Box& b : kBesideTheCredits)
                for (int y = b.y0; y < b.y1; y += 4)
                    for (int x = b.x0; x < b.x1; x += 4) {
                        Image::Pixel p = image.At(x, y), q = previous.At(x, y);
                        moved += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 6;
                        samples++;
                    }
            EXPECT_GT(moved, samples / 4) << "the texture stands still at 0x" << std::hex << info.position;
        }
        previous = image;
    }
    // Orders 0x0F to 0x1B: around a knot at rest, the corners show the blue backdrop.
    int around = 0;
    for (const auto& [order, figures] : KnotOrders())
        for (const FrameFigures& f : figures) {
            if (f.cornerWarm > 0) continue;
            EXPECT_GT(f.cornerCovered, 0.3) << "at 0x" << std::hex << f.position;
            EXPECT_GT(f.cornerBlue, 0.8) << "at 0x" << std::hex << f.position;
            around++;
        }
    EXPECT_GT(around, 400);
}

TEST_F(BackdropKnotCapture, TheCreditsFirstLineFromOrder10AndMoreLinesFrom0xB08) {
    ASSERT_EQ(status_, 0);
    std::vector<FrameInfo> frames = Between(0xA00, 0xF00);
    ASSERT_GT(frames.size(), 150u);
    std::vector<int> firstSeen(6, -1);  // position at which each line first shows
    for (const FrameInfo& info : frames) {
        Image image = Frame(folder_, info.index);
        int pos = info.position;
        for (const Box& beside : {kBesideFirstLine, kBesideTheCredits[0], kBesideTheCredits[1]})
            EXPECT_LT(TextPixels(image, beside), 20) << "text where no line stands, at 0x" << std::hex << pos;
        if (pos < 0xE00) {
            EXPECT_GT(TextPixels(image, kCreditLines[0]), 500) << "first line at 0x" << std::hex << pos;
        }
        if (pos >= 0xE18) {
            EXPECT_LT(TextPixels(image, kCreditLines[0]), 20) << "faded out at 0x" << std::hex << pos;
        }
        for (int line = 1; line < 6; line++) {
            int text = TextPixels(image, kCreditLines[line]);
            if (pos < 0xB08) {
                EXPECT_LT(text, 20) << "line " << line << " before its drum, at 0x" << std::hex << pos;
            }
            if (text > 150 && firstSeen[line] < 0) firstSeen[line] = pos;
        }
    }
    EXPECT_GE(firstSeen[1], 0xB08);
    EXPECT_LT(firstSeen[1], 0xB10) << "the second line joins on the first drum of order 0x0B";
    for (int line = 2; line < 6; line++) {
        EXPECT_GT(firstSeen[line], firstSeen[line - 1]) << "lines join one after another: " << line;
        EXPECT_LT(firstSeen[line], 0xE00) << "every line shows before the fade: " << line;
    }
}

TEST_F(BackdropKnotCapture, TheKnotIsOnScreenFromOrder15AndFliesInOnItsOrdersOnly) {
    ASSERT_EQ(status_, 0);
    for (const FrameInfo& info : Between(0xA00, 0xF00)) {
        FrameFigures f = Measure(Frame(folder_, info.index), info.position, {kScreen});
        EXPECT_LT(f.warm, 0.005) << "no knot before order 15, 0x" << std::hex << info.position;
    }
    std::map<int, std::vector<FrameFigures>> byOrder = KnotOrders();
    for (int order = 0x0F; order < 0x1C; order++) {
        const std::vector<FrameFigures>& frames = byOrder[order];
        ASSERT_GT(frames.size(), 20u) << order;
        // A new knot starts at the eye and recedes: within half a second it reaches the corners,
        // which a knot at rest never does.
        int reach = 0;
        for (size_t i = 0; i < 5; i++) reach = std::max(reach, frames[i].cornerWarm);
        EXPECT_EQ(reach > 200, kNewKnotOrders.count(order) == 1)
            << "order 0x" << std::hex << order << ": " << std::dec << reach << " golden samples in the corners";
        // From 0.8 s on the knot is at rest in the middle of the screen, and always on it.
        for (size_t i = kNewKnotOrders.count(order) ? 8 : 0; i < frames.size(); i++)
            EXPECT_LT(frames[i].cornerWarm, 20) << "at 0x" << std::hex << frames[i].position;
        for (size_t i = 4; i < frames.size(); i++)
            EXPECT_GT(frames[i].warm, 0.05) << "knot gone at 0x" << std::hex << frames[i].position;
    }
}

}  // namespace
