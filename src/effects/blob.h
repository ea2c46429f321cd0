// The wobbling blob's surface: a latitude profile (radius per row) and a longitude profile (girth
// per column), both travelling cosine waves in time, multiplied into a 33 x 65 grid of points.
#pragma once
#include "effects/toolkit.h"

constexpr int kBlobRows = 33;         // row 0 the +Z pole, row 32 the -Z pole
constexpr int kBlobColumns = 65;      // column 64 closes the ring
constexpr int kBlobPointRows = 34;    // one more row and column as neighbours for the normals
constexpr int kBlobPointColumns = 66;

// Radius of row i (0..33) at time t: 100 units, rippled by 20.
float BlobLatitudeRadius(int i, float t);
// Girth factor of column j (0..65) at time t: 1, rippled by 0.4.
float BlobGirth(int j, float t);
// The 34 x 66 surface points at time t, row by row.
void BlobSurface(float t, Vector3* points);
// The normal of vertex (i, j), i = 0..32, j = 0..64, from the cell towards the next row and
// column; the last row, whose next row lies past the pole, turns it round so it points outwards.
Vector3 BlobNormal(const Vector3* points, int i, int j);

// Evaluates the surface for the current time and refills the vertex buffer.
void BlobUpdate();
