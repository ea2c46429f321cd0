// libFuzzer target: the module loader on arbitrary bytes, and, for what it accepts, a few blocks of
// replay and mixing (so that whatever a damaged file leaves in the song is also played).
// Built and run by scripts/fuzz-music.
#include <cstdint>
#include <cstring>
#include <vector>

#include "music/player.h"

namespace {
const uint8_t* g_data;
size_t g_size;
struct Handle {
    size_t position;
};
void* Open(const char*) { return new Handle{0}; }
void Close(void* h) { delete static_cast<Handle*>(h); }
int Read(void* buffer, int size, void* h) {
    auto* handle = static_cast<Handle*>(h);
    if (size <= 0 || handle->position >= g_size) return 0;
    size_t n = std::min(static_cast<size_t>(size), g_size - handle->position);
    std::memcpy(buffer, g_data + handle->position, n);
    handle->position += n;
    return static_cast<int>(n);
}
void Seek(void* h, int offset, uint8_t origin) {
    auto* handle = static_cast<Handle*>(h);
    int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(handle->position) : static_cast<int64_t>(g_size);
    int64_t p = base + offset;
    if (p < 0) p = 0;
    if (p > static_cast<int64_t>(g_size)) p = static_cast<int64_t>(g_size);
    handle->position = static_cast<size_t>(p);
}
int Tell(void* h) { return static_cast<int>(static_cast<Handle*>(h)->position); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_data = data;
    g_size = size;
    MusicSetFileCallbacks(Open, Close, Read, Seek, Tell);
    MusicSetOutputFormat(44100);
    MusicSong* song = MusicLoadSong(nullptr);
    if (!song) return 0;
    MusicPrepareSong(song);
    for (int block = 0; block < 12; block++) FillBlock();
    MusicFreeSong(song);
    return 0;
}
