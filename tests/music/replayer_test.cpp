// The replayer and its effects, tick by tick, on tiny modules built in code. Each table lists the
// value after every tick, tick 0 of the row first.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "music/player.h"
#include "xm_builder.h"

namespace {

constexpr uint8_t C4 = 49;  // note 48 (0-based): Amiga period 1712, linear period 4608
constexpr uint8_t C5 = 61;

// One channel (or more), speed 6, 125 BPM, instrument 1: a looped 8-bit sample, volume 64, centre pan.
XmModule BaseModule(int channels = 1, int rows = 8) {
    XmModule m;
    m.channels = channels;
    m.AddPattern(rows);
    XmSample s = LoopedSample(256, 20);
    s.values[0] = 0;
    m.instruments.push_back(SimpleInstrument(s));
    return m;
}

std::vector<int> Record(SongFixture& f, int ticks, const std::function<int()>& value) {
    std::vector<int> out;
    for (int t = 0; t < ticks; t++) {
        f.Tick();
        out.push_back(value());
    }
    return out;
}

const ChannelState& Ch(int c = 0) { return Channels[c]; }

// >>tempo and periods
TEST(Replayer, SetBpmFramesPerTick) {
    MusicSetOutputFormat(44100);
    MusicSong song{};
    const int cases[][2] = {{125, 882}, {255, 432}, {32, 3445}, {150, 735}, {0, 110250}, {-5, 110250}};
    for (auto& c : cases) {
        SetBpm(&song, c[0]);
        EXPECT_EQ(song.samplesPerTick, c[1]) << c[0];
    }
    EXPECT_EQ(song.bpm, 1);  // below 1 plays as 1
}

TEST(Replayer, AmigaPeriods) {
    const int cases[][3] = {{48, 0, 1712}, {48, -64, 1763}, {48, 64, 1664}, {49, 0, 1616}, {50, 0, 1525},
                            {51, 0, 1440}, {60, 0, 856},   {36, 0, 3424},  {72, 0, 428}};
    for (auto& c : cases) EXPECT_EQ(AmigaPeriod(c[0], c[1]), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(Power(0.0f, 3.0f), 0.0f);
    EXPECT_EQ(Power(2.0f, 7.0f), 128.0f);
}

TEST(Replayer, NotePeriodAndFrequencyInBothModes) {
    for (int linear = 0; linear < 2; linear++) {
        XmModule m = BaseModule();
        m.flags = linear;
        m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
        SongFixture f(m);
        f.Tick();
        EXPECT_EQ(Ch().period, linear ? 4608 : 1712);
        // 8363 Hz linear, 14317056 / 1712 = 8362 Hz Amiga: step = f / 44100 in 32.32.
        uint32_t freq = linear ? 8363 : 8362;
        EXPECT_EQ(Ch().voice->stepInt, 0);
        EXPECT_EQ(Ch().voice->stepFrac, static_cast<uint32_t>((static_cast<uint64_t>(freq) << 32) / 44100));
    }
}

TEST(Replayer, RowLastsSpeedTicksAndSongWrapsToRestart) {
    XmModule m = BaseModule(1, 2);
    m.AddPattern(3);
    m.orders = {0, 1, 0};
    m.restart = 1;
    SongFixture f(m);
    std::vector<int> positions;
    for (int t = 0; t < 6 * 9; t++) {
        f.Tick();
        if (f.song->tick == 1) positions.push_back(f.song->order << 8 | f.song->row);
    }
    const std::vector<int> expected = {0x000, 0x001, 0x100, 0x101, 0x102, 0x200, 0x201, 0x100, 0x101};
    EXPECT_EQ(positions, expected);
    EXPECT_EQ(f.song->samplesPerTick, 882);
}

// >>volume
TEST(Effects, VolumeSlideAndItsMemory) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0x30, 0xA, 0x23};  // up 2 (the 3 is ignored)
    m.Cell(0, 1, 0) = {0, 0, 0, 0xA, 0x00};      // memory
    m.Cell(0, 2, 0) = {0, 0, 0, 0xA, 0x07};      // down 7
    SongFixture f(m);
    EXPECT_EQ(Record(f, 18, [] { return Ch().volume; }),
              (std::vector<int>{32, 34, 36, 38, 40, 42, 42, 44, 46, 48, 50, 52, 52, 45, 38, 31, 24, 17}));
}

