// The torus-knot tube's arithmetic: the knot's centre line with its frames, the choice of new
// winding numbers and the orders at which a new knot is built.
#pragma once
#include "effects/toolkit.h"

// One frame of the centre line: the point and two unit vectors across the tube.
struct KnotFrame {
    Vector3 centre;
    Vector3 binormal;
    Vector3 normal;
};
static_assert(sizeof(KnotFrame) == 36, "path frames are three vectors");

constexpr int kKnotFrames = 258;  // 257 points along the knot and one more for the last normals

// The frame at x (0..257; 256 steps make the whole knot) of the knot with windings p and q.
KnotFrame KnotPathFrame(int p, int q, float x);

// New windings from Random: p and q in 1..5, never equal unless both are 1, never (p0, q0).
void PickWindings(int p0, int q0, int& p, int& q);

// True when the frame from `previous` to `current` enters the order the schedule waits for at
// `index`; the index then moves on to the next scheduled order.
bool TakeScheduledOrder(int& index, MusicPosition previous, MusicPosition current);

// Fills the tube's positions and normals for the knot with windings p and q.
void KnotTubeBuild(int p, int q);
