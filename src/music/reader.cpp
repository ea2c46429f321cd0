// The file callbacks the loader reads through and the SongReader that forwards to them.
#include "music/player.h"
#include "shell/memory.h"

// >>callbacks
static FileCallbacks g_callbacks = {nullptr, nullptr, nullptr, nullptr, nullptr};

// All five callbacks are taken only as a set: if any is null, every slot is cleared, so
// MusicCallbacksInstalled reports false and each reader function below returns its null result.
void MusicSetFileCallbacks(MusicOpenFn open, MusicCloseFn close, MusicReadFn read, MusicSeekFn seek,
                           MusicTellFn tell) {
    if (open && close && read && seek && tell)
        g_callbacks = {open, close, read, seek, tell};
    else
        g_callbacks = {nullptr, nullptr, nullptr, nullptr, nullptr};
}

bool MusicCallbacksInstalled() { return g_callbacks.open != nullptr; }

// >>reader
SongReader* SongReaderOpen(const char* name) {
    // Fails before allocating, so a null return never leaves a reader behind; a null handle from
    // the open callback counts as a failed open.
    if (!g_callbacks.open) return nullptr;
    void* handle = g_callbacks.open(name);
    if (!handle) return nullptr;
    auto* reader = static_cast<SongReader*>(MemAlloc(sizeof(SongReader)));
    reader->handle = handle;
    return reader;
}

void SongReaderClose(SongReader* reader) {
    if (!reader) return;
    if (g_callbacks.close) g_callbacks.close(reader->handle);
    // The reader block is freed even when no close callback is installed.
    MemFree(reader);
}

int SongReaderRead(SongReader* reader, void* buffer, int size) {
    // A missing reader or read callback reads as 0 bytes, which the loader sees the same way as
    // the end of the file.
    if (!reader || !g_callbacks.read) return 0;
    return g_callbacks.read(buffer, size, reader->handle);
}

void SongReaderSeek(SongReader* reader, int offset, uint8_t origin) {
    if (!reader || !g_callbacks.seek) return;
    g_callbacks.seek(reader->handle, offset, origin);
}

int SongReaderTell(SongReader* reader) {
    if (!reader || !g_callbacks.tell) return 0;
    return g_callbacks.tell(reader->handle);
}
