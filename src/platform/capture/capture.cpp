#include "platform/capture/capture.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/platform.h"

extern char** environ;

namespace {

struct CaptureState {
    bool open = false;
    bool failed = false;
    bool toFolder = false;
    CaptureSettings settings;
    std::string folder;          // with trailing '/'
    std::string videoTemp;       // MP4: video-only file written while the show runs
    std::string audioPath;       // WAV path (folder) or temporary WAV (MP4)
    FILE* audio = nullptr;
    FILE* index = nullptr;       // folder: frames.tsv
    FILE* encoder = nullptr;     // pipe into ffmpeg (MP4)
    pid_t encoderPid = -1;
    bool started = false;        // the clip has begun: frames and sound go to the files
    int frames = 0;              // frames written
    int64_t audioFrames = 0;     // audio frames of the show so far, dropped ones included
    int64_t audioOrigin = 0;     // audio frames dropped before the clip's start
    int64_t audioLimit = 0;      // audio frames up to the end of the last frame's time
    std::vector<uint8_t> scaled; // upscaled frame, allocated once
};

CaptureState g_capture;

void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
    p[2] = (v >> 16) & 0xFF;
    p[3] = (v >> 24) & 0xFF;
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(v >> 24);
    out.push_back((v >> 16) & 0xFF);
    out.push_back((v >> 8) & 0xFF);
    out.push_back(v & 0xFF);
}

void WriteWavHeader(FILE* file, int64_t frames) {
    uint8_t header[44];
    uint32_t dataBytes = static_cast<uint32_t>(frames * 4);
    std::memcpy(header, "RIFF", 4);
    PutLe32(header + 4, 36 + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    header[20] = 1, header[21] = 0;  // PCM
    header[22] = 2, header[23] = 0;  // stereo
    PutLe32(header + 24, 44100);
    PutLe32(header + 28, 44100 * 4);
    header[32] = 4, header[33] = 0;   // block align
    header[34] = 16, header[35] = 0;  // bits
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, file);
    std::fseek(file, 0, SEEK_END);
}

