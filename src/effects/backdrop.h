// The drifting backdrop's arithmetic: the random walk of angles along which the tiled texture
// drifts, one Catmull-Rom segment per second.
#pragma once

struct DriftWalk {
    float p0, p1, p2, p3;  // the last four points of the walk, radians
    float timer;           // counts down from 1 over each second; below 0 the walk takes a step
    float du, dv;          // accumulated offset of the tiled texture
};

// The Catmull-Rom value through p0..p3 at t (p1 at t = 0, p2 at t = 1).
float CatmullRom(float p0, float p1, float p2, float p3, float t);

// One frame of `delta` seconds: at most one step of the walk, the drift angle, the offset moved by
// one texture width per second along it, the timer counted down. Returns the angle.
float AdvanceDrift(DriftWalk& walk, float delta);
