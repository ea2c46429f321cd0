// What the show tests share: running the program, reading a capture folder (frames.tsv, the PNG
// frames, audio.wav), and captures made once and shared by every test process that asks for them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Captures the show twice with the same options (after --capture DIR/) into fresh folders and
// expects at least minFiles files, every one the same in both, byte for byte.
void ExpectTwoCapturesIdentical(const std::string& name, const std::string& options, size_t minFiles);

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

// A fixture over one shared capture: its folder, exit status and frames, and the show's frames
// (after the loading bar) whose position lies in [from, to).
template <int Fps, int Until>
class CaptureTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        capture_ = &SharedCapture(Fps, Until);
        folder_ = capture_->folder;
        status_ = capture_->status;
        frames_ = capture_->frames;
    }
    static std::vector<FrameInfo> Between(int from, int to) {
        std::vector<FrameInfo> in;
        for (size_t i = kLoadingFrames; i < frames_.size(); i++)
            if (frames_[i].position >= from && frames_[i].position < to) in.push_back(frames_[i]);
        return in;
    }
    static inline const SharedCaptureResult* capture_ = nullptr;
    static inline fs::path folder_;
    static inline int status_ = -1;
    static inline std::vector<FrameInfo> frames_;
};
// The whole show at 10 frames per second, shared by the tests of every scene.
using WholeShowTest = CaptureTest<10, kShowEnd>;
