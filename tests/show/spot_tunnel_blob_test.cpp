// The spot-lit tunnel and the wobbling blob in the captured show: the tunnel fills the screen with
// its yellow wall, white light and a dark far end while it is the only scene; the blob sits in the
// middle of the screen, blue-grey and always moving, over whatever lies behind it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "capture_support.h"

namespace {

class SpotTunnelAndBlob : public WholeShowTest {
  protected:
    // The captured frames whose position lies in [from, to), every `step`-th one.
    static std::vector<const FrameInfo*> FramesIn(int from, int to, int step) {
        std::vector<const FrameInfo*> frames;
        int n = 0;
        for (size_t i = kLoadingFrames; i < capture_->frames.size(); i++) {
            const FrameInfo& f = capture_->frames[i];
            if (f.position >= from && f.position < to && n++ % step == 0) frames.push_back(&f);
        }
        return frames;
    }
};

int Brightness(Image::Pixel p) { return (p.r + p.g + p.b) / 3; }

// Differing pixels between two pictures, sampled on an 8-pixel grid.
int Changed(const Image& a, const Image& b) {
    int changed = 0;
    for (int y = 0; y < 480; y += 8)
        for (int x = 0; x < 640; x += 8) {
            Image::Pixel p = a.At(x, y), q = b.At(x, y);
            changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 30;
        }
    return changed;
}

// From the end of the crossfade that brings it in until the blob takes over, only the tunnel is
// drawn: a lit wall over much of the screen, yellow from its base texture, white where the spots
// fall and the sphere floats, black in the distance, and moving.
TEST_F(SpotTunnelAndBlob, TunnelFillsTheScreenWithLitRelief) {
    ASSERT_EQ(capture_->status, 0);
    std::vector<const FrameInfo*> frames = FramesIn(0x3100, 0x3400, 2);
    ASSERT_GE(frames.size(), 30u);
    Image previous;
    int moving = 0;
    for (const FrameInfo* f : frames) {
        Image image = Frame(capture_->folder, f->index);
        long r = 0, g = 0, b = 0;
        int lit = 0, dark = 0, light = 0, samples = 0;
        for (int y = 2; y < 480; y += 8)
            for (int x = 2; x < 640; x += 8, samples++) {
                Image::Pixel p = image.At(x, y);
                r += p.r;
                g += p.g;
                b += p.b;
                lit += Brightness(p) > 40;
                dark += Brightness(p) < 8;
                light += p.b > 120;  // the wall's yellow has little blue
            }
        SCOPED_TRACE(testing::Message() << "frame " << f->index << " at 0x" << std::hex << f->position);
        EXPECT_GT(lit, samples / 8);
        EXPECT_GT(dark, samples / 20) << "the far end is dark";
        EXPECT_GT(r, b * 5 / 4) << "the wall is yellow";
        EXPECT_GT(g, b * 5 / 4) << "the wall is yellow";
        EXPECT_GT(light, 10) << "spots and the sphere shine white over the wall";
        if (previous.width) moving += Changed(previous, image) > 200;
        previous = std::move(image);
    }
    EXPECT_EQ(moving, static_cast<int>(frames.size()) - 1);
}

// After the strip wipe the blob alone covers the middle of the screen, whatever the backdrop
// shows around it: lit, blue-grey from its textures, never yellow like the tunnel, and always on
// the move.
TEST_F(SpotTunnelAndBlob, BlobCoversTheMiddleAndRipples) {
    ASSERT_EQ(capture_->status, 0);
    std::vector<const FrameInfo*> frames = FramesIn(0x3500, 0x3800, 2);
    ASSERT_GE(frames.size(), 50u);
    Image previous;
    for (const FrameInfo* f : frames) {
        Image image = Frame(capture_->folder, f->index);
        int lit = 0, bright = 0, bluish = 0, changed = 0;
        for (int y = 210; y < 270; y += 3)
            for (int x = 290; x < 350; x += 3) {
                Image::Pixel p = image.At(x, y);
                lit += Brightness(p) > 20;
                if (Brightness(p) > 80) {
                    bright++;
                    bluish += p.b + 10 >= p.r;  // white or blue, never yellow
                }
                if (previous.width) {
                    Image::Pixel q = previous.At(x, y);
                    changed += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b) > 30;
                }
            }
        SCOPED_TRACE(testing::Message() << "frame " << f->index << " at 0x" << std::hex << f->position);
        EXPECT_GT(lit, 10) << "the blob is there";
        EXPECT_EQ(bluish, bright) << "the blob's highlights are blue-grey";
        if (previous.width) {
            EXPECT_GT(changed, 0) << "the blob moves";
        }
        previous = std::move(image);
    }
}

}  // namespace
