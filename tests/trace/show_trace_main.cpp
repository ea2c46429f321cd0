// show_trace: runs the whole show against the recording device and writes its draw trace.
//   show_trace --write [FILE]   writes the golden trace (default: the one the trace test reads)
//   show_trace --frame N        prints frame N's calls, one line each, with their hashes
//   show_trace                  prints the trace on standard output
// The golden trace changes only on purpose: regenerate it after a change of the show's code, the
// embedded module or the timeline, and say why in the commit.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "show_trace.h"

namespace {
int Usage() {
    std::fprintf(stderr, "usage: show_trace [--write [FILE]] [--frame N]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string write;
    long frame = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--write") {
            write = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : QUORVEX_TRACE_GOLDEN;
        } else if (a == "--frame" && i + 1 < argc) {
            char* end = nullptr;
            frame = std::strtol(argv[++i], &end, 10);
            if (!end || *end || frame < 0) return Usage();
        } else {
            return Usage();
        }
    }
    std::vector<TraceFrame> frames;
    bool printed = false;
    try {
        RunShowTrace([&](int index, const TraceFrame& f, const std::vector<std::string>& text) {
            if (index == frame) {
                std::printf("frame %d, position %04x, hash %08x, %zu calls; timeline entries: %s\n", index,
                            static_cast<unsigned>(f.position < 0 ? 0 : f.position), f.hash, f.calls.size(),
                            f.position < 0 ? "none (loading bar)" : ActiveEntries(f.position).c_str());
                for (size_t c = 0; c < text.size(); c++) std::printf("%4zu %08x %s\n", c, f.calls[c], text[c].c_str());
                printed = true;
                return false;
            }
            frames.push_back(f);
            return true;
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "show_trace: %s\n", e.what());
        return 1;
    }
    if (frame >= 0) {
        if (printed) return 0;
        std::fprintf(stderr, "show_trace: the show has %zu frames\n", frames.size());
        return 1;
    }
    if (write.empty()) {
        if (!WriteGolden("/dev/stdout", frames)) return 1;
        return 0;
    }
    if (!WriteGolden(write, frames)) {
        std::fprintf(stderr, "show_trace: cannot write %s\n", write.c_str());
        return 1;
    }
    std::fprintf(stderr, "show_trace: %zu frames written to %s\n", frames.size(), write.c_str());
    return 0;
}
