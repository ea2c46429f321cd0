// Writes tiny modules built in code into a directory, as seeds of the loader's fuzz corpus.
#include <cstdio>
#include <string>

#include "../xm_builder.h"

int main(int argc, char** argv) {
    // Expects exactly one argument, the output directory, and returns 2 otherwise.
    if (argc != 2) return 2;
    std::string dir = argv[1];
    auto write = [&](const char* name, const XmModule& m) {
        std::vector<uint8_t> bytes = m.Build();
        std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
        // A seed file that cannot be opened is skipped, and the remaining seeds are still written.
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    XmModule m;
    m.channels = 4;
    m.AddPattern(8);
    // The second pattern is written unpacked, so the seeds cover both cell encodings.
    m.AddPattern(4).packed = false;
    m.orders = {0, 1, 0};
    XmSample forward = LoopedSample(64, 30);
    XmSample pingPong = LoopedSample(32, -20);
    pingPong.loopType = 2;
    pingPong.sixteenBit = true;
    XmInstrument a = SimpleInstrument(forward);
    a.volume.points = {{0, 64}, {4, 32}, {8, 0}};
    a.volume.flags = 7;
    a.volume.sustain = 1;
    a.volume.loopEnd = 2;
    a.vibType = 1;
    a.vibDepth = 4;
    a.vibRate = 8;
    a.fadeout = 512;
    m.instruments.push_back(a);
    m.instruments.push_back(SimpleInstrument(pingPong));
    const uint8_t effects[][3] = {{0, 0x47, 0}, {1, 0x10, 0x20}, {2, 0x08, 0x30}, {3, 0x20, 0x40}, {4, 0x48, 0x50},
                                  {8, 0x80, 0x65}, {9, 0x01, 0x75}, {0xA, 0x23, 0x88}, {0xC, 0x50, 0x99},
                                  {0xE, 0x93, 0xA4}, {0xF, 0x03, 0xB4}, {0x14, 0, 0xC8}, {0x1B, 0x83, 0xD4},
                                  {0xD, 0x02, 0xE4}, {5, 0, 0xF4}, {0xF, 0x90, 0}};
    int k = 0;
    // Each triple is {effect, param, volume byte}, and two effects go on each row of pattern 0.
    // For example, k = 5 lands on row 2, channel 1 as note 45 with instrument 2.
    for (auto& e : effects) {
        int row = k / 2, channel = k % 2;
        m.Cell(0, row, channel) = {static_cast<uint8_t>(40 + k), static_cast<uint8_t>(1 + k % 2), e[2], e[0], e[1]};
        k++;
    }
    // Key-off on the last channel of the unpacked pattern.
    m.Cell(1, 1, 3) = {97, 0, 0, 0, 0};
    write("effects.xm", m);
    // The same module again with bit 0 of flags set.
    m.flags = 1;
    write("effects-linear.xm", m);
    XmModule small;
    small.channels = 1;
    small.AddPattern(1);
    // One channel, one one-row pattern, no instruments.
    write("empty.xm", small);
    return 0;
}
