// What the show tests share: running the program, reading a capture folder (frames.tsv, the PNG
// frames, audio.wav), and captures made once and shared by every test process that asks for them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "png_reader.h"

namespace fs = std::filesystem;

inline constexpr Image::Pixel kPurple = {108, 10, 190};
inline constexpr Image::Pixel kWhite = {255, 255, 255};
inline constexpr Image::Pixel kBlack = {0, 0, 0};
inline constexpr int kLoadingFrames = 18 * 8;  // frames of the loading bar before the show
inline constexpr int kShowEnd = 0x3B00;        // the show ends by itself at this music position

bool Same(Image::Pixel a, Image::Pixel b);
std::string Show(Image::Pixel p);

// A fresh, empty-named folder under the system's temporary folder (removed if it existed).
fs::path TempFolder(const std::string& name);
// Runs a command through the shell; its exit status, or -1 when it did not exit normally.
int RunCommand(const std::string& command);

struct FrameInfo {
    int index;
    int position;
    long long audioBefore;  // audio frames written before this frame
};
std::vector<FrameInfo> ReadFrames(const fs::path& folder);
std::vector<int16_t> ReadWav(const fs::path& path);
Image Frame(const fs::path& folder, int index);
// The first captured frame at or after a position (the show's frames only), or null.
const FrameInfo* FirstAt(const std::vector<FrameInfo>& frames, int firstShowFrame, int position);

// A folder capture of the show up to `until` at `fps` (to its own end when `until` is kShowEnd or
// later: no --until is given), made once per build of the program and
// kept in the build tree: the first test process that asks makes it (under a file lock), the
// others read it. Status is the program's exit status when it was made.
struct SharedCaptureResult {
    fs::path folder;
    int status;
    std::vector<FrameInfo> frames;
};
const SharedCaptureResult& SharedCapture(int fps, int until);
