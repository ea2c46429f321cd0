// Temporary: the texture generator's random numbers land with the generator.
#pragma once
#include <cstdint>
void SeedRandom(uint32_t seed);
