// The Direct3D object and the one full-screen 640 x 480 device every drawing module uses.
#pragma once
#include "platform/d3d8/d3d8.h"

extern IDirect3D8* Direct3D;
extern IDirect3DDevice8* Device;
extern DWORD DeviceBehaviorFlags;  // D3DCREATE_SOFTWARE/HARDWARE/MIXED_VERTEXPROCESSING

// One display mode that passed the filter, with the depth format chosen for it.
struct DisplayCandidate {
    UINT Width;           // always 640
    UINT Height;          // always 480
    UINT RefreshRate;     // Hz, 0 = adapter default, at most 255
    D3DFORMAT Format;     // display and back-buffer format, 20..26
    DWORD BehaviorFlags;  // vertex processing for CreateDevice
    int32_t SortKey;      // (Format << 16) | (RefreshRate << 8) | DepthFormat | software bit 0x80000000
    D3DFORMAT DepthFormat;  // D3DFMT_D32 or D3DFMT_D16
    DisplayCandidate* Next;
};

void SelectDisplayDevice(HWND window);  // creates Direct3D and Device, or ends the program
int FindDepthFormat(D3DFORMAT format, D3DFORMAT* out);
void ReleaseDisplay();
