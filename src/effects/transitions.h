// The scene transitions' arithmetic, used by their renders: how far the split quarters move in a
// frame, the crossfade's alpha, which strips of a wipe are shrinking and where a strip's edges lie,
// and the alpha of the fades over the rows of their order. Also the capture pair, which redirects
// the scenes drawn between them into the capture texture, and the copy of that back to the screen.
#pragma once
#include "music/music.h"

// How far quarter `quad` (0 top left, 1 top right, 2 bottom left, 3 bottom right) moves away from
// the centre in a frame of `delta` seconds: 1600/3 pixels a second across, 400 down or up.
struct QuarterStep {
    float dx, dy;
};
QuarterStep QuarterSplitStep(int quad, float delta);

// The alpha byte of a crossfade at `level` (1 the old scene opaque, 0 gone).
int CrossfadeAlpha(float level);

// How many strips of a wipe are shrinking at `position` when the first one starts on row 0 at
// `start`: one more on each row, at most 16.
int ShrinkingStrips(MusicPosition position, MusicPosition start);

// The left and right edges of strip k (40 pixels wide at full width) at `width` (1 full, 0 gone):
// shrinking towards its left edge, or towards its right edge.
struct StripEdges {
    float x0, x1;
};
StripEdges StripTowardsLeft(int k, float width);
StripEdges StripTowardsRight(int k, float width);

// The alpha byte of a fade that is `rows` rows on its way to full strength on row `lastRow`:
// rows * 255 / lastRow rounded, kept within 0..255 (past the last row it stays 255).
int FadeAlpha(int rows, int lastRow);

// Everything drawn between these two lands in the capture texture's top-left 640 x 480 texels,
// pixel for pixel as it would on screen; EndSceneCapture puts the screen's target, depth surface
// and viewport back.
void BeginSceneCapture();
void EndSceneCapture();
// Draws the captured screen over the whole screen, point-sampled texel for pixel, with `alpha`
// (255 opaque) as its opacity, as the crossfades do.
void DrawCapturedScreen(int alpha);
