// The software mixer: adds the 64 mixed voices into a float stereo slice, resampling each by
// linear interpolation from its 16-bit data, following loops to the sub-sample and ramping every
// gain change over RampSamples frames. Positions and steps are 32.32 fixed point.
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "music/player.h"
#include "shell/memory.h"
#include "shell/numeric.h"

MixerVoice Voices[kVoiceCount];

namespace {

constexpr float kInv255 = 0.003921569f;   // 1/255 as the gains use it
constexpr float kInv256 = 1.0f / 256.0f;
constexpr float kWeightScale = 1.0f / 2147483648.0f;  // 2^-31

inline uint64_t Pack(int32_t whole, uint32_t fraction) {
    return static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32 | fraction;
}

// The interpolated sample at a 32.32 position: s0 + w (s1 - s0), w = (fraction >> 1) / 2^31. Read from
// the 16-bit data or from the pair table; both give the same float.
struct DataSource {
    const int16_t* data;
    float At(uint64_t pos) const {
        const uint32_t i = static_cast<uint32_t>(pos >> 32);
        const float w = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
        return static_cast<float>(data[i]) + w * static_cast<float>(data[i + 1] - data[i]);
    }
};
struct PairSource {
    const MixPair* pairs;
    float At(uint64_t pos) const {
        const MixPair& p = pairs[static_cast<uint32_t>(pos >> 32)];
        const float w = static_cast<float>(static_cast<uint32_t>(pos) >> 1) * kWeightScale;
        return p.value + w * p.delta;
    }
};

#if defined(__x86_64__) && defined(__GNUC__)
#define QUORVEX_MIX_AVX2 1
// Eight frames at a time with AVX2 (chosen at run time), from the pair table: the same
// single-precision operations per frame as PairSource::At and MixSteady, lane by lane and without
// fused multiply-add, so the results are the same to the bit. Returns the frames it mixed (a
// multiple of 8); pos moves past them. step is already negated for backward play.
// Positions of eight consecutive frames: frames 0..3 and 4..7 as 64-bit lanes, moved on together.
struct EightPositions {
    __m256i a, b, advance;
};

__attribute__((target("avx2"))) inline EightPositions StartPositions(uint64_t pos, uint64_t step) {
    EightPositions p;
    p.a = _mm256_set_epi64x(static_cast<long long>(pos + 3 * step), static_cast<long long>(pos + 2 * step),
                            static_cast<long long>(pos + step), static_cast<long long>(pos));
    p.b = _mm256_add_epi64(p.a, _mm256_set1_epi64x(static_cast<long long>(4 * step)));
    p.advance = _mm256_set1_epi64x(static_cast<long long>(8 * step));
    return p;
}

// The interpolated samples of eight frames from pos on (frame order); pos and the lanes move past them.
__attribute__((target("avx2"))) inline __m256 EightSamples(const double* table, uint64_t& p, uint64_t step,
                                                           EightPositions& lanes) {
    const __m256 scale = _mm256_set1_ps(kWeightScale);
    const uint64_t p0 = p, p1 = p0 + step, p2 = p1 + step, p3 = p2 + step, p4 = p3 + step, p5 = p4 + step,
                   p6 = p5 + step, p7 = p6 + step;
    p = p7 + step;
    // Pairs of frames 0, 1 | 4, 5 and 2, 3 | 6, 7, then split into values and deltas in frame order.
    __m128d q0 = _mm_loadh_pd(_mm_load_sd(table + (p0 >> 32)), table + (p1 >> 32));
    __m128d q1 = _mm_loadh_pd(_mm_load_sd(table + (p2 >> 32)), table + (p3 >> 32));
    __m128d q2 = _mm_loadh_pd(_mm_load_sd(table + (p4 >> 32)), table + (p5 >> 32));
    __m128d q3 = _mm_loadh_pd(_mm_load_sd(table + (p6 >> 32)), table + (p7 >> 32));
    __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_castpd_ps(q0)), _mm_castpd_ps(q2), 1);
    __m256 hi = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_castpd_ps(q1)), _mm_castpd_ps(q3), 1);
    __m256 value = _mm256_shuffle_ps(lo, hi, 0x88);
    __m256 delta = _mm256_shuffle_ps(lo, hi, 0xDD);
    // The low 32 bits of the eight positions (frames 0, 1, 4, 5 | 2, 3, 6, 7 after the shuffle), put in
    // frame order and halved.
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    __m256i low = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(lanes.a), _mm256_castsi256_ps(lanes.b), 0x88));
    __m256i fraction = _mm256_srli_epi32(_mm256_permutevar8x32_epi32(low, order), 1);
    lanes.a = _mm256_add_epi64(lanes.a, lanes.advance);
    lanes.b = _mm256_add_epi64(lanes.b, lanes.advance);
    __m256 w = _mm256_mul_ps(_mm256_cvtepi32_ps(fraction), scale);
    return _mm256_add_ps(value, _mm256_mul_ps(w, delta));
}

