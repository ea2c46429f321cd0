// The memory file, the song reader and the module loader.
#include <gtest/gtest.h>

#include "music/player.h"
#include "xm_builder.h"

namespace {

// >>memory file
class MemoryFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh memory file over EmbeddedModule with its position at 0, and TearDown
    // releases it.
    void SetUp() override { file = static_cast<MemoryFile*>(MemoryFileOpen(nullptr)); }
    void TearDown() override { MemoryFileClose(file); }
    MemoryFile* file = nullptr;
};

TEST_F(MemoryFileTest, OpensTheEmbeddedModuleWithTheCountStoredAfterIt) {
    // The length is the count stored after the embedded bytes, not a measurement of them.
    EXPECT_EQ(file->length, 346);
    EXPECT_EQ(file->position, 0);
    EXPECT_EQ(file->data, EmbeddedModule);
    char id[18] = {};
    // The 18-byte zeroed buffer leaves a terminator after the 17 identification bytes.
    EXPECT_EQ(MemoryFileRead(id, 17, file), 17);
    EXPECT_STREQ(id, "Extended Module: ");
    EXPECT_EQ(MemoryFileTell(file), 17);
}

TEST_F(MemoryFileTest, ReadsStopAtTheEnd) {
    uint8_t buffer[400];
    // Origin 2 is the end: 346 - 10 = 336.
    MemoryFileSeek(file, -10, 2);
    EXPECT_EQ(MemoryFileTell(file), 336);
    EXPECT_EQ(MemoryFileRead(buffer, 10, file), 10);  // exactly the rest
    EXPECT_EQ(MemoryFileTell(file), 346);
    MemoryFileSeek(file, 340, 0);
    std::memset(buffer, 0xEE, sizeof buffer);
    // From 340 only 346 - 340 = 6 bytes remain. The return value is the number copied, and the
    // buffer beyond them is untouched.
    EXPECT_EQ(MemoryFileRead(buffer, 100, file), 6);  // more than the rest
    EXPECT_EQ(buffer[6], 0xEE);
    MemoryFileSeek(file, 0, 2);
    EXPECT_EQ(MemoryFileTell(file), 346);
    buffer[0] = 0xAB;
    // At the end a read returns 0 and writes nothing.
    EXPECT_EQ(MemoryFileRead(buffer, 4, file), 0);
    EXPECT_EQ(buffer[0], 0xAB);
}

TEST_F(MemoryFileTest, SeeksByOriginAndClampsAtTheEnd) {
    MemoryFileSeek(file, 100, 0);
    // Origin 1 is relative to the current position: 100 + 20 = 120.
    MemoryFileSeek(file, 20, 1);
    EXPECT_EQ(MemoryFileTell(file), 120);
    MemoryFileSeek(file, 5, 7);  // unknown origin: unchanged
    EXPECT_EQ(MemoryFileTell(file), 120);
    // Positions past the end are clamped to the length from any origin.
    MemoryFileSeek(file, 5000, 0);
    EXPECT_EQ(MemoryFileTell(file), 346);
    MemoryFileSeek(file, 10, 2);
    EXPECT_EQ(MemoryFileTell(file), 346);
    MemoryFileSeek(file, -1000, 1);  // below the start: held at 0 so no read can precede the data
    EXPECT_EQ(MemoryFileTell(file), 0);
}