TEST(Effects, VolumeSlideStopsAt64AndAt0) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0x50, 0xA, 0xF0};
    m.Cell(0, 1, 0) = {0, 0, 0x15, 0xA, 0x0F};
    SongFixture f(m);
    EXPECT_EQ(Record(f, 12, [] { return Ch().volume; }),
              (std::vector<int>{64, 64, 64, 64, 64, 64, 5, 0, 0, 0, 0, 0}));
}

TEST(Effects, VolumeColumnSlidesAndSetVolume) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0x65, 0, 0};  // every tick, tick 0 included
    m.Cell(0, 1, 0) = {0, 0, 0x85, 0, 0};   // tick 0 only
    m.Cell(0, 2, 0) = {0, 0, 0x72, 0, 0};
    m.Cell(0, 3, 0) = {0, 0, 0x94, 0, 0};
    m.Cell(0, 4, 0) = {0, 0, 0, 0xC, 0x50};  // set volume 80: not clamped
    SongFixture f(m);
    std::vector<int> v = Record(f, 25, [] { return Ch().volume; });
    EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 6), (std::vector<int>{59, 54, 49, 44, 39, 34}));
    EXPECT_EQ(std::vector<int>(v.begin() + 6, v.begin() + 12), (std::vector<int>(6, 29)));
    EXPECT_EQ(std::vector<int>(v.begin() + 12, v.begin() + 18), (std::vector<int>{31, 33, 35, 37, 39, 41}));
    EXPECT_EQ(v[18], 45);
    EXPECT_EQ(v[23], 45);
    EXPECT_EQ(v[24], 80);
    // 80 x 64 x 65536 x 64 x 255 x 2^-35 = 159.4: louder than 64 would play.
    EXPECT_EQ(Ch().voice->volume, 159);
}

TEST(Effects, VolumeColumnPanning) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0xC8, 0, 0};
    m.Cell(0, 1, 0) = {0, 0, 0, 0x8, 0x02};
    m.Cell(0, 2, 0) = {0, 0, 0xD4, 0, 0};  // every tick, not clamped
    m.Cell(0, 3, 0) = {0, 0, 0xE3, 0, 0};
    SongFixture f(m);
    f.Tick();
    EXPECT_EQ(Ch().panning, 128);
    EXPECT_EQ(Ch().voice->pan, 128);
    for (int t = 0; t < 12; t++) f.Tick();
    EXPECT_EQ(Ch().panning, -2);  // 2 - 4 on tick 0 of row 2
    EXPECT_EQ(Ch().voice->pan, 0);
    EXPECT_EQ(Record(f, 6, [] { return Ch().panning; }), (std::vector<int>{-6, -10, -14, -18, -22, -19}));
}

// >>pitch
TEST(Effects, PortamentoUpAndDownWithMemoryAndLimit) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0, 0x1, 0x20};
    m.Cell(0, 1, 0) = {0, 0, 0, 0x1, 0x00};  // memory
    m.Cell(0, 2, 0) = {0, 0, 0, 0x2, 0x10};
    m.Cell(0, 3, 0) = {0, 0, 0, 0x1, 0xFF};  // down to the limit 56
    SongFixture f(m);
    std::vector<int> p = Record(f, 24, [] { return Ch().period; });
    EXPECT_EQ(std::vector<int>(p.begin(), p.begin() + 12),
              (std::vector<int>{1712, 1584, 1456, 1328, 1200, 1072, 1072, 944, 816, 688, 560, 432}));
    EXPECT_EQ(std::vector<int>(p.begin() + 12, p.begin() + 18), (std::vector<int>{432, 496, 560, 624, 688, 752}));
    EXPECT_EQ(std::vector<int>(p.begin() + 18, p.end()), (std::vector<int>{752, 56, 56, 56, 56, 56}));
}