// Adds eight frames' left and right contributions, interleaved, to out.
__attribute__((target("avx2"))) inline void AddEight(float* o, __m256 l, __m256 r) {
    __m256 ul = _mm256_unpacklo_ps(l, r), uh = _mm256_unpackhi_ps(l, r);
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_permute2f128_ps(ul, uh, 0x20)));
    _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_permute2f128_ps(ul, uh, 0x31)));
}

__attribute__((target("avx2"))) int MixSteadyAvx2(const MixPair* pairs, uint64_t& pos, uint64_t step, float gainL,
                                                  float gainR, float* out, int n) {
    const __m256 left = _mm256_set1_ps(gainL), right = _mm256_set1_ps(gainR);
    const double* table = reinterpret_cast<const double*>(pairs);
    EightPositions lanes = StartPositions(pos, step);
    int k = 0;
    for (; k + 7 < n; k += 8) {
        const __m256 sample = EightSamples(table, pos, step, lanes);
        AddEight(out + 2 * k, _mm256_mul_ps(sample, left), _mm256_mul_ps(sample, right));
    }
    return k;
}

// The same for a gain ramp: the gains of the eight frames are summed one after the other, as the
// frame-by-frame loop sums them, then applied lane by lane.
__attribute__((target("avx2"))) int MixRampAvx2(const MixPair* pairs, uint64_t& pos, uint64_t step, float& gainL,
                                                float& gainR, float stepL, float stepR, float* out, int n) {
    const double* table = reinterpret_cast<const double*>(pairs);
    EightPositions lanes = StartPositions(pos, step);
    float gl = gainL, gr = gainR;
    int k = 0;
    for (; k + 7 < n; k += 8) {
        // Each gain is the previous one plus the step, summed in order (kept in registers).
        const float l0 = gl, l1 = l0 + stepL, l2 = l1 + stepL, l3 = l2 + stepL, l4 = l3 + stepL, l5 = l4 + stepL,
                    l6 = l5 + stepL, l7 = l6 + stepL;
        const float r0 = gr, r1 = r0 + stepR, r2 = r1 + stepR, r3 = r2 + stepR, r4 = r3 + stepR, r5 = r4 + stepR,
                    r6 = r5 + stepR, r7 = r6 + stepR;
        gl = l7 + stepL;
        gr = r7 + stepR;
        const __m256 sample = EightSamples(table, pos, step, lanes);
        AddEight(out + 2 * k, _mm256_mul_ps(sample, _mm256_setr_ps(l0, l1, l2, l3, l4, l5, l6, l7)),
                 _mm256_mul_ps(sample, _mm256_setr_ps(r0, r1, r2, r3, r4, r5, r6, r7)));
    }
    gainL = gl;
    gainR = gr;
    return k;
}

const bool g_haveAvx2 = __builtin_cpu_supports("avx2");
#endif