TEST(SongReader, ForwardsToTheCallbacksAndIgnoresANullReader) {
    uint8_t buffer[4] = {1, 2, 3, 4};
    // A null reader reads nothing, reports position 0 and ignores seeks.
    EXPECT_EQ(SongReaderRead(nullptr, buffer, 4), 0);
    EXPECT_EQ(SongReaderTell(nullptr), 0);
    SongReaderSeek(nullptr, 3, 0);
    EXPECT_EQ(buffer[0], 1);

    // With the tell callback missing, the callbacks count as not installed, and both opening and
    // loading give null.
    MusicSetFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, nullptr);
    EXPECT_FALSE(MusicCallbacksInstalled());
    EXPECT_EQ(SongReaderOpen(nullptr), nullptr);
    EXPECT_EQ(MusicLoadSong(nullptr), nullptr);

    MusicSetFileCallbacks(MemoryFileOpen, MemoryFileClose, MemoryFileRead, MemoryFileSeek, MemoryFileTell);
    SongReader* reader = SongReaderOpen(nullptr);
    ASSERT_NE(reader, nullptr);
    // Offset 38 is where the header's tracker name begins.
    SongReaderSeek(reader, 38, 0);
    EXPECT_EQ(SongReaderRead(reader, buffer, 1), 1);
    EXPECT_EQ(buffer[0], 't');  // first letter of the tracker name "tests"
    EXPECT_EQ(SongReaderTell(reader), 39);
    SongReaderClose(reader);

    MusicSong* song = MusicLoadSong(nullptr);
    ASSERT_NE(song, nullptr);
    // The module this test binary embeds has one channel and one order.
    EXPECT_EQ(song->numChannels, 1);
    EXPECT_EQ(song->songLength, 1);
    // MusicFreeSong reports whether it had a song to free: true here, false for null.
    EXPECT_TRUE(MusicFreeSong(song));
    EXPECT_FALSE(MusicFreeSong(nullptr));
}

TEST(SongReader, FailedOpenGivesNoSong) {
    // An open callback that returns null makes MusicLoadSong return null.
    MusicSetFileCallbacks([](const char*) -> void* { return nullptr; }, MemoryFileClose, MemoryFileRead,
                          MemoryFileSeek, MemoryFileTell);
    EXPECT_EQ(MusicLoadSong("x"), nullptr);
}

// >>loader
XmModule TwoChannelModule() {
    XmModule m;
    m.AddPattern(4);
    return m;
}

TEST(Loader, ReadsTheHeader) {
    XmModule m = TwoChannelModule();
    m.flags = 1;
    m.speed = 3;
    m.bpm = 150;
    // Restart 2 lies inside the 3-order song, so it is kept. In RestartPositionAndEnvelopeIndices,
    // restart 2 with 2 orders becomes 0.
    m.orders = {0, 0, 0};
    m.restart = 2;
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->numChannels, 2);
    EXPECT_EQ(song->flags, 1);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 150);
    EXPECT_EQ(song->initialGlobalVolume, 64);
    // One pattern in the file and only pattern 0 ordered, so both the used count and the slot
    // count are 1.
    EXPECT_EQ(song->usedPatterns, 1);
    EXPECT_EQ(song->patternSlots, 1);
    EXPECT_EQ(song->tickHandler, &ReplayerTick);
    EXPECT_EQ(song->patterns[0].rows, 4);
    MusicFreeSong(song);
}

TEST(Loader, RejectsAWrongIdentification) {
    std::vector<uint8_t> bytes = TwoChannelModule().Build();
    // Offset 9 is the capital M; changing that one letter rejects the file, as does no data at
    // all.
    bytes[9] = 'm';  // "Extended module: "
    EXPECT_EQ(LoadBytes(bytes), nullptr);
    EXPECT_EQ(LoadBytes({}), nullptr);
}