TEST(Effects, TonePortamentoSlidesWithoutRetrigger) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0x30, 0, 0};
    m.Cell(0, 1, 0) = {C5, 1, 0, 0x3, 0x40};  // keeps note and instrument, resets volume from the sample
    m.Cell(0, 2, 0) = {0, 0, 0, 0x3, 0x00};
    SongFixture f(m);
    for (int t = 0; t < 6; t++) f.Tick();
    MixerVoice* voice = Ch().voice;
    std::vector<int> p = Record(f, 12, [] { return Ch().period; });
    EXPECT_EQ(p, (std::vector<int>{1712, 1456, 1200, 944, 856, 856, 856, 856, 856, 856, 856, 856}));
    EXPECT_EQ(Ch().voice, voice);  // no hand-over: the sample was not restarted
    EXPECT_EQ(Ch().note, 48);
    EXPECT_EQ(Ch().notePeriod, 856);
    EXPECT_EQ(Ch().volume, 64);
}

TEST(Effects, VolumeColumnTonePortamentoTakesTheNoteAtOnce) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    m.Cell(0, 1, 0) = {C5, 0, 0xF4, 0, 0};
    m.Cell(0, 2, 0) = {0, 0, 0xF0, 0, 0};
    SongFixture f(m);
    for (int t = 0; t < 6; t++) f.Tick();
    MixerVoice* voice = Ch().voice;
    EXPECT_EQ(Record(f, 12, [] { return Ch().period; }), std::vector<int>(12, 856));
    EXPECT_EQ(Ch().voice, voice);
    EXPECT_EQ(Ch().portaSpeed, 64);
}

TEST(Effects, Vibrato) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0, 0x4, 0x48};
    m.Cell(0, 1, 0) = {0, 0, 0, 0x4, 0x00};
    SongFixture f(m);
    EXPECT_EQ(Record(f, 12, [] { return Ch().pitchDelta; }),
              (std::vector<int>{0, 0, -24, -44, -56, -64, -56, -56, -44, -24, 0, 24}));
    EXPECT_EQ(Ch().period, 1712);
    // The swing lowers the Amiga period, so the pitch rises: 14317056 / (1712 + 24).
    EXPECT_EQ(Ch().voice->stepFrac, static_cast<uint32_t>((static_cast<uint64_t>(14317056 / 1736) << 32) / 44100));
}

TEST(Effects, VolumeColumnVibrato) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0xA8, 0, 0};
    m.Cell(0, 1, 0) = {0, 0, 0xB8, 0, 0};
    SongFixture f(m);
    EXPECT_EQ(Record(f, 12, [] { return Ch().pitchDelta; }),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, -44, -64, -44, 0}));
}

TEST(Effects, ArpeggioInBothModes) {
    for (int linear = 0; linear < 2; linear++) {
        XmModule m = BaseModule();
        m.flags = linear;
        m.Cell(0, 0, 0) = {C4, 1, 0, 0x0, 0x47};
        SongFixture f(m);
        std::vector<int> d = Record(f, 6, [] { return Ch().pitchDelta; });
        if (linear)
            EXPECT_EQ(d, (std::vector<int>{0, 256, 448, 0, 256, 448}));
        else  // P(52) - P(48), P(55) - P(48): a lower period, a higher pitch
            EXPECT_EQ(d, (std::vector<int>{0, 1359 - 1712, 1143 - 1712, 0, 1359 - 1712, 1143 - 1712}));
    }
}

// >>sequencing
TEST(Effects, PatternBreak) {
    struct Case {
        uint8_t param;
        int fromOrder;
        int expectedOrder, expectedRow;
    };
    // Three orders of 64, 64 and 32 rows; restart position 1.
    const Case cases[] = {
        {0x00, 2, 0, 0},   // last order: order 0, not the restart position
        {0x45, 0, 1, 45},  // decimal digits
        {0x64, 0, 1, 0},   // above 63: row 0
        {0x40, 1, 2, 0},   // row 40 of a 32-row pattern: its first row
    };
    for (const Case& c : cases) {
        XmModule m = BaseModule(1, 64);
        m.AddPattern(64);
        m.AddPattern(32);
        m.orders = {0, 1, 2};
        m.restart = 1;
        m.Cell(c.fromOrder, 0, 0) = {0, 0, 0, 0xD, c.param};
        SongFixture f(m);
        // Run to the break's row.
        while (!(f.song->order == c.fromOrder && f.song->row == 0 && f.song->tick == 1)) f.Tick();
        for (int t = 0; t < 6; t++) f.Tick();
        EXPECT_EQ(f.song->order, c.expectedOrder) << int(c.param);
        EXPECT_EQ(f.song->row, c.expectedRow) << int(c.param);
    }
}