bool FindProgram(const char* name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Runs a program with arguments (no shell); with pipeIn, returns a stream into its standard input.
// The program runs in its own process group with the default signal dispositions: Ctrl-C in the
// terminal reaches only this process, which then ends the encoder in order by closing its input.
bool Spawn(const std::vector<std::string>& args, FILE** pipeIn, pid_t* pid) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (pipeIn) {
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    int rc = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (pipeIn) {
        close(fds[0]);
        if (rc != 0) {
            close(fds[1]);
            return false;
        }
        *pipeIn = fdopen(fds[1], "wb");
    }
    return rc == 0;
}

bool Wait(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ffmpeg reads any name that starts with "file:" as a plain file, whatever characters follow.
std::string FileArg(const std::string& path) { return "file:" + path; }

// What an earlier capture leaves in its folder.
bool IsCaptureFile(const std::string& name) {
    auto endsWith = [&name](const std::string& suffix) {
        return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return name == "audio.wav" || name == "frames.tsv" ||
           (name.size() > 10 && name.compare(0, 6, "frame-") == 0 && endsWith(".png"));
}

// A capture folder that exists must hold nothing but an earlier capture; its files are removed
// (only after every entry has been checked, so a refused folder is left as it was).
bool ClearEarlierCapture(const std::string& folder, std::string* why) {
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) return true;  // new (or not a folder: creating it says why)
    std::vector<std::filesystem::path> earlier;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (!IsCaptureFile(name) || !it->is_regular_file(error) || it->is_symlink(error)) {
            *why = "the capture folder " + folder + " holds " + name +
                   ", which is not part of an earlier capture; choose a new or empty folder";
            return false;
        }
        earlier.push_back(it->path());
    }
    if (error) {
        *why = "cannot read the capture folder " + folder + ": " + error.message();
        return false;
    }
    for (const auto& path : earlier) {
        if (!std::filesystem::remove(path, error)) {
            *why = "cannot remove " + path.string() + " of an earlier capture: " + error.message();
            return false;
        }
    }
    return true;
}

bool MakeFolders(const std::string& folder) {
    for (size_t i = 1; i <= folder.size(); i++) {
        if (i == folder.size() || folder[i] == '/') {
            std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// A write failed (a full disk, a file-size limit, a folder gone): one line, and the capture takes
// nothing more. What was written before stays whole; the program ends the run at the next frame.
void Fail(const std::string& what) {
    std::fprintf(stderr, "quorvex: %s; the capture stops\n", what.c_str());
    g_capture.failed = true;
}

// Pushes the sound and the frame list written so far to the files, so that a failure shows at the
// frame it happens and everything before it is on disk.
bool FlushFiles() {
    if (g_capture.audio && std::fflush(g_capture.audio) != 0) {
        Fail("cannot write " + g_capture.audioPath + ": " + std::strerror(errno));
        return false;
    }
    if (g_capture.index && std::fflush(g_capture.index) != 0) {
        Fail("cannot write " + g_capture.folder + "frames.tsv: " + std::strerror(errno));
        return false;
    }
    return true;
}

const uint8_t* Upscale(const uint8_t* bgra, int width, int height, int scale) {
    if (scale == 1) return bgra;
    size_t outWidth = static_cast<size_t>(width) * scale;
    g_capture.scaled.resize(outWidth * height * scale * 4);
    for (int y = 0; y < height; y++) {
        uint8_t* row = &g_capture.scaled[static_cast<size_t>(y) * scale * outWidth * 4];
        const uint8_t* in = bgra + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; x++)
            for (int k = 0; k < scale; k++) std::memcpy(row + (static_cast<size_t>(x) * scale + k) * 4, in + x * 4, 4);
        for (int k = 1; k < scale; k++) std::memcpy(row + k * outWidth * 4, row, outWidth * 4);
    }
    return g_capture.scaled.data();
}

}  // namespace

bool WritePng(const std::string& path, const uint8_t* bgra, int width, int height) {
    // Filter byte 0 per row, then R, G, B, A.
    std::vector<uint8_t> raw(static_cast<size_t>(height) * (width * 4 + 1));
    for (int y = 0; y < height; y++) {
        uint8_t* out = &raw[static_cast<size_t>(y) * (width * 4 + 1)];
        const uint8_t* in = bgra + static_cast<size_t>(y) * width * 4;
        *out++ = 0;
        for (int x = 0; x < width; x++, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
        }
    }
    uLongf packedSize = compressBound(raw.size());
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), raw.size(), 6) != Z_OK) return false;
    packed.resize(packedSize);

    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto chunk = [&file](const char* type, const std::vector<uint8_t>& data) {
        PutBe32(file, static_cast<uint32_t>(data.size()));
        size_t typeAt = file.size();
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), data.begin(), data.end());
        uLong crc = crc32(0, &file[typeAt], static_cast<uInt>(4 + data.size()));
        PutBe32(file, static_cast<uint32_t>(crc));
    };
    std::vector<uint8_t> header;
    PutBe32(header, static_cast<uint32_t>(width));
    PutBe32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no interlace
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && ok;
}

bool CaptureOpen(const CaptureSettings& settings, std::string* why) {
    g_capture = CaptureState{};
    g_capture.settings = settings;
    // A write past a file-size limit or into a closed pipe fails with an error instead of ending
    // the process, so the capture can stop in order.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string& out = settings.output;
    auto endsWith = [&out](const char* suffix) {
        size_t n = std::strlen(suffix);
        return out.size() >= n && out.compare(out.size() - n, n, suffix) == 0;
    };
    if (!out.empty() && out.back() == '/') {
        g_capture.toFolder = true;
        g_capture.folder = out;
        if (!ClearEarlierCapture(out, why)) return false;
        if (!MakeFolders(out)) {
            *why = "cannot create the folder " + out + ": " + std::strerror(errno);
            return false;
        }
        g_capture.audioPath = out + "audio.wav";
        g_capture.index = std::fopen((out + "frames.tsv").c_str(), "w");
        if (!g_capture.index) {
            *why = "cannot write " + out + "frames.tsv: " + std::strerror(errno);
            return false;
        }
        std::fputs("frame\tposition\taudio_frames_before\n", g_capture.index);
    } else if (endsWith(".mp4") && out.size() > 4) {
        if (!FindProgram("ffmpeg")) {
            *why = "ffmpeg is not installed; it is needed to write " + out +
                   " (install it with: apt-get install ffmpeg, or capture PNG frames to a folder: --capture DIR/)";
            return false;
        }
        g_capture.videoTemp = out + ".video.mp4";
        g_capture.audioPath = out + ".audio.wav";
    } else {
        *why = "the capture output must end in .mp4 (a video file) or / (a folder of PNG frames): " + out;
        return false;
    }
    g_capture.audio = std::fopen(g_capture.audioPath.c_str(), "w+b");
    if (!g_capture.audio) {
        *why = "cannot write " + g_capture.audioPath + ": " + std::strerror(errno);
        return false;
    }
    WriteWavHeader(g_capture.audio, 0);
    g_capture.open = true;
    return true;
}

