// The text operator over GDI.
#include "texgen/text.h"

#include "platform/win32/wingdi.h"

// Draws the text of the operands into a fresh 256 x 256 top-down DIB and copies the blue bytes to
// `coverage` (65536 bytes). Returns false, writing nothing, when no font can be created.
static bool DrawTextLine(const uint8_t* operands, uint8_t* coverage) {
    // The operand layout follows text.h. The weight is read as four little-endian bytes.
    int height = operands[0];
    int weight = static_cast<int>(operands[1] | (operands[2] << 8) | (operands[3] << 16) |
                                  (static_cast<uint32_t>(operands[4]) << 24));
    int faceBytes = operands[5];
    const char* face = reinterpret_cast<const char*>(operands + 6);
    // The text's length byte comes right after the n bytes of the face name.
    int textBytes = operands[6 + faceBytes];
    const char* text = reinterpret_cast<const char*>(operands + 7 + faceBytes);

    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, face);
    if (!font) {
        DeleteDC(dc);
        return false;
    }
    BITMAPINFO info = {};
    // 40 is the byte size of a BITMAPINFOHEADER.
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 256;
    info.bmiHeader.biHeight = -256;  // rows top first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    SetMapMode(dc, MM_TEXT);
    SelectObject(dc, bitmap);
    SelectObject(dc, font);
    // White text on black leaves the coverage in each colour byte; only the blue byte is read
    // below.
    SetTextColor(dc, 0xFFFFFF);
    SetBkColor(dc, 0);
    SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
    // textBytes - 1 leaves out the zero terminator. ETO_OPAQUE paints the background black.
    ExtTextOutA(dc, 0, 0, ETO_OPAQUE | ETO_CLIPPED, nullptr, text, static_cast<UINT>(textBytes - 1), nullptr);
    const uint8_t* pixels = static_cast<const uint8_t*>(bits);
    // When the DIB gave no bits, the coverage is all zeros but the function still returns true.
    for (int p = 0; p < kTexPixels; p++) coverage[p] = pixels ? pixels[4 * p] : 0;
    DeleteObject(font);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return true;
}

// Skips the 7 fixed bytes, the face and the text. For example, n = 6 and m = 5 put the next
// operator 18 bytes on.
static const uint8_t* AfterText(const uint8_t* operands) {
    int faceBytes = operands[5];
    int textBytes = operands[6 + faceBytes];
    return operands + 7 + faceBytes + textBytes;
}

const uint8_t* OpText(const uint8_t* operands, TexChannel target) {
    if (DrawTextLine(operands, TexScratch))
        for (int p = 0; p < kTexPixels; p++) target[p] = TexScratch[p];
    return AfterText(operands);
}

const uint8_t* OpTextAllChannels(const uint8_t* operands, uint8_t* layer, int mask) {
    if (DrawTextLine(operands, TexScratch))
        for (int ch = 0; ch < 4; ch++)
            if (mask & (1 << ch))
                for (int p = 0; p < kTexPixels; p++) layer[4 * p + ch] = TexScratch[p];
    return AfterText(operands);
}
