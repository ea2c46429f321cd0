// The texture bank: the 18 textures of the show, built at start-up from the compiled-in scripts
// behind a loading bar, reduced to full mip chains and uploaded as managed textures.
// Plugin 0: BuildTextureBank is its init, ReleaseTextureBank its deinit.
#pragma once
#include "data/texture_scripts.h"
#include "platform/d3d8/d3d8.h"

// One row per slot: all 256 x 256, A8R8G8B8, full mip chain (levels 0).
struct TextureDescriptor {
    const uint8_t* Script;
    int Size;
    D3DFORMAT Format;
    int MipLevels;
};

extern IDirect3DTexture8* TextureBank[kTextureSlots];  // null until built; effects only bind them
extern const TextureDescriptor TextureDescriptors[kTextureSlots];

int BuildTextureBank();     // 0 when every upload succeeded, -1 otherwise (all are still built)
void ReleaseTextureBank();  // releases every non-null slot; the pointers stay as they are
void DrawLoadingBar(float progress);  // inside an open scene: purple bar from the left, progress 0..1
// Creates a managed texture and fills its levels from `data` (every level packed back to back).
// The pointer is stored right after creation, also when a later step fails. 0, or -1 on failure.
int UploadTexture(const uint8_t* data, IDirect3DTexture8** texture, int width, int height, D3DFORMAT format,
                  int levels);