TEST(Loader, UnpacksCells) {
    XmModule m = TwoChannelModule();
    m.patterns.clear();
    XmPattern& packed = m.AddPattern(2);
    packed.cells[0] = {49, 1, 0x40, 0xC, 0x20};
    // An all-empty cell packs to the single byte 0x80.
    packed.cells[1] = {};  // 0x80: one byte, empty cell
    packed.cells[2] = {0, 0, 0, 0xF, 3};
    packed.cells[3] = {97, 200, 0, 0, 0};  // key off; instrument above 128
    XmPattern& raw = m.AddPattern(2);
    raw.packed = false;
    // In the unpacked form, first byte 0 is read as note 0 followed by the four other columns.
    raw.cells[0] = {0, 2, 0x10, 1, 2};  // first byte 0: five bytes, no note
    raw.cells[1] = {120, 1, 0, 0, 0};   // note above 97: no note
    // 128 is the highest instrument kept, and the volume and effect bytes are stored without range
    // checks.
    raw.cells[3] = {96, 128, 0xFF, 0x1B, 0xFF};
    m.orders = {0, 1};
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    const NoteCell* a = song->patterns[0].cells;
    EXPECT_EQ(a[0].note, 49);
    EXPECT_EQ(a[0].instrument, 1);
    EXPECT_EQ(a[0].volume, 0x40);
    EXPECT_EQ(a[0].effect, 0xC);
    EXPECT_EQ(a[0].param, 0x20);
    EXPECT_EQ(a[1].note | a[1].instrument | a[1].volume | a[1].effect | a[1].param, 0);
    EXPECT_EQ(a[2].effect, 0xF);
    EXPECT_EQ(a[2].param, 3);
    EXPECT_EQ(a[3].note, 255);
    EXPECT_EQ(a[3].instrument, 0);
    const NoteCell* b = song->patterns[1].cells;
    EXPECT_EQ(b[0].note, 0);
    EXPECT_EQ(b[0].instrument, 2);
    EXPECT_EQ(b[0].volume, 0x10);
    EXPECT_EQ(b[0].param, 2);
    EXPECT_EQ(b[1].note, 0);
    EXPECT_EQ(b[1].instrument, 1);
    EXPECT_EQ(b[3].note, 96);
    EXPECT_EQ(b[3].instrument, 128);
    EXPECT_EQ(b[3].volume, 0xFF);
    EXPECT_EQ(b[3].effect, 0x1B);
    MusicFreeSong(song);
}

TEST(Loader, EmptyPatternsAndPatternsMissingFromTheFile) {
    XmModule m = TwoChannelModule();
    m.patterns.clear();
    XmPattern& empty = m.AddPattern(100);
    // Packed size 0 writes only the header, so the note set in cell 7 never reaches the file.
    empty.empty = true;  // packed size 0: 9 bytes, every cell empty
    empty.cells[7].note = 50;  // not written
    for (int p = 1; p < 36; p++) m.AddPattern(1);
    m.Cell(35, 0, 1) = {60, 1, 0, 0, 0};
    // Order 40 names a pattern beyond the 36 in the file. The loader creates patterns 36 to 40 as
    // empty 64-row patterns, giving 41 in all.
    m.orders = {0, 40, 3};
    XmSample s = LoopedSample(8);
    m.instruments.push_back(SimpleInstrument(s));
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rows, 100);
    // 100 rows x 2 channels = 200 cells, all empty.
    for (int k = 0; k < 200; k++) EXPECT_EQ(song->patterns[0].cells[k].note, 0);
    EXPECT_EQ(song->patterns[35].cells[1].note, 60);  // decoding stayed in step after the empty pattern
    EXPECT_EQ(song->usedPatterns, 41);
    EXPECT_EQ(song->patternSlots, 41);
    for (int p = 36; p <= 40; p++) {
        EXPECT_EQ(song->patterns[p].rows, 64);
        ASSERT_NE(song->patterns[p].cells, nullptr);
        // Cell 127 is the last of 64 rows x 2 channels.
        EXPECT_EQ(song->patterns[p].cells[127].note, 0);
    }
    EXPECT_EQ(song->instruments[0].samples[0]->length, 8);  // the instrument after them is still found
    MusicFreeSong(song);
}

