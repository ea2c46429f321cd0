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

#include <string>
#include <vector>

#include "platform/win32/gdi_objects.h"
#include "platform/win32/wingdi.h"

struct HFONT__ {
    int kind = kGdiFont;
    int height = 0;
    int weight = 0;
    std::string face;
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

}  // namespace

// >>objects
HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR faceName) {
    HFONT font = new HFONT__();
    font->height = height;
    font->weight = weight > 0 ? weight : FW_NORMAL;
    font->face = faceName ? faceName : "";
    return font;
}

void GdiDeleteFont(HFONT font) { delete font; }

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
            if (c) GdiBlendPixel(bitmap, col, row, c, dc->textColor);
        }
    return TRUE;
}
