// Platform-only helpers of the Direct3D 8 layer for tests and tools (the show never includes this).
#pragma once
#include <cstdint>

#include "platform/d3d8.h"

// Copies the current device's back buffer (the last presented or the one being drawn) into bgra:
// width x height pixels of B, G, R, A bytes, top row first. False when no device exists.
bool PlatformReadBackBuffer(uint8_t* bgra);
// The same for any colour surface of the device: the back buffer or a render-target texture level.
bool PlatformReadSurface(IDirect3DSurface8* surface, uint8_t* bgra);
// Number of fixed-function programs the current device has generated so far (0 without a device).
int PlatformProgramCount();
