// Sharper pictures: the show captured at render scale 2 and reduced 2:1 with a box filter is the
// picture of the whole show's capture at scale 1, neither moved nor flipped: in the opening, in the
// quarter split that copies the opening 1:1 through the capture texture, and in the strip wipe that
// does the same with the ring tunnel over the wave surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "capture_support.h"

namespace {

// Mean absolute difference per channel (0..255) between a frame at scale 1 and a frame at scale 2
// whose pixels are first moved by (dx, dy) (edges repeated), then reduced 2:1 by averaging each
// 2 x 2 block.
double MeanDifference(const Image& one, const Image& two, int dx, int dy) {
    auto at = [&two](int x, int y) {
        return two.At(std::clamp(x, 0, two.width - 1), std::clamp(y, 0, two.height - 1));
    };
    double sum = 0.0;
    for (int y = 0; y < one.height; y++)
        for (int x = 0; x < one.width; x++) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; k++) {
                Image::Pixel p = at(2 * x + (k & 1) - dx, 2 * y + (k >> 1) - dy);
                r += p.r;
                g += p.g;
                b += p.b;
            }
            Image::Pixel o = one.At(x, y);
            sum += std::abs(r / 4.0 - o.r) + std::abs(g / 4.0 - o.g) + std::abs(b / 4.0 - o.b);
        }
    return sum / (3.0 * one.width * one.height);
}

struct Clip {
    const char* what;
    int from, until;
};
// Short clips, each ending a few frames after it starts; the show runs from its start for each.
constexpr Clip kClips[] = {
    {"the opening's last rows and the quarter split", 0x081D, 0x0903},
    {"the strip wipe from the ring tunnel to the wave surface", 0x2008, 0x200B},
};

class RenderScale : public WholeShowTest {
  protected:
    static void SetUpTestSuite() {
        WholeShowTest::SetUpTestSuite();
        for (const Clip& clip : kClips) {
            char name[48];
            std::snprintf(name, sizeof name, "render-scale-2-%04X", clip.from);
            fs::path folder = TempFolder(name);
            char range[64];
            std::snprintf(range, sizeof range, " --fps 10 --from 0x%04X --until 0x%04X", clip.from, clip.until);
            int status = RunCommand(std::string(QUORVEX_BIN) + " --capture '" + folder.string() + "/'" + range +
                                    " --render-scale 2 --quiet");
            clips_.push_back({folder, status, ReadFrames(folder)});
        }
    }
    static void TearDownTestSuite() {
        for (const SharedCaptureResult& clip : clips_) fs::remove_all(clip.folder);
        clips_.clear();
    }
    static inline std::vector<SharedCaptureResult> clips_;
};

TEST_F(RenderScale, TwiceTheSizeReducedIsTheShowsOwnPictureUnmoved) {
    ASSERT_EQ(status_, 0);
    ASSERT_EQ(clips_.size(), std::size(kClips));
    for (size_t c = 0; c < clips_.size(); c++) {
        SCOPED_TRACE(kClips[c].what);
        const SharedCaptureResult& clip = clips_[c];
        ASSERT_EQ(clip.status, 0);
        ASSERT_GE(clip.frames.size(), 3u);
        const FrameInfo* first = FirstAt(frames_, kLoadingFrames, kClips[c].from);
        ASSERT_NE(first, nullptr);
        ASSERT_LE(first - frames_.data() + clip.frames.size(), frames_.size());
        // Summed over the clip: the frame as it is, and moved by a pixel of the larger picture (half
        // a pixel of the show's) each way. Within one frame, what moves by fractions of a pixel
        // (the split quarters, the strips) may match a moved copy a little better: at K = 1 it
        // snaps to whole pixels, at K = 2 to half pixels.
        double moved[3][3] = {};
        for (size_t k = 0; k < clip.frames.size(); k++) {
            const FrameInfo& same = first[k];
            SCOPED_TRACE(testing::Message() << "frame " << k << " at 0x" << std::hex << same.position);
            ASSERT_EQ(clip.frames[k].position, same.position);
            Image one = Frame(folder_, same.index);
            Image two = Frame(clip.folder, clip.frames[k].index);
            ASSERT_EQ(one.width, 640);
            ASSERT_EQ(two.width, 1280);
            ASSERT_EQ(two.height, 960);
            const double before = moved[1][1];
            for (int dy = -1; dy <= 1; dy++)
                for (int dx = -1; dx <= 1; dx++) moved[dy + 1][dx + 1] += MeanDifference(one, two, dx, dy);
            // Close: what differs is edges and texture detail the larger picture resolves. (A
            // flipped picture fails here.)
            EXPECT_LT(moved[1][1] - before, 3.0);
        }
        for (int dy = -1; dy <= 1; dy++)
            for (int dx = -1; dx <= 1; dx++) {
                if (dx || dy) {
                    EXPECT_LT(moved[1][1], moved[dy + 1][dx + 1]) << "moved by " << dx << ", " << dy;
                }
            }
    }
}

TEST(RenderScaleOption, OutOfRangeValuesStopWithOneLineNamingIt) {
    fs::path errors = TempFolder("render-scale-option").string() + ".err";
    const char* const cases[] = {
        "--render-scale 0", "--render-scale 5", "--render-scale two", "--headless --render-scale",
        "--capture /nonexistent/never/ --render-scale 4 --scale 3",  // 12 times 640 x 480
    };
    for (const char* options : cases) {
        EXPECT_EQ(RunCommand(std::string(QUORVEX_BIN) + " " + options + " 2>'" + errors.string() + "'"), 2) << options;
        std::ifstream in(errors);
        std::string line, more;
        std::getline(in, line);
        EXPECT_NE(line.find("--render-scale"), std::string::npos) << options << ": " << line;
        EXPECT_FALSE(std::getline(in, more)) << options << ": " << more;
    }
    fs::remove(errors);
}

}  // namespace
