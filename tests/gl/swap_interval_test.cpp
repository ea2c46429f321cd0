// Presentation on the vertical retrace: the swap intervals asked for in each mode, the fall-back
// from adaptive to plain vsync (SDL's offscreen driver takes 1 but not -1), and a driver that
// refuses every interval (llvmpipe under X): the context is made and frames are presented at once.
// Each case runs in a child process, since SDL's video driver is chosen once per process.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Runs `body` in a child process; returns what it wrote to its pipe (or why it failed).
std::string InChild(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string result = body();
        if (write(fds[1], result.data(), result.size()) < 0) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    std::string result;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child failed)";
    return result;
}

std::string DisplayName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, ":%d", number);
    return name;
}

PlatformConfig Config(VideoMode video, bool vsync, bool fixedClock) {
    PlatformConfig config;
    config.video = video;
    config.vsync = vsync;
    config.fixedClock = fixedClock;
    return config;
}

// Makes the GL context under `config`, presents a few frames; "made N" with the interval in force
// and the one SDL reports, or "failed: why".
std::string MakeContext(const PlatformConfig& config) {
    PlatformConfigure(config);
    std::string why;
    if (!PlatformCreateGLContext(&why)) return "failed: " + why;
    for (int frame = 0; frame < 3; frame++) PlatformSwapBuffers();
    std::string result = "made " + std::to_string(PlatformSwapInterval()) + " sdl " +
                         std::to_string(SDL_GL_GetSwapInterval());
    PlatformDestroyGLContext();
    return result;
}

struct Case {
    const char* what;
    PlatformConfig config;
    std::vector<int> wanted;
    const char* onOffscreen;  // the outcome on SDL's offscreen driver, which refuses -1 only
};

const Case kCases[] = {
    {"full screen", Config(VideoMode::Fullscreen, true, false), {-1, 1}, "made 1 sdl 1"},
    {"window", Config(VideoMode::Window, true, false), {-1, 1}, "made 1 sdl 1"},
    {"window, --no-vsync", Config(VideoMode::Window, false, false), {0}, "made 0 sdl 0"},
    {"full screen, --no-vsync", Config(VideoMode::Fullscreen, false, false), {0}, "made 0 sdl 0"},
    {"timedemo in a window (fixed clock)", Config(VideoMode::Window, true, true), {0}, "made 0 sdl 0"},
    {"timedemo full screen (fixed clock)", Config(VideoMode::Fullscreen, true, true), {0}, "made 0 sdl 0"},
    {"capture (headless, fixed clock)", Config(VideoMode::Headless, true, true), {0}, "made 0 sdl 0"},
    {"headless", Config(VideoMode::Headless, true, false), {0}, "made 0 sdl 0"},
};

TEST(SwapInterval, AskedForInEachModeAndTakenWhereTheDriverAllows) {
    for (const Case& c : kCases) {
        EXPECT_EQ(PlatformSwapIntervalsWanted(c.config), c.wanted) << c.what;
        std::string outcome = InChild([&] {
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            return MakeContext(c.config);
        });
        EXPECT_EQ(outcome, c.onOffscreen) << c.what;
    }
}

// llvmpipe under an X server takes no swap interval at all: the show goes on presenting at once.
TEST(SwapInterval, ADriverRefusingEveryIntervalKeepsItsOwn) {
    int display = 0;
    for (int n = 150; n < 200 && !display; n++) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0) display = n;
    }
    ASSERT_NE(display, 0) << "no free X display number";
    pid_t xvfb = fork();
    if (xvfb == 0) {
        std::freopen("/dev/null", "w", stderr);
        std::string name = DisplayName(display);
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; i++) usleep(100000);
    for (const Case& c : kCases) {
        if (c.config.video == VideoMode::Headless) continue;
        std::string outcome = InChild([&] {
            setenv("DISPLAY", DisplayName(display).c_str(), 1);
            unsetenv("SDL_VIDEODRIVER");
            return MakeContext(c.config);
        });
        EXPECT_EQ(outcome, "made 0 sdl 0") << c.what;
    }
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

}  // namespace
