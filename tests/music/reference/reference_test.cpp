// Black-box comparison with a general-purpose module player. Real XM files from a Debian package
// (heroes-sound-tracks, GPL-2+) are fetched into the build directory with apt-get download, rendered
// by xmrender and by openmpt123 (two-tap linear interpolation), and compared by their row timelines
// (libopenmpt reports the reference's) and by per-row loudness. Only files whose effects this player
// gives their usual XM meaning are compared; the test skips when the files or tools are missing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "music/player.h"
#include "../xm_builder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kWork = QUORVEX_REFERENCE_DIR;
const char* kPackage = "heroes-sound-tracks";
const double kSeconds = 60.0;

struct RowStart {
    int order, row;
    long long frame;
    int tempo;
};

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::vector<RowStart> ParseTrace(const std::string& text) {
    std::vector<RowStart> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        RowStart r{0, 0, 0, 0};
        if (std::sscanf(line.c_str(), "order %d row %d frame %lld tempo %d", &r.order, &r.row, &r.frame, &r.tempo) >= 3)
            rows.push_back(r);
    }
    return rows;
}

// 16-bit stereo PCM of a WAV file (the data chunk), as interleaved samples.
std::vector<int16_t> ReadWav(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t pos = 12;
    while (pos + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, &bytes[pos + 4], 4);
        if (std::memcmp(&bytes[pos], "data", 4) == 0) {
            size = std::min<uint32_t>(size, static_cast<uint32_t>(bytes.size() - pos - 8));
            std::vector<int16_t> samples(size / 2);
            std::memcpy(samples.data(), &bytes[pos + 8], samples.size() * 2);
            return samples;
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

double Rms(const std::vector<int16_t>& pcm, long long from, long long to) {
    from = std::max(0LL, from);
    to = std::min<long long>(to, static_cast<long long>(pcm.size() / 2));
    if (to <= from) return 0.0;
    double sum = 0.0;
    for (long long i = 2 * from; i < 2 * to; i++) sum += static_cast<double>(pcm[static_cast<size_t>(i)]) * pcm[static_cast<size_t>(i)];
    return std::sqrt(sum / static_cast<double>(2 * (to - from)));
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; i++) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; i++) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Effects and volume-column commands whose meaning here is the usual XM one (position jump only
// ends these songs, after the compared span). Not among them: portamento in the Amiga table (four
// times the usual slide; heroes02 correlates at 0.87 for that), the volume-column slides (tick 0
// included here), the extended commands other than E9y, and the commands this player ignores.
bool UsesOnlyUsualEffects(const fs::path& file, std::string* why) {
    std::ifstream f(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    MusicSong* song = LoadBytes(bytes);
    if (!song) {
        *why = "our loader rejects it";
        return false;
    }
    const std::set<int> effects = {0x8, 0x9, 0xA, 0xB, 0xC, 0xF};
    bool ok = true;
    for (int p = 0; p < song->patternSlots && ok; p++)
        for (int k = 0; k < song->patterns[p].rows * song->numChannels && ok; k++) {
            const NoteCell& c = song->patterns[p].cells[k];
            const int v = c.volume >> 4;
            if ((c.effect || c.param) && !effects.count(c.effect)) {
                *why = "effect " + std::to_string(c.effect);
                ok = false;
            }
            if (c.volume && !(c.volume >= 0x10 && c.volume <= 0x50) && v != 0x8 && v != 0x9 && v != 0xC) {
                *why = "volume column " + std::to_string(c.volume);
                ok = false;
            }
        }
    MusicFreeSong(song);
    return ok;
}

class Reference : public ::testing::TestWithParam<const char*> {
protected:
    static void SetUpTestSuite() {
        fs::create_directories(kWork);
        // Test processes run side by side: one fetches, the others wait for it under the lock.
        int lock = open((kWork / ".fetch.lock").c_str(), O_CREAT | O_RDWR, 0644);
        if (lock >= 0) flock(lock, LOCK_EX);
        const fs::path modules = kWork / "usr/share/games/heroes/mod";
        if (!fs::exists(modules / "heroes05.xm") && Shell("cd '" + kWork.string() + "' && apt-get download " + kPackage)) {
            for (const auto& entry : fs::directory_iterator(kWork))
                if (entry.path().extension() == ".deb")
                    Shell("dpkg-deb -x '" + entry.path().string() + "' '" + kWork.string() + "'");
        }
        if (lock >= 0) close(lock);  // closing releases the lock
    }
};

TEST_P(Reference, SameRowTimelineAndCorrelatedLoudness) {
    const fs::path source = kWork / "usr/share/games/heroes/mod" / GetParam();
    if (!fs::exists(source)) GTEST_SKIP() << "apt-get download " << kPackage << " failed (no network or no package lists)";
    if (!Shell("command -v openmpt123")) GTEST_SKIP() << "openmpt123 is not installed";
    std::string why;
    ASSERT_TRUE(UsesOnlyUsualEffects(source, &why)) << GetParam() << ": " << why;

    const fs::path work = kWork / "render";
    fs::create_directories(work);
    const fs::path xm = work / GetParam();
    fs::copy_file(source, xm, fs::copy_options::overwrite_existing);
    const fs::path ours = work / (std::string(GetParam()) + ".ours.wav");
    const std::string seconds = std::to_string(static_cast<int>(kSeconds));
    std::vector<RowStart> ourRows = ParseTrace(Capture(std::string(QUORVEX_XMRENDER) + " '" + xm.string() + "' '" +
                                                       ours.string() + "' --seconds " + seconds + " --trace"));
    std::vector<RowStart> refRows = ParseTrace(Capture(std::string(QUORVEX_OPENMPT_TRACE) + " '" + xm.string() + "' " + seconds));
    ASSERT_TRUE(Shell("openmpt123 --render --force --filter 2 --samplerate 44100 --no-float --dither 0 --end-time " +
                    seconds + " '" + xm.string() + "'"));
    std::vector<int16_t> ourPcm = ReadWav(ours), refPcm = ReadWav(work / (std::string(GetParam()) + ".wav"));
    ASSERT_GT(ourRows.size(), 100u);
    ASSERT_GT(refRows.size(), 100u);
    ASSERT_EQ(ourPcm.size(), static_cast<size_t>(kSeconds * 44100) * 2);
    ASSERT_GE(refPcm.size(), ourPcm.size() * 9 / 10);

    // The same order/row sequence, each row starting within one tick of the reference. This player
    // rounds the frames per tick to an integer (1161 at 95 BPM for 1160.5), so the tolerance also grows
    // by half a frame per tick played.
    const size_t rows = std::min(ourRows.size(), refRows.size()) - 1;
    double ticksPlayed = 0.0;
    for (size_t i = 0; i < rows; i++) {
        ASSERT_EQ(ourRows[i].order, refRows[i].order) << "row start " << i;
        ASSERT_EQ(ourRows[i].row, refRows[i].row) << "row start " << i;
        const double tick = 44100.0 * 5.0 / (2.0 * std::max(refRows[i].tempo, 1));
        if (i > 0) ticksPlayed += static_cast<double>(refRows[i].frame - refRows[i - 1].frame) / tick;
        EXPECT_LE(std::llabs(ourRows[i].frame - refRows[i].frame), tick + 0.5 * ticksPlayed + 8) << "row start " << i;
    }

    // Per-row loudness.
    std::vector<double> a, b;
    for (size_t i = 0; i + 1 < rows; i++) {
        a.push_back(Rms(ourPcm, ourRows[i].frame, ourRows[i + 1].frame));
        b.push_back(Rms(refPcm, refRows[i].frame, refRows[i + 1].frame));
    }
    const double r = Correlation(a, b);
    std::printf("%s: %zu rows, per-row loudness correlation %.4f\n", GetParam(), rows, r);
    EXPECT_GE(r, 0.95) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(HeroesSoundTracks, Reference, ::testing::Values("heroes05.xm", "heroes08.xm"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
