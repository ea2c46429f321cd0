/*
 * Hands out zero-filled process-heap blocks whose usable part starts 16 bytes into the allocation,
 * with 16 more bytes after it; MemFree steps back the same 16 bytes, so it takes only pointers
 * from MemAlloc or MemAllocArray.
 */
#include "shell/memory.h"

#include <cstring>

#include "platform/win32/win32.h"

static constexpr int kGuardBytes = 16;

void* MemAlloc(int size) {
    auto* block = static_cast<unsigned char*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, static_cast<size_t>(size) + 2 * kGuardBytes));
    return block + kGuardBytes;
}

int MemFree(void* block) {
    if (!block) return 0;
    return HeapFree(GetProcessHeap(), 0, static_cast<unsigned char*>(block) - kGuardBytes);
}

int MemFreeIfSet(void* block) { return MemFree(block); }

void* MemAllocArray(int count, int size) {
    void* block = MemAlloc(count * size);
    std::memset(block, 0, static_cast<size_t>(count) * static_cast<size_t>(size));
    return block;
}
