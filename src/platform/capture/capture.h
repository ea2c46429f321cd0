// Capture of the show to files: PNG frames and a WAV file in a folder, or an MP4 (H.264 + AAC)
// through ffmpeg. Frames arrive from Present, audio from the virtual wave-out device, both
// driven by the fixed clock, so two captures of the same range are identical.
#pragma once
#include <cstdint>
#include <string>

struct CaptureSettings {
    std::string output;  // ends in ".mp4" (video file) or "/" (folder of PNG frames + audio.wav)
    int fps = 60;
    int scale = 1;       // whole-number upscale without filtering
    int from = 0;        // clip: frames with a smaller label (music position) before the first one at
                         // or after it are dropped, with their sound; the files start there
    bool keepWav = false;  // MP4: OUT holds the video only and the sound stays beside it as OUT.wav,
                           // so that segments can be joined without a joint in the sound
};

// Checks the output and what it needs (ffmpeg for .mp4) before any work. False with a one-line
// reason when the capture cannot be made. A folder must be new, empty, or hold nothing but an
// earlier capture (frame-*.png, audio.wav, frames.tsv), whose files are then removed; anything
// else in it refuses the capture and leaves the folder as it was.
bool CaptureOpen(const CaptureSettings& settings, std::string* why);
// One finished frame, rows top first, bytes B, G, R, A. In a folder, frames.tsv gets a line per
// frame: its number, the label (the show's music position) and the audio frames written before it.
// Before the clip's start every frame and its sound are counted but neither encoded nor written, so
// a clip holds exactly the frames and samples of the same stretch of a full capture.
// A frame before the clip's start may come without its picture (null bgra: fast-forwarded).
void CaptureFrame(const uint8_t* bgra, int width, int height, int label);
// Interleaved 16-bit stereo frames that the device played.
void CaptureAudio(const int16_t* samples, int frames);
// True once a write failed (one line on stderr said which): nothing more is written, and the
// run should end.
bool CaptureFailed();
// Writes what is pending and closes the files (runs at process exit). endedBy is empty when the run
// went to its end, else what ended it early ("ended by SIGINT at 12:34"). A capture that failed
// or was ended early keeps what it wrote whole (frames, frame list, sound; a partial MP4 is made
// playable, or removed when it cannot be) and one line on stderr says which. False unless the
// capture is complete.
bool CaptureClose(const std::string& endedBy);
// Number of frames and audio frames written so far (in a clip, from its start).
int CaptureFrameCount();
int64_t CaptureAudioFrameCount();
// Writes a PNG file (8-bit RGBA from B, G, R, A bytes, rows top first). False on failure.
bool WritePng(const std::string& path, const uint8_t* bgra, int width, int height);
