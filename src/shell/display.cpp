// Display device selection: every 640 x 480 mode that passes a fixed filter becomes a candidate,
// the candidates are ordered by a packed key, and device creation is tried in that order.
#include "shell/display.h"

#include "shell/demo.h"
#include "shell/memory.h"

IDirect3D8* Direct3D = nullptr;
IDirect3DDevice8* Device = nullptr;
DWORD DeviceBehaviorFlags = 0;

// Tries D3DFMT_D32 before D3DFMT_D16 and takes the first that passes both the surface-format check
// and the depth/stencil match for the display format. It returns 0 and writes *out on success, and
// -1 with *out untouched otherwise.
int FindDepthFormat(D3DFORMAT format, D3DFORMAT* out) {
    static const D3DFORMAT kDepthFormats[2] = {D3DFMT_D32, D3DFMT_D16};
    for (D3DFORMAT depth : kDepthFormats) {
        if (Direct3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, D3DUSAGE_DEPTHSTENCIL,
                                        D3DRTYPE_SURFACE, depth) == D3D_OK &&
            Direct3D->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, format, format, depth) == D3D_OK) {
            *out = depth;
            return 0;
        }
    }
    return -1;
}

static void FreeCandidates(DisplayCandidate* head) {
    while (head) {
        DisplayCandidate* next = head->Next;
        MemFree(head);
        head = next;
    }
}

void SelectDisplayDevice(HWND window) {
    Direct3D = Direct3DCreate8(D3D_SDK_VERSION);
    if (!Direct3D) ShutdownAndExit("DirectX 8 needed");

    int modeCount = static_cast<int>(Direct3D->GetAdapterModeCount(D3DADAPTER_DEFAULT));
    D3DCAPS8 caps{};
    Direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);

    DWORD flags;
    uint32_t keyBit;
    // The vertex-processing choice comes from the caps alone, so every candidate gets the same
    // flags and the same keyBit. keyBit therefore sets the sign of each key but never changes the
    // order among them.
    if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) {
        flags = caps.MaxPointSize > 1.0f ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_MIXED_VERTEXPROCESSING;
        keyBit = 0;
    } else {
        flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        keyBit = 0x80000000u;
    }
    // ShutdownAndExit does not return, so enumeration is only reached with at least one adapter
    // mode.
    if (modeCount <= 0) ShutdownAndExit("No valid video mode found");

    DisplayCandidate* head = nullptr;
    for (int i = 0; i < modeCount; i++) {
        D3DDISPLAYMODE mode{};
        Direct3D->EnumAdapterModes(D3DADAPTER_DEFAULT, static_cast<UINT>(i), &mode);
        if (mode.Width != 640 || mode.Height != 480) continue;
        int format = static_cast<int>(mode.Format);
        // Only formats whose numeric value lies from 20 to 26 inclusive are kept.
        if (format < 20 || format > 26) continue;
        if (Direct3D->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, mode.Format, FALSE) != D3D_OK)
            continue;
        // Keeping the refresh rate at or below 255 keeps it inside the one byte it occupies in
        // SortKey.
        if (mode.RefreshRate > 255u) continue;
        D3DFORMAT depth;
        if (FindDepthFormat(mode.Format, &depth) != 0) continue;

        auto* node = static_cast<DisplayCandidate*>(MemAlloc(sizeof(DisplayCandidate)));
        node->Width = mode.Width;
        node->Height = mode.Height;
        node->RefreshRate = mode.RefreshRate;
        node->Format = mode.Format;
        node->BehaviorFlags = flags;
        node->DepthFormat = depth;
        // Packs the format into bits 16 and up, the refresh rate into bits 8 to 15 and the depth
        // format into the low byte. For example, format 22 at 60 Hz gives 0x163C00 | depth, so
        // candidates sort by format first, then by refresh rate, then by depth format.
        node->SortKey = static_cast<int32_t>((static_cast<uint32_t>(mode.Format) << 16) | (mode.RefreshRate << 8) |
                                             static_cast<uint32_t>(depth) | keyBit);
        // Ascending keys; an equal key goes in front of the earlier-enumerated one.
        DisplayCandidate** link = &head;
        while (*link && (*link)->SortKey < node->SortKey) link = &(*link)->Next;
        node->Next = *link;
        *link = node;
    }
    if (!head) ShutdownAndExit("No valid video mode found");

    // Device creation is tried in ascending key order, and the first candidate that succeeds is
    // used.
    for (DisplayCandidate* node = head; node; node = node->Next) {
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 640;
        parameters.BackBufferHeight = 480;
        parameters.BackBufferFormat = node->Format;
        parameters.BackBufferCount = 0;
        parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
        parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        parameters.hDeviceWindow = nullptr;
        parameters.Windowed = FALSE;
        parameters.EnableAutoDepthStencil = TRUE;
        parameters.AutoDepthStencilFormat = node->DepthFormat;
        parameters.Flags = 0;
        parameters.FullScreen_RefreshRateInHz = node->RefreshRate;
        parameters.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        // The behaviour flags are kept for later code. The candidate list is freed on both the
        // success and failure paths, since nothing else refers to it.
        if (Direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, node->BehaviorFlags, &parameters,
                                   &Device) == D3D_OK) {
            DeviceBehaviorFlags = node->BehaviorFlags;
            FreeCandidates(head);
            return;
        }
    }
    FreeCandidates(head);
    ShutdownAndExit("No valid video mode found");
}

// The device is released before the Direct3D object. Both pointers are nulled, so a repeated call
// does nothing. The null checks also let ShutdownAndExit call this when selection stopped before a
// device existed.
void ReleaseDisplay() {
    if (Device) {
        Device->Release();
        Device = nullptr;
    }
    if (Direct3D) {
        Direct3D->Release();
        Direct3D = nullptr;
    }
}
