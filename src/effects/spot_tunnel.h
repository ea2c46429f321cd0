// The spot-lit tunnel's arithmetic: the wall relief from its texture layer, the rings of the wall
// for a flight distance, and where the sphere's beams hit the wall on the unrolled spot map.
#pragma once
#include <cstdint>

#include "effects/toolkit.h"

// 32-byte tunnel vertex, FVF 0x242: position, diffuse, base texture (u0, v0), spot map (u1, v1).
struct TunnelVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(TunnelVertex) == 32, "tunnel vertices are 32 bytes");

constexpr int kReliefRows = 256;     // one row per ring of the world, repeating
constexpr int kReliefColumns = 64;   // one column per angle step of a ring
constexpr int kTunnelRings = 129;
constexpr int kRingVertices = 65;    // column 64 closes the ring on column 0's radius

// Wall radii (125..500) from a 256 x 256 BGRA relief layer: radius [row][col] = 500 - m * 375 / 255
// in whole units (integer division), m the mean blue byte of pixels 4col .. 4col + 3 of pixel row
// `row`, truncated.
void BuildReliefHeights(const uint8_t* layer, float* heights);

// The colour of a ring at wall height y: white, fading to black over 1250 units towards both ends.
D3DCOLOR TunnelRingColour(float y);

// Writes the positions, colours and v of both texture sets of the 129 rings for the flight
// distance `travel` (u is left as it is): ring W of the world lies at y = 78.125 W - travel - 5000,
// with relief row W mod 256 and base v = W / 32; the spot map's v stays with the camera. Uses the
// ring angles that TunnelInit computes.
void FillTunnelRings(TunnelVertex* rings, const float* heights, float travel);

// Where a beam from the sphere's centre (0, h, 0) along d meets the wall (radius 500), in spot-map
// pixels: x once around the wall (0..512), y along the visible stretch. False, with x and y left
// as they are, when d runs along the tunnel's axis and never meets the wall.
bool SpotMapPoint(const Vector3& d, float h, float& x, float& y);

// The quad of one spot (azimuth, polar angle, spread, radians, in the sphere's frame) turned by the
// sphere's rotation at height h, corners in strip order. Returns how often it is drawn: 0 when a
// corner beam runs along the axis (the spot is skipped), 1, or 2 when it straddles the map's
// left/right edge (the corners are then shifted right of the edge for the first draw).
int SpotQuad(float azimuth, float polar, float spread, const Matrix4& rotation, float h, ScreenVertex quad[4]);

// Draws the three spots into the spot map; the device's render target, depth surface and viewport
// are as before afterwards.
void DrawSpotMap();
// Rewrites the tunnel's rings for the current flight distance.
void UpdateTunnelRings();
