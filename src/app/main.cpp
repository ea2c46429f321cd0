// Process entry: reads the platform options, picks the backends and runs the show. The options
// only choose how the show is put on screen and heard; they never change what it does.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <getopt.h>

#include "app/start.h"
#include "app/timedemo.h"
#include "music/music.h"
#include "music/song_progress.h"
#include "platform/capture/capture.h"
#include "platform/capture/progress.h"
#include "platform/platform.h"
#include "shell/demo.h"
#include "shell/frame.h"

namespace {

// Printed whole to stdout by -h or --help, which end the run with status 0. The ranges it states
// are enforced in main: ParseCount bounds --fps to 1..240 and --scale to 1..8, and the later
// checks refuse incompatible option combinations.
const char* const kUsage =
    "usage: quorvex [--window | --headless | --capture OUT [--fps N] [--scale K] [--from POS]]\n"
    "               [--timedemo] [--start POS] [--until POS] [--render-scale K] [--no-vsync]\n"
    "               [--keep-wav] [--quiet]\n"
    "\n"
    "Plays the Quorvex Velmora intro: full screen at the desktop resolution with sound.\n"
    "Escape or switching to another application ends it. Values go after the option or after\n"
    "an equals sign (--fps 30, --fps=30); an option may be shortened while it stays unambiguous.\n"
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
    "  --no-vsync    present each frame at once instead of on the display's vertical retrace\n"
    "                (tears, and a graphics card draws as many frames as it can; the show's timing\n"
    "                is the same either way). Captures, the timedemo and headless runs never wait\n"
    "  --quiet       no progress line (a capture shows one on stderr: position, share done,\n"
    "                frames drawn per second, time spent and left)\n"
    "  --help        this text\n"
    "  --version     the version\n";

// A music position, order << 8 | row, as ParsePosition returns it. StopAtPosition, CaptureSink and
// EndPosition all read it.
int g_until = -1;  // end at this music position; -1 = play to the end
// Set once the close request is posted, so it is posted only once. In CaptureSink it also makes
// every later frame return before being written.
bool g_closing = false;
bool g_timedemo = false;
// Created only when capturing. CaptureSink and FinishCapture are installed only then, so they
// never see it null.
ProgressLine* g_progress = nullptr;  // the capture's status line
int g_framesDrawn = 0;               // frames the show drew during the capture, clip or not
// Set only when --from is above 0; a clip from 0 is a whole capture and installs no fast-forward.
int g_clipFrom = 0;                  // the clip's first position

// Frames before the clip's start are run without drawing them (the show's own position formula).
bool BeforeClip() { return ((MusicGetOrder(SongHandle) << 8) | MusicGetRow(SongHandle)) < g_clipFrom; }

// Exits with status 2 on any bad value, so callers only ever receive a number in [low, high]. For
// example, "30x" fails because end stops at 'x', and "" fails because end == text.
int ParseCount(const char* option, const char* text, int low, int high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // A value too large for long comes back as LONG_MAX, which is above every high passed in, so
    // overflow is refused too.
    if (*end || end == text || value < low || value > high) {
        std::fprintf(stderr, "quorvex: %s takes a whole number from %d to %d, not %s\n", option, low, high, text);
        std::exit(2);
    }
    return static_cast<int>(value);
}

// Parses 0x900, 2304 or 9:0 into a music position (order << 8 | row). Returns -1 when invalid.
int ParsePosition(const char* text) {
    // With a colon, the order:row form is used. Otherwise the whole text is one number.
    const char* colon = std::strchr(text, ':');
    char* end = nullptr;
    // Only the plain-number branch reads errno. In the colon branch, the 0..255 limits already
    // reject an overflowed LONG_MAX.
    errno = 0;
    if (colon) {
        // The order must end exactly at the colon. "9:0" gives order 9 and row 0, so (9 << 8) | 0
        // = 0x900 = 2304. " 9x:0" is refused because end stops at 'x', not at the colon.
        long order = std::strtol(text, &end, 10);
        if (end != colon || order < 0 || order > 255) return -1;
        long row = std::strtol(colon + 1, &end, 10);
        if (*end || end == colon + 1 || row < 0 || row > 255) return -1;
        return static_cast<int>((order << 8) | row);
    }
    // Base 0 takes "0x900" as hex (2304), "2304" as decimal, and a leading 0 as octal ("010" is
    // 8). The 0xFFFF limit is order 255, row 255.
    long value = std::strtol(text, &end, 0);
    if (errno || *end || end == text || value < 0 || value > 0xFFFF) return -1;
    return static_cast<int>(value);
}

// Every misuse of an option ends here with status 2. Because it is [[noreturn]], the switch cases
// in main need no return after it.
[[noreturn]] void BadOption(const std::string& message) {
    std::fprintf(stderr, "quorvex: %s (try --help)\n", message.c_str());
    std::exit(2);
}

// The options, as getopt_long takes them: --name VALUE, --name=VALUE, or any unambiguous
// beginning of the name. A row per option; `needs` is the error for a missing value.
enum OptionId {
    // Numbering starts at 256 so no id equals the character codes getopt_long itself returns ('h',
    // ':', '?'), or 0, which Misfit reads as an unknown long name.
    kHelp = 256, kVersion, kWindow, kHeadless, kCapture, kFps, kScale, kFrom, kTimedemo, kUntil,
    kRenderScale, kQuiet, kNoVsync, kStart, kKeepWav,
};
struct OptionRow {
    const char* name;
    int hasValue;       // no_argument or required_argument
    int id;
    const char* needs;  // the error when the value is missing
};
// Both the getopt_long table built in main and the error texts come from these rows. A new option
// needs a row, an OptionId and a case in main's switch.
const OptionRow kOptions[] = {
    {"help", no_argument, kHelp, nullptr},
    {"version", no_argument, kVersion, nullptr},
    {"window", no_argument, kWindow, nullptr},
    {"headless", no_argument, kHeadless, nullptr},
    {"capture", required_argument, kCapture, "--capture needs an output: OUT.mp4 or a folder OUT/"},
    {"fps", required_argument, kFps, "--fps needs a number"},
    {"scale", required_argument, kScale, "--scale needs a number"},
    {"from", required_argument, kFrom, "--from needs a position such as 0x900 or 9:0"},
    {"timedemo", no_argument, kTimedemo, nullptr},
    {"until", required_argument, kUntil, "--until needs a position such as 0x900 or 9:0"},
    {"render-scale", required_argument, kRenderScale, "--render-scale needs a number"},
    {"quiet", no_argument, kQuiet, nullptr},
    {"no-vsync", no_argument, kNoVsync, nullptr},
    {"start", required_argument, kStart, "--start needs a position such as 0x900 or 9:0"},
    {"keep-wav", no_argument, kKeepWav, nullptr},
};

// Returns null for any id without a row, such as 'h' or 0.
const OptionRow* FindOption(int id) {
    for (const OptionRow& row : kOptions)
        if (row.id == id) return &row;
    return nullptr;
}

// getopt_long found an option without its value.
std::string MissingValue(int id) {
    const OptionRow* row = FindOption(id);
    return row ? row->needs : "unknown option";
}

// getopt_long refused `arg`: a value given to an option that takes none, a name that begins more
// than one option, or a name it does not know.
std::string Misfit(const char* arg, int id) {
    // A row is found when optopt holds a long option's id, which is the case for a value given to
    // an option that takes none, as in --window=1.
    const OptionRow* row = FindOption(id);
    if (row) return std::string("--") + row->name + " takes no value";
    // A nonzero id with no row is a refused short option's character.
    if (id != 0) return std::string("unknown option -") + static_cast<char>(id);
    std::string name = arg;
    // Only the part before '=' is compared, so "--sc=2" is matched as "--sc".
    name = name.substr(0, name.find('='));
    std::string matches;
    // Every option name beginning with the typed text is collected. "--s" matches scale and start,
    // giving "ambiguous option --s (--scale, --start)"; with one match or none, the name is
    // reported as unknown.
    if (name.rfind("--", 0) == 0 && name.size() > 2) {
        for (const OptionRow& r : kOptions)
            if (std::strncmp(r.name, name.c_str() + 2, name.size() - 2) == 0)
                matches += (matches.empty() ? "--" : ", --") + std::string(r.name);
    }
    if (matches.find(',') != std::string::npos) return "ambiguous option " + name + " (" + matches + ")";
    return "unknown option " + name;
}

// Ends the run at the chosen position: a close request, as if the window were closed, after the
// first frame whose position reaches it.
void StopAtPosition(const char* event) {
    // It reacts only to "present" events, so the first frame at or after g_until is still shown
    // before the close is requested.
    if (g_until >= 0 && !g_closing && std::strcmp(event, "present") == 0 && CurrentPosition >= g_until) {
        g_closing = true;
        PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
    }
}

// Installed only for --until or --timedemo. The timedemo records the frame before the stop check,
// so the frame that reaches g_until is still timed.
void OnPlatformEvent(const char* event) {
    if (g_timedemo) TimedemoOnEvent(event);
    StopAtPosition(event);
}

// Where the run ends: the chosen position or the show's own end.
int EndPosition() { return g_until >= 0 ? std::min(g_until, kShowEnd) : kShowEnd; }

// Capture: every frame before the end position goes to the files (from the clip's start on).
void CaptureSink(const uint8_t* bgra, int width, int height) {
    // Unlike StopAtPosition, the frame whose position reaches g_until is not written, so a capture
    // holds the positions before it. A failed capture also ends the run here.
    if ((g_until >= 0 && CurrentPosition >= g_until) || CaptureFailed()) {
        if (!g_closing) PostMessageA(PlatformMainWindow(), WM_CLOSE, 0, 0);
        g_closing = true;
        return;
    }
    CaptureFrame(bgra, width, height, CurrentPosition);
    g_framesDrawn++;
    // The share done runs from the current position toward EndPosition(), so with --until the bar
    // is scaled to the shortened run.
    g_progress->Update(PositionText(CurrentPosition), SongShareDone(SongHandle, CurrentPosition, EndPosition()),
                       g_framesDrawn);
}

void FinishCapture() {
    int signal = PlatformEndSignal();
    // Only an unsignalled, unfailed run that reached the end position is reported as finished.
    g_progress->Finish(!signal && !CaptureFailed() && CurrentPosition >= EndPosition());
    std::string endedBy;
    if (signal) {
        std::string at = PositionText(CurrentPosition);
        // Any leading spaces from PositionText are dropped for the message.
        at.erase(0, at.find_first_not_of(' '));
        // Any signal other than SIGINT or SIGTERM is named SIGHUP.
        const char* name = signal == SIGINT ? "Ctrl-C (SIGINT)" : signal == SIGTERM ? "SIGTERM" : "SIGHUP";
        endedBy = std::string("was ended by ") + name + " at " + at;
    }
    // std::_Exit skips atexit handlers and stdio flushing, so stdout is flushed by hand first.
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
    std::vector<option> longOptions;
    // flag is null, so getopt_long returns each row's id. The table ends with the all-zero entry
    // that getopt_long requires.
    for (const OptionRow& row : kOptions) longOptions.push_back({row.name, row.hasValue, nullptr, row.id});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    // Suppresses getopt's own messages; BadOption prints them instead.
    opterr = 0;  // the messages are ours
    int id;
    // The leading ':' makes a missing value come back as ':' rather than '?', which selects the
    // MissingValue case. -h is the only short option.
    while ((id = getopt_long(argc, argv, ":h", longOptions.data(), nullptr)) != -1) {
        switch (id) {
            case 'h':
            case kHelp:
                std::fputs(kUsage, stdout);
                return 0;
            case kVersion:
                std::puts("quorvex " QUORVEX_VERSION);
                return 0;
            case kWindow: windowAsked = true; break;
            case kHeadless: headlessAsked = true; break;
            case kCapture:
                capture.output = optarg;
                capturing = true;
                break;
            case kFps: capture.fps = ParseCount("--fps", optarg, 1, 240); break;
            case kScale: capture.scale = ParseCount("--scale", optarg, 1, 8); break;
            case kFrom:
                from = ParsePosition(optarg);
                if (from < 0) BadOption(std::string("not a music position: ") + optarg);
                break;
            case kRenderScale: renderScale = ParseCount("--render-scale", optarg, 1, kMaxRenderScale); break;
            case kTimedemo: g_timedemo = true; break;
            case kQuiet: quiet = true; break;
            case kNoVsync: config.vsync = false; break;
            case kKeepWav: capture.keepWav = true; break;
            case kStart:
                start = ParsePosition(optarg);
                if (start < 0) BadOption(std::string("not a music position: ") + optarg);
                break;
            case kUntil:
                g_until = ParsePosition(optarg);
                if (g_until < 0) BadOption(std::string("not a music position: ") + optarg);
                break;
            // For a missing value, optopt holds the option's id.
            case ':': BadOption(MissingValue(optopt)); break;
            // Every other refusal arrives as '?'; argv[optind - 1] is the argument that was
            // refused.
            default: BadOption(Misfit(argv[optind - 1], optopt)); break;
        }
    }
    if (optind < argc) BadOption(std::string("unexpected argument ") + argv[optind]);
    // The three flags add up as 0 or 1, so any two of them together are refused.
    if (windowAsked + headlessAsked + capturing > 1) BadOption("--window, --headless and --capture exclude each other");
    if (g_timedemo && capturing) BadOption("--timedemo and --capture exclude each other");

    // A value is detected only by differing from the defaults 60 and 1, so "--fps 60" without
    // --capture passes.
    if (!capturing && (capture.fps != 60 || capture.scale != 1)) BadOption("--fps and --scale go with --capture");
    // A render scale of 0 (platform's choice) counts as 1 here. --scale 3 with --render-scale 3
    // gives 9 and is refused.
    if (capture.scale * std::max(renderScale, 1) > 8) BadOption("--scale times --render-scale must stay at most 8");
    if (from >= 0) {
        if (!capturing) BadOption("--from goes with --capture: it chooses where a captured clip starts");
        // EndPosition already reflects --until, so --until 9:0 --from 9:0 is refused.
        if (from >= EndPosition())
            BadOption("--from must come before the end of the capture (--until, or " + std::to_string(kShowEnd >> 8) +
                      ":" + std::to_string(kShowEnd & 0xFF) + ")");
        capture.from = from;
    }
    // Only an output ending exactly in ".mp4" qualifies; a folder output, or any other ending, is
    // refused.
    if (capture.keepWav && (!capturing || capture.output.size() < 4 ||
                            capture.output.compare(capture.output.size() - 4, 4, ".mp4") != 0))
        BadOption("--keep-wav goes with --capture OUT.mp4");
    if (start >= 0) {
        // This also means at most one fast-forward is ever installed: StartAtInstall's or the
        // clip's.
        if (capturing || g_timedemo) BadOption("--start goes with the live show; a captured clip starts with --from");
        if (start >= EndPosition())
            BadOption("--start must come before the end of the show (--until, or " + std::to_string(kShowEnd >> 8) +
                      ":" + std::to_string(kShowEnd & 0xFF) + ")");
    }

    PlatformCatchEndSignals();
    if (capturing) {
        std::string why;
        // The reason is printed and the run ends with status 2 before any platform setup.
        if (!CaptureOpen(capture, &why)) {
            std::fprintf(stderr, "quorvex: %s\n", why.c_str());
            return 2;
        }
        config.video = VideoMode::Headless;
        config.fixedClock = true;
        config.fps = capture.fps;
        // The progress line, not the platform, honours --quiet during a capture.
        config.quiet = false;
        g_progress = new ProgressLine("quorvex", "fps", quiet);
    } else if (headlessAsked) {
        config.video = VideoMode::Headless;
    } else if (!PlatformHasDisplay()) {
        if (windowAsked) {
            std::fprintf(stderr, "quorvex: no display found (DISPLAY is not set); a window needs one\n");
            return 1;
        }
        // Without a display, only an explicit --window is an error; the default falls back to
        // headless.
        std::fprintf(stderr, "quorvex: no display found (DISPLAY is not set); running headless, nothing is shown\n");
        config.video = VideoMode::Headless;
    } else {
        config.video = windowAsked ? VideoMode::Window : VideoMode::Fullscreen;
    }
    config.audio = config.video == VideoMode::Headless ? AudioMode::Virtual : AudioMode::Device;
    config.renderScale = renderScale;
    // Set after the audio choice above, so a timedemo has no sound device even in full screen or a
    // window.
    if (g_timedemo) {
        // Every run draws the same frames: the music follows the fixed clock, nothing waits.
        config.audio = AudioMode::Virtual;
        config.fixedClock = true;
        config.fps = 60;
    }
    // StartAtPrepare must edit the config before PlatformConfigure reads it, and StartAtInstall
    // comes after, as start.h requires.
    if (start >= 0) StartAtPrepare(&config, start);
    PlatformConfigure(config);
    if (start >= 0) StartAtInstall();
    if (capturing && capture.from > 0) {
        g_clipFrom = capture.from;
        PlatformSetFastForward(BeforeClip);
    }
    // Because the event hook is installed only in the else branch, --until during a capture is
    // handled by CaptureSink instead of StopAtPosition.
    if (capturing) {
        PlatformSetFrameSink(CaptureSink);
        PlatformSetAudioSink(CaptureAudio);
        PlatformAtExit(FinishCapture);
    } else if (g_until >= 0 || g_timedemo) {
        if (g_timedemo) TimedemoStart(EndPosition());
        PlatformSetEventHook(OnPlatformEvent);
    }
    // The options are applied by now; DemoMain runs the show, and its return value is the
    // process's exit status.
    return DemoMain();
}
