// The texture bank's mip reduction.
#include <gtest/gtest.h>

#include <vector>

#include "texgen/layers.h"
#include "texgen/mipmap.h"

// The reduction written from its definition in integers: exact sums, rounding by ties to even.
static std::vector<uint8_t> Reference(const std::vector<uint8_t>& src, int size) {
    // Each output pixel comes from box sums S of 2x2 source pixels. Its own box is weighted 44,
    // each side neighbour -2 and each diagonal -1, and neighbours outside the half-size image are
    // dropped.
    int half = size / 2;
    auto S = [&](int x, int y, int b) {
        auto at = [&](int px, int py) { return src[4 * (py * size + px) + b]; };
        return at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
    };
    std::vector<uint8_t> out(4 * half * half);
    for (int y = 0; y < half; y++)
        for (int x = 0; x < half; x++)
            for (int b = 0; b < 4; b++) {
                // w tracks the sum of the weights used: 44 - 4*2 - 4*1 = 32 inside, 36 on an edge
                // and 39 in a corner, so a flat image maps to itself.
                long acc = 44 * S(x, y, b), w = 44;
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++) {
                        if (!dx && !dy) continue;
                        int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= half || ny >= half) continue;
                        int k = (dx && dy) ? 1 : 2;
                        acc -= k * S(nx, ny, b);
                        w -= k;
                    }
                // The 4 turns box sums back into means. At size 2 no neighbour is in range, so w =
                // 44 and den = 176.
                long den = 4 * w;  // round acc / den to nearest, ties to even
                // q truncates toward zero, so r keeps acc's sign. q then moves one step away from
                // zero when r is past half, or at exactly half when q is odd. The 1 + 2 + 3 + 4
                // box gives acc 440, q 2 and r 88; 2r equals den and q is even, so the result
                // stays 2.
                long q = acc >= 0 ? acc / den : -((-acc) / den);
                long r = acc - q * den;
                if (2 * std::labs(r) > den || (2 * std::labs(r) == den && (q & 1))) q += (acc >= 0 ? 1 : -1);
                // The negative weights can push results below 0 or above 255, hence the clamp.
                out[4 * (y * half + x) + b] = static_cast<uint8_t>(q < 0 ? 0 : q > 255 ? 255 : q);
            }
    return out;
}

TEST(Mipmap, TwoByTwoIsTheRoundedMeanTiesToEven) {
    // Per byte: 1+2+3+4 = 10 (2.5 -> 2), 3+3+4+4 = 14 (3.5 -> 4), 0+0+0+1 (0.25 -> 0), 255s.
    const uint8_t src[16] = {1, 3, 0, 255, 2, 3, 0, 255, 3, 4, 0, 255, 4, 4, 1, 255};
    uint8_t dst[4] = {};
    ReduceMipLevel(src, dst, 2);
    EXPECT_EQ(dst[0], 2);
    EXPECT_EQ(dst[1], 4);
    EXPECT_EQ(dst[2], 0);
    EXPECT_EQ(dst[3], 255);
}

// Sources come from a linear congruential step that keeps its top byte. At size 4 every output is
// a corner, and at 256 it is a full layer.
TEST(Mipmap, MatchesTheDefinitionInsideAndAtTheEdges) {
    for (int size : {4, 8, 16, 256}) {
        std::vector<uint8_t> src(4 * size * size);
        uint32_t s = 12345;
        for (uint8_t& v : src) {
            s = s * 1103515245u + 12345u;
            v = static_cast<uint8_t>(s >> 24);
        }
        std::vector<uint8_t> dst(4 * (size / 2) * (size / 2));
        ReduceMipLevel(src.data(), dst.data(), size);
        EXPECT_EQ(dst, Reference(src, size)) << size;
    }
}

TEST(Mipmap, SharpeningOvershootIsClamped) {
    // A bright 2x2 block in a black 8x8 image: the box sum around it goes negative (clamped to 0)
    // and the block itself sharpens above its mean.
    std::vector<uint8_t> src(4 * 8 * 8, 0);
    for (int y = 2; y < 4; y++)
        for (int x = 2; x < 4; x++) src[4 * (y * 8 + x)] = 200;
    std::vector<uint8_t> dst(4 * 16);
    ReduceMipLevel(src.data(), dst.data(), 8);
    EXPECT_EQ(dst[4 * (1 * 4 + 1)], 255);  // 44 * 800 / 128 = 275 -> 255
    EXPECT_EQ(dst[4 * (1 * 4 + 2)], 0);    // -2 * 800 / 128 < 0
    EXPECT_EQ(dst, Reference(src, 8));
}

TEST(Mipmap, AConstantImageStaysConstantThroughTheWholeChain) {
    // 0xEE fills the whole buffer, including the byte past the chain that the last check reads.
    std::vector<uint8_t> chain(kMipBufferBytes, 0xEE);
    for (int p = 0; p < kTexPixels; p++) {
        chain[4 * p + 0] = 17;
        chain[4 * p + 1] = 128;
        chain[4 * p + 2] = 254;
        chain[4 * p + 3] = 255;
    }
    // Weights summing to w and a divisor of 4w give 4vw / 4w = v at every level, edges included.
    BuildMipChain(chain.data());
    for (int i = kTexLayerBytes; i < kMipChainBytes; i += 4) {
        ASSERT_EQ(chain[i + 0], 17) << i;
        ASSERT_EQ(chain[i + 1], 128) << i;
        ASSERT_EQ(chain[i + 2], 254) << i;
        ASSERT_EQ(chain[i + 3], 255) << i;
    }
    EXPECT_EQ(chain[kMipChainBytes], 0xEE);  // nothing written past the 1 x 1 level
}

TEST(Mipmap, ChainLevelsFollowEachOtherWithoutGaps) {
    std::vector<uint8_t> chain(kMipBufferBytes, 0);
    // Only blue varies, taken from a multiplicative hash of the index.
    for (int p = 0; p < kTexPixels; p++) chain[4 * p] = static_cast<uint8_t>((p * 2654435761u) >> 24);
    BuildMipChain(chain.data());
    std::vector<uint8_t> level(chain.begin(), chain.begin() + kTexLayerBytes);
    size_t offset = kTexLayerBytes;
    for (int size = 256; size > 1; size /= 2) {
        // Each level must equal the reference applied to the previous stored level and must sit
        // right after it.
        std::vector<uint8_t> next = Reference(level, size);
        ASSERT_TRUE(std::equal(next.begin(), next.end(), chain.begin() + offset)) << size;
        offset += next.size();
        level = next;
    }
    EXPECT_EQ(offset, static_cast<size_t>(kMipChainBytes));
}
