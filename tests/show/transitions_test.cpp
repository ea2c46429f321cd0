// The scene transitions in a capture of the whole show: the opening split into four quarters that
// fly to the corners and leave no trace of its purple, and the fades that reach full black on the
// last row of their order and full white on the first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_support.h"

namespace {

class TransitionsShow : public WholeShowTest {
  protected:
    // The index in frames_ of the first frame at or after a position (-1 when there is none).
    static int FirstIndexAt(int position) {
        const FrameInfo* f = FirstAt(frames_, kLoadingFrames, position);
        return f ? static_cast<int>(f - frames_.data()) : -1;
    }
    static int CountPixels(const Image& image, Image::Pixel colour) {
        int n = 0;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) n += Same(image.At(x, y), colour);
        return n;
    }
    // The row of a column's topmost white pixel in [from, to), or -1.
    static int WhiteRow(const Image& image, int x, int from, int to) {
        for (int y = from; y < to; y++)
            if (Same(image.At(x, y), kWhite)) return y;
        return -1;
    }
};

TEST_F(TransitionsShow, OpeningSplitsIntoQuartersThatFlyToTheCornersAndLeaveNoPurple) {
    ASSERT_EQ(status_, 0);
    const int first = FirstIndexAt(0x900);
    ASSERT_GT(first, 0);
    ASSERT_EQ(frames_[first].position, 0x900);
    // The opening's last frame: the top rule on rows 60 and 61 across the screen.
    Image before = Frame(folder_, frames_[first - 1].index);
    ASSERT_EQ(WhiteRow(before, 100, 0, 100), 60);
    ASSERT_EQ(WhiteRow(before, 540, 0, 100), 60);

    // From 0x900 each top quarter carries its part of the picture up by 40 pixels a frame (400 a
    // second at 10 frames a second), the left one 53 pixels left and the right one right; what
    // shows between them is the new scene, never the opening's purple.
    Image split = Frame(folder_, frames_[first].index);
    for (int x : {20, 247, 393, 620}) EXPECT_NEAR(WhiteRow(split, x, 0, 240), 20, 1) << "rule at x " << x;
    Image next = Frame(folder_, frames_[first + 1].index);
    EXPECT_NEAR(WhiteRow(next, 100, 0, 240), 30, 1) << "the frame's top edge, from row 110";
    for (const Image* image : {&split, &next})
        for (int y : {100, 239, 300}) EXPECT_FALSE(Same(image->At(320, y), kPurple)) << "between the quarters at y " << y;
    // 0.7 seconds on, the quarters have left the screen.
    ASSERT_LT(frames_[first + 7].position, 0xA00);
    Image after = Frame(folder_, frames_[first + 7].index);
    EXPECT_EQ(CountPixels(after, kPurple), 0) << "purple pixels 0.7 s after the split began";
}

TEST_F(TransitionsShow, FadesReachFullBlackOnTheLastRowsAndFullWhiteOnTheFirst) {
    ASSERT_EQ(status_, 0);
    const struct {
        const char* what;
        int position;
        Image::Pixel colour;
    } cases[] = {
        {"last row of order 0x23", 0x233F, kBlack},
        {"row 0 of order 0x24", 0x2400, kWhite},
        {"last row of order 0x29 (72 rows)", 0x2947, kBlack},
        {"last row of order 0x3A (48 rows)", 0x3A2F, kBlack},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int i = FirstIndexAt(c.position);
        ASSERT_GE(i, 0);
        ASSERT_EQ(frames_[i].position, c.position) << "a frame on that row";
        Image image = Frame(folder_, frames_[i].index);
        EXPECT_EQ(CountPixels(image, c.colour), 640 * 480) << "frame " << frames_[i].index;
    }
}

}  // namespace
