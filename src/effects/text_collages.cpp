// The text collages: lines of credits and greetings scattered over the screen as tilted sprites,
// added over the scene beneath. A new line joins on each hit of the second drum and every line
// takes a new tilt; all swell by a quarter on the main beat and shrink back; both fade out at the end.
#include "effects/text_collages.h"

#include "data/plugins.h"
#include "effects/toolkit.h"
#include "shell/display.h"
#include "shell/numeric.h"
#include "shell/timer.h"
#include "texgen/bank.h"
#include "texgen/generators.h"

namespace {

constexpr int kMainBeat = 19;    // instrument that swells the lines
constexpr int kSecondDrum = 24;  // instrument that adds a line and re-tilts them all

const RenderStatePair kAdditive[] = {
    {D3DRS_ZENABLE, FALSE},          {D3DRS_ZWRITEENABLE, FALSE},    {D3DRS_CULLMODE, D3DCULL_NONE},
    {D3DRS_LIGHTING, FALSE},         {D3DRS_FOGENABLE, FALSE},       {D3DRS_ALPHABLENDENABLE, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},  {D3DRS_DESTBLEND, D3DBLEND_ONE}, {D3DRS_SPECULARENABLE, FALSE},
};

int g_creditsShown = 1;    // the first line shows from the start
int g_greetingsShown = 0;  // lines appear on the second drum
float g_collagePulse = 1.0f;  // size factor of every line, shared by both collages

// The device set-up of both collages, and the swell on the main beat.
void BeginCollage(IDirect3DBaseTexture8* texture) {
    Device->SetVertexShader(kScreenVertexFvf);
    ApplyStateList(kAdditive);
    Device->SetTexture(0, texture);
    if (IsRowStartHit(kMainBeat)) g_collagePulse = 1.25f;
}

// The shown lines in a grey of brightness `level` (0..255), re-tilted on the second drum; then
// the swell shrinks back by half a unit per second.
void DrawCollage(CollageSprite* sprites, int shown, bool retilt, float level) {
    DWORD b = static_cast<DWORD>(Nearest(level));
    D3DCOLOR colour = 0xFF000000 | b << 16 | b << 8 | b;
    ScreenVertex v[4] = {};
    for (int i = 0; i < shown; i++) {
        if (retilt) sprites[i].angle = CollageTilt(Random());
        SetCollageCorners(v, sprites[i], g_collagePulse, colour);
        DrawScreenStrip(v, 2);
    }
    g_collagePulse = g_collagePulse - FrameDelta * 0.5f;
    if (g_collagePulse < 1.0f) g_collagePulse = 1.0f;
}

}  // namespace

// The lines as bands of their textures (slot 13: credits, slot 14: greetings), in drawing order;
// the tilts change on the second drum and are never reset.
CollageSprite CreditsSprites[kCreditsLines] = {
    {144, 40, 256, 1, 47, 0},   {152, 120, 176, 49, 47, 0}, {132, 220, 200, 97, 47, 0},
    {471, 330, 82, 145, 31, 0}, {508, 390, 232, 177, 31, 0}, {521, 440, 174, 209, 31, 0},
};
CollageSprite GreetingsSprites[kGreetingsLines] = {
    {72, 40, 112, 1, 31, 0},    {439, 330, 146, 33, 31, 0}, {173, 120, 90, 65, 31, 0},
    {571, 390, 106, 97, 31, 0}, {111, 220, 158, 129, 31, 0}, {540, 30, 72, 161, 31, 0},
    {368, 220, 96, 193, 31, 0}, {321, 440, 126, 225, 31, 0},
};

float CollageTilt(int random) {
    return (0.5f - static_cast<float>(random) / 32767.0f) * 3.141592f / 6.0f;
}

void SetCollageCorners(ScreenVertex* v, const CollageSprite& sprite, float pulse, D3DCOLOR colour) {
    float c = CosF(sprite.angle), s = SinF(sprite.angle);
    for (int k = 0; k < 4; k++) {
        float sx = (k & 1) ? 1.0f : -1.0f;
        float sy = (k >= 2) ? 1.0f : -1.0f;
        float hx = sx * sprite.width * pulse * 0.5f;
        float hy = sy * sprite.height * pulse * 0.5f;
        v[k].x = c * hx + s * hy + sprite.centreX;
        v[k].y = sprite.centreY - s * hx + c * hy;
        v[k].z = 0.5f;
        v[k].rhw = 1.0f;
        v[k].diffuse = colour;
        v[k].u = static_cast<float>(k & 1) * sprite.width / 256.0f;
        v[k].v = (static_cast<float>(k >> 1) * sprite.height + sprite.topRow) / 256.0f;
    }
}

void CreditsCollageRender() {
    const MusicPosition pos = CurrentPosition;
    const bool drum = IsRowStartHit(kSecondDrum);
    if (g_creditsShown < kCreditsLines && pos >= 0xB00 && drum) g_creditsShown++;
    BeginCollage(TextureBank[13]);
    // Fading out over order 0x0E, whose 32 rows take the level from 255 to 0.
    float level = 255.0f;
    if (pos >= 0xE00) level = static_cast<float>((0xE1F - pos) * 255) / 31.0f;
    DrawCollage(CreditsSprites, g_creditsShown, drum, level);
}

void GreetingsCollageRender() {
    const MusicPosition pos = CurrentPosition;
    const bool drum = IsRowStartHit(kSecondDrum);
    if (g_greetingsShown < kGreetingsLines && drum) g_greetingsShown++;
    BeginCollage(TextureBank[14]);
    // From order 0x28 a slow breathing between 0.9 and 1.6 replaces the beat.
    if (pos >= 0x2800) g_collagePulse = (CosF(DemoTime) + 1.0f) * 0.35f + 0.9f;
    // Fading out over order 0x29, whose 72 rows take the level from 255 to 0, and flickering
    // between half and full brightness.
    float level = 255.0f;
    if (pos >= 0x2900) level = static_cast<float>((0x2947 - pos) * 255) / 71.0f;
    level = (CosF(2.0f * DemoTime) + 3.0f) * level * 0.25f;
    DrawCollage(GreetingsSprites, g_greetingsShown, drum, level);
}
