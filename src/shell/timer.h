// The frame timer: FrameDelta in 16.16 fixed-point steps of the performance counter, with the
// truncation remainder carried into the next frame so that the deltas never drift from the counter.
#pragma once

extern float FrameDelta;  // seconds between the last two UpdateFrameTimer calls; 0 after a reset
extern float DemoTime;    // seconds, sum of FrameDelta over the frames shown since it was set to 0

void ResetFrameTimer();
void UpdateFrameTimer();