TEST(Effects, SpeedAndBpm) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {0, 0, 0, 0xF, 0x00};
    m.Cell(0, 3, 0) = {0, 0, 0, 0xF, 0x1F};
    m.Cell(0, 4, 0) = {0, 0, 0, 0xF, 0x20};
    SongFixture f(m);
    std::vector<int> rows = Record(f, 3, [&] { return f.song->row; });
    EXPECT_EQ(rows, (std::vector<int>{0, 1, 2}));  // speed 0: every tick starts a row
    f.Tick();
    EXPECT_EQ(f.song->speed, 31);
    for (int t = 0; t < 31; t++) f.Tick();
    EXPECT_EQ(f.song->row, 4);
    EXPECT_EQ(f.song->bpm, 32);
    EXPECT_EQ(f.song->samplesPerTick, 3445);
}

// >>triggers
TEST(Effects, SampleOffset) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0, 0x9, 0x01};  // 256: at the loop end of the 256-sample sample
    m.Cell(0, 1, 0) = {0, 0, 0, 0x9, 0x00};   // memory, no note: restart flag on the running voice
    SongFixture f(m);
    for (int t = 0; t < 6; t++) f.Tick();
    EXPECT_FALSE(Ch().voice->sample);  // the row's note did not start
    // With a 1024-sample sample the same offset is inside: startOffset, then the trigger takes it.
    XmModule m2 = BaseModule();
    m2.instruments[0].samples[0] = LoopedSample(1024);
    m2.Cell(0, 0, 0) = {C4, 1, 0, 0x9, 0x02};  // 512
    m2.Cell(0, 1, 0) = {0, 0, 0, 0x9, 0x01};   // no note: offset kept on the voice
    m2.Cell(0, 2, 0) = {C4, 0, 0, 0, 0};       // starts at 256
    m2.Cell(0, 3, 0) = {0, 0, 0, 0x9, 0x08};   // 2048: beyond the end, the voice restarts at 0
    SongFixture g(m2);
    g.Tick();
    EXPECT_EQ(Ch().voice->posInt, 512);
    EXPECT_EQ(Ch().voice->startOffset, 0);
    for (int t = 0; t < 6; t++) g.Tick();
    EXPECT_EQ(Ch().voice->startOffset, 256);
    for (int t = 0; t < 6; t++) g.Tick();
    EXPECT_EQ(Ch().voice->posInt, 256);
    Ch().voice->posInt = 700;
    for (int t = 0; t < 6; t++) g.Tick();
    EXPECT_EQ(Ch().voice->posInt, 0);
    EXPECT_TRUE(Ch().voice->sample);
}

// Ticks of a row on which the channel's voice was handed over (a retrigger), and the volumes.
std::vector<int> TriggerTicks(SongFixture& f, int ticks, std::vector<int>* volumes = nullptr) {
    std::vector<int> out;
    for (int t = 0; t < ticks; t++) {
        MixerVoice* before = Ch().voice;
        f.Tick();
        if (Ch().voice != before) out.push_back(t);
        if (volumes) volumes->push_back(Ch().volume);
    }
    return out;
}

TEST(Effects, MultiRetrig) {
    struct Case {
        uint8_t param;
        std::vector<int> ticks;
        int volumeAfter;
    };
    const Case cases[] = {{0x83, {3}, 40}, {0x13, {3}, 39}, {0x01, {1, 2, 3, 4, 5}, 40}, {0x62, {2, 4}, 17}};
    for (const Case& c : cases) {
        XmModule m = BaseModule();
        m.Cell(0, 0, 0) = {0, 0, 0, 0, 0};
        m.Cell(0, 1, 0) = {C4, 1, 0x38, 0x1B, c.param};
        SongFixture f(m);
        for (int t = 0; t < 6; t++) f.Tick();
        std::vector<int> ticks = TriggerTicks(f, 6);
        EXPECT_EQ(ticks, c.ticks) << int(c.param);  // tick 0 is the row's own note: a fresh voice
        EXPECT_EQ(Ch().volume, c.volumeAfter) << int(c.param);
    }
}

