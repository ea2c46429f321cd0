// Process entry: reads the platform options, picks the backends and runs the show. The options
// only choose how the show is put on screen and heard; they never change what it does.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>

#include "app/start.h"
#include "app/timedemo.h"
#include "music/music.h"
#include "platform/capture.h"
#include "platform/platform.h"
#include "platform/progress.h"
#include "platform/song_progress.h"
#include "shell/demo.h"
#include "shell/frame.h"

namespace {

const char* const kUsage =
    "usage: quorvex [--window | --headless | --capture OUT [--fps N] [--scale K] [--from POS]]\n"
    "               [--timedemo] [--start POS] [--until POS] [--render-scale K] [--quiet]\n"
    "\n"
    "Plays the Quorvex Velmora intro: full screen at the desktop resolution with sound.\n"
    "Escape or switching to another application ends it.\n"
    "\n"
    "  --window      a 640 x 480 window (resizable, picture scaled) instead of full screen\n"
    "  --headless    no window and no sound device (runs without a display)\n"
    "  --capture OUT record the show headless, frame by frame: OUT.mp4 (H.264 + AAC through\n"
    "                ffmpeg) or OUT/ (PNG frames and audio.wav); the same range gives the same bytes.\n"
    "                A folder must be new, empty or hold only an earlier capture (frame-*.png,\n"
    "                audio.wav, frames.tsv), which is removed first; anything else refuses it\n"
    "  --fps N       frames per second of the capture (default 60)\n"
    "  --scale K     upscale captured frames K times without filtering (default 1); a capture's\n"
    "                frames are 640 x 480 times the render scale times K\n"
    "  --from POS    capture a clip: the show runs from its start, but only the frames and the\n"
    "                sound from POS on are written, the same bytes as in a full capture; the\n"
    "                frames before POS are run without drawing them\n"
    "  --keep-wav    with --capture OUT.mp4: OUT.mp4 holds the video only and the sound is kept\n"
    "                beside it as OUT.mp4.wav (segments that scripts/capture-farm joins)\n"
    "  --start POS   begin the show at a music position (live show: full screen, --window or\n"
    "                --headless): after the loading bar the show runs unseen up to POS, then the\n"
    "                music and the pictures go on from there\n"
    "  --timedemo    time the show: the whole show at 60 fixed steps a second as fast as the machine\n"
    "                draws (no sound device), presented full screen, in a --window or --headless;\n"
    "                then a table of frame times per stretch of the show and a summary line\n"
    "  --until POS   end the show at a music position: hex (0x900) or order:row (9:0)\n"
    "  --render-scale K\n"
    "                draw the picture K times larger each way, 1 to 4 (sharper edges and lines;\n"
    "                1 is the show's own 640 x 480). Default: in full screen on a graphics card\n"
    "                the largest K whose picture fits the screen, else 1 (window, headless,\n"
    "                capture, software OpenGL)\n"
    "  --quiet       no progress line (a capture shows one on stderr: position, share done,\n"
    "                frames drawn per second, time spent and left)\n"
    "  --help        this text\n"
    "  --version     the version\n";

constexpr int kShowEnd = 0x3B00;  // the show stops by itself at this music position

int g_until = -1;  // end at this music position; -1 = play to the end
bool g_closing = false;
bool g_timedemo = false;
ProgressLine* g_progress = nullptr;  // the capture's status line
int g_framesDrawn = 0;               // frames the show drew during the capture, clip or not
int g_clipFrom = 0;                  // the clip's first position

// Frames before the clip's start are run without drawing them (the show's own position formula).
bool BeforeClip() { return ((MusicGetOrder(SongHandle) << 8) | MusicGetRow(SongHandle)) < g_clipFrom; }

int ParseCount(const char* option, const char* text, int low, int high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (*end || end == text || value < low || value > high) {
        std::fprintf(stderr, "quorvex: %s takes a whole number from %d to %d, not %s\n", option, low, high, text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

// Parses 0x900, 2304 or 9:0 into a music position (order << 8 | row). Returns -1 when invalid.
int ParsePosition(const char* text) {
    const char* colon = std::strchr(text, ':');
    char* end = nullptr;
    errno = 0;
    if (colon) {
        long order = std::strtol(text, &end, 10);
        if (end != colon || order < 0 || order > 255) return -1;
        long row = std::strtol(colon + 1, &end, 10);
        if (*end || end == colon + 1 || row < 0 || row > 255) return -1;
        return static_cast<int>((order << 8) | row);
    }
    long value = std::strtol(text, &end, 0);
    if (errno || *end || end == text || value < 0 || value > 0xFFFF) return -1;
    return static_cast<int>(value);
}

[[noreturn]] void BadOption(const std::string& message) {
    std::fprintf(stderr, "quorvex: %s (try --help)\n", message.c_str());
    std::exit(2);
}

// Ends the run at the chosen position: a close request, as if the window were closed, after the
// first frame whose position reaches it.
void StopAtPosition(const char* event) {
    if (g_until >= 0 && !g_closing && std::strcmp(event, "present") == 0 && CurrentPosition >= g_until) {
        g_closing = true;
        PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
    }
}

void OnPlatformEvent(const char* event) {
    if (g_timedemo) TimedemoOnEvent(event);
    StopAtPosition(event);
}

// Where the run ends: the chosen position or the show's own end.
int EndPosition() { return g_until >= 0 ? std::min(g_until, kShowEnd) : kShowEnd; }

// Capture: every frame before the end position goes to the files (from the clip's start on).
void CaptureSink(const uint8_t* bgra, int width, int height) {
    if ((g_until >= 0 && CurrentPosition >= g_until) || CaptureFailed()) {
        if (!g_closing) PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
        g_closing = true;
        return;
    }
    CaptureFrame(bgra, width, height, CurrentPosition);
    g_framesDrawn++;
    g_progress->Update(PositionText(CurrentPosition), SongShareDone(SongHandle, CurrentPosition, EndPosition()),
                       g_framesDrawn);
}

void FinishCapture() {
    int signal = PlatformEndSignal();
    g_progress->Finish(!signal && !CaptureFailed() && CurrentPosition >= EndPosition());
    std::string endedBy;
    if (signal) {
        std::string at = PositionText(CurrentPosition);
        at.erase(0, at.find_first_not_of(' '));
        const char* name = signal == SIGINT ? "Ctrl-C (SIGINT)" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        endedBy = std::string("was ended by ") + name + " at " + at;
    }
    if (!CaptureClose(endedBy)) {
        std::fflush(stdout);
        std::_Exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    PlatformConfig config;
    bool windowAsked = false, headlessAsked = false, capturing = false, quiet = false;
    int from = -1;
    int start = -1;
    int renderScale = 0;  // 0: the platform layer chooses
    CaptureSettings capture;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("quorvex " QUORVEX_VERSION);
            return 0;
        } else if (arg == "--window") {
            windowAsked = true;
        } else if (arg == "--headless") {
            headlessAsked = true;
        } else if (arg == "--capture") {
            if (i + 1 >= argc) BadOption("--capture needs an output: OUT.mp4 or a folder OUT/");
            capture.output = argv[++i];
            capturing = true;
        } else if (arg == "--fps") {
            if (i + 1 >= argc) BadOption("--fps needs a number");
            capture.fps = ParseCount("--fps", argv[++i], 1, 240);
        } else if (arg == "--scale") {
            if (i + 1 >= argc) BadOption("--scale needs a number");
            capture.scale = ParseCount("--scale", argv[++i], 1, 8);
        } else if (arg == "--from") {
            if (i + 1 >= argc) BadOption("--from needs a position such as 0x900 or 9:0");
            from = ParsePosition(argv[++i]);
            if (from < 0) BadOption(std::string("not a music position: ") + argv[i]);
        } else if (arg == "--keep-wav") {
            capture.keepWav = true;
        } else if (arg == "--start") {
            if (i + 1 >= argc) BadOption("--start needs a position such as 0x900 or 9:0");
            start = ParsePosition(argv[++i]);
            if (start < 0) BadOption(std::string("not a music position: ") + argv[i]);
        } else if (arg == "--render-scale") {
            if (i + 1 >= argc) BadOption("--render-scale needs a number");
            renderScale = ParseCount("--render-scale", argv[++i], 1, kMaxRenderScale);
        } else if (arg == "--timedemo") {
            g_timedemo = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--until") {
            if (i + 1 >= argc) BadOption("--until needs a position such as 0x900 or 9:0");
            g_until = ParsePosition(argv[++i]);
            if (g_until < 0) BadOption(std::string("not a music position: ") + argv[i]);
        } else {
            BadOption("unknown option " + arg);
        }
    }
    if (windowAsked + headlessAsked + capturing > 1) BadOption("--window, --headless and --capture exclude each other");
    if (g_timedemo && capturing) BadOption("--timedemo and --capture exclude each other");

    if (!capturing && (capture.fps != 60 || capture.scale != 1)) BadOption("--fps and --scale go with --capture");
    if (capture.scale * std::max(renderScale, 1) > 8) BadOption("--scale times --render-scale must stay at most 8");
    if (from >= 0) {
        if (!capturing) BadOption("--from goes with --capture: it chooses where a captured clip starts");
        if (from >= EndPosition()) BadOption("--from must come before the end of the capture (--until, or 59:0)");
        capture.from = from;
    }
    if (capture.keepWav && (!capturing || capture.output.size() < 4 ||
                            capture.output.compare(capture.output.size() - 4, 4, ".mp4") != 0))
        BadOption("--keep-wav goes with --capture OUT.mp4");
    if (start >= 0) {
        if (capturing || g_timedemo) BadOption("--start goes with the live show; a captured clip starts with --from");
        if (start >= EndPosition()) BadOption("--start must come before the end of the show (--until, or 59:0)");
    }

    PlatformCatchEndSignals();
    if (capturing) {
        std::string why;
        if (!CaptureOpen(capture, &why)) {
            std::fprintf(stderr, "quorvex: %s\n", why.c_str());
            return 2;
        }
        config.video = VideoMode::Headless;
        config.fixedClock = true;
        config.fps = capture.fps;
        config.quiet = false;
        g_progress = new ProgressLine("quorvex", "fps", quiet);
    } else if (headlessAsked) {
        config.video = VideoMode::Headless;
    } else if (!PlatformHasDisplay()) {
        if (windowAsked) {
            std::fprintf(stderr, "quorvex: no display found (DISPLAY is not set); a window needs one\n");
            return 1;
        }
        std::fprintf(stderr, "quorvex: no display found (DISPLAY is not set); running headless, nothing is shown\n");
        config.video = VideoMode::Headless;
    } else {
        config.video = windowAsked ? VideoMode::Window : VideoMode::Fullscreen;
    }
    config.audio = config.video == VideoMode::Headless ? AudioMode::Virtual : AudioMode::Device;
    config.renderScale = renderScale;
    if (g_timedemo) {
        // Every run draws the same frames: the music follows the fixed clock, nothing waits.
        config.audio = AudioMode::Virtual;
        config.fixedClock = true;
        config.fps = 60;
    }
    if (start >= 0) StartAtPrepare(&config, start);
    PlatformConfigure(config);
    if (start >= 0) StartAtInstall();
    if (capturing && capture.from > 0) {
        g_clipFrom = capture.from;
        PlatformSetFastForward(BeforeClip);
    }
    if (capturing) {
        PlatformSetFrameSink(CaptureSink);
        PlatformSetAudioSink(CaptureAudio);
        PlatformAtExit(FinishCapture);
    } else if (g_until >= 0 || g_timedemo) {
        if (g_timedemo) TimedemoStart(EndPosition());
        PlatformSetEventHook(OnPlatformEvent);
    }
    return DemoMain();
}
