// Tiny XM modules built in code for the music tests, and file callbacks over a byte vector.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "music/player.h"

// Zero in a field means it is absent: packed patterns skip zero fields entirely, and unpacked
// patterns still write all five bytes.
struct XmCell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct XmSample {
    std::vector<int> values;  // sample values (8-bit: -128..127; 16-bit: -32768..32767)
    bool sixteenBit = false;
    int loopType = 0;          // 0 none, 1 forward, 2 ping-pong (bit 0 and bit 1 of the type byte)
    int loopStart = 0, loopLength = 0;  // in samples
    int volume = 64, finetune = 0, panning = 128, relativeNote = 0;
    int rawLength = -1, rawLoopStart = -1, rawLoopLength = -1;  // byte values written as they stand when >= 0
};

// Only the first 12 points are written, with missing ones padded as (0, 0); the count byte comes
// from points.size().
struct XmEnvelope {
    std::vector<std::pair<int, int>> points;
    int flags = 0, sustain = 0, loopStart = 0, loopEnd = 0;
};

struct XmInstrument {
    std::vector<XmSample> samples;
    // Zero-initialised, so every one of the 96 notes selects the instrument's first sample unless
    // set.
    uint8_t map[96] = {};
    XmEnvelope volume, panning;
    int vibType = 0, vibSweep = 0, vibDepth = 0, vibRate = 0;
    int fadeout = 0;
    int headerSize = -1;  // 263 with samples, 29 without, unless set
    // When >= 0, written as the sample count in place of samples.size(); the headers and data
    // actually emitted, and the no-sample branch, still follow the samples vector.
    int rawSampleCount = -1;
};

struct XmPattern {
    int rows = 64;
    std::vector<XmCell> cells;  // rows * channels, row after row
    // When false, each cell is written as five raw bytes in note, instrument, volume, effect,
    // param order.
    bool packed = true;
    bool empty = false;  // write packed size 0
};

struct XmModule {
    int channels = 2;
    int restart = 0;
    int flags = 0;  // bit 0 linear
    int speed = 6, bpm = 125;
    int songLength = -1;  // orders.size() unless set
    int filePatternCount = -1;  // patterns.size() unless set
    // Counted from the size field itself; the fixed fields plus the 256-entry order table come to
    // exactly 276 bytes, so the default adds no padding.
    int headerSize = 276;
    std::vector<int> orders = {0};
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;

    // Cells are sized from the current channels, so set channels before adding patterns; the
    // returned reference is invalidated by a later AddPattern.
    XmPattern& AddPattern(int rows) {
        XmPattern p;
        p.rows = rows;
        p.cells.assign(static_cast<size_t>(rows * channels), XmCell{});
        patterns.push_back(p);
        return patterns.back();
    }
    XmCell& Cell(int pattern, int row, int channel) {
        // No bounds check; with 2 channels, row 2 channel 1 is cell 5.
        return patterns[static_cast<size_t>(pattern)].cells[static_cast<size_t>(row * channels + channel)];
    }

