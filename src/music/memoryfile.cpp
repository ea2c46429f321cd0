// The memory file: the five file callbacks served from the embedded module.
#include <cstring>

#include "music/music.h"
#include "shell/memory.h"

// >>memory file
void* MemoryFileOpen(const char*) {
    auto* file = static_cast<MemoryFile*>(MemAlloc(sizeof(MemoryFile)));
    const unsigned char* count = EmbeddedModuleLength;  // the 32-bit little-endian count after the bytes
    file->length = static_cast<int32_t>(static_cast<uint32_t>(count[0]) | static_cast<uint32_t>(count[1]) << 8 |
                                        static_cast<uint32_t>(count[2]) << 16 |
                                        static_cast<uint32_t>(count[3]) << 24);
    file->position = 0;
    file->data = EmbeddedModule;
    return file;
}

void MemoryFileClose(void* file) { MemFree(file); }

int MemoryFileRead(void* buffer, int size, void* handle) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (static_cast<int64_t>(file->position) + size >= file->length) size = file->length - file->position;
    // A negative count (a position past the end or a negative request) copies nothing.
    if (size <= 0) return size < 0 ? 0 : size;
    std::memcpy(buffer, file->data + file->position, static_cast<size_t>(size));
    file->position += size;
    return size;
}

void MemoryFileSeek(void* handle, int offset, uint8_t origin) {
    auto* file = static_cast<MemoryFile*>(handle);
    switch (origin) {
        case 0: file->position = offset; break;
        case 1: file->position += offset; break;
        case 2: file->position = file->length + offset; break;
        default: break;
    }
    if (file->position > file->length) file->position = file->length;
    // A position below the start is clamped too, so that a read can never copy from before the data.
    if (file->position < 0) file->position = 0;
}

int MemoryFileTell(void* file) { return static_cast<MemoryFile*>(file)->position; }
