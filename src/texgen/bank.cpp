// The texture bank.
#include "texgen/bank.h"

#include <cstring>

#include "shell/display.h"
#include "shell/frame.h"
#include "shell/memory.h"
#include "shell/timer.h"
#include "texgen/layers.h"
#include "texgen/mipmap.h"

IDirect3DTexture8* TextureBank[kTextureSlots] = {};

const TextureDescriptor TextureDescriptors[kTextureSlots] = {
    {TextureScripts[0], 256, D3DFMT_A8R8G8B8, 0},  {TextureScripts[1], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[2], 256, D3DFMT_A8R8G8B8, 0},  {TextureScripts[3], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[4], 256, D3DFMT_A8R8G8B8, 0},  {TextureScripts[5], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[6], 256, D3DFMT_A8R8G8B8, 0},  {TextureScripts[7], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[8], 256, D3DFMT_A8R8G8B8, 0},  {TextureScripts[9], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[10], 256, D3DFMT_A8R8G8B8, 0}, {TextureScripts[11], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[12], 256, D3DFMT_A8R8G8B8, 0}, {TextureScripts[13], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[14], 256, D3DFMT_A8R8G8B8, 0}, {TextureScripts[15], 256, D3DFMT_A8R8G8B8, 0},
    {TextureScripts[16], 256, D3DFMT_A8R8G8B8, 0}, {TextureScripts[17], 256, D3DFMT_A8R8G8B8, 0},
};

// Each slot shows the loading bar for eight presented frames before its texture is generated.
static constexpr int kLoadingFrames = 8;
static constexpr D3DCOLOR kBarColour = 0xFF6C0ABE;

static const RenderStatePair kLoadingBarStates[] = {
    {D3DRS_LIGHTING, FALSE},          {D3DRS_ZENABLE, FALSE},          {D3DRS_ZWRITEENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},  {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_SPECULARENABLE, FALSE},
};

void DrawLoadingBar(float progress) {
    ApplyRenderStates(kLoadingBarStates, 7);
    Device->SetTexture(0, nullptr);
    Device->SetVertexShader(kScreenVertexFvf);
    ScreenVertex quad[4] = {};
    for (int k = 0; k < 4; k++) {
        // Vertex k is left or right by bit 0 and top or bottom by bit 1, so the strip order TL,
        // TR, BL, BR makes two triangles covering x from 0 to progress * 640: progress 0.5 ends at
        // 320.
        quad[k].x = static_cast<float>(k & 1) * progress * 640.0f;
        quad[k].y = static_cast<float>(k >> 1) * 480.0f;
        quad[k].z = 0.5f;
        quad[k].rhw = 1.0f;
        quad[k].diffuse = kBarColour;
    }
    Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
}

// Bytes per row of level 0 for a format, 0 for block-compressed formats; -1 when not supported.
static int RowBytes(D3DFORMAT format, int width) {
    switch (static_cast<int>(format)) {
        case D3DFMT_R8G8B8: return 3 * width;
        case D3DFMT_A8R8G8B8: return 4 * width;
        case D3DFMT_R5G6B5: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: return 2 * width;
        case 0x31545844: case 0x32545844: case 0x33545844: case 0x34545844: case 0x35545844:
            return 0;  // DXT1..DXT5 ('DXTn' four-character codes): whole levels
        default: return -1;
    }
}

int UploadTexture(const uint8_t* data, IDirect3DTexture8** texture, int width, int height, D3DFORMAT format,
                  int levels) {
    if (FAILED(Device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, texture))) return -1;
    IDirect3DTexture8* t = *texture;
    IDirect3DSurface8* top = nullptr;
    if (FAILED(t->GetSurfaceLevel(0, &top))) return -1;
    D3DSURFACE_DESC desc = {};
    top->GetDesc(&desc);
    // Row size comes from the surface the device actually created, not from the requested width
    // and format, so an unsupported format is caught before any level is locked.
    int rowBytes = RowBytes(desc.Format, static_cast<int>(desc.Width));
    if (rowBytes < 0) {
        top->Release();
        return -1;
    }
    // For compressed formats level 0's byte size is copied whole and then quartered per level,
    // since each level halves both sides: 32768 bytes for a 256 x 256 DXT1 level 0, then 8192.
    int blockBytes = static_cast<int>(desc.Size);
    DWORD count = t->GetLevelCount();
    for (DWORD i = 0; i < count; i++) {
        IDirect3DSurface8* level = nullptr;
        if (FAILED(t->GetSurfaceLevel(i, &level))) {
            top->Release();
            return -1;
        }
        D3DLOCKED_RECT locked = {};
        if (FAILED(level->LockRect(&locked, nullptr, 0))) {
            level->Release();
            top->Release();
            return -1;
        }
        uint8_t* bits = static_cast<uint8_t*>(locked.pBits);
        if (rowBytes != 0) {
            // Rows are copied one at a time because Pitch may be wider than the packed row; for
            // 256 x 256 A8R8G8B8, level 0 takes 256 rows of 1024 bytes and level 1 takes 128 rows
            // of 512.
            int rows = static_cast<int>(desc.Height >> i);
            for (int r = 0; r < rows; r++) {
                std::memcpy(bits + static_cast<ptrdiff_t>(r) * locked.Pitch, data, rowBytes);
                data += rowBytes;
            }
        } else {
            std::memcpy(bits, data, blockBytes);
            data += blockBytes;
            blockBytes /= 4;
        }
        // Halving leaves rowBytes at 0 for compressed formats, so they stay on the whole-level
        // path.
        rowBytes /= 2;
        if (FAILED(level->UnlockRect())) {
            level->Release();
            top->Release();
            return -1;
        }
        level->Release();
    }
    top->Release();
    return 0;
}

int BuildTextureBank() {
    ResetFrameTimer();
    uint8_t* mips = static_cast<uint8_t*>(MemAlloc(kMipBufferBytes));
    AllocTexLayers();
    int result = 0;
    for (int i = 0; i < kTextureSlots; i++) {
        // i / 17 puts the bar at full width just before the eighteenth and last slot is built.
        float progress = static_cast<float>(i) / 17.0f;
        for (int frame = 0; frame < kLoadingFrames; frame++) {
            UpdateFrameTimer();
            Device->BeginScene();
            Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
            DrawLoadingBar(progress);
            Device->EndScene();
            Device->Present(nullptr, nullptr, nullptr, nullptr);
            DemoTime += FrameDelta;
        }
        const TextureDescriptor& d = TextureDescriptors[i];
        RunTextureScript(d.Script);
        // Layer 0 holds the script's result; it becomes level 0 of the packed mip buffer that
        // BuildMipChain and UploadTexture work on.
        std::memcpy(mips, TexLayers[0], kTexLayerBytes);
        BuildMipChain(mips);
        // Cleared first so the slot holds only what CreateTexture stores.
        TextureBank[i] = nullptr;
        // A failed upload marks the result, but the loop goes on, so every slot is attempted.
        if (UploadTexture(mips, &TextureBank[i], d.Size, d.Size, d.Format, d.MipLevels) != 0) result = -1;
    }
    // Restarting the timer and DemoTime after loading keeps the loading frames out of the show's
    // first delta and out of its clock.
    ResetFrameTimer();
    DemoTime = 0.0f;
    MemFree(mips);
    return result;
}

// The pointers stay set, so a second call would release the same textures again.
void ReleaseTextureBank() {
    for (IDirect3DTexture8* t : TextureBank)
        if (t) t->Release();
}
