/*
 * Helpers for the show tests that run the program through the shell and read what a folder capture
 * leaves behind: the frames.tsv index, numbered PNG frames and a WAV track. SharedCapture makes
 * each (fps, until) capture once. Within a process it keeps results in a map. Across processes it
 * keeps the folder in the build tree, takes an flock on a sibling .lock file while making it, and
 * records the exit status in a .status file. FirstAt searches the vector that ReadFrames returns,
 * starting from a given slot.
 */
#include "capture_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

bool Same(Image::Pixel a, Image::Pixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

std::string Show(Image::Pixel p) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", p.r, p.g, p.b);
    return text;
}

fs::path TempFolder(const std::string& name) {
    // The process id keeps parallel test processes apart. The folder is only cleared, not created,
    // so the program or the caller must make it.
    fs::path folder = fs::temp_directory_path() / ("quorvex-show-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(folder);
    return folder;
}

int RunCommand(const std::string& command) {
    int status = std::system(command.c_str());
    // std::system gives a wait status; anything that did not end in a normal exit, such as a
    // signal, becomes -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<FrameInfo> ReadFrames(const fs::path& folder) {
    std::ifstream in(folder / "frames.tsv");
    std::string line;
    std::getline(in, line);  // header
    std::vector<FrameInfo> frames;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        FrameInfo f{};
        std::string position;
        fields >> f.index >> position >> f.audioBefore;
        // The position column is hex text, so "81d" becomes 0x81D. std::stoi throws on a field
        // that is not hex.
        f.position = std::stoi(position, nullptr, 16);
        frames.push_back(f);
    }
    return frames;
}

std::vector<int16_t> ReadWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 44-byte canonical WAV header is skipped unchecked. The rest is read as 16-bit samples in
    // host byte order, with any odd last byte dropped; 48 bytes give 2 samples.
    if (bytes.size() < 44) return {};
    std::vector<int16_t> samples((bytes.size() - 44) / 2);
    std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 2);
    return samples;
}

Image Frame(const fs::path& folder, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06d.png", index);
    Image image;
    // A failed read adds a non-fatal failure and returns an empty Image of width 0.
    EXPECT_TRUE(ReadPng((folder / name).string(), &image)) << name;
    return image;
}

const FrameInfo* FirstAt(const std::vector<FrameInfo>& frames, int firstShowFrame, int position) {
    // Returns the first entry in vector order from firstShowFrame on, not the closest position.
    for (size_t i = firstShowFrame; i < frames.size(); i++)
        if (frames[i].position >= position) return &frames[i];
    return nullptr;
}

const SharedCaptureResult& SharedCapture(int fps, int until) {
    // std::map nodes stay put on insertion, so references returned earlier remain valid.
    static std::map<std::pair<int, int>, SharedCaptureResult> made;
    auto key = std::make_pair(fps, until);
    auto found = made.find(key);
    if (found != made.end()) return found->second;

    char name[64];
    std::snprintf(name, sizeof name, "capture-%dfps-%04x", fps, until);
    fs::path folder = fs::path(QUORVEX_CAPTURES) / name;
    fs::path done = folder.string() + ".status";
    fs::create_directories(QUORVEX_CAPTURES);
    int lock = open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    // Blocks while another process makes the same capture. If the lock file cannot be opened, the
    // capture proceeds unlocked.
    if (lock >= 0) flock(lock, LOCK_EX);

    // A capture made by an older build of the program is made again.
    int status = -1;
    bool fresh = fs::exists(done) && fs::last_write_time(done) > fs::last_write_time(QUORVEX_BIN);
    if (fresh) {
        std::ifstream in(done);
        in >> status;
    } else {
        // Old frames are cleared first, so a new run never mixes with a stale one.
        fs::remove_all(folder);
        fs::remove(done);
        std::string command = std::string(QUORVEX_BIN) + " --capture '" + folder.string() + "/' --fps " + std::to_string(fps);
        if (until < kShowEnd) command += " --until " + std::to_string(until);
        status = RunCommand(command + " 2>/dev/null");
        // The status is stored even on failure, so a failing capture is not retried until the
        // binary is newer.
        std::ofstream(done) << status << "\n";
    }
    if (lock >= 0) {
        flock(lock, LOCK_UN);
        close(lock);
    }
    SharedCaptureResult& result = made[key];
    result = {folder, status, ReadFrames(folder)};
    return result;
}

void ExpectTwoCapturesIdentical(const std::string& name, const std::string& options, size_t minFiles) {
    fs::path a = TempFolder(name + "-a"), b = TempFolder(name + "-b");
    for (const fs::path& folder : {a, b})
        ASSERT_EQ(RunCommand(std::string(QUORVEX_BIN) + " --capture '" + folder.string() + "/' " + options + " 2>/dev/null"), 0);
    std::vector<fs::path> files;
    // File names are taken from a only, and each one is then read from both folders.
    for (auto& entry : fs::directory_iterator(a)) files.push_back(entry.path().filename());
    ASSERT_GE(files.size(), minFiles);
    for (auto& file : files) {
        std::ifstream fa(a / file, std::ios::binary), fb(b / file, std::ios::binary);
        std::string ca((std::istreambuf_iterator<char>(fa)), {}), cb((std::istreambuf_iterator<char>(fb)), {});
        ASSERT_TRUE(ca == cb) << file << " differs";
    }
    fs::remove_all(a);
    fs::remove_all(b);
}
