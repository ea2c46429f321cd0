// Wave output: the wave-out stand-in, block filling and the position history, the streaming thread
// on the virtual device in lockstep with the fixed clock, and the shell's music functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "music/player.h"
#include "platform/win32/mmsystem.h"
#include "platform/platform.h"
#include "xm_builder.h"

// The message box of the music start-up failure, recorded through the platform's event hook
// ("message-box:CAPTION|TEXT").
static std::string g_boxText, g_boxCaption;
static int g_boxCount = 0;
// Any event that does not begin with "message-box:" is ignored. The caption is the text between
// the prefix and the first '|', and the message text is everything after that bar. If there is no
// bar, find returns npos, so bar + 1 wraps to 0 and the text becomes the whole event string.
static void RecordBox(const char* event) {
    std::string e = event;
    const std::string prefix = "message-box:";
    if (e.rfind(prefix, 0) != 0) return;
    size_t bar = e.find('|');
    g_boxCaption = e.substr(prefix.size(), bar - prefix.size());
    g_boxText = e.substr(bar + 1);
    g_boxCount++;
}

namespace {

// With fixedClock set, time moves only through PlatformClockAdvanceFrame. At 50 fps each frame is
// 20 ms, which is 882 output frames at 44100 Hz; that is where the tests' 882 comes from.
void Configure(AudioMode audio, bool fixedClock = true) {
    PlatformConfig config;
    config.video = VideoMode::Headless;
    config.audio = audio;
    config.fixedClock = fixedClock;
    config.fps = 50;  // 20 ms per frame
    PlatformConfigure(config);
}

// 16-bit stereo PCM at 44100 Hz. Each frame is 2 channels × 2 bytes = 4 bytes, which is why byte
// positions below are frame counts × 4.
WAVEFORMATEX Format() {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = 44100;
    f.nAvgBytesPerSec = 44100 * 4;
    f.nBlockAlign = 4;
    f.wBitsPerSample = 16;
    return f;
}

// Returns the device's byte position. A failed call or a changed wType is reported through EXPECT,
// which lets the test continue rather than stop.
DWORD Position(HWAVEOUT device) {
    MMTIME time{};
    time.wType = TIME_BYTES;
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.wType, TIME_BYTES);
    return time.u.cb;
}

// Holds interleaved left/right samples from the audio sink. Sink appends 2 × count values because
// every frame carries two channels.
std::vector<int16_t> g_sunk;
void Sink(const int16_t* frames, int count) { g_sunk.insert(g_sunk.end(), frames, frames + 2 * count); }

// >>wave-out
TEST(WaveOut, VirtualRingLoopsAndItsPositionFollowsTheFixedClock) {
    Configure(AudioMode::Virtual);
    WAVEFORMATEX format = Format();
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<int16_t> ring(2 * 1000);
    for (size_t i = 0; i < ring.size(); i++) ring[i] = static_cast<int16_t>(i);
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(ring.data());
    header.dwBufferLength = 4000;
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    // A header that has not been prepared is rejected, which is why it is prepared right after.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_PREPARED);
    // The clock moves before the write, so the position counts from the write and not from
    // waveOutOpen.
    PlatformClockAdvanceFrame();  // time passes before the write: the position starts at the write
    g_sunk.clear();
    PlatformSetAudioSink(Sink);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(Position(device), 0u);
    for (int frame = 0; frame < 3; frame++) PlatformClockAdvanceFrame();
    // 60 ms at 44100 Hz: 2646 frames, 2.6 loops of the 1000-frame ring.
    EXPECT_EQ(Position(device), 2646u * 4);
    // The sink receives exactly the frames played. Because the header loops, sample i equals
    // ring[i % 2000] across the 2.6 passes.
    ASSERT_EQ(g_sunk.size(), 2u * 2646);
    for (size_t i = 0; i < g_sunk.size(); i++) ASSERT_EQ(g_sunk[i], ring[i % ring.size()]) << i;
    // A buffer still playing can be neither unprepared nor closed until waveOutReset.
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutClose(device), WAVERR_STILLPLAYING);
    // Reset stops playback, marks the header done and returns the position to 0.
    EXPECT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_TRUE(header.dwFlags & WHDR_DONE);
    EXPECT_EQ(Position(device), 0u);
    g_sunk.clear();
    PlatformClockAdvanceFrame();
    // An open device with no buffer still emits one clock frame of zeros (882 frames).
    EXPECT_EQ(g_sunk.size(), 2u * 882);  // silence while open without a buffer
    for (int16_t s : g_sunk) ASSERT_EQ(s, 0);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    // The handle is invalid once closed, so the call fails before the null MMTIME is used.
    EXPECT_EQ(waveOutGetPosition(device, nullptr, 12), MMSYSERR_INVALHANDLE);
    PlatformSetAudioSink(nullptr);
}