// Adds n frames of one voice at constant gains. step is already negated for backward play.
template <class Source>
inline void MixSteady(Source source, uint64_t& pos, uint64_t step, float gainL, float gainR, float* out, int n,
                      int k = 0) {
    for (; k + 1 < n; k += 2) {
        const float s0 = source.At(pos);
        pos += step;
        const float s1 = source.At(pos);
        pos += step;
        out[2 * k] += s0 * gainL;
        out[2 * k + 1] += s0 * gainR;
        out[2 * k + 2] += s1 * gainL;
        out[2 * k + 3] += s1 * gainR;
    }
    if (k < n) {
        const float s0 = source.At(pos);
        pos += step;
        out[2 * k] += s0 * gainL;
        out[2 * k + 1] += s0 * gainR;
    }
}

// Adds n frames with gains that change by stepL and stepR after each frame.
template <class Source>
inline void MixRamp(Source source, uint64_t& pos, uint64_t step, float& gainL, float& gainR, float stepL,
                    float stepR, float* out, int n, int k = 0) {
    for (; k < n; k++) {
        const float s = source.At(pos);
        pos += step;
        out[2 * k] += s * gainL;
        out[2 * k + 1] += s * gainR;
        gainL += stepL;
        gainR += stepR;
    }
}

// Ping-pong: mirrors the position at the loop end (moving forward) or start (moving backward); when
// that puts it beyond the other end of the loop, it is mirrored there too, and so on.
void Reflect(MixerVoice& v, uint64_t& pos, int64_t loopStart, int64_t loopEnd) {
    int64_t p = static_cast<int64_t>(pos);
    const int64_t start = loopStart << 32, end = loopEnd << 32;
    auto atEnd = [&] { p = 2 * end - p - 1; v.direction = 2; };
    auto atStart = [&] { p = 2 * start - p - 1; v.direction = 1; };
    if (v.direction == 1) atEnd();
    else atStart();
    int guard = 0;
    for (; guard < 64; guard++) {
        if (v.direction == 2 && p < start) atStart();
        else if (v.direction == 1 && p >= end) atEnd();
        else break;
    }
    // Landing exactly on the loop start mirrors to 2^-32 below it; the start itself interpolates to the
    // same value (the weight of the next sample rounds to 1) and keeps a loop starting at 0 in the data.
    if (p < start && v.direction == 1 && guard < 64) p = start;
    if (guard == 64) {  // a step many loops long (damaged files): start the loop afresh
        p = start;
        v.direction = 1;
    }
    pos = static_cast<uint64_t>(p);
}

