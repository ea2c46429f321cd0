// Our stand-in for the GDI calls the text operator makes: a memory device context, a font made
// with CreateFontA, a 32-bit device-independent bitmap, and one line of text drawn with
// ExtTextOutA. Only these names are declared; the constant values are the public Win32 ones.
// Implemented in gdi.cpp over FreeType and fontconfig: white-on-black antialiased text, the font
// height taken as GDI's cell height (ascent + descent), "Tahoma" from Debian's fonts-wine and
// "Arial Black" mapped to Roboto Black by the project's fonts.conf.
#pragma once
#include "platform/win32/win32.h"

struct HDC__;
struct HFONT__;
struct HBITMAP__;
typedef HDC__* HDC;
typedef HFONT__* HFONT;
typedef HBITMAP__* HBITMAP;
typedef void* HGDIOBJ;
typedef DWORD COLORREF;  // 0x00BBGGRR
typedef int INT;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows top first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#define FW_NORMAL 400
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4
#define VARIABLE_PITCH 2
#define BI_RGB 0
#define DIB_RGB_COLORS 0
#define MM_TEXT 1
#define TA_NOUPDATECP 0
#define TA_LEFT 0
#define TA_TOP 0
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu

HDC CreateCompatibleDC(HDC dc);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR faceName);
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int SetMapMode(HDC dc, int mode);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
UINT SetTextAlign(HDC dc, UINT align);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx);
BOOL DeleteObject(HGDIOBJ object);
BOOL DeleteDC(HDC dc);