// Fail mode refuses to open at all. The virtual device opens only 16-bit data, so 8 bits gives
// WAVERR_BADFORMAT.
TEST(WaveOut, FailModeCannotOpen) {
    Configure(AudioMode::Fail);
    WAVEFORMATEX format = Format();
    HWAVEOUT device = nullptr;
    EXPECT_NE(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    Configure(AudioMode::Virtual);
    format.wBitsPerSample = 8;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
}

// Wraps the whole vector in a forever-looping header. The byte length is the element count × 2
// because each element is an int16_t.
WAVEHDR LoopingHeader(std::vector<int16_t>& ring) {
    WAVEHDR header{};
    header.lpData = reinterpret_cast<LPSTR>(ring.data());
    header.dwBufferLength = static_cast<DWORD>(ring.size() * 2);
    header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    header.dwLoops = 0xFFFFFFFFu;
    return header;
}

// The position must be a whole number of frames (a multiple of 4). After 300 ms it must have
// passed the 17640-byte ring, so looping keeps the count growing, and stay below 2 s of audio.
TEST(WaveOut, SdlDeviceCountsTheBytesItPlays) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);  // SDL's own device that consumes sound in real time
    Configure(AudioMode::Device, false);
    WAVEFORMATEX format = Format();
    HWAVEOUT device = nullptr;
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<int16_t> ring(2 * 4410);
    WAVEHDR header = LoopingHeader(ring);
    waveOutPrepareHeader(device, &header, sizeof header);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    DWORD first = Position(device);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DWORD later = Position(device);
    EXPECT_EQ(later % 4, 0u);
    EXPECT_GT(later, first);
    EXPECT_GT(later, 4410u * 4);  // past the end of the 100 ms ring: it loops, the count grows
    EXPECT_LT(later, 44100u * 4 * 2);
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof header);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    unsetenv("SDL_AUDIODRIVER");
}

// When the requested driver cannot open, waveOutOpen still succeeds and writes exactly one stderr
// line naming the silent device. From then on the fixed clock drives the position: one frame gives
// 882 × 4 = 3528 bytes.
TEST(WaveOut, NoSoundDeviceFallsBackToTheSilentDeviceWithOneLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Configure(AudioMode::Device, true);
    WAVEFORMATEX format = Format();
    HWAVEOUT device = nullptr;
    testing::internal::CaptureStderr();
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("silent"), std::string::npos) << err;
    std::vector<int16_t> ring(2 * 4410);
    WAVEHDR header = LoopingHeader(ring);
    waveOutPrepareHeader(device, &header, sizeof header);
    waveOutWrite(device, &header, sizeof header);
    PlatformClockAdvanceFrame();
    EXPECT_EQ(Position(device), 882u * 4);  // the virtual clock drives it
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof header);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    unsetenv("SDL_AUDIODRIVER");
}

// >>filling
XmModule SongModule() {
    // Two patterns of 4 and 3 rows are played in order 0 then 1, so one pass is 7 rows. The sample
    // holds 200 values from -100 to 99 with a forward loop over its last 150.
    XmModule m;
    m.channels = 2;
    m.AddPattern(4);
    m.AddPattern(3);
    m.orders = {0, 1};
    XmSample s;
    for (int i = 0; i < 200; i++) s.values.push_back((i * 37) % 200 - 100);
    s.loopType = 1;
    s.loopStart = 50;
    s.loopLength = 150;
    m.instruments.push_back(SimpleInstrument(s));
    m.Cell(0, 0, 0) = {49, 1, 0, 0, 0};
    m.Cell(0, 1, 1) = {56, 1, 0x30, 0x4, 0x37};
    m.Cell(0, 2, 0) = {61, 1, 0, 0xA, 0x04};
    m.Cell(1, 0, 1) = {44, 1, 0, 0x1B, 0x82};
    m.Cell(1, 2, 0) = {97, 0, 0, 0, 0};
    return m;
}