TEST(Loader, InstrumentsAndTheirHeaders) {
    XmModule m = TwoChannelModule();
    XmInstrument none;
    // The builder writes 263 header bytes even with zero samples, and the loader must jump over
    // them by the stored size.
    none.headerSize = 263;  // no samples, full-size header: skipped to its end
    m.instruments.push_back(none);
    XmInstrument inst = SimpleInstrument(LoopedSample(4));
    inst.map[10] = 3;
    // 0x9000 * 2 = 0x12000, and modulo 65536 that is 0x2000.
    inst.fadeout = 0x9000;  // doubled modulo 65536
    inst.volume.points = {{0, 64}};  // one point: envelope off
    inst.volume.flags = 1;
    inst.panning.points = {{0, 32}, {4, 0}, {8, 64}};
    inst.panning.flags = 7;
    inst.panning.sustain = 1;
    inst.panning.loopStart = 0;
    inst.panning.loopEnd = 2;
    inst.vibType = 2;
    inst.vibSweep = 3;
    inst.vibDepth = 4;
    inst.vibRate = 5;
    m.instruments.push_back(inst);
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->numInstruments, 2);
    const Instrument& a = song->instruments[0];
    EXPECT_EQ(a.numSamples, 0);
    // Every slot of an instrument without samples points to the shared EmptySample rather than
    // holding null.
    for (Sample* slot : a.samples) EXPECT_EQ(slot, &EmptySample);
    const Instrument& b = song->instruments[1];
    EXPECT_EQ(b.numSamples, 1);
    EXPECT_EQ(b.noteSampleMap[10], 3);
    EXPECT_EQ(b.fadeout, 0x2000);
    EXPECT_EQ(b.volEnvFlags, 0);
    EXPECT_EQ(b.panEnvFlags, 7);
    EXPECT_EQ(b.panPointCount, 3);
    EXPECT_EQ(b.panningEnvelope[1].x, 4);
    EXPECT_EQ(b.panningEnvelope[2].y, 64);
    EXPECT_EQ(b.vibratoType, 2);
    EXPECT_EQ(b.vibratoSweep, 3);
    EXPECT_EQ(b.vibratoDepth, 4);
    EXPECT_EQ(b.vibratoRate, 5);
    // The slots after the one real sample also point to EmptySample.
    for (int k = 1; k < 16; k++) EXPECT_EQ(b.samples[k], &EmptySample);
    MusicFreeSong(song);
}

TEST(Loader, RejectsMoreThanSixteenSamples) {
    XmModule m = TwoChannelModule();
    m.instruments.push_back(SimpleInstrument(LoopedSample(4)));
    XmInstrument many = SimpleInstrument(LoopedSample(4));
    // The header claims 17 samples, so the load fails after the first instrument was already
    // built.
    many.rawSampleCount = 17;
    m.instruments.push_back(many);
    EXPECT_EQ(LoadBytes(m.Build()), nullptr);  // what was built is freed (the sanitizer builds check it)
}

TEST(Loader, SamplesAndLoops) {
    XmModule m = TwoChannelModule();
    XmInstrument inst;
    // A forward loop of length 0 loads like an unlooped sample: mode 1 over all 10 samples.
    XmSample forwardNoLength = LoopedSample(10);  // forward loop asked, loop length 0
    forwardNoLength.loopLength = 0;
    forwardNoLength.loopStart = 3;
    inst.samples.push_back(forwardNoLength);
    XmSample wide;  // 16-bit: 1000 bytes, 500 samples, loop points halved
    wide.sixteenBit = true;
    wide.values.assign(500, 1000);
    wide.loopType = 1;
    wide.loopStart = 100;
    wide.loopLength = 300;
    inst.samples.push_back(wide);
    XmSample delta;  // delta bytes 10, 246
    // The builder stores these values as deltas 10 and 246. The loader decodes them and scales to
    // 16 bits, so 10 becomes 10*256 = 2560.
    delta.values = {10, 0};
    delta.volume = 40;
    delta.finetune = -16;
    delta.panning = 200;
    delta.relativeNote = -12;
    inst.samples.push_back(delta);
    XmSample forward;
    for (int i = 0; i < 160; i++) forward.values.push_back(i - 80);
    forward.loopType = 1;
    forward.loopStart = 100;
    forward.loopLength = 50;
    inst.samples.push_back(forward);
    XmSample pingPong = forward;
    pingPong.loopType = 3;  // both bits: ping-pong wins
    inst.samples.push_back(pingPong);
    XmSample unlooped = forward;
    unlooped.loopType = 0;
    inst.samples.push_back(unlooped);
    m.instruments.push_back(inst);
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    Sample* const* s = song->instruments[0].samples;
    EXPECT_EQ(s[0]->loopMode, 1);
    EXPECT_EQ(s[0]->loopStart, 0);
    EXPECT_EQ(s[0]->loopLength, 10);
    EXPECT_EQ(s[1]->length, 500);
    EXPECT_EQ(s[1]->loopStart, 100);
    EXPECT_EQ(s[1]->loopLength, 300);
    EXPECT_EQ(s[1]->bits, 16);
    EXPECT_EQ(s[1]->data[0], 1000);
    EXPECT_EQ(s[1]->data[499], 1000);
    // 100 + 300 = 400 is the first sample after the loop.
    EXPECT_EQ(s[1]->data[400], 1000);  // guard: data[loopStart]
    EXPECT_EQ(s[2]->data[0], 2560);
    EXPECT_EQ(s[2]->data[1], 0);
    EXPECT_EQ(s[2]->bits, 16);
    EXPECT_EQ(s[2]->volume, 40);
    EXPECT_EQ(s[2]->finetune, -16);
    EXPECT_EQ(s[2]->panning, 200);
    EXPECT_EQ(s[2]->relativeNote, -12);
    EXPECT_EQ(s[2]->data[2], 0);  // after a non-looping sample: 0
    EXPECT_EQ(s[3]->loopMode, 2);
    // For the forward loop from 100 to 150, the guard at 150 repeats data[100], which is (100 -
    // 80) * 256 = 5120.
    EXPECT_EQ(s[3]->data[150], s[3]->data[100]);
    EXPECT_EQ(s[3]->data[100], 20 * 256);
    EXPECT_EQ(s[4]->loopMode, 4);
    // For ping-pong, the guard instead repeats the last sample of the loop, data[149].
    EXPECT_EQ(s[4]->data[150], s[4]->data[149]);
    EXPECT_EQ(s[5]->loopMode, 1);
    EXPECT_EQ(s[5]->loopStart, 0);
    EXPECT_EQ(s[5]->loopLength, 160);
    // The unlooped sample loads as mode 1 over all 160 samples, with a zero guard after them.
    EXPECT_EQ(s[5]->data[160], 0);
    MusicFreeSong(song);
}

