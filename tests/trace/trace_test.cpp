// The whole show's draw trace against the golden trace (show.trace beside this file): every
// frame's device calls, arguments, states, transforms, lights, bound textures and vertex data, so
// that a change of any number of the effects or the timeline that alters a frame fails here.
// After a passing run the test keeps every call's hash in the build directory; a later failing run
// against the same golden trace then names the first call that differs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "show_trace.h"

namespace {

const char* const kGolden = QUORVEX_TRACE_GOLDEN;
const char* const kCallCache = QUORVEX_TRACE_CACHE;
const char* const kRegenerate =
    "cmake --build build --target show_trace && build/tests/trace/show_trace --write";

uint64_t FileHash(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes.str()) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001b3ull;
    return h;
}

// The call hashes of a passing run: the golden file's hash, then per frame its count and hashes.
void SaveCallCache(uint64_t golden, const std::vector<std::vector<uint32_t>>& frames) {
    std::FILE* out = std::fopen(kCallCache, "wb");
    if (!out) return;
    std::fwrite(&golden, sizeof golden, 1, out);
    for (const auto& calls : frames) {
        uint32_t n = static_cast<uint32_t>(calls.size());
        std::fwrite(&n, sizeof n, 1, out);
        std::fwrite(calls.data(), sizeof(uint32_t), n, out);
    }
    std::fclose(out);
}

// Frame `index`'s call hashes from a passing run against the same golden file, if there is one.
bool LoadCachedCalls(uint64_t golden, int index, std::vector<uint32_t>* calls) {
    std::FILE* in = std::fopen(kCallCache, "rb");
    if (!in) return false;
    uint64_t hash = 0;
    bool found = std::fread(&hash, sizeof hash, 1, in) == 1 && hash == golden;
    for (int i = 0; found && i <= index; i++) {
        uint32_t n = 0;
        if (std::fread(&n, sizeof n, 1, in) != 1 || n > (1u << 20)) {
            found = false;
            break;
        }
        calls->resize(n);
        if (std::fread(calls->data(), sizeof(uint32_t), n, in) != n) found = false;
    }
    std::fclose(in);
    return found;
}

std::string Position(int position) {
    if (position < 0) return "loading bar";
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(position));
    return text;
}

TEST(ShowTrace, EveryFrameOfTheWholeShowMatchesTheGoldenTrace) {
    std::vector<GoldenFrame> golden;
    std::string why;
    ASSERT_TRUE(ReadGolden(kGolden, &golden, &why)) << why;
    ASSERT_GT(golden.size(), 10000u) << kGolden << " is not a whole show's trace";
    const uint64_t goldenHash = FileHash(kGolden);

    std::vector<std::vector<uint32_t>> calls;
    std::string failure;
    int frames = 0;
    RunShowTrace([&](int index, const TraceFrame& f, const std::vector<std::string>& text) {
        frames = index + 1;
        calls.push_back(f.calls);
        if (static_cast<size_t>(index) >= golden.size()) {
            failure = "the show goes on after the golden trace's last frame " + std::to_string(golden.size() - 1) +
                      ": frame " + std::to_string(index) + " at " + Position(f.position);
            return false;
        }
        const GoldenFrame& g = golden[static_cast<size_t>(index)];
        if (g.position == f.position && g.hash == f.hash) return true;

        std::ostringstream m;
        char hashes[96];
        std::snprintf(hashes, sizeof hashes, "hash %08x over %zu calls, golden %08x over %d calls", f.hash,
                      f.calls.size(), g.hash, g.calls);
        m << "frame " << index << " differs from the golden trace " << kGolden << "\n  music position "
          << Position(f.position) << (g.position == f.position ? "" : ", golden " + Position(g.position)) << "; "
          << hashes << "\n  timeline entries: " << (f.position < 0 ? "none" : ActiveEntries(f.position)) << "\n";
        std::vector<uint32_t> before;
        if (LoadCachedCalls(goldenHash, index, &before)) {
            size_t c = 0;
            while (c < before.size() && c < f.calls.size() && before[c] == f.calls[c]) c++;
            m << "  first differing call: #" << c << " of " << f.calls.size() << " (a passing run in this build "
              << "directory had " << before.size() << "): "
              << (c < text.size() ? text[c] : "none, the frame has fewer calls") << "\n";
            if (c > 0) m << "  after: #" << c - 1 << " " << text[c - 1] << "\n";
        } else {
            m << "  the frame's calls (no passing run of this golden trace in this build directory names the "
                 "one that differs):\n";
            for (size_t c = 0; c < text.size() && c < 40; c++) m << "  #" << c << " " << text[c] << "\n";
        }
        m << "A change that alters frames on purpose regenerates the golden trace, and the commit says why:\n  "
          << kRegenerate;
        failure = m.str();
        return false;
    });
    ASSERT_TRUE(failure.empty()) << failure;
    ASSERT_EQ(static_cast<size_t>(frames), golden.size())
        << "the show ends after " << frames << " frames, the golden trace after " << golden.size();
    SaveCallCache(goldenHash, calls);
}

}  // namespace