// The whole offline render of the first blocks, and the history entries.
std::vector<int16_t> RenderOffline(MusicSong* song, int blocks, std::vector<int>* positions) {
    // WriteBlock is read before FillBlock, so the history entry and the ring slice both belong to
    // the block just filled. Positions are packed as order << 8 | row.
    MusicPrepareSong(song);
    std::vector<int16_t> out;
    for (int b = 0; b < blocks; b++) {
        int block = WriteBlock.load();
        FillBlock();
        BlockPosition p = MusicHistoryEntry(block);
        if (positions) positions->push_back(p.order << 8 | p.row);
        // Block b covers frames b × BlockFrames up to (b + 1) × BlockFrames, at two int16 values
        // per frame.
        out.insert(out.end(), WaveRing + 2 * block * BlockFrames, WaveRing + 2 * (block + 1) * BlockFrames);
    }
    MusicStopSong(song);
    return out;
}

TEST(FillBlock, TicksAreExactToTheFrameAndTheHistoryHoldsTheRowAtTheBlockEnd) {
    MusicSetOutputFormat(44100);
    XmModule m = SongModule();
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    std::vector<int> positions;
    // 45 blocks × 884 = 39780 frames, which reaches past the restart at 7 × 5292 = 37044.
    RenderOffline(song, 45, &positions);
    // A row is 6 x 882 = 5292 frames; block b ends at frame 884 (b + 1); the row of the last tick started
    // before that end is recorded: row 1 starts at frame 5292, inside block 5 (4420..5304).
    EXPECT_EQ(positions[4], 0x000);
    EXPECT_EQ(positions[5], 0x001);
    EXPECT_EQ(positions[11], 0x002);  // 10584 is inside block 11 (9724..10608)
    EXPECT_EQ(positions[23], 0x100);  // order 1 from frame 21168, inside block 23
    EXPECT_EQ(positions[35], 0x102);
    EXPECT_EQ(positions[36], 0x102);
    EXPECT_EQ(positions[40], 0x102);
    EXPECT_EQ(positions[41], 0x000);  // 7 rows later the song starts again at frame 37044, in block 41
    MusicFreeSong(song);
}

TEST(FillBlock, PrefillAppliesTheFirstRowsSpeed) {
    MusicSetOutputFormat(44100);
    XmModule m = SongModule();
    // This cell gives the first row a speed of 3, so a row is 3 × 882 = 2646 frames. Block 1 ends
    // at 1768, before row 1; block 2 ends at 2652, after 2646, so entry 2 is row 1.
    m.Cell(0, 0, 1) = {0, 0, 0, 0xF, 0x03};
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    std::vector<int> positions;
    RenderOffline(song, 4, &positions);
    EXPECT_EQ(positions, (std::vector<int>{0x000, 0x000, 0x001, 0x001}));  // row 1 at frame 2646
    MusicFreeSong(song);
}

// >>streaming
TEST(Streaming, VirtualDevicePlaysExactlyTheOfflineRenderInLockstep) {
    Configure(AudioMode::Virtual);
    XmModule m = SongModule();
    VectorFile::bytes = m.Build();
    MusicSetFileCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    // With every file callback null the output does not open; after VectorFile::Install it does.
    EXPECT_FALSE(MusicOpenOutput(44100));
    VectorFile::Install();
    ASSERT_TRUE(MusicOpenOutput(44100));
    MusicSong* song = MusicLoadSong(nullptr);
    ASSERT_NE(song, nullptr);

    MusicSetOutputFormat(44100);
    std::vector<int> positions;
    const int blocks = 180;  // 3.6 s: the ring is refilled on its second round
    std::vector<int16_t> offline = RenderOffline(song, blocks, &positions);
    // Resetting the format silences the voices, so streaming starts from the same state as the
    // offline render.
    MusicSetOutputFormat(44100);  // silent voices again, as after opening

    g_sunk.clear();
    PlatformSetAudioSink(Sink);
    ASSERT_TRUE(MusicPlaySong(song));
    EXPECT_EQ(MusicGetOrder(song) << 8 | MusicGetRow(song), positions[0]);
    int checked = 0;
    for (int frame = 0; frame < 175; frame++) {  // 3.5 s
        PlatformClockAdvanceFrame();
        // After frame f, (f + 1) × 882 frames have been heard; the block being heard is that count
        // / 884. For f = 1 that is 1764 / 884 = 1. AudibleBlock wraps around the 100-block ring.
        int64_t played = static_cast<int64_t>(frame + 1) * 882;
        int block = static_cast<int>(played / 884);
        EXPECT_EQ(AudibleBlock.load(), block % 100) << frame;
        // The reported position is the history entry of the block being heard.
        if (block < blocks) {
            EXPECT_EQ(MusicGetOrder(song) << 8 | MusicGetRow(song), positions[static_cast<size_t>(block)]) << frame;
            checked++;
        }
    }
    EXPECT_EQ(checked, 175);
    ASSERT_EQ(g_sunk.size(), 2u * 175 * 882);
    // The streaming thread must produce the same samples as the offline render, frame for frame,
    // across the ring's refill.
    for (size_t i = 0; i < g_sunk.size(); i++) ASSERT_EQ(g_sunk[i], offline[i]) << "frame " << i / 2;
    EXPECT_TRUE(MusicStopSong(song));
    EXPECT_EQ(MusicGetOrder(song), 0);  // no history once stopped
    EXPECT_TRUE(MusicFreeSong(song));
    MusicCloseOutput();
    PlatformSetAudioSink(nullptr);
}

