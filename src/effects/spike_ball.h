// The spike ball: the pull of its chains, for the effect and its tests.
#pragma once
#include "effects/toolkit.h"

constexpr int kSpikeChainPoints = 33;  // points of a chain, base (0) to apex (32)

// Pulls one chain towards where the turning solid wants it: `target` is the wanted place of the
// base, `step` the wanted distance from one point to the next. Point j moves 1/(26j + 1) of the way
// to its wanted place, so the base follows at once and the points further out more sluggishly.
void SpikeBallPull(Vector3* chain, Vector3 target, const Vector3& step);

// Turns the solid to the demo time, pulls every chain once and rewrites the vertex buffer's
// positions and normals.
void SpikeBallUpdate();
