// The wave surface: the size of its sheet and height grid, and its per-frame update.
#pragma once

constexpr int kWaveSheetSide = 64;  // sheet vertices per row and per column
constexpr int kWaveGridSide = 66;   // height points per row and per column: one more on every side

// Recomputes the height grid for DemoTime and rewrites the sheet's heights and normals (the first
// part of WaveSurfaceRender).
void WaveSurfaceUpdate();
