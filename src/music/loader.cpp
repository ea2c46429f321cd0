// The module loader: a FastTracker 2 Extended Module into a MusicSong. It trusts the standard's
// structure sizes (9-byte pattern headers, 40-byte sample headers) and honours only the song and
// instrument header sizes. Damaged files are rejected or repaired so that nothing the replayer and
// the mixer later index lies outside its buffer; well-formed files load unchanged.
#include <cstring>

#include "music/player.h"
#include "shell/memory.h"

Instrument EmptyInstrument = {};
Sample EmptySample = {};

namespace {

constexpr int kMaxChannels = kChannelCount;  // the replayer's channel table
constexpr int kMaxRows = 256;
constexpr int kMaxPatterns = 256;
constexpr int kMaxInstruments = 128;

// >>reading
// Little-endian values; bytes a short read does not deliver stay 0.
struct Input {
    SongReader* reader;
    int fileSize;   // bytes in the file
    bool short_;    // a read delivered fewer bytes than asked

    int Read(void* buffer, int size) {
        int got = SongReaderRead(reader, buffer, size);
        if (got < size) short_ = true;
        return got;
    }
    uint8_t U8() {
        uint8_t b[1] = {0};
        Read(b, 1);
        return b[0];
    }
    uint16_t U16() {
        uint8_t b[2] = {0, 0};
        Read(b, 2);
        return static_cast<uint16_t>(b[0] | b[1] << 8);
    }
    int32_t I32() {
        uint8_t b[4] = {0, 0, 0, 0};
        Read(b, 4);
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                    static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    }
    void Skip(int bytes) { SongReaderSeek(reader, bytes, 1); }
    void SeekTo(int position) { SongReaderSeek(reader, position, 0); }
    int Tell() { return SongReaderTell(reader); }
    int Remaining() {
        int left = fileSize - Tell();
        return left > 0 ? left : 0;
    }
};

// >>patterns
bool LoadPatterns(MusicSong* song, Input& in, int filePatterns) {
    const int channels = song->numChannels;
    for (int p = 0; p < filePatterns; p++) {
        in.I32();  // pattern header length: 9 is assumed
        in.U8();   // packing type
        int rows = in.U16();
        int packedSize = in.U16();
        if (in.short_) return false;  // truncated file
        if (rows > kMaxRows) return false;
        Pattern& pattern = song->patterns[p];
        // A pattern of 0 rows still gets one row of cells: the replayer reads row 0 of every order.
        int allocatedRows = rows > 0 ? rows : 1;
        pattern.cells = static_cast<NoteCell*>(MemAlloc(allocatedRows * channels * static_cast<int>(sizeof(NoteCell))));
        pattern.rows = rows;
        if (packedSize == 0) continue;
        const int count = rows * channels;
        for (int k = 0; k < count; k++) {
            NoteCell& cell = pattern.cells[k];
            uint8_t b = in.U8();
            if (b & 0x80) {
                if (b & 1) cell.note = in.U8();
                if (b & 2) cell.instrument = in.U8();
                if (b & 4) cell.volume = in.U8();
                if (b & 8) cell.effect = in.U8();
                if (b & 16) cell.param = in.U8();
            } else {
                cell.note = b;
                cell.instrument = in.U8();
                cell.volume = in.U8();
                cell.effect = in.U8();
                cell.param = in.U8();
            }
            if (in.short_) return false;  // truncated file
            if (cell.note == 97) cell.note = 255;
            // Notes 98..254 have no meaning and would index past the note-to-sample map.
            else if (cell.note > 97 && cell.note != 255) cell.note = 0;
            if (cell.instrument > 128) cell.instrument = 0;
        }
    }
    // Patterns named by the order table but absent from the file: 64 empty rows.
    for (int p = filePatterns; p < song->usedPatterns; p++) {
        song->patterns[p].rows = 64;
        song->patterns[p].cells = static_cast<NoteCell*>(MemAlloc(64 * channels * static_cast<int>(sizeof(NoteCell))));
    }
    return true;
}

// >>instruments
void ClampEnvelope(uint8_t& count, uint8_t& flags, uint8_t sustain, uint8_t loopStart, uint8_t loopEnd) {
    if (count > 12) count = 12;  // the envelope has 12 points
    if (count < 2) flags = 0;
    if (sustain >= count) flags &= ~2;
    if (loopStart >= count || loopEnd >= count) flags &= ~4;
}

// Loops that reach past the sample's end are cut at the end; a loop starting beyond it is dropped.
void RepairLoop(Sample* s) {
    if (s->length < 0) s->length = 0;
    if (s->loopStart < 0 || s->loopLength < 0 || s->loopStart >= s->length) {
        s->loopStart = 0;
        s->loopLength = s->length;
        s->loopMode = 1;
    } else if (s->loopLength > s->length - s->loopStart) {
        s->loopLength = s->length - s->loopStart;
    }
}

bool LoadInstrument(Instrument* inst, Input& in) {
    const int start = in.Tell();
    const int headerSize = in.I32();
    in.Skip(23);  // name and type
    const int numSamples = in.U16();
    if (in.short_) return false;  // truncated file
    if (numSamples > 16) return false;
    inst->numSamples = numSamples;
    if (numSamples == 0) {
        for (auto& slot : inst->samples) slot = &EmptySample;
        in.SeekTo(start + headerSize);
        return true;
    }
    in.I32();  // sample header size: 40 is assumed
    in.Read(inst->noteSampleMap, 96);
    for (auto& point : inst->volumeEnvelope) {
        point.x = in.U16();
        point.y = in.U16();
    }
    for (auto& point : inst->panningEnvelope) {
        point.x = in.U16();
        point.y = in.U16();
    }
    inst->volPointCount = in.U8();
    inst->panPointCount = in.U8();
    inst->volSustain = in.U8();
    inst->volLoopStart = in.U8();
    inst->volLoopEnd = in.U8();
    inst->panSustain = in.U8();
    inst->panLoopStart = in.U8();
    inst->panLoopEnd = in.U8();
    inst->volEnvFlags = in.U8();
    inst->panEnvFlags = in.U8();
    inst->vibratoType = in.U8();
    inst->vibratoSweep = in.U8();
    inst->vibratoDepth = in.U8();
    inst->vibratoRate = in.U8();
    inst->fadeout = static_cast<uint16_t>(in.U16() * 2);
    ClampEnvelope(inst->volPointCount, inst->volEnvFlags, inst->volSustain, inst->volLoopStart, inst->volLoopEnd);
    ClampEnvelope(inst->panPointCount, inst->panEnvFlags, inst->panSustain, inst->panLoopStart, inst->panLoopEnd);

    in.SeekTo(start + headerSize);
    for (int k = 0; k < numSamples; k++) {
        auto* s = static_cast<Sample*>(MemAlloc(sizeof(Sample)));
        inst->samples[k] = s;
        s->length = in.I32();
        s->loopStart = in.I32();
        s->loopLength = in.I32();
        s->volume = in.U8();
        s->finetune = static_cast<int8_t>(in.U8());
        s->loopMode = 1;
        s->bits = 8;
        uint8_t type = in.U8();
        if (type & 1) s->loopMode = 2;
        if (type & 2) s->loopMode = 4;
        if (type & 16) s->bits = 16;
        if (s->loopMode == 1) {
            s->loopStart = 0;
            s->loopLength = s->length;
        }
        if (s->bits == 16) {
            s->length /= 2;
            s->loopStart /= 2;
            s->loopLength /= 2;
        }
        if (s->loopLength == 0) {
            s->loopStart = 0;
            s->loopLength = s->length;
            s->loopMode = 1;
        }
        s->panning = in.U8();
        s->relativeNote = static_cast<int8_t>(in.U8());
        in.Skip(23);  // reserved byte and name
    }
    for (int k = numSamples; k < 16; k++) inst->samples[k] = &EmptySample;

    // Sample data, in header order. A sample longer than the rest of the file is cut to what is there.
    for (int k = 0; k < numSamples; k++) {
        Sample* s = inst->samples[k];
        const int bytesPerSample = s->bits / 8;
        if (s->length > in.Remaining() / bytesPerSample) s->length = in.Remaining() / bytesPerSample;
        RepairLoop(s);
        if (s->length <= 0) {
            s->length = 0;
            s->loopStart = 0;
            s->loopLength = 0;
            continue;
        }
        const int length = s->length;
        auto* data = static_cast<int16_t*>(MemAlloc(length * 2 + 16));
        if (s->bits == 8) {
            auto* bytes = static_cast<uint8_t*>(MemAlloc(length * 2 + 16));
            in.Read(bytes, length);
            for (int i = 0; i < length; i++) data[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[i] << 8));
            MemFree(bytes);
            s->bits = 16;
        } else {
            in.Read(data, length * 2);
        }
        s->data = data;
        uint16_t previous = 0;
        for (int i = 0; i < length; i++) {
            previous = static_cast<uint16_t>(previous + static_cast<uint16_t>(data[i]));
            data[i] = static_cast<int16_t>(previous);
        }
        const int end = s->loopStart + s->loopLength;
        if (s->loopMode == 2) data[end] = data[s->loopStart];
        else if (s->loopMode == 4) data[end] = data[end - 1];
    }
    return true;
}

}  // namespace