// >>damaged files
TEST(LoaderRepairs, LoopsPastTheEndAreCutAtTheEnd) {
    XmModule m = TwoChannelModule();
    XmInstrument inst;
    XmSample longLoop = LoopedSample(20);
    longLoop.loopStart = 10;
    // A loop running past the end is cut at the end: start 10, length 20 - 10 = 10, still a
    // forward loop.
    longLoop.loopLength = 1000;
    inst.samples.push_back(longLoop);
    XmSample lateLoop = LoopedSample(20);
    // A loop that starts past the end turns the sample into mode 1 over its whole 20 samples.
    lateLoop.loopStart = 30;
    lateLoop.loopLength = 5;
    inst.samples.push_back(lateLoop);
    XmSample negative = LoopedSample(20);
    // These values sum past the 32-bit signed range, and the sample still loads as mode 1 over its
    // whole 20 samples.
    negative.rawLoopStart = 0x7FFFFFF0;
    negative.rawLoopLength = 0x7FFFFFF0;
    inst.samples.push_back(negative);
    m.instruments.push_back(inst);
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    Sample* const* s = song->instruments[0].samples;
    EXPECT_EQ(s[0]->loopMode, 2);
    EXPECT_EQ(s[0]->loopStart, 10);
    EXPECT_EQ(s[0]->loopLength, 10);
    for (int k = 1; k < 3; k++) {
        EXPECT_EQ(s[k]->loopMode, 1) << k;
        EXPECT_EQ(s[k]->loopStart, 0) << k;
        EXPECT_EQ(s[k]->loopLength, 20) << k;
    }
    MusicFreeSong(song);
}