// 150 ms is about 7.5 blocks of roughly 20 ms. The wide 4..20 bounds leave room for real-time
// scheduling.
TEST(Streaming, RealClockVirtualDeviceAdvancesAndStops) {
    Configure(AudioMode::Virtual, false);
    XmModule m = SongModule();
    MusicSong* song = LoadBytes(m.Build());
    ASSERT_NE(song, nullptr);
    ASSERT_TRUE(MusicOpenOutput(44100));
    int start = AudibleBlock.load();
    ASSERT_TRUE(MusicPlaySong(song));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // Adding 100 before % 100 keeps the count positive when AudibleBlock has wrapped past the
    // ring's end.
    int advanced = (AudibleBlock.load() - start + 100) % 100;
    EXPECT_GE(advanced, 4);   // 150 ms is 7.5 blocks
    EXPECT_LE(advanced, 20);
    // MusicFreeSong is called while the song is still playing; it stops the streaming thread
    // before freeing.
    EXPECT_TRUE(MusicFreeSong(song));  // stops the thread first
    MusicCloseOutput();
    // Null song handles are accepted: play and stop return false, and order and row read 0.
    EXPECT_FALSE(MusicStopSong(nullptr));
    EXPECT_FALSE(MusicPlaySong(nullptr));
    EXPECT_EQ(MusicGetOrder(nullptr), 0);
    EXPECT_EQ(MusicGetRow(nullptr), 0);
}

// >>shell
TEST(ShellMusic, InitStartAndShutdown) {
    // With a working virtual output, InitMusic shows no message box and loads a one-channel song.
    Configure(AudioMode::Virtual);
    g_boxCount = 0;
    PlatformSetEventHook(RecordBox);
    InitMusic();
    EXPECT_EQ(g_boxCount, 0);
    ASSERT_NE(SongHandle, nullptr);  // the tests' stand-in for the embedded module
    EXPECT_EQ(SongHandle->numChannels, 1);
    StartMusic();
    for (int frame = 0; frame < 10; frame++) PlatformClockAdvanceFrame();
    EXPECT_EQ(AudibleBlock.load() >= 0, true);
    EXPECT_EQ(MusicGetOrder(SongHandle), 0);
    ShutdownMusic();
    EXPECT_EQ(SongHandle, nullptr);
    // After the first shutdown SongHandle is null, so a second call has nothing left to release.
    ShutdownMusic();  // harmless again
}

// When the output cannot open, exactly one box is shown and no song is loaded. StartMusic and the
// position queries must still work on the null handle, reading order and row 0.
TEST(ShellMusic, OutputThatCannotOpenShowsTheMessageAndRunsWithoutSong) {
    Configure(AudioMode::Fail);
    g_boxCount = 0;
    PlatformSetEventHook(RecordBox);
    InitMusic();
    EXPECT_EQ(g_boxCount, 1);
    EXPECT_EQ(g_boxText, "Error during initialization of the sound output");
    EXPECT_EQ(g_boxCaption, "Quorvex");
    EXPECT_EQ(SongHandle, nullptr);
    StartMusic();
    EXPECT_EQ(MusicGetOrder(SongHandle) << 8 | MusicGetRow(SongHandle), 0);
    ShutdownMusic();
}

}  // namespace
