// The software mixer: adds the 64 mixed voices into a float stereo slice, resampling each by
// linear interpolation from its 16-bit data, following loops to the sub-sample and ramping every
// gain change over RampSamples frames. Positions and steps are 32.32 fixed point.
#include <cmath>

#include "music/player.h"

MixerVoice Voices[kVoiceCount];

namespace {

constexpr float kInv255 = 0.003921569f;   // 1/255 as the gains use it
constexpr float kInv256 = 1.0f / 256.0f;
constexpr float kWeightScale = 1.0f / 2147483648.0f;  // 2^-31

inline uint64_t Pack(int32_t whole, uint32_t fraction) {
    return static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32 | fraction;
}

// Adds n frames of one voice at constant gains. pos and step are 32.32; backward steps subtract.
inline void MixSteady(const int16_t* data, uint64_t& pos, uint64_t step, bool backward, float gainL, float gainR,
                      float* out, int n) {
    if (backward) step = ~step + 1;  // two's complement: the same addition walks backwards
    int k = 0;
    for (; k + 1 < n; k += 2) {
        uint32_t i0 = static_cast<uint32_t>(pos >> 32);
        float w0 = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
        float a0 = static_cast<float>(data[i0]);
        float s0 = a0 + w0 * static_cast<float>(data[i0 + 1] - data[i0]);
        pos += step;
        uint32_t i1 = static_cast<uint32_t>(pos >> 32);
        float w1 = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
        float a1 = static_cast<float>(data[i1]);
        float s1 = a1 + w1 * static_cast<float>(data[i1 + 1] - data[i1]);
        pos += step;
        out[2 * k] += s0 * gainL;
        out[2 * k + 1] += s0 * gainR;
        out[2 * k + 2] += s1 * gainL;
        out[2 * k + 3] += s1 * gainR;
    }
    if (k < n) {
        uint32_t i0 = static_cast<uint32_t>(pos >> 32);
        float w0 = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
        float s0 = static_cast<float>(data[i0]) + w0 * static_cast<float>(data[i0 + 1] - data[i0]);
        pos += step;
        out[2 * k] += s0 * gainL;
        out[2 * k + 1] += s0 * gainR;
    }
}

// Adds n frames with gains that change by stepL and stepR after each frame.
inline void MixRamp(const int16_t* data, uint64_t& pos, uint64_t step, bool backward, float& gainL, float& gainR,
                    float stepL, float stepR, float* out, int n) {
    if (backward) step = ~step + 1;
    for (int k = 0; k < n; k++) {
        uint32_t i = static_cast<uint32_t>(pos >> 32);
        float w = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
        float s = static_cast<float>(data[i]) + w * static_cast<float>(data[i + 1] - data[i]);
        pos += step;
        out[2 * k] += s * gainL;
        out[2 * k + 1] += s * gainR;
        gainL += stepL;
        gainR += stepR;
    }
}

// Ping-pong: mirrors the position at the loop end (moving forward) or start (moving backward),
// and again at the other end while it lies outside the loop.
void Reflect(MixerVoice& v, uint64_t& pos, int64_t loopStart, int64_t loopEnd) {
    int64_t p = static_cast<int64_t>(pos);
    const int64_t start = loopStart << 32, end = loopEnd << 32;
    auto atEnd = [&] { p = 2 * end - p - 1; v.direction = 2; };
    auto atStart = [&] { p = 2 * start - p - 1; v.direction = 1; };
    if (v.direction == 1) atEnd();
    else atStart();
    for (int guard = 0; guard < 64 && (p < start || p >= end); guard++) {
        if (p < start) atStart();
        else atEnd();
    }
    if (p < start || p >= end) {  // a step many loops long: start the loop afresh
        p = start;
        v.direction = 1;
    }
    pos = static_cast<uint64_t>(p);
}

void MixVoice(MixerVoice& v, float* out, int frames) {
    const Sample* s = v.sample;
    const int16_t* data = s->data;
    const int64_t loopStart = s->loopStart;
    const int64_t loopEnd = static_cast<int64_t>(s->loopStart) + s->loopLength;
    uint64_t pos = Pack(v.posInt, v.posFrac);
    const uint64_t step = Pack(v.stepInt, v.stepFrac);
    // The step at 24 fractional bits, as the boundary division uses it.
    const uint64_t step24 = static_cast<uint64_t>(static_cast<uint32_t>(v.stepInt)) << 24 | (v.stepFrac >> 8);
    int remaining = frames;
    while (remaining > 0) {
        int n = remaining;
        bool reachesBoundary = false;
        // Boundary: the loop end moving forward, the loop start moving backward.
        const bool backward = v.direction == 2;
        const int64_t p = static_cast<int64_t>(pos);
        const int64_t distance = backward ? p - (loopStart << 32) : (loopEnd << 32) - p;
        if (distance <= 0) {
            // Already at or past the boundary (only a damaged file gets here): handle it at once.
            n = 0;
            reachesBoundary = true;
        } else if (step24 != 0) {
            uint64_t d24 = static_cast<uint64_t>(distance) >> 8;
            uint64_t f = (d24 + step24 - 1) / step24;
            if (f <= static_cast<uint64_t>(n)) {
                n = static_cast<int>(f);
                reachesBoundary = true;
            }
        }
        // Ramp.
        int rampLength;
        if (v.rampRemaining > 0 && v.targetL == v.rampTargetL && v.targetR == v.rampTargetR) {
            rampLength = v.rampRemaining;
        } else {
            v.rampTargetL = v.targetL;
            v.rampTargetR = v.targetR;
            rampLength = 0;
            v.rampStepL = v.rampStepR = 0.0f;
            if (v.targetL != v.curL >> 8) {
                v.rampStepL = static_cast<float>(v.targetL - (v.curL >> 8)) / 255.0f * RampStep;
                rampLength = RampSamples;
            }
            if (v.targetR != v.curR >> 8) {
                v.rampStepR = static_cast<float>(v.targetR - (v.curR >> 8)) / 255.0f * RampStep;
                rampLength = RampSamples;
            }
            v.rampRemaining = rampLength;
        }
        if (rampLength > 0 && rampLength < n) {
            n = rampLength;
            reachesBoundary = false;  // the ramp ends this segment first
        }
        // Mix.
        if (n > 0) {
            if (rampLength > 0) {
                float gainL = static_cast<float>(v.curL) * kInv256 * kInv255;
                float gainR = static_cast<float>(v.curR) * kInv256 * kInv255;
                MixRamp(data, pos, step, backward, gainL, gainR, v.rampStepL, v.rampStepR, out, n);
                v.curL = static_cast<int32_t>(std::nearbyint(gainL * 255.0f * 256.0f));
                v.curR = static_cast<int32_t>(std::nearbyint(gainR * 255.0f * 256.0f));
                v.rampRemaining -= n;
                if (v.rampRemaining == 0) {
                    v.rampStepL = v.rampStepR = 0.0f;
                    v.curL = v.targetL * 256;
                    v.curR = v.targetR * 256;
                }
            } else {
                MixSteady(data, pos, step, backward, static_cast<float>(v.targetL) * kInv255,
                          static_cast<float>(v.targetR) * kInv255, out, n);
            }
            out += 2 * n;
            remaining -= n;
        }
        if (!reachesBoundary) continue;
        // Boundary reached.
        if (s->loopMode == 2) {
            int32_t whole = static_cast<int32_t>(pos >> 32);
            const int32_t end = static_cast<int32_t>(loopEnd);
            do {
                whole -= s->loopLength;
            } while (whole >= 0 && static_cast<uint32_t>(whole) >= static_cast<uint32_t>(end));
            if (whole < 0) whole += s->loopLength;  // never before the data (damaged files only)
            pos = Pack(whole, static_cast<uint32_t>(pos));
        } else if (s->loopMode == 4) {
            Reflect(v, pos, loopStart, loopEnd);
        } else {
            v.sample = nullptr;
            v.posInt = 0;
            v.posFrac = 0;
            return;
        }
    }
    v.posInt = static_cast<int32_t>(pos >> 32);
    v.posFrac = static_cast<uint32_t>(pos);
}

}  // namespace

void MixVoices(float* slice, int frames) {
    if (frames < 1) return;
    for (int i = 0; i < kMixedVoices; i++)
        if (Voices[i].sample) MixVoice(Voices[i], slice, frames);
}

void ConvertToPcm16(int16_t* destination, const float* source, int frames) {
    if (frames <= 0 || !destination || !source) return;
    for (int i = 0; i < 2 * frames; i++) {
        float value = std::nearbyint(source[i]);
        if (value > 32767.0f) value = 32767.0f;
        if (value < -32768.0f) value = -32768.0f;
        destination[i] = static_cast<int16_t>(value);
    }
}