void CaptureFrame(const uint8_t* bgra, int width, int height, int label) {
    if (!g_capture.open || g_capture.failed) return;
    // The sound device opens after the loading frames: until then the track is silent, so that
    // every frame and the audio of its time stay together.
    int64_t due = PlatformClockNow() * 44100 / kClockFrequency;
    static const int16_t kSilence[2 * 512] = {};
    g_capture.audioLimit = due;
    while (g_capture.audioFrames < due) {
        int frames = static_cast<int>(std::min<int64_t>(due - g_capture.audioFrames, 512));
        CaptureAudio(kSilence, frames);
    }
    g_capture.audioLimit = (PlatformClockNow() + kClockFrequency / g_capture.settings.fps) * 44100 / kClockFrequency;
    if (!g_capture.started) {
        if (label < g_capture.settings.from) return;
        g_capture.started = true;
        g_capture.audioOrigin = g_capture.audioFrames;
    }
    if (!bgra) {  // fast-forwarded frames come before the clip only
        Fail("frame " + std::to_string(g_capture.frames) + " of the clip was not drawn");
        return;
    }
    int scale = g_capture.settings.scale;
    const uint8_t* pixels = Upscale(bgra, width, height, scale);
    int w = width * scale, h = height * scale;
    if (g_capture.toFolder) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%06d.png", g_capture.frames);
        if (!FlushFiles()) return;
        errno = 0;
        if (!WritePng(g_capture.folder + name, pixels, w, h)) {
            std::string reason = errno ? std::strerror(errno) : "write error";
            std::remove((g_capture.folder + name).c_str());  // a partial frame is no frame
            Fail("cannot write " + g_capture.folder + name + ": " + reason);
            return;
        }
        std::fprintf(g_capture.index, "%d\t0x%04X\t%lld\n", g_capture.frames, label,
                     static_cast<long long>(g_capture.audioFrames - g_capture.audioOrigin));
        if (!FlushFiles()) {
            std::remove((g_capture.folder + name).c_str());  // not in the frame list: not kept
            return;
        }
    } else {
        if (!g_capture.encoder) {
            std::string size = std::to_string(w) + "x" + std::to_string(h);
            std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                             "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r",
                                             std::to_string(g_capture.settings.fps), "-i", "pipe:0",
                                             "-c:v", "libx264", "-preset", "veryfast", "-crf", "16",
                                             "-pix_fmt", "yuv420p", "-threads", "2", FileArg(g_capture.videoTemp)};
            if (!Spawn(args, &g_capture.encoder, &g_capture.encoderPid)) {
                Fail("cannot start ffmpeg");
                return;
            }
        }
        if (!FlushFiles()) return;
        size_t bytes = static_cast<size_t>(w) * h * 4;
        if (std::fwrite(pixels, 1, bytes, g_capture.encoder) != bytes) {
            Fail("ffmpeg stopped taking frames (a full disk or a file-size limit?)");
            return;
        }
    }
    g_capture.frames++;
}

bool CaptureFailed() { return g_capture.failed; }

void CaptureAudio(const int16_t* samples, int frames) {
    if (!g_capture.open || !g_capture.audio || g_capture.failed) return;
    // Nothing after the last frame's time: the track ends with the picture.
    frames = static_cast<int>(std::min<int64_t>(frames, g_capture.audioLimit - g_capture.audioFrames));
    if (frames <= 0) return;
    if (g_capture.started) std::fwrite(samples, 4, static_cast<size_t>(frames), g_capture.audio);
    g_capture.audioFrames += frames;
}

