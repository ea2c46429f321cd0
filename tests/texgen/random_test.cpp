// Random: MT19937 with its own seeding and a 15-bit output.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "texgen/generators.h"

TEST(Random, SeedZeroStartsFromOneAndGivesTheKnownSequence) {
    SeedRandom(0);
    RandomState s;
    GetRandomState(&s);
    EXPECT_EQ(s.mt[0], 1u);  // seed + 1, never 0
    EXPECT_EQ(s.mt[1], 69069u);
    EXPECT_EQ(s.mt[2], 69069u * 69069u);
    EXPECT_EQ(s.index, 624);
    const int expected[] = {2182, 22266, 28335, 2168, 8252, 8782, 29124, 3071};
    for (int v : expected) EXPECT_EQ(Random(), v);
}

TEST(Random, ValuesAcrossTheSecondRegenerationFromAKnownSeed) {
    SeedRandom(12345);
    std::vector<int> v(1000);
    for (int& x : v) x = Random();
    EXPECT_EQ(v[0], 27865);
    EXPECT_EQ(v[1], 25021);
    EXPECT_EQ(v[623], 26642);
    EXPECT_EQ(v[624], 20589);  // first value of the second regeneration
    EXPECT_EQ(v[625], 29760);
    EXPECT_EQ(v[999], 29475);
}

// The twist and tempering are those of MT19937: the standard engine started from the same state
// words gives the same 32-bit outputs, of which Random keeps the low 15 bits.
TEST(Random, MatchesTheStandardEngineFromTheSameState) {
    for (uint32_t seed : {0u, 1u, 26046u, 0xFFFFFFFFu}) {
        SeedRandom(seed);
        RandomState s;
        GetRandomState(&s);
        std::stringstream state;
        for (uint32_t w : s.mt) state << w << ' ';
        state << 624;
        std::mt19937 reference;
        state >> reference;
        ASSERT_FALSE(state.fail());
        for (int i = 0; i < 2000; i++) ASSERT_EQ(Random(), static_cast<int>(reference() & 0x7FFF)) << seed << " " << i;
    }
}

TEST(Random, ReseedingRestartsTheSequence) {
    SeedRandom(777);
    int a = Random(), b = Random();
    for (int i = 0; i < 700; i++) Random();
    SeedRandom(777);
    EXPECT_EQ(Random(), a);
    EXPECT_EQ(Random(), b);
}
