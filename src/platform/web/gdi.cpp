// GDI text in the browser: the canvas 2D text renderer is the platform's own rasteriser here, as
// GDI is on Windows. The page loads the show's font files as web fonts under the names the show
// asks for ("Tahoma" from Debian's fonts-wine, "Arial Black" drawn with Roboto Black, as the
// desktop's fonts.conf maps it) and reads their Windows metrics from the files.
//
// Drawing follows the desktop's GDI stand-in: the positive height given to CreateFontA is the cell
// height (ascent + descent of the Windows metrics), the cell's top-left corner is at (x, y), each
// character advances by a whole number of pixels (no kerning), the coverage is grey (the text is
// drawn white on a transparent canvas, so no sub-pixel colour) and blended in the text colour, and
// what falls outside the bitmap is cut off.
#include <emscripten.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wingdi.h"

enum GdiKind { kGdiFont = 1, kGdiBitmap = 2 };

struct HFONT__ {
    int kind = kGdiFont;
    int height = 0;
    int weight = 0;
    std::string face;
};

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

namespace {

// Draws one line with the page's text renderer into coverage (width x height bytes, rows top
// first); returns 0 when the page cannot draw text.
EM_JS(int, DrawTextCoverage,
      (const char* face, int cellHeight, int weight, const char* text, int count, int x, int y, int width,
       int height, uint8_t* coverage),
      {
          if (!Module.drawText) return 0;
          var bytes = HEAPU8.slice(text, text + count);
          var line = "";
          for (var i = 0; i < bytes.length; i++) line += String.fromCharCode(bytes[i]);  // Windows-1252 ASCII
          var alpha = Module.drawText(UTF8ToString(face), cellHeight, weight, line, x, y, width, height);
          if (!alpha) return 0;
          for (var p = 0, n = width * height; p < n; p++) HEAPU8[coverage + p] = alpha[4 * p + 3];
          return 1;
      });

void BlendPixel(HBITMAP bitmap, int x, int y, int coverage, COLORREF color) {
    int row = bitmap->topDown ? y : bitmap->height - 1 - y;
    uint8_t* px = &bitmap->bits[(static_cast<size_t>(row) * bitmap->width + x) * 4];
    int rgb[3] = {static_cast<int>((color >> 16) & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                  static_cast<int>(color & 0xFF)};  // blue, green, red
    for (int c = 0; c < 3; c++) px[c] = static_cast<uint8_t>((px[c] * (255 - coverage) + rgb[c] * coverage + 127) / 255);
}

}  // namespace

// >>objects
HDC CreateCompatibleDC(HDC) { return new HDC__(); }

HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR faceName) {
    HFONT font = new HFONT__();
    font->height = height;
    font->weight = weight > 0 ? weight : FW_NORMAL;
    font->face = faceName ? faceName : "";
    return font;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    if (bits) *bits = nullptr;
    if (!info || info->bmiHeader.biBitCount != 32 || info->bmiHeader.biCompression != BI_RGB) return nullptr;
    HBITMAP bitmap = new HBITMAP__();
    bitmap->width = info->bmiHeader.biWidth;
    bitmap->height = std::abs(static_cast<int>(info->bmiHeader.biHeight));
    bitmap->topDown = info->bmiHeader.biHeight < 0;
    if (bitmap->width <= 0 || bitmap->height <= 0) {
        delete bitmap;
        return nullptr;
    }
    bitmap->bits.assign(static_cast<size_t>(bitmap->width) * bitmap->height * 4, 0);
    if (bits) *bits = bitmap->bits.data();
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    int kind = *static_cast<int*>(object);
    HGDIOBJ old = nullptr;
    if (kind == kGdiFont) {
        old = dc->font;
        dc->font = static_cast<HFONT>(object);
    } else if (kind == kGdiBitmap) {
        old = dc->bitmap;
        dc->bitmap = static_cast<HBITMAP>(object);
    }
    return old;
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
    int kind = *static_cast<int*>(object);
    if (kind == kGdiFont) delete static_cast<HFONT>(object);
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
BOOL ExtTextOutA(HDC dc, int x, int y, UINT, const RECT*, LPCSTR text, UINT count, const INT*) {
    if (!dc || !dc->bitmap || !dc->font) return FALSE;
    HBITMAP bitmap = dc->bitmap;
    std::vector<uint8_t> coverage(static_cast<size_t>(bitmap->width) * bitmap->height);
    if (!DrawTextCoverage(dc->font->face.c_str(), dc->font->height, dc->font->weight, text, static_cast<int>(count),
                          x, y, bitmap->width, bitmap->height, coverage.data()))
        return FALSE;
    for (int row = 0; row < bitmap->height; row++)
        for (int col = 0; col < bitmap->width; col++) {
            int c = coverage[static_cast<size_t>(row) * bitmap->width + col];
            if (c) BlendPixel(bitmap, col, row, c, dc->textColor);
        }
    return TRUE;
}
