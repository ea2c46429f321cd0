// Zero-filled process-heap blocks with 16 spare bytes before and after what the caller sees.
#pragma once

void* MemAlloc(int size);                 // size zero bytes; never null (the process ends when the heap refuses)
int MemFree(void* block);                 // null does nothing; returns HeapFree's result
int MemFreeIfSet(void* block);            // same as MemFree; the music player's entry point
void* MemAllocArray(int count, int size); // MemAlloc(count * size), the bytes cleared once more