    // Emits the module header, then each pattern, then each instrument with its sample headers and
    // delta-coded data, all little-endian.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        auto u8 = [&](int v) { out.push_back(static_cast<uint8_t>(v)); };
        auto u16 = [&](int v) { u8(v & 0xFF); u8((v >> 8) & 0xFF); };
        auto u32 = [&](int64_t v) { u16(static_cast<int>(v & 0xFFFF)); u16(static_cast<int>((v >> 16) & 0xFFFF)); };
        // Pads with zero bytes or truncates to exactly n bytes.
        auto text = [&](const std::string& s, size_t n) { for (size_t i = 0; i < n; i++) u8(i < s.size() ? s[i] : 0); };
        text("Extended Module: ", 17);
        text("test", 20);
        u8(0x1A);
        text("builder", 20);
        u16(0x0104);
        u32(headerSize);
        // Offset of the size field just written, since the header size includes it; the padding
        // loop stops at headerStart + headerSize and never truncates a header that is already
        // longer.
        size_t headerStart = out.size() - 4;
        u16(songLength >= 0 ? songLength : static_cast<int>(orders.size()));
        u16(restart);
        u16(channels);
        u16(filePatternCount >= 0 ? filePatternCount : static_cast<int>(patterns.size()));
        u16(static_cast<int>(instruments.size()));
        u16(flags);
        u16(speed);
        u16(bpm);
        // Orders beyond 256 are dropped and missing entries are written as 0.
        for (int i = 0; i < 256; i++) u8(i < static_cast<int>(orders.size()) ? orders[static_cast<size_t>(i)] : 0);
        while (out.size() < headerStart + static_cast<size_t>(headerSize)) u8(0);
        for (const XmPattern& p : patterns) {
            std::vector<uint8_t> data;
            if (!p.empty) {
                for (const XmCell& c : p.cells) {
                    if (p.packed) {
                        // 0x80 marks a packed cell and bits 0 to 4 say which fields follow: note
                        // 49 with instrument 1 gives 0x83, 49, 1, and an empty cell is a lone
                        // 0x80.
                        uint8_t b = 0x80;
                        if (c.note) b |= 1;
                        if (c.instrument) b |= 2;
                        if (c.volume) b |= 4;
                        if (c.effect) b |= 8;
                        if (c.param) b |= 16;
                        data.push_back(b);
                        if (c.note) data.push_back(c.note);
                        if (c.instrument) data.push_back(c.instrument);
                        if (c.volume) data.push_back(c.volume);
                        if (c.effect) data.push_back(c.effect);
                        if (c.param) data.push_back(c.param);
                    } else {
                        data.insert(data.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
                    }
                }
            }
            // Pattern header length: 4 size bytes, 1 packing-type byte, 2 row-count bytes, 2
            // data-size bytes.
            u32(9);
            u8(0);
            u16(p.rows);
            // Packed data size in 16 bits; an empty pattern writes 0 and no data.
            u16(static_cast<int>(data.size()));
            out.insert(out.end(), data.begin(), data.end());
        }
        for (const XmInstrument& inst : instruments) {
            size_t start = out.size();
            int n = static_cast<int>(inst.samples.size());
            // 29 covers size, name, type and sample count; with samples the written fields end at
            // 241 bytes, and the rest up to 263 is zero padding.
            int size = inst.headerSize >= 0 ? inst.headerSize : (n ? 263 : 29);
            u32(size);
            text("instrument", 22);
            u8(0);
            u16(inst.rawSampleCount >= 0 ? inst.rawSampleCount : n);
            if (n == 0) {
                while (out.size() < start + static_cast<size_t>(size)) u8(0);
                continue;
            }
            // Sample header size: three 4-byte lengths, six single bytes and a 22-byte name make
            // 40.
            u32(40);
            for (int k = 0; k < 96; k++) u8(inst.map[k]);
            for (const XmEnvelope* e : {&inst.volume, &inst.panning})
                for (int k = 0; k < 12; k++) {
                    auto pt = k < static_cast<int>(e->points.size()) ? e->points[static_cast<size_t>(k)] : std::pair<int, int>{0, 0};
                    u16(pt.first);
                    u16(pt.second);
                }
            u8(static_cast<int>(inst.volume.points.size()));
            u8(static_cast<int>(inst.panning.points.size()));
            u8(inst.volume.sustain);
            u8(inst.volume.loopStart);
            u8(inst.volume.loopEnd);
            u8(inst.panning.sustain);
            u8(inst.panning.loopStart);
            u8(inst.panning.loopEnd);
            u8(inst.volume.flags);
            u8(inst.panning.flags);
            u8(inst.vibType);
            u8(inst.vibSweep);
            u8(inst.vibDepth);
            u8(inst.vibRate);
            u16(inst.fadeout);
            while (out.size() < start + static_cast<size_t>(size)) u8(0);
            for (const XmSample& s : inst.samples) {
                int bytes = s.sixteenBit ? 2 : 1;
                // Lengths go out in bytes: 100 sixteen-bit values give 200, and loop values are
                // doubled the same way.
                u32(s.rawLength >= 0 ? s.rawLength : static_cast<int>(s.values.size()) * bytes);
                u32(s.rawLoopStart >= 0 ? s.rawLoopStart : s.loopStart * bytes);
                u32(s.rawLoopLength >= 0 ? s.rawLoopLength : s.loopLength * bytes);
                u8(s.volume);
                u8(s.finetune & 0xFF);
                // Loop type in bits 0 and 1, bit 4 set for 16-bit data.
                u8(s.loopType | (s.sixteenBit ? 16 : 0));
                u8(s.panning);
                u8(s.relativeNote & 0xFF);
                u8(0);
                text("sample", 22);
            }
            // Data follows all of the instrument's sample headers, each value stored minus the
            // previous one from 0: 50, 50, 50 becomes 50, 0, 0, masked to 8 or 16 bits.
            for (const XmSample& s : inst.samples) {
                int previous = 0;
                for (int v : s.values) {
                    int delta = v - previous;
                    previous = v;
                    if (s.sixteenBit) u16(delta & 0xFFFF);
                    else u8(delta & 0xFF);
                }
            }
        }
        return out;
    }
};

