// The ring tunnel ride: the arithmetic of its sparks, shared by the effect and its tests.
#pragma once
#include "effects/toolkit.h"

// One spark: it runs along the ring at radius a + b * (0..1) from the tube's centre line, in
// direction alpha around the tube, at omega radians per second; phi is its angle on the ring.
struct RingSpark {
    float a;      // base distance from the tube's centre line, 40..50
    float b;      // swing, 10..25
    float alpha;  // direction around the tube, radians, near an axis and away from the cables
    float omega;  // speed, 0.05..0.2 radians per second
    float phi;    // angle on the ring, 0..2 pi
};

constexpr int kRingSparks = 256;
constexpr int kRingTrailLength = 16;  // trail points per spark; point 0 is the head

// A spark from six draws of Random (0..32767 each), in the order they were drawn.
RingSpark MakeRingSpark(const int draws[6]);
// Point k (0 = head, 15 = tail end) of a spark's trail.
Vector3 RingSparkTrailPoint(const RingSpark& spark, int k);
// Moves a spark back along the ring by omega * delta, wrapping below 0 to just below 2 pi.
void AdvanceRingSpark(RingSpark& spark, float delta);
// The colour of trail vertex n (0 = head end .. 15 = tail end): grey from 255 down to 16, opaque.
D3DCOLOR RingTrailColour(int n);

// Moves and draws the sparks (the last part of RingTunnelRender).
void RingTunnelSparks();
