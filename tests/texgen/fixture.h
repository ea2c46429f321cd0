// Helpers for the texture generator tests: layers filled from functions, single instructions,
// hashes.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "data/script_builder.h"
#include "texgen/layers.h"

// Allocates the layers once and resets every layer to opaque black.
void ResetLayers();
// Sets channel ch of a layer from f(x, y).
void FillChannel(int layer, int ch, const std::function<int(int x, int y)>& f);
uint8_t Px(int layer, int ch, int x, int y);
// Runs the script's instructions on the layers as they are (no reset).
void RunOps(const scripts::Script& s);
// A copy of one channel (65536 bytes).
std::vector<uint8_t> ChannelOf(int layer, int ch);
uint64_t Fnv1a64(const uint8_t* data, size_t size);
uint64_t LayerHash(int layer);
