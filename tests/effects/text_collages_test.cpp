// The text collages: the sprite corners under the beat's swell and the tilt, and the lines joining
// on the second drum of the embedded module, played block by block without a sound device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "data/plugins.h"
#include "data/texture_scripts.h"
#include "effects/text_collages.h"
#include "music/music.h"
#include "music/player.h"
#include "recording_device.h"
#include "shell/timer.h"
#include "texgen/layers.h"

namespace {

TEST(CollageSprite, CornersTurnAndSwellAboutTheCentreWhileTheTexelsStay) {
    const CollageSprite base = {144, 40, 256, 1, 47, 0};
    const struct {
        float angle, pulse;
    } cases[] = {{0.0f, 1.0f}, {0.0f, 1.25f}, {0.2617993f, 1.0f}, {-0.2617993f, 1.25f}, {0.1f, 1.6f}};
    for (auto c : cases) {
        CollageSprite sprite = base;
        sprite.angle = c.angle;
        ScreenVertex v[4];
        SetCollageCorners(v, sprite, c.pulse, 0xFF808080);
        const float halfDiagonal = 0.5f * c.pulse * std::hypot(256.0f, 47.0f);
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(std::hypot(v[k].x - 144.0f, v[k].y - 40.0f), halfDiagonal, 1e-3) << k;
            EXPECT_EQ(v[k].z, 0.5f);
            EXPECT_EQ(v[k].rhw, 1.0f);
            EXPECT_EQ(v[k].diffuse, 0xFF808080u);
        }
        // Top edge (corner 0 to 1) and left edge (0 to 2): the sprite's width and height times the
        // swell, turned by the tilt (positive tilt lifts the right end on screen, y pointing down).
        EXPECT_NEAR(v[1].x - v[0].x, 256.0f * c.pulse * std::cos(c.angle), 1e-3);
        EXPECT_NEAR(v[1].y - v[0].y, -256.0f * c.pulse * std::sin(c.angle), 1e-3);
        EXPECT_NEAR(v[2].x - v[0].x, 47.0f * c.pulse * std::sin(c.angle), 1e-3);
        EXPECT_NEAR(v[2].y - v[0].y, 47.0f * c.pulse * std::cos(c.angle), 1e-3);
        EXPECT_NEAR(v[3].x - v[0].x, (v[1].x - v[0].x) + (v[2].x - v[0].x), 1e-3) << "a parallelogram";
        // The band of texels: rows 1..48, columns 0..256, whatever the swell.
        const float uv[4][2] = {{0, 1 / 256.0f}, {1, 1 / 256.0f}, {0, 48 / 256.0f}, {1, 48 / 256.0f}};
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(v[k].u, uv[k][0]) << k;
            EXPECT_EQ(v[k].v, uv[k][1]) << k;
        }
    }
}

TEST(CollageSprite, TiltsStayWithinAPlusMinusTwelfthOfPi) {
    EXPECT_FLOAT_EQ(CollageTilt(0), 3.141592f / 12.0f);
    EXPECT_FLOAT_EQ(CollageTilt(32767), -3.141592f / 12.0f);
    EXPECT_NEAR(CollageTilt(16383), 0.0f, 1e-4);
}

// The embedded module played without a device: each step mixes one 20 ms block and makes it the
// audible one, so the position queries and the instrument test see the module row by row.
class EmbeddedModule {
  public:
    EmbeddedModule() {
        MusicSetOutputFormat(44100);
        MusicSetFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
        song_ = MusicLoadSong("module");
        if (song_) MusicPrepareSong(song_);
        SongHandle = song_;
    }
    ~EmbeddedModule() {
        SongHandle = nullptr;
        if (song_) MusicFreeSong(song_);
    }
    bool Loaded() const { return song_ != nullptr; }
    MusicPosition Step() {
        int block = WriteBlock.load();
        FillBlock();
        AudibleBlock.store(block);
        return MusicGetOrder(song_) << 8 | MusicGetRow(song_);
    }

  private:
    MusicSong* song_ = nullptr;
};

struct DrawnSprite {
    float angle, size;  // tilt, and the top edge's length
    D3DCOLOR colour;
};