TEST(Effects, RetriggerE9) {
    XmModule m = BaseModule();
    m.Cell(0, 1, 0) = {C4, 1, 0, 0xE, 0x93};
    m.Cell(0, 2, 0) = {0, 0, 0, 0xE, 0x91};
    m.Cell(0, 3, 0) = {0, 0, 0, 0xE, 0xA1};  // other extended commands do nothing
    SongFixture f(m);
    for (int t = 0; t < 6; t++) f.Tick();
    EXPECT_EQ(TriggerTicks(f, 6), (std::vector<int>{3}));
    EXPECT_EQ(TriggerTicks(f, 6), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Ch().voice->posInt < 10, true);
    EXPECT_EQ(TriggerTicks(f, 6), (std::vector<int>{}));
}

TEST(Replayer, NewNoteHandsTheOldSoundToThePartnerVoice) {
    XmModule m = BaseModule();
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    m.Cell(0, 1, 0) = {C5, 1, 0, 0, 0};
    SongFixture f(m);
    f.Tick();
    EXPECT_EQ(Ch().voice, &Voices[0]);
    Voices[0].posInt = 77;
    for (int t = 0; t < 6; t++) f.Tick();
    EXPECT_EQ(Ch().voice, &Voices[32]);
    EXPECT_EQ(Voices[32].index, 32);
    EXPECT_EQ(Voices[32].posInt, 0);
    EXPECT_EQ(Voices[32].curL, 0);  // fades in
    EXPECT_EQ(Voices[0].posInt, 77);  // the old sound runs on
    EXPECT_EQ(Voices[0].targetL, 0);  // and fades out
    EXPECT_EQ(Voices[0].volume, 0);
    EXPECT_TRUE(Voices[0].sample);
}

TEST(Replayer, InstrumentWithoutNoteResetsWithoutRestart) {
    XmModule m = BaseModule();
    XmSample quiet = LoopedSample(64);
    quiet.volume = 20;
    quiet.panning = 40;
    m.instruments.push_back(SimpleInstrument(quiet));
    m.Cell(0, 0, 0) = {C4, 1, 0x30, 0, 0};
    m.Cell(0, 1, 0) = {0, 2, 0, 0, 0};
    SongFixture f(m);
    for (int t = 0; t < 6; t++) f.Tick();
    MixerVoice* voice = Ch().voice;
    Sample* playing = voice->sample;
    f.Tick();
    EXPECT_EQ(Ch().volume, 20);
    EXPECT_EQ(Ch().panning, 40);
    EXPECT_EQ(Ch().voice, voice);
    EXPECT_EQ(voice->sample, playing);
}

TEST(Replayer, OutOfRangeInstrumentsAndUnmappedNotesPlayTheEmptySample) {
    XmModule m = BaseModule();
    m.instruments[0].map[60] = 16;
    m.Cell(0, 0, 0) = {C4, 9, 0, 0, 0};
    m.Cell(0, 1, 0) = {C5 + 0, 1, 0, 0, 0};
    m.Cell(0, 1, 0).note = 61;  // note 60: mapped to slot 16
    SongFixture f(m);
    f.Tick();
    EXPECT_EQ(Ch().voice->sample, &EmptySample);
    std::vector<float> slice(2 * 8, 0.0f);
    MixVoices(slice.data(), 8);
    EXPECT_EQ(Ch().voice->sample, nullptr);
    for (int t = 0; t < 6; t++) f.Tick();
    EXPECT_EQ(Ch().voice->sample, &EmptySample);
}

// >>instruments
TEST(Replayer, KeyOff) {
    XmModule m = BaseModule();
    m.instruments[0].fadeout = 0x1000;  // 8192 per tick once released
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    m.Cell(0, 1, 0) = {97, 1, 0, 0, 0};  // the reset runs first, the key-off after it
    m.Cell(0, 2, 0) = {C4, 1, 0, 0x14, 0x00};
    SongFixture f(m);
    for (int t = 0; t < 6; t++) f.Tick();
    EXPECT_EQ(Record(f, 6, [] { return Ch().fadeoutVolume; }),
              (std::vector<int>{57344, 49152, 40960, 32768, 24576, 16384}));
    EXPECT_EQ(Ch().keyReleased, 1);
    EXPECT_EQ(Ch().volEnvValue, 0);  // no volume envelope: silent at once
    EXPECT_EQ(Ch().voice->volume, 0);
    f.Tick();
    EXPECT_EQ(Ch().keyReleased, 1);  // effect 0x14 releases on its own row
    EXPECT_EQ(Ch().fadeoutVolume, 57344);
}

