// xmrender: renders an XM file through the show's music player (loader, replayer, mixer and block
// filling, without the device and the streaming thread) to a 44100 Hz 16-bit stereo WAV file, as
// fast as it can.
//   xmrender IN.xm OUT.wav [--seconds N] [--trace] [--quiet]
// Without --seconds the song is rendered once through its order list (at most 20 minutes).
// --trace prints one line per row start on stdout: "order O row R frame F", F counting output frames.
// A render that takes longer than a second shows a progress line on stderr (--quiet: none).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/player.h"
#include "music/song_progress.h"
#include "platform/capture/progress.h"

namespace {

std::vector<uint8_t> g_file;

struct Handle {
    size_t position;
};
void* FileOpen(const char*) { return new Handle{0}; }
void FileClose(void* h) { delete static_cast<Handle*>(h); }
int FileRead(void* buffer, int size, void* h) {
    auto* handle = static_cast<Handle*>(h);
    if (size <= 0 || handle->position >= g_file.size()) return 0;
    size_t n = std::min(static_cast<size_t>(size), g_file.size() - handle->position);
    std::memcpy(buffer, g_file.data() + handle->position, n);
    handle->position += n;
    return static_cast<int>(n);
}
void FileSeek(void* h, int offset, uint8_t origin) {
    auto* handle = static_cast<Handle*>(h);
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(handle->position)
                                                 : static_cast<int64_t>(g_file.size());
    int64_t p = base + offset;
    if (p < 0) p = 0;
    if (p > static_cast<int64_t>(g_file.size())) p = static_cast<int64_t>(g_file.size());
    handle->position = static_cast<size_t>(p);
}
int FileTell(void* h) { return static_cast<int>(static_cast<Handle*>(h)->position); }

// Row starts, seen by wrapping the song's tick handler.
bool g_trace = false;
bool g_wrapped = false;      // the song went back to an earlier order: it has played through once
int64_t g_tickFrame = 0;     // output frame at which the next tick starts
int64_t g_endFrame = -1;     // frame of the first row start after the wrap
int g_lastOrder = -1;

void TracingTick(MusicSong* song) {
    const bool rowStart = song->tick == 0;
    ReplayerTick(song);
    if (rowStart) {
        if (song->order < g_lastOrder && !g_wrapped) {
            g_wrapped = true;
            g_endFrame = g_tickFrame;
        }
        g_lastOrder = song->order;
        if (g_trace && !g_wrapped) std::printf("order %d row %d frame %lld\n", song->order, song->row,
                                               static_cast<long long>(g_tickFrame));
    }
    g_tickFrame += song->samplesPerTick;
}

void Put16(std::FILE* f, int v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void WriteWavHeader(std::FILE* f, uint32_t frames) {
    std::fwrite("RIFF", 1, 4, f);
    Put32(f, 36 + frames * 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    Put32(f, 16);
    Put16(f, 1);
    Put16(f, 2);
    Put32(f, 44100);
    Put32(f, 44100 * 4);
    Put16(f, 4);
    Put16(f, 16);
    std::fwrite("data", 1, 4, f);
    Put32(f, frames * 4);
}

int Usage() {
    std::fprintf(stderr, "usage: xmrender IN.xm OUT.wav [--seconds N] [--trace] [--quiet]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    double seconds = -1;
    bool quiet = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--trace") {
            g_trace = true;
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (!end || *end || seconds < 0 || seconds > 86400) return Usage();
        } else if (a.size() > 1 && a[0] == '-') {
            return Usage();
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            return Usage();
        }
    }
    if (!in || !out) return Usage();

    std::FILE* f = std::fopen(in, "rb");
    if (!f) {
        std::fprintf(stderr, "xmrender: cannot read %s: %s\n", in, std::strerror(errno));
        return 1;
    }
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) g_file.insert(g_file.end(), chunk, chunk + got);
    std::fclose(f);
    if (g_file.size() > 0x7FFFFFF0u) {
        std::fprintf(stderr, "xmrender: %s is too large for an XM module\n", in);
        return 1;
    }

    MusicSetFileCallbacks(FileOpen, FileClose, FileRead, FileSeek, FileTell);
    MusicSetOutputFormat(44100);
    MusicSong* song = MusicLoadSong(in);
    if (!song) {
        std::fprintf(stderr, "xmrender: %s is not an XM module this player can load\n", in);
        return 1;
    }
    MusicPrepareSong(song);
    song->tickHandler = TracingTick;

    std::FILE* o = std::fopen(out, "wb");
    if (!o) {
        std::fprintf(stderr, "xmrender: cannot write %s: %s\n", out, std::strerror(errno));
        MusicFreeSong(song);
        return 1;
    }
    static char outputBuffer[1 << 20];  // few, large writes
    std::setvbuf(o, outputBuffer, _IOFBF, sizeof outputBuffer);
    const int64_t limit = seconds >= 0 ? static_cast<int64_t>(seconds * 44100.0 + 0.5) : int64_t{44100} * 60 * 20;
    WriteWavHeader(o, 0);
    int64_t written = 0;
    // The share done: of the seconds asked for, or of the song's rows up to its last order.
    ProgressLine progress("xmrender", "x real time", quiet, 1.0);
    const int songEnd = song->songLength << 8;
    while (written < limit) {
        const int block = WriteBlock.load(std::memory_order_relaxed);
        FillBlock();
        int64_t frames = BlockFrames;
        if (seconds < 0 && g_wrapped) frames = std::max<int64_t>(0, g_endFrame - written);
        if (frames > limit - written) frames = limit - written;
        if (frames > BlockFrames) frames = BlockFrames;
        std::fwrite(WaveRing + 2 * static_cast<size_t>(block) * BlockFrames, 4, static_cast<size_t>(frames), o);
        written += frames;
        if (seconds < 0 && g_wrapped && written >= g_endFrame) break;
        int position = (song->order << 8) | song->row;
        progress.Update(PositionText(position),
                        seconds >= 0 ? static_cast<double>(written) / std::max<int64_t>(limit, 1)
                                     : g_wrapped ? 1.0 : SongShareDone(song, position, songEnd),
                        written / 44100.0);
    }
    progress.Finish(true);
    std::fflush(o);
    bool failed = std::ferror(o) != 0;
    std::fseek(o, 0, SEEK_SET);
    WriteWavHeader(o, static_cast<uint32_t>(written));
    failed |= std::fclose(o) != 0;
    MusicFreeSong(song);
    if (failed) {
        std::fprintf(stderr, "xmrender: writing %s failed\n", out);
        return 1;
    }
    return 0;
}
