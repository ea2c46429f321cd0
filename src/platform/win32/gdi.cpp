// GDI text stand-in over FreeType and fontconfig.
//
// Fonts are found through the project's fontconfig file (fonts.conf), looked up relative to the
// executable: next to it in the build tree, in share/quorvex beside bin/ when installed. It adds
// Debian's fonts-wine folder (Tahoma) to the system fonts and maps "Arial Black" to Roboto Black.
// A face that is not installed falls back to what fontconfig matches; CreateFontA returns null
// only when no font file can be had at all.
//
// Drawing follows GDI: the positive height passed to CreateFontA is the cell height (ascent +
// descent from the OS/2 Windows metrics), the text is placed with its cell's top-left corner at
// (x, y), advances are whole pixels, glyphs are grey-antialiased and blended in the text colour,
// and everything outside the bitmap is cut off. Weights of 600 and more on a face that is not bold
// are emboldened, as GDI synthesises bold.
#include "platform/win32/wingdi.h"

#include "platform/win32/gdi_objects.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

struct HFONT__ {
    int kind = kGdiFont;
    int height = 0;
    int weight = 0;
    std::string file;
    int index = 0;
    bool embolden = false;
};

// >>fonts
namespace {

std::mutex g_fontMutex;
FcConfig* g_fontConfig = nullptr;
bool g_fontConfigTried = false;
FT_Library g_freetype = nullptr;
std::map<std::string, FT_Face> g_faces;  // file + "#" + index -> open face
std::set<std::string> g_fallbacksTold;   // faces whose stand-in has been reported

std::string ExecutableDir() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    path[n] = 0;
    std::string s(path);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

FcConfig* LoadFontConfig() {
    if (g_fontConfigTried) return g_fontConfig;
    g_fontConfigTried = true;
    const std::string dir = ExecutableDir();
    std::string candidates[] = {dir + "/fonts.conf", dir + "/" QUORVEX_DATA_FROM_BIN "/fonts.conf"};
    for (const std::string& file : candidates) {
        if (dir.empty() || access(file.c_str(), R_OK) != 0) continue;
        FcConfig* config = FcConfigCreate();
        if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) &&
            FcConfigBuildFonts(config)) {
            g_fontConfig = config;
            return g_fontConfig;
        }
        FcConfigDestroy(config);
    }
    g_fontConfig = FcInitLoadConfigAndFonts();  // the system's own configuration
    return g_fontConfig;
}

// True when one of the matched font's family names is the wanted one.
bool HasFamily(FcPattern* match, const char* wanted) {
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; i++)
        if (strcasecmp(reinterpret_cast<const char*>(family), wanted) == 0) return true;
    return false;
}

// A face that is not installed is drawn with what fontconfig offers instead; one line per face
// says so and what to install.
void TellFallback(const char* face, const char* wanted, FcPattern* match) {
    if (!g_fallbacksTold.insert(face).second) return;
    FcChar8* family = nullptr;
    FcPatternGetString(match, FC_FAMILY, 0, &family);
    std::string name = face;
    if (strcasecmp(face, wanted) != 0) name += std::string(" (") + wanted + ")";
    const char* package = strcasecmp(face, "Tahoma") == 0 ? "fonts-wine" : "fonts-roboto-unhinted";
    std::fprintf(stderr, "quorvex: the font %s is not installed; its text is drawn with %s (install %s)\n",
                 name.c_str(), family ? reinterpret_cast<const char*>(family) : "another font", package);
}

// Finds the file of the font fontconfig matches for a face name and weight.
bool MatchFont(const char* face, int weight, std::string* file, int* index, int* matchedWeight) {
    FcConfig* config = LoadFontConfig();
    if (!config) return false;
    FcPattern* pattern = FcPatternCreate();
    if (face && face[0]) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* wanted = nullptr;  // the face name after the configuration's substitutions
    if (match && face && face[0] && FcPatternGetString(pattern, FC_FAMILY, 0, &wanted) == FcResultMatch &&
        !HasFamily(match, reinterpret_cast<const char*>(wanted)))
        TellFallback(face, reinterpret_cast<const char*>(wanted), match);
    FcPatternDestroy(pattern);
    if (!match) return false;
    FcChar8* path = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path;
    if (found) {
        *file = reinterpret_cast<const char*>(path);
        int i = 0;
        FcPatternGetInteger(match, FC_INDEX, 0, &i);
        *index = i;
        int w = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &w);
        *matchedWeight = FcWeightToOpenType(w);
    }
    FcPatternDestroy(match);
    return found;
}

FT_Face OpenFace(const std::string& file, int index) {
    if (!g_freetype && FT_Init_FreeType(&g_freetype) != 0) {
        g_freetype = nullptr;
        return nullptr;
    }
    std::string key = file + "#" + std::to_string(index);
    auto it = g_faces.find(key);
    if (it != g_faces.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(g_freetype, file.c_str(), index, &face) != 0) face = nullptr;
    g_faces[key] = face;
    return face;
}

}  // namespace

// >>objects
HFONT CreateFontA(int height, int, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                  LPCSTR faceName) {
    std::lock_guard<std::mutex> lock(g_fontMutex);
    std::string file;
    int index = 0, matchedWeight = 400;
    if (!MatchFont(faceName, weight, &file, &index, &matchedWeight)) return nullptr;
    if (!OpenFace(file, index)) return nullptr;
    HFONT font = new HFONT__();
    font->height = height;
    font->weight = weight;
    font->file = file;
    font->index = index;
    font->embolden = weight >= 600 && matchedWeight < 600;
    return font;
}

void GdiDeleteFont(HFONT font) { delete font; }

// >>drawing
BOOL ExtTextOutA(HDC dc, int x, int y, UINT, const RECT*, LPCSTR text, UINT count, const INT*) {
    if (!dc || !dc->bitmap || !dc->font) return FALSE;
    std::lock_guard<std::mutex> lock(g_fontMutex);
    HFONT font = dc->font;
    FT_Face face = OpenFace(font->file, font->index);
    if (!face) return FALSE;

    // Cell height = ascent + descent of the Windows metrics (the hhea metrics when there are none).
    int ascentUnits = face->ascender, descentUnits = -face->descender;
    if (TT_OS2* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
    }
    int cellUnits = ascentUnits + descentUnits;
    if (cellUnits <= 0) cellUnits = face->units_per_EM;
    int height = std::abs(font->height);
    double emPixels = font->height > 0 ? static_cast<double>(height) * face->units_per_EM / cellUnits
                                       : static_cast<double>(height);
    if (height == 0) emPixels = 16.0;
    FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(emPixels * 64.0));
    if (FT_Set_Char_Size(face, 0, size, 72, 72) != 0) return FALSE;
    int baseline = y + static_cast<int>(std::lround(static_cast<double>(ascentUnits) * emPixels / face->units_per_EM));

    int pen = x;
    for (UINT i = 0; i < count; i++) {
        FT_ULong code = static_cast<uint8_t>(text[i]);
        FT_UInt glyph = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | FT_LOAD_TARGET_NORMAL) != 0) continue;
        FT_GlyphSlot slot = face->glyph;
        if (font->embolden) FT_GlyphSlot_Embolden(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) continue;
        const FT_Bitmap& bm = slot->bitmap;
        int left = pen + slot->bitmap_left;
        int top = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; row++) {
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch;
            for (unsigned col = 0; col < bm.width; col++)
                GdiBlendPixel(dc->bitmap, left + static_cast<int>(col), top + static_cast<int>(row), src[col],
                           dc->textColor);
        }
        pen += static_cast<int>((slot->advance.x + 32) >> 6);
    }
    return TRUE;
}