// out null: the voice only moves on (position, loops, ramps), as mixing would move it.
void MixVoice(MixerVoice& v, float* out, int frames) {
    const Sample* s = v.sample;
    const int16_t* data = s->data;
    const MixPair* pairs = s->mixPairs;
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
            const uint64_t d24 = static_cast<uint64_t>(distance) >> 8;
            // f = ceiling(d24 / step24) is at most n exactly when d24 <= n x step24: the division is
            // only needed when the boundary falls inside this segment.
            if (static_cast<unsigned __int128>(d24) <= static_cast<unsigned __int128>(n) * step24) {
                uint64_t f = (d24 + step24 - 1) / step24;
                // A distance below 2^-24 sample gives 0 frames at 24 fractional bits while the boundary
                // is not yet reached: one frame is mixed first, so that the position always gets past it.
                if (f == 0) f = 1;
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
        const uint64_t signedStep = backward ? ~step + 1 : step;  // two's complement walks backwards
        if (n > 0) {
            if (rampLength > 0) {
                float gainL = static_cast<float>(v.curL) * kInv256 * kInv255;
                float gainR = static_cast<float>(v.curR) * kInv256 * kInv255;
                if (!out) {
                    // Moving on without output: the gains are summed frame by frame as the mix sums them.
                    for (int k = 0; k < n; k++) {
                        gainL += v.rampStepL;
                        gainR += v.rampStepR;
                    }
                    pos += signedStep * static_cast<uint64_t>(n);
                } else if (pairs) {
                    int done = 0;
#if defined(QUORVEX_MIX_AVX2)
                    if (g_haveAvx2)
                        done = MixRampAvx2(pairs, pos, signedStep, gainL, gainR, v.rampStepL, v.rampStepR, out, n);
#endif
                    MixRamp(PairSource{pairs}, pos, signedStep, gainL, gainR, v.rampStepL, v.rampStepR, out, n, done);
                }
                else MixRamp(DataSource{data}, pos, signedStep, gainL, gainR, v.rampStepL, v.rampStepR, out, n);
                v.curL = Nearest(gainL * 255.0f * 256.0f);
                v.curR = Nearest(gainR * 255.0f * 256.0f);
                v.rampRemaining -= n;
                if (v.rampRemaining == 0) {
                    v.rampStepL = v.rampStepR = 0.0f;
                    v.curL = v.targetL * 256;
                    v.curR = v.targetR * 256;
                }
            } else if (v.targetL == 0 && v.targetR == 0) {
                // A silent voice adds only zeros: its position moves on as the frames would move it.
                pos += signedStep * static_cast<uint64_t>(n);
            } else if (!out) {
                pos += signedStep * static_cast<uint64_t>(n);
            } else {
                const float gainL = static_cast<float>(v.targetL) * kInv255;
                const float gainR = static_cast<float>(v.targetR) * kInv255;
                if (pairs) {
                    int done = 0;
#if defined(QUORVEX_MIX_AVX2)
                    if (g_haveAvx2) done = MixSteadyAvx2(pairs, pos, signedStep, gainL, gainR, out, n);
#endif
                    MixSteady(PairSource{pairs}, pos, signedStep, gainL, gainR, out, n, done);
                } else {
                    MixSteady(DataSource{data}, pos, signedStep, gainL, gainR, out, n);
                }
            }
            if (out) out += 2 * n;
            remaining -= n;
        }
        if (!reachesBoundary) continue;
        // Boundary reached.
        if (s->loopMode == 2) {
            // Subtract the loop length until the position is below the loop end, at least once. A step
            // many loops long would take that many subtractions: their count is worked out instead.
            int64_t whole = static_cast<int64_t>(pos >> 32);
            const int64_t length = s->loopLength;
            const int64_t times = whole >= loopEnd ? (whole - loopEnd) / length + 1 : 1;
            whole -= times * length;
            if (whole < 0) whole += length;  // never before the data (damaged files only)
            pos = Pack(static_cast<int32_t>(whole), static_cast<uint32_t>(pos));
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

void BuildMixPairs(Sample* sample) {
    if (!sample->data || sample->length <= 0) return;
    auto* pairs = static_cast<MixPair*>(MemAlloc((sample->length + 1) * static_cast<int>(sizeof(MixPair))));
    for (int k = 0; k <= sample->length; k++) {
        pairs[k].value = static_cast<float>(sample->data[k]);
        pairs[k].delta = static_cast<float>(sample->data[k + 1] - sample->data[k]);
    }
    sample->mixPairs = pairs;
}

void MixVoices(float* slice, int frames) {
    if (frames < 1) return;
    for (int i = 0; i < kMixedVoices; i++)
        if (Voices[i].sample) MixVoice(Voices[i], slice, frames);
}

void AdvanceVoices(int frames) {
    if (frames < 1) return;
    for (int i = 0; i < kMixedVoices; i++)
        if (Voices[i].sample) MixVoice(Voices[i], nullptr, frames);
}

void ConvertToPcm16(int16_t* destination, const float* source, int frames) {
    if (frames <= 0 || !destination || !source) return;
    const int count = 2 * frames;
    int i = 0;
#if defined(__SSE2__)
    // Four values at a time: clamped in float, converted under the default rounding mode (nearest,
    // ties to even), packed to 16 bits.
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        __m128 a = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i), low), high);
        __m128 b = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source + i + 4), low), high);
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
#endif
    for (; i < count; i++) {
        float value = std::nearbyint(source[i]);  // in float first: the value may be far outside int
        if (value > 32767.0f) value = 32767.0f;
        if (value < -32768.0f) value = -32768.0f;
        destination[i] = static_cast<int16_t>(value);
    }
}
