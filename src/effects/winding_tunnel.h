// The winding tunnel: the arithmetic of the flight, for the effect and its tests.
#pragma once
#include "effects/toolkit.h"

// The tunnel's axis: s bends it sideways (x) and vertically (z), y runs along it.
Vector3 WindingTunnelPath(float s, float y);

// Where the visible tube starts for a travel D: the ring at or just behind the camera (index n0),
// its texture coordinate v0 and its distance y0 from the camera along the tunnel (in (-78.125, 0]),
// and the path parameter of the camera's own point.
struct WindingTunnelStart {
    int n0;
    float v0, y0;
    float s;
};
WindingTunnelStart WindingTunnelStartAt(float travel);

// Colour of a ring y units ahead of the camera: white up to 3671.875, then fading to black over
// the next 1250 units.
D3DCOLOR WindingTunnelRingColour(float y);

// A point of the lamp ring: around the ring a = 0..64, around its tube b = 0..8, tube radius r
// (15 for the outer surface, 14 for a lamp's sunken floor).
Vector3 LampRingPoint(int a, int b, float r);

// The steps of the effect: WindingTunnelBuild places the camera, draws the lamp rings (with the
// lamp-ring buffer bound) and rewrites the tube; LampRingBuild fills the lamp-ring buffer once.
void WindingTunnelBuild();
int LampRingBuild();
