// Process entry in the browser: picks the browser's backends, reads the page's options and runs
// the show. As on the desktop, the options only choose how the show is put on screen and heard.
//
// Page options (URL query), read by the page and passed on here:
//   fixedclock=N   the performance counter advances by 1/N s at each frame and the sound is a
//                  silent virtual device, as the desktop's capture mode: the show runs frame by
//                  frame whatever the machine draws (N < 60 runs it faster than real time)
//   holdat=P,P...  with fixedclock: the show stops on the first frame at or after each music
//                  position in turn (hex, e.g. 0x1c80), until the page calls Module.release()
//   start=POS      the show begins at a music position (--start on the desktop): after the loading
//                  bar it runs unseen up to POS, then the music and the pictures go on from there
//   textures       after the loading, the texture bank's top levels are handed to the page
//                  (Module.textureBank) for the text test
// The page can always read Module.musicPosition() (the show's current music position) and
// Module.audioFrames() (frames the sound device has played), and gets Module.onFrame(position)
// after every frame it shows and Module.onShowEnd(code) when the show has ended.
#include <emscripten.h>

#include <cstring>

#include "app/start.h"
#include "music/music.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/frame.h"
#include "texgen/bank.h"

namespace {

EM_JS(int, PageOption, (const char* name), {
    var value = Module.options ? Module.options[UTF8ToString(name)] : undefined;
    return value === undefined ? -1 : (value | 0);
});

EM_JS(void, HandTexture, (int slot, const uint8_t* bgra, int bytes), {
    Module.textureBank = Module.textureBank || {};
    Module.textureBank[slot] = HEAPU8.slice(bgra, bgra + bytes);
});

EM_JS(void, FrameShown, (int position), {
    if (Module.onFrame) Module.onFrame(position);
});

// The next position to hold at (from the page's holdat list), or -1.
EM_JS(int, NextHold, (int after), {
    var list = Module.options && Module.options.holdat ? Module.options.holdat : [];
    for (var i = 0; i < list.length; i++) if (list[i] > after) return list[i];
    return -1;
});

// Tells the page which position the show holds at and waits until the page releases it.
EM_ASYNC_JS(void, Hold, (int position), {
    await new Promise(function(resolve) {
        Module.held = position;
        Module.release = function() { Module.held = null; resolve(); };
    });
});

EM_JS(void, ShowEnded, (int code), {
    if (Module.onShowEnd) Module.onShowEnd(code);
});

// Never resolves: the show's thread stays suspended once the show has ended.
EM_ASYNC_JS(void, SuspendForever, (), { await new Promise(function() {}); });

bool g_handTextures = false;
int g_hold = -1;  // the position the show holds at next (fixed clock only), or -1

// The top level of every bank texture, once they are all built (the first frame of the show).
void HandTextureBank() {
    if (!TextureBank[kTextureSlots - 1]) return;
    g_handTextures = false;
    for (int slot = 0; slot < kTextureSlots; slot++) {
        D3DLOCKED_RECT locked{};
        if (!TextureBank[slot] || FAILED(TextureBank[slot]->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) continue;
        HandTexture(slot, static_cast<const uint8_t*>(locked.pBits), locked.Pitch * 256);
        TextureBank[slot]->UnlockRect(0);
    }
}

int g_start = -1;  // the page's start position, or -1

void OnEvent(const char* event) {
    if (std::strcmp(event, "present") != 0) return;
    // While the show runs unseen up to its start, the page still gets its turn now and then: it
    // paints, and Escape or the page hidden reach the show.
    if (g_start >= 0 && SongHandle && !StartAtBegun()) {
        static int unseen = 0;
        if (++unseen % 30 == 0) emscripten_sleep(0);
        return;  // not shown: the page hears of the frames it shows only
    }
    if (g_handTextures) HandTextureBank();
    FrameShown(CurrentPosition);
    if (g_hold >= 0 && CurrentPosition >= g_hold && TextureBank[kTextureSlots - 1]) {
        Hold(CurrentPosition);
        g_hold = NextHold(CurrentPosition);
    }
}

[[noreturn]] void OnExit(UINT code) {
    ShowEnded(static_cast<int>(code));
    SuspendForever();
    __builtin_unreachable();
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE int QuorvexMusicPosition() { return CurrentPosition; }

int main() {
    PlatformConfig config;
    config.video = VideoMode::Window;
    config.audio = AudioMode::Device;
    int fps = PageOption("fixedclock");
    if (fps > 0) {
        config.fixedClock = true;
        config.fps = fps;
        g_hold = NextHold(-1);
    }
    g_handTextures = PageOption("textures") >= 0;
    g_start = fps > 0 ? -1 : PageOption("start");
    if (g_start >= 0) StartAtPrepare(&config, g_start);
    PlatformConfigure(config);
    if (g_start >= 0) StartAtInstall();
    PlatformSetEventHook(OnEvent);
    PlatformSetExitHook(OnExit);
    return DemoMain();
}
