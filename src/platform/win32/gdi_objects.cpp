// The GDI names both text backends share: memory device contexts, 32-bit DIB sections, object
// selection and deletion, the text colour and alignment state, and the coverage blend.
#include "platform/win32/gdi_objects.h"

#include <cstdlib>

// >>objects
HDC CreateCompatibleDC(HDC) { return new HDC__(); }

// Only 32-bit uncompressed DIBs are made; *bits is cleared first, so a caller sees null on any
// failure.
HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    HBITMAP bitmap = new HBITMAP__();
    bitmap->width = info->bmiHeader.biWidth;
    // A negative biHeight marks rows stored top-down: -480 gives height 480 with topDown true.
    bitmap->height = std::abs(static_cast<int>(info->bmiHeader.biHeight));
    bitmap->topDown = info->bmiHeader.biHeight < 0;
    if (bitmap->width <= 0 || bitmap->height <= 0) {
        delete bitmap;
        return nullptr;
    }
    // The pixels start zeroed, and *bits points into this vector, so it stays valid until
    // DeleteObject frees the bitmap.
    bitmap->bits.assign(static_cast<size_t>(bitmap->width) * bitmap->height * 4, 0);
    if (bits) *bits = bitmap->bits.data();
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    // Every object begins with its int kind, so reading the first int tells a font from a bitmap
    // before casting.
    int kind = *static_cast<int*>(object);
    if (kind == kGdiFont) {
        HGDIOBJ old = dc->font;
        dc->font = static_cast<HFONT>(object);
        return old;
    }
    if (kind == kGdiBitmap) {
        HGDIOBJ old = dc->bitmap;
        dc->bitmap = static_cast<HBITMAP>(object);
        return old;
    }
    // An object of another kind leaves the context unchanged.
    return nullptr;
}

int SetMapMode(HDC dc, int mode) {
    if (!dc) return 0;
    int old = dc->mapMode;
    dc->mapMode = mode;
    return old;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->textColor;
    dc->textColor = color;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (!dc) return CLR_INVALID;
    COLORREF old = dc->bkColor;
    dc->bkColor = color;
    return old;
}

UINT SetTextAlign(HDC dc, UINT align) {
    if (!dc) return GDI_ERROR;
    UINT old = dc->align;
    dc->align = align;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object) return FALSE;
    // Fonts are freed by the text backend's GdiDeleteFont, since each backend defines its own
    // HFONT__.
    int kind = *static_cast<int*>(object);
    if (kind == kGdiFont) GdiDeleteFont(static_cast<HFONT>(object));
    else if (kind == kGdiBitmap) delete static_cast<HBITMAP>(object);
    else return FALSE;
    return TRUE;
}

BOOL DeleteDC(HDC dc) {
    if (!dc) return FALSE;
    delete dc;
    return TRUE;
}

// >>drawing
void GdiBlendPixel(HBITMAP bitmap, int x, int y, int coverage, COLORREF color) {
    // Pixels outside the bitmap are clipped, and zero coverage leaves the pixel unchanged.
    if (x < 0 || y < 0 || x >= bitmap->width || y >= bitmap->height || coverage == 0) return;
    // Bottom-up bitmaps store y = 0 last: with height 480, y 0 maps to row 479.
    int row = bitmap->topDown ? y : bitmap->height - 1 - y;
    uint8_t* px = &bitmap->bits[(static_cast<size_t>(row) * bitmap->width + x) * 4];
    int rgb[3] = {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>(color & 0xFF)};  // blue, green, red
    // Linear blend rounded to nearest: pixel 0, colour 255, coverage 128 gives (0 + 32640 + 127) /
    // 255 = 128. The fourth byte is never written.
    for (int c = 0; c < 3; c++) px[c] = static_cast<uint8_t>((px[c] * (255 - coverage) + rgb[c] * coverage + 127) / 255);
}
