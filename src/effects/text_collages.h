// The text collages' arithmetic: a line of text as a tilted sprite that swells with the beat.
#pragma once
#include "shell/frame.h"

struct CollageSprite {
    float centreX, centreY;  // pixels
    float width;             // pixels and texels
    float topRow;            // first texel row of the line's band
    float height;            // pixels and texels
    float angle;             // tilt, radians
};

// The lines as sprites over bands of their textures, in drawing order: the credits over texture
// slot 13, the greetings over slot 14. Only the tilts change while the show runs.
constexpr int kCreditsLines = 6;
constexpr int kGreetingsLines = 8;
extern CollageSprite CreditsSprites[kCreditsLines];
extern CollageSprite GreetingsSprites[kGreetingsLines];

// A new tilt from one Random() draw: (0.5 - random / 32767) * pi / 6, within -pi/12..+pi/12.
float CollageTilt(int random);

// The sprite's four corners in strip order, turned by its tilt and scaled by pulse about its centre;
// the texture coordinates address its band at one texel per pixel of the unscaled sprite.
void SetCollageCorners(ScreenVertex* v, const CollageSprite& sprite, float pulse, D3DCOLOR colour);