TEST(Replayer, VolumeEnvelopeWithoutSustain) {
    XmModule m = BaseModule(1, 4);
    m.instruments[0].volume.points = {{0, 64}, {10, 0}};
    m.instruments[0].volume.flags = 1;
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    SongFixture f(m);
    EXPECT_EQ(Record(f, 13, [] { return Ch().volEnvValue; }),
              (std::vector<int>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}));
    EXPECT_EQ(Ch().volEnvDone, 1);
}

TEST(Replayer, EnvelopeSustainHoldsUntilKeyOff) {
    XmModule m = BaseModule(1, 4);
    m.instruments[0].volume.points = {{0, 64}, {4, 32}, {8, 0}};
    m.instruments[0].volume.flags = 3;
    m.instruments[0].volume.sustain = 1;
    m.instruments[0].fadeout = 0;
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    m.Cell(0, 2, 0) = {97, 0, 0, 0, 0};
    SongFixture f(m);
    std::vector<int> v = Record(f, 18, [] { return Ch().volEnvValue; });
    // Released on tick 12: the held point is left at once, towards the next one.
    EXPECT_EQ(v, (std::vector<int>{64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0}));
}

TEST(Replayer, EnvelopeLoopAndLoopEndOnTheSustainPoint) {
    XmModule m = BaseModule(1, 4);
    m.instruments[0].volume.points = {{0, 0}, {2, 64}, {4, 32}};
    m.instruments[0].volume.flags = 7;  // sustain and loop end on point 1: it loops
    m.instruments[0].volume.sustain = 1;
    m.instruments[0].volume.loopStart = 0;
    m.instruments[0].volume.loopEnd = 1;
    m.instruments[0].panning.points = {{0, 0}, {2, 64}};
    m.instruments[0].panning.flags = 1;
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    SongFixture f(m);
    std::vector<int> pan;
    EXPECT_EQ(Record(f, 8,
                     [&] {
                         pan.push_back(Ch().panEnvValue);
                         return Ch().volEnvValue;
                     }),
              (std::vector<int>{0, 32, 0, 32, 0, 32, 0, 32}));
    EXPECT_EQ(pan, (std::vector<int>{0, 32, 64, 64, 64, 64, 64, 64}));
    // Panning 128 with envelope 64: 128 + 4 x 32 = 256, clamped.
    EXPECT_EQ(Ch().voice->pan, 255);
}

TEST(Replayer, AutoVibrato) {
    XmModule m = BaseModule(1, 4);
    m.instruments[0].vibType = 1;  // square
    m.instruments[0].vibDepth = 8;
    m.instruments[0].vibRate = 64;
    m.Cell(0, 0, 0) = {C4, 1, 0, 0, 0};
    SongFixture f(m);
    EXPECT_EQ(Record(f, 6, [] { return Ch().pitchDelta; }), (std::vector<int>{8, 8, -8, -8, 8, 8}));
    XmModule s = m;
    s.instruments[0].vibSweep = 2;
    s.instruments[0].vibType = 0;  // sine, rate 64: 0, 64, 0, -64
    SongFixture g(s);
    EXPECT_EQ(Record(g, 6, [] { return Ch().pitchDelta; }), (std::vector<int>{0, 4, 0, -8, 0, 8}));
}

TEST(Replayer, TwoChannelsPlayOnTheirOwnVoices) {
    XmModule m = BaseModule(2);
    m.Cell(0, 0, 0) = {C4, 1, 0x20, 0, 0};
    m.Cell(0, 0, 1) = {C5, 1, 0x50, 0x8, 0xFF};
    SongFixture f(m);
    f.Tick();
    EXPECT_EQ(Channels[0].voice, &Voices[0]);
    EXPECT_EQ(Channels[1].voice, &Voices[1]);
    EXPECT_EQ(Voices[0].volume, 32);  // 16 x 64 x 65536 x 64 x 255 / 2^35 = 31.9
    EXPECT_EQ(Voices[1].volume, 128);
    EXPECT_EQ(Voices[1].targetL, 128);  // pan 255: all in the first sample of each frame
    EXPECT_EQ(Voices[1].targetR, 0);
}

}  // namespace