int CaptureFrameCount() { return g_capture.frames; }
int64_t CaptureAudioFrameCount() { return g_capture.started ? g_capture.audioFrames - g_capture.audioOrigin : 0; }

// Cuts a file after its last whole line (a frame list whose last line could not be written whole).
void TrimToLastLine(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error) return;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return;
    std::vector<char> text(size);
    size_t got = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    while (got > 0 && text[got - 1] != '\n') got--;
    std::filesystem::resize_file(path, got, error);
}

// A WAV file whose writing stopped: its header made to count the whole sample frames on disk.
void SealWav(const std::string& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error || size < 44) return;
    int64_t frames = static_cast<int64_t>(size - 44) / 4;
    std::filesystem::resize_file(path, 44 + frames * 4, error);
    if (FILE* file = std::fopen(path.c_str(), "r+b")) {
        WriteWavHeader(file, frames);
        std::fclose(file);
    }
}

bool CaptureClose(const std::string& endedBy) {
    if (!g_capture.open) return false;
    g_capture.open = false;
    bool ok = !g_capture.failed;
    if (ok) {
        WriteWavHeader(g_capture.audio, CaptureAudioFrameCount());
        ok = std::fclose(g_capture.audio) == 0;
        if (!ok) Fail("cannot write " + g_capture.audioPath + ": " + std::strerror(errno));
    } else {
        std::fclose(g_capture.audio);
    }
    g_capture.audio = nullptr;
    if (g_capture.index && std::fclose(g_capture.index) != 0 && ok) {
        Fail("cannot write " + g_capture.folder + "frames.tsv: " + std::strerror(errno));
        ok = false;
    }
    g_capture.index = nullptr;
    const std::string& out = g_capture.settings.output;
    std::string kept;  // what the files hold, when the capture did not run to its end
    if (!ok) SealWav(g_capture.audioPath);
    if (g_capture.toFolder) {
        if (!ok) TrimToLastLine(g_capture.folder + "frames.tsv");
        kept = out + " holds the first " + std::to_string(g_capture.frames) +
               " frames, each one whole, with frames.tsv and audio.wav";
    } else {
        bool encoded = false;
        if (g_capture.encoder) {
            std::fclose(g_capture.encoder);
            g_capture.encoder = nullptr;
            encoded = Wait(g_capture.encoderPid);
        }
        bool muxed = false;
        if (encoded && g_capture.frames > 0 && g_capture.settings.keepWav && ok) {
            std::error_code error;
            std::filesystem::rename(g_capture.videoTemp, out, error);
            if (!error) std::filesystem::rename(g_capture.audioPath, out + ".wav", error);
            muxed = !error;
        } else if (encoded && g_capture.frames > 0) {
            std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                             "-i", FileArg(g_capture.videoTemp), "-i",
                                             FileArg(g_capture.audioPath), "-map", "0:v", "-map", "1:a",
                                             "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                                             "-movflags", "+faststart", FileArg(out)};
            if (!ok) args.insert(args.end() - 1, {"-shortest"});
            pid_t pid;
            muxed = Spawn(args, nullptr, &pid) && Wait(pid);
        }
        std::remove(g_capture.videoTemp.c_str());
        std::remove(g_capture.audioPath.c_str());
        if (muxed && g_capture.settings.keepWav) {
            kept = out + " holds the first " + std::to_string(g_capture.frames) + " frames, " + out + ".wav their sound";
        } else if (muxed) {
            kept = out + " holds the first " + std::to_string(g_capture.frames) + " frames with their sound and plays";
        } else {
            std::remove(out.c_str());
            kept = "nothing playable was made and " + out + " is removed";
            if (endedBy.empty() && ok) std::fprintf(stderr, "quorvex: ffmpeg could not write %s\n", out.c_str());
            ok = false;
        }
    }
    if (!endedBy.empty() || !ok)
        std::fprintf(stderr, "quorvex: the capture %s: %s\n", endedBy.empty() ? "stopped early" : endedBy.c_str(),
                     kept.c_str());
    return ok && endedBy.empty();
}