TEST(LoaderRepairs, HeaderValuesOutsideTheTables) {
    struct Case {
        const char* what;
        void (*change)(XmModule&);
        bool loads;
    };
    // Each case moves one header value to either side of a limit. 32 channels is the last accepted
    // and 0 is refused, song length must lie in 1 to 256, and the counts may reach 256 patterns,
    // 128 instruments and 256 rows.
    const Case cases[] = {
        {"33 channels", [](XmModule& m) { m.channels = 33; }, false},
        {"32 channels", [](XmModule& m) { m.channels = 32; }, true},
        {"0 channels", [](XmModule& m) { m.channels = 0; }, false},
        {"song length 0", [](XmModule& m) { m.songLength = 0; }, false},
        {"song length 257", [](XmModule& m) { m.songLength = 257; }, false},
        {"257 patterns", [](XmModule& m) { m.filePatternCount = 257; }, false},
        {"129 instruments", [](XmModule& m) { for (int i = 0; i < 129; i++) m.instruments.push_back({}); }, false},
        {"257 rows", [](XmModule& m) { m.patterns[0].rows = 257; m.patterns[0].empty = true; }, false},
    };
    for (const Case& c : cases) {
        XmModule m = TwoChannelModule();
        m.patterns[0].cells.assign(static_cast<size_t>(4 * std::max(m.channels, 1)), XmCell{});
        c.change(m);
        // Cells are resized to rows x channels after the change so the builder writes a consistent
        // pattern. This is skipped when there are no channels.
        if (m.channels > 0) m.patterns[0].cells.assign(static_cast<size_t>(m.patterns[0].rows * m.channels), XmCell{});
        MusicSong* song = LoadBytes(m.Build());
        EXPECT_EQ(song != nullptr, c.loads) << c.what;
        // Called for failed cases too, where the song is null.
        MusicFreeSong(song);
    }
}

TEST(LoaderRepairs, RestartPositionAndEnvelopeIndices) {
    XmModule m = TwoChannelModule();
    m.orders = {0, 0};
    // A restart equal to the song length is out of range and becomes 0.
    m.restart = 2;
    XmInstrument inst = SimpleInstrument(LoopedSample(4));
    for (int k = 0; k < 12; k++) inst.volume.points.push_back({k, 64});
    inst.volume.flags = 7;
    // Sustain 12 and loop start 200 name no point of a 12-point envelope.
    inst.volume.sustain = 12;
    inst.volume.loopStart = 200;
    inst.volume.loopEnd = 3;
    m.instruments.push_back(inst);
    std::vector<uint8_t> bytes = m.Build();
    // Point count 40 in a 12-point envelope.
    size_t instrumentStart = bytes.size() - 4 - 40 - 263;
    bytes[instrumentStart + 225] = 40;
    MusicSong* song = LoadBytes(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->restartPosition, 0);
    const Instrument& i = song->instruments[0];
    // A count of 40 is held to the 12 points the format stores.
    EXPECT_EQ(i.volPointCount, 12);
    EXPECT_EQ(i.volEnvFlags, 1);  // sustain and loop point at no point: both off
    MusicFreeSong(song);
}

TEST(LoaderRepairs, EveryTruncationIsRejectedOrLoadsInBounds) {
    XmModule m = TwoChannelModule();
    m.Cell(0, 1, 0) = {49, 1, 0, 0, 0};
    XmSample s = LoopedSample(64);
    s.loopStart = 16;
    s.loopLength = 48;
    XmInstrument inst = SimpleInstrument(s);
    inst.volume.points = {{0, 64}, {10, 0}};
    inst.volume.flags = 1;
    m.instruments.push_back(inst);
    m.instruments.push_back(SimpleInstrument(LoopedSample(32)));
    const std::vector<uint8_t> whole = m.Build();
    int loaded = 0;
    // Tries every prefix of the file, from empty to whole.
    for (size_t length = 0; length <= whole.size(); length++) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(length));
        MusicSong* song = LoadBytes(part);
        if (!song) continue;
        loaded++;
        for (int i = 0; i < song->numInstruments; i++)
            for (int k = 0; k < song->instruments[i].numSamples; k++) {
                const Sample* smp = song->instruments[i].samples[k];
                // Any song that does load must keep each loop inside its sample.
                EXPECT_LE(smp->loopStart + smp->loopLength, smp->length) << length;
                EXPECT_GE(smp->loopStart, 0) << length;
            }
        MusicFreeSong(song);
    }
    // Files cut inside the sample data still load, with the samples cut to what is there.
    EXPECT_GT(loaded, 64);
    // The uncut file must still load.
    EXPECT_NE(LoadBytes(whole), nullptr);
}

}  // namespace
