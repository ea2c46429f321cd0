// The compiled-in texture scripts: the 18 scripts of the texture bank (slot k is built from
// script k) and the relief script of the spot-lit tunnel's wall.
#pragma once
#include <cstdint>

constexpr int kTextureSlots = 18;

extern const uint8_t* const TextureScripts[kTextureSlots];
extern const uint8_t* const TunnelReliefScript;  // 30 bytes
constexpr int kTunnelReliefScriptBytes = 30;

// The names drawn by the credits (slot 13) and greetings (slot 14) textures.
extern const char* const CreditLines[2];
extern const char* const GreetedGroups[8];