// >>module
bool LoadModule(MusicSong* song, SongReader* reader) {
    Input in{reader, 0, false};
    SongReaderSeek(reader, 0, 2);
    in.fileSize = SongReaderTell(reader);
    in.SeekTo(0);
    char id[17] = {};
    in.Read(id, 17);
    if (std::memcmp(id, "Extended Module: ", 17) != 0) return false;
    song->tickHandler = ReplayerTick;
    song->initialGlobalVolume = 64;

    in.SeekTo(60);
    const int headerSize = in.I32();
    song->songLength = static_cast<int16_t>(in.U16());
    song->restartPosition = static_cast<int16_t>(in.U16());
    song->numChannels = static_cast<int16_t>(in.U16());
    const int filePatterns = in.U16();
    song->numInstruments = static_cast<int16_t>(in.U16());
    song->flags = in.U16();
    song->defaultSpeed = static_cast<int16_t>(in.U16());
    song->defaultBpm = static_cast<int16_t>(in.U16());
    in.Read(song->orderTable, 256);
    if (in.short_) return false;  // truncated header
    in.SeekTo(60 + headerSize);

    // What the replayer's tables cannot hold is rejected.
    if (song->numChannels < 1 || song->numChannels > kMaxChannels) return false;
    if (song->songLength < 1 || song->songLength > 256) return false;
    if (filePatterns > kMaxPatterns) return false;
    if (song->numInstruments < 0 || song->numInstruments > kMaxInstruments) return false;
    // A restart position outside the order list restarts the song from its start.
    if (song->restartPosition < 0 || song->restartPosition >= song->songLength) song->restartPosition = 0;

    int highest = -1;
    for (int k = 0; k < song->songLength; k++)
        if (song->orderTable[k] > highest) highest = song->orderTable[k];
    song->usedPatterns = highest + 1;
    const int slots = filePatterns > song->usedPatterns ? filePatterns : song->usedPatterns;
    song->patterns = static_cast<Pattern*>(MemAlloc(slots * static_cast<int>(sizeof(Pattern))));
    song->patternSlots = slots;
    if (!LoadPatterns(song, in, filePatterns)) return false;

    const int instruments = song->numInstruments;
    song->numInstruments = 0;  // counted as they are built, for MusicFreeSong
    song->instruments = static_cast<Instrument*>(MemAlloc(instruments * static_cast<int>(sizeof(Instrument))));
    for (int i = 0; i < instruments; i++) {
        song->numInstruments = static_cast<int16_t>(i + 1);
        if (!LoadInstrument(&song->instruments[i], in)) return false;
    }
    return true;
}