std::vector<DrawnSprite> Sprites(const RecordingDevice& device) {
    std::vector<DrawnSprite> out;
    for (const RecordedDraw& d : device.draws) {
        EXPECT_TRUE(d.userPointer);
        EXPECT_EQ(d.type, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(d.primitiveCount, 2u);
        ScreenVertex v[4];
        std::memcpy(v, d.vertices.data(), sizeof v);
        float dx = v[1].x - v[0].x, dy = v[1].y - v[0].y;
        out.push_back({std::atan2(-dy, dx), std::hypot(dx, dy), v[0].diffuse});
    }
    return out;
}

// Plays the module up to `end`, drawing `render` (with the show's frame bookkeeping) from `start`.
// Calls probe(device, previous sprites) before and check(position, changed, sprites, previous
// sprites) after each drawn frame.
template <class Check, class Probe>
void PlayAndDraw(MusicPosition start, MusicPosition end, void (*render)(), Check check, Probe probe) {
    RecordingDeviceScope scope;
    RecordingDevice& device = scope.device();
    EmbeddedModule module;
    ASSERT_TRUE(module.Loaded());
    FrameDelta = 0.02f;
    DemoTime = 0.0f;
    PreviousPosition = 0;
    std::vector<DrawnSprite> previous;
    for (int frame = 0; frame < 200000; frame++) {
        CurrentPosition = module.Step();
        if (CurrentPosition >= end) break;
        if (CurrentPosition >= start) {
            probe(device, previous);
            device.ClearLog();
            render();
            std::vector<DrawnSprite> sprites = Sprites(device);
            check(CurrentPosition, CurrentPosition != PreviousPosition, sprites, previous);
            previous = sprites;
        }
        PreviousPosition = CurrentPosition;
        DemoTime += FrameDelta;
    }
}

// One run through the credits (their state is never reset, so one test plays them all).
TEST(CreditsCollage, LinesJoinOnTheSecondDrumFromOrder11TiltOnRowStartsSwellAndFade) {
    std::vector<MusicPosition> joins;
    int frames = 0;
    bool probed = false;
    float largest = 0.0f;
    D3DCOLOR last = 0;
    PlayAndDraw(0xA00, 0xF00, CreditsCollageRender,
                [&](MusicPosition pos, bool changed, const std::vector<DrawnSprite>& sprites,
                    const std::vector<DrawnSprite>& previous) {
                    frames++;
                    ASSERT_FALSE(sprites.empty());
                    // The first line: between its own size and a quarter more, in a grey that
                    // falls from 255 to 0 over order 0x0E.
                    const DrawnSprite& first = sprites[0];
                    EXPECT_GE(first.size, 256.0f - 1e-3);
                    EXPECT_LE(first.size, 320.0f + 1e-3);
                    largest = std::max(largest, first.size);
                    DWORD b = first.colour & 0xFF;
                    EXPECT_EQ(first.colour, 0xFF000000u | b << 16 | b << 8 | b) << "a grey";
                    // A float quotient, rounded: row 1 of order 0x0E is 30 * 255 / 31 = 246.8, grey 247.
                    DWORD level =
                        pos < 0xE00 ? 255u : static_cast<DWORD>(std::lrint(((0xE1F - pos) * 255) / 31.0f));
                    EXPECT_EQ(b, level) << std::hex << pos;
                    if (pos == 0xE01) {
                        EXPECT_EQ(b, 247u);
                    }
                    last = first.colour;
                    for (const DrawnSprite& s : sprites) EXPECT_LE(std::fabs(s.angle), 0.2618f);

                    if (previous.empty()) {
                        EXPECT_EQ(sprites.size(), 1u) << "the first line shows from the first frame";
                        EXPECT_EQ(first.angle, 0.0f) << "untilted";
                        return;
                    }
                    if (sprites.size() > previous.size()) joins.push_back(pos);
                    if (pos < 0xB00) {
                        EXPECT_EQ(sprites.size(), 1u) << "no line joins before order 0x0B, 0x" << std::hex << pos;
                    }
                    if (!changed) {
                        ASSERT_EQ(sprites.size(), previous.size()) << "same row 0x" << std::hex << pos;
                        for (size_t i = 0; i < sprites.size(); i++)
                            EXPECT_NEAR(sprites[i].angle, previous[i].angle, 1e-5) << "same row 0x" << std::hex << pos;
                    }
                },
                [&](RecordingDevice& device, const std::vector<DrawnSprite>& previous) {
                    // The first second drum of order 0x0B, seen as if the frame still stood in
                    // order 0x0A: the shown line takes a new tilt, but no line joins.
                    if (probed || CurrentPosition != 0xB08 || PreviousPosition == 0xB08) return;
                    probed = true;
                    MusicPosition current = CurrentPosition, before = PreviousPosition;
                    CurrentPosition = 0xAFF;
                    PreviousPosition = 0xAFE;
                    device.ClearLog();
                    CreditsCollageRender();
                    std::vector<DrawnSprite> sprites = Sprites(device);
                    EXPECT_EQ(sprites.size(), previous.size());
                    EXPECT_EQ(sprites.size(), 1u);
                    EXPECT_GT(std::fabs(sprites[0].angle - previous[0].angle), 1e-5) << "re-tilted";
                    CurrentPosition = current;
                    PreviousPosition = before;
                });
    ASSERT_GT(frames, 900) << "five orders of 20 ms frames";
    ASSERT_FALSE(joins.empty());
    EXPECT_EQ(joins.front(), 0xB08) << std::hex << joins.front();
    EXPECT_EQ(joins.size(), 5u) << "six lines in all";
    EXPECT_TRUE(probed);
    EXPECT_NEAR(largest, 320.0f, 1e-3) << "the main beat swells the lines by a quarter";
    EXPECT_EQ(last, 0xFF000000u) << "black on the last row";
}

TEST(GreetingsCollage, JoinOnEveryDrumThenBreatheAndFade) {
    int lines = 0;
    MusicPosition firstJoin = -1;
    D3DCOLOR last = 0;
    PlayAndDraw(0x2600, 0x2A00, GreetingsCollageRender,
                [&](MusicPosition pos, bool, const std::vector<DrawnSprite>& sprites, const std::vector<DrawnSprite>&) {
                    if (!sprites.empty() && firstJoin < 0) firstJoin = pos;
                    lines = static_cast<int>(sprites.size());
                    if (sprites.empty()) return;
                    const float width = 112.0f;  // the first greeting
                    if (pos >= 0x2800) {
                        float breathing = (std::cos(DemoTime) + 1.0f) * 0.35f + 0.9f;
                        EXPECT_NEAR(sprites[0].size, width * breathing, 1e-2) << std::hex << pos;
                    }
                    float level = pos >= 0x2900 ? ((0x2947 - pos) * 255) / 71.0f : 255.0f;
                    float flicker = (std::cos(2.0f * DemoTime) + 3.0f) * level * 0.25f;
                    EXPECT_NEAR(static_cast<float>(sprites[0].colour & 0xFF), flicker, 0.51f) << std::hex << pos;
                    last = sprites[0].colour;
                },
                [](RecordingDevice&, const std::vector<DrawnSprite>&) {});
    EXPECT_GE(firstJoin, 0x2600);
    EXPECT_EQ(lines, 8);
    EXPECT_EQ(last, 0xFF000000u);
}

// Every line of the credits (texture 13) and of the greetings (texture 14) lies whole in the band
// its sprite shows: its ink ends inside the sprite's width (else the line is cut) and reaches at
// least 60 % of it (else it is lost in a sprite sized for a longer line), and no ink lies in rows
// that no sprite shows. The ink comes from the installed fonts, as the text textures' hashes do.
TEST(CollageLines, EveryLineFitsItsSprite) {
    const struct {
        int slot;
        const CollageSprite* sprites;
        int count;
    } textures[] = {{13, CreditsSprites, kCreditsLines}, {14, GreetingsSprites, kGreetingsLines}};
    AllocTexLayers();
    for (const auto& t : textures) {
        RunTextureScript(TextureScripts[t.slot]);
        // The blue byte is the glyph coverage.
        auto ink = [](int x, int y) { return TexLayers[0][4 * (256 * y + x)] != 0; };
        std::vector<int> right(t.count, -1);  // each band's last column with ink
        for (int y = 0; y < 256; y++) {
            int owner = -1;
            for (int i = 0; i < t.count; i++) {
                const int top = static_cast<int>(t.sprites[i].topRow);
                if (y >= top && y < top + static_cast<int>(t.sprites[i].height)) owner = i;
            }
            for (int x = 0; x < 256; x++) {
                if (!ink(x, y)) continue;
                if (owner < 0) {
                    ADD_FAILURE() << "texture " << t.slot << ": ink at row " << y << ", column " << x
                                  << " lies in no sprite's band";
                    break;
                }
                right[owner] = std::max(right[owner], x);
            }
        }
        for (int i = 0; i < t.count; i++) {
            const int width = static_cast<int>(t.sprites[i].width);
            EXPECT_LT(right[i], width) << "texture " << t.slot << ", sprite " << i << ": the line is cut, its ink "
                                       << "reaches column " << right[i] << " of a sprite " << width << " wide";
            EXPECT_GE(right[i] + 1, 0.6 * width) << "texture " << t.slot << ", sprite " << i << ": the line is lost, "
                                                 << right[i] + 1 << " columns of a sprite " << width << " wide";
        }
    }
}

}  // namespace
