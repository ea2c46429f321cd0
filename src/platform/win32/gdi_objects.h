// The GDI objects both text backends share (FreeType on the desktop, the canvas in the browser):
// the memory device context and the 32-bit DIB, and the blend of text coverage into it. Each
// backend defines HFONT__ (beginning with `int kind = kGdiFont`), CreateFontA, ExtTextOutA and
// GdiDeleteFont; gdi_objects.cpp has the rest of the GDI names.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/win32/wingdi.h"

enum GdiKind { kGdiFont = 1, kGdiBitmap = 2 };  // the first member of every object

struct HBITMAP__ {
    int kind = kGdiBitmap;
    int width = 0, height = 0;
    bool topDown = false;
    std::vector<uint8_t> bits;  // 4 bytes per pixel: B, G, R, 0
};

struct HDC__ {
    HBITMAP bitmap = nullptr;
    HFONT font = nullptr;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    UINT align = 0;
    int mapMode = MM_TEXT;
};

// The backend's font object goes (DeleteObject of a font).
void GdiDeleteFont(HFONT font);
// Blends one coverage value (0..255) of the text colour over a bitmap pixel; outside: nothing.
void GdiBlendPixel(HBITMAP bitmap, int x, int y, int coverage, COLORREF color);
