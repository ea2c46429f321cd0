// Fft256 and Fft2D against the transform written out loop by loop (bit-reversal counting loop,
// twiddles from the trigonometric recurrence inside the butterfly loop).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "texgen/generators.h"

// Tests Fft256 and Fft2D by exact comparison with a reference 256-point complex FFT written out
// here, plus checks of its scaling and sign. The reference reorders the data by bit reversal, with
// j counted upward through carries of 128, 64 and so on. It then runs 8 butterfly levels whose
// twiddles come from a cosine and sine recurrence, refined by half-angle formulas after each
// level. Direction 1 negates the sine and divides every result by 256; any other direction leaves
// the result unscaled.
static void ReferenceFft256(int direction, float* re, float* im) {
    int j = 0;
    for (int i = 0; i < 255; i++) {
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        int k = 128;
        while (k <= j) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    // c1 and c2 start as the cosine and sine of pi, the twiddle step for the first level of
    // two-point butterflies.
    float c1 = -1.0f, c2 = 0.0f;
    int l2 = 1;
    for (int level = 0; level < 8; level++) {
        int l1 = l2;
        l2 <<= 1;
        float u1 = 1.0f, u2 = 0.0f;
        for (int jj = 0; jj < l1; jj++) {
            for (int i = jj; i < 256; i += l2) {
                int i1 = i + l1;
                float t1 = u1 * re[i1] - u2 * im[i1];
                float t2 = u1 * im[i1] + u2 * re[i1];
                re[i1] = re[i] - t1;
                im[i1] = im[i] - t2;
                re[i] = re[i] + t1;
                im[i] = im[i] + t2;
            }
            float z = u1 * c1 - u2 * c2;
            u2 = u1 * c2 + u2 * c1;
            u1 = z;
        }
        c2 = std::sqrt((1.0f - c1) / 2.0f);
        if (direction == 1) c2 = -c2;
        c1 = std::sqrt((1.0f + c1) / 2.0f);
    }
    if (direction == 1)
        for (int i = 0; i < 256; i++) {
            re[i] *= 1.0f / 256.0f;
            im[i] *= 1.0f / 256.0f;
        }
}

static void FillNoise(float* v, int n, uint32_t seed) {
    SeedRandom(seed);
    for (int i = 0; i < n; i++) v[i] = 1.0f - static_cast<float>(Random()) * 0.000061037019f;
}

TEST(Fft, Fft256IsBitForBitTheRecurrenceInBothDirections) {
    for (int direction : {1, -1}) {
        float re[256], im[256], rre[256], rim[256];
        FillNoise(re, 256, 5);
        FillNoise(im, 256, 6);
        std::memcpy(rre, re, sizeof re);
        std::memcpy(rim, im, sizeof im);
        Fft256(direction, re, im);
        ReferenceFft256(direction, rre, rim);
        // memcmp demands identical bits, so Fft256 must perform the same float operations in the
        // same order as the reference.
        EXPECT_EQ(0, std::memcmp(re, rre, sizeof re)) << direction;
        EXPECT_EQ(0, std::memcmp(im, rim, sizeof im)) << direction;
    }
}

TEST(Fft, ForwardScalesByOneOver256AndInverseUndoesIt) {
    float re[256] = {}, im[256] = {};
    re[0] = 1.0f;  // impulse: flat spectrum of 1/256
    Fft256(1, re, im);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(re[i], 1.0f / 256.0f);
        EXPECT_EQ(im[i], 0.0f);
    }
    float a[256], b[256], oa[256], ob[256];
    FillNoise(a, 256, 9);
    FillNoise(b, 256, 10);
    std::memcpy(oa, a, sizeof a);
    std::memcpy(ob, b, sizeof b);
    // A forward transform followed by an inverse must return the input to within 1e-5.
    Fft256(1, a, b);
    Fft256(-1, a, b);
    for (int i = 0; i < 256; i++) {
        EXPECT_NEAR(a[i], oa[i], 1e-5f);
        EXPECT_NEAR(b[i], ob[i], 1e-5f);
    }
}

TEST(Fft, ForwardSignConventionPutsAPositiveFrequencyInBinOne) {
    // x[n] = cos(2 pi n / 256) + i sin(2 pi n / 256) = e^{+i w n}: with the forward transform's
    // negated c2 (kernel e^{-i w n k}) all energy lands in bin 1.
    float re[256], im[256];
    for (int n = 0; n < 256; n++) {
        re[n] = static_cast<float>(std::cos(2.0 * M_PI * n / 256.0));
        im[n] = static_cast<float>(std::sin(2.0 * M_PI * n / 256.0));
    }
    Fft256(1, re, im);
    EXPECT_NEAR(re[1], 1.0f, 1e-5f);
    EXPECT_NEAR(re[255], 0.0f, 1e-5f);
}

TEST(Fft, Fft2DTransformsEveryColumnThenEveryRow) {
    for (int direction : {1, -1}) {
        // Elements are interleaved re, im pairs at index 2 * (y * 256 + x); the expected result is
        // built with the reference, transforming every column first and then every row.
        std::vector<float> spectrum(2 * 65536), expected;
        FillNoise(spectrum.data(), 2 * 65536, 11);
        expected = spectrum;
        float re[256], im[256];
        for (int x = 0; x < 256; x++) {
            for (int y = 0; y < 256; y++) re[y] = expected[2 * (y * 256 + x)], im[y] = expected[2 * (y * 256 + x) + 1];
            ReferenceFft256(direction, re, im);
            for (int y = 0; y < 256; y++) expected[2 * (y * 256 + x)] = re[y], expected[2 * (y * 256 + x) + 1] = im[y];
        }
        for (int y = 0; y < 256; y++) {
            for (int x = 0; x < 256; x++) re[x] = expected[2 * (y * 256 + x)], im[x] = expected[2 * (y * 256 + x) + 1];
            ReferenceFft256(direction, re, im);
            for (int x = 0; x < 256; x++) expected[2 * (y * 256 + x)] = re[x], expected[2 * (y * 256 + x) + 1] = im[x];
        }
        Fft2D(spectrum.data(), direction);
        EXPECT_EQ(0, std::memcmp(spectrum.data(), expected.data(), spectrum.size() * sizeof(float))) << direction;
    }
}
