// Without any way to get an OpenGL 3.3 core context (no display, window mode), Direct3DCreate8
// returns null; a factory set by a test takes its place. Its own executable: SDL's video state
// lasts for the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/d3d8/d3d8.h"
#include "platform/platform.h"

namespace {

IDirect3D8* g_fake = reinterpret_cast<IDirect3D8*>(0x1234);
UINT g_askedVersion = 0;

TEST(NoContext, Direct3DCreate8GivesNullAndTheFactoryReplacesIt) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);  // no display: the X11 driver cannot start
    PlatformConfig config;
    config.video = VideoMode::Window;
    config.audio = AudioMode::Virtual;
    config.quiet = true;
    PlatformConfigure(config);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);

    PlatformSetDirect3DFactory([](UINT version) {
        g_askedVersion = version;
        return g_fake;
    });
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), g_fake);
    EXPECT_EQ(g_askedVersion, 220u);
    PlatformSetDirect3DFactory(nullptr);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
}

}  // namespace
