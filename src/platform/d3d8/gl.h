// Platform-only helpers of the Direct3D 8 layer for tests and tools (the show never includes this).
#pragma once
#include <cstdint>

#include "platform/d3d8/d3d8.h"

// Copies the current device's back buffer (the last presented or the one being drawn) into bgra:
// width x height pixels of B, G, R, A bytes, top row first, each way times the render scale (see
// PlatformRenderScale). False when no device exists.
bool PlatformReadBackBuffer(uint8_t* bgra);
// The same for any colour surface of the device: the back buffer or a render-target texture level.
bool PlatformReadSurface(IDirect3DSurface8* surface, uint8_t* bgra);
// Number of fixed-function programs the current device has generated so far (0 without a device).
int PlatformProgramCount();
// The current device's render scale (1 without a device): read-backs and presented frames are
// this many times larger each way than the surfaces' Direct3D sizes.
int PlatformRenderScale();
// The render scale a device takes when none is configured: in full screen on a hardware GPU the
// largest whose back buffer fits the screen, otherwise 1; a configured scale (1..4) stands. Either
// is lowered until a render target of the back buffer's size rounded up to powers of two still
// fits GL's largest texture.
int ChooseRenderScale(int configured, bool fullscreen, const char* renderer, int screenWidth, int screenHeight,
                      int backWidth, int backHeight, int maxTextureSize);