// One instrument with one sample, mapped on every note.
inline XmInstrument SimpleInstrument(const XmSample& sample) {
    // Envelopes stay empty, fadeout and vibrato zero, and the all-zero map selects the given
    // sample.
    XmInstrument inst;
    inst.samples.push_back(sample);
    return inst;
}

// Constant-valued 8-bit sample whose forward loop spans the whole length; LoopedSample(100, 50)
// loops samples 0 to 100.
inline XmSample LoopedSample(int length, int value = 64) {
    XmSample s;
    s.values.assign(static_cast<size_t>(length), value);
    s.loopType = 1;
    s.loopStart = 0;
    s.loopLength = length;
    return s;
}

// File callbacks over one byte vector at a time.
struct VectorFile {
    // Shared by every handle: replacing it changes what open handles read from their saved
    // positions.
    static inline std::vector<uint8_t> bytes;
    static inline int openCount = 0;
    struct Handle {
        size_t position;
    };
    // The name is ignored, so every open reads the current bytes; each handle must go back through
    // Close, which deletes it.
    static void* Open(const char*) {
        openCount++;
        return new Handle{0};
    }
    static void Close(void* h) { delete static_cast<Handle*>(h); }
    static int Read(void* buffer, int size, void* h) {
        auto* handle = static_cast<Handle*>(h);
        // Returns 0 at the end or for a non-positive size and short-reads the tail: 10 bytes,
        // position 8, size 4 gives 2.
        if (size <= 0 || handle->position >= bytes.size()) return 0;
        size_t n = std::min(static_cast<size_t>(size), bytes.size() - handle->position);
        std::memcpy(buffer, bytes.data() + handle->position, n);
        handle->position += n;
        return static_cast<int>(n);
    }
    static void Seek(void* h, int offset, uint8_t origin) {
        auto* handle = static_cast<Handle*>(h);
        // Origin 0 is the start, 1 the current position, any other value the end; the result is
        // clamped to [0, size], so Seek(h, -5, 2) on 10 bytes lands at 5.
        int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(handle->position)
                                                     : static_cast<int64_t>(bytes.size());
        int64_t p = base + offset;
        if (p < 0) p = 0;
        if (p > static_cast<int64_t>(bytes.size())) p = static_cast<int64_t>(bytes.size());
        handle->position = static_cast<size_t>(p);
    }
    static int Tell(void* h) { return static_cast<int>(static_cast<Handle*>(h)->position); }
    static void Install() { MusicSetFileCallbacks(Open, Close, Read, Seek, Tell); }
};

// Loads bytes through the vector callbacks; null when the loader rejects them.
inline MusicSong* LoadBytes(const std::vector<uint8_t>& bytes) {
    // The bytes are copied into the shared vector and the callbacks re-registered before each
    // load; "test" reaches Open, which ignores it.
    VectorFile::bytes = bytes;
    VectorFile::Install();
    return MusicLoadSong("test");
}

// A loaded song ready to be stepped tick by tick (output format 44100 Hz, channels attached).
struct SongFixture {
    MusicSong* song = nullptr;
    explicit SongFixture(const XmModule& module) {
        // The output rate is set before loading; when the loader rejects the bytes, song stays
        // null and preparation is skipped.
        MusicSetOutputFormat(44100);
        song = LoadBytes(module.Build());
        if (song) MusicPrepareSong(song);
    }
    ~SongFixture() {
        if (song) MusicFreeSong(song);
    }
    void Tick() { ReplayerTick(song); }
};
