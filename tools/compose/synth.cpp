// Sample synthesis for the module composer. See synth.h.
//
// Rates: a sample played at module period P runs at 14317056 / P samples per second. Tonal samples
// use 32, 64 or 256 samples per cycle of MIDI note 60 (relative notes 0, 12 and 36); the
// drums are rendered at the rate they play at on note C-4 with their relative note: 16725.5 Hz
// (+12, period 856), 23664.5 Hz (+18, period 605) or 33451.1 Hz (+24, period 428).
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr double Rate12 = 14317056.0 / 856.0;
constexpr double Rate18 = 14317056.0 / 605.0;
constexpr double Rate24 = 14317056.0 / 428.0;
constexpr double Peak = 0.95;  // every sample peaks at 0.95 of full scale

// A 32-bit linear congruential generator; every sound that needs noise seeds its own.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed) {}
  double Next() {  // uniform in [-1, 1)
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// Chamberlin state-variable filter, band-pass and high-pass outputs.
struct Svf {
  double low = 0.0, band = 0.0, high = 0.0;
  void Step(double x, double cutoff, double rate, double q) {
    double f = 2.0 * std::sin(Pi * std::min(cutoff, rate / 6.0) / rate);
    low += f * band;
    high = x - low - q * band;
    band += f * high;
  }
};

// Scales to `peak` (a fraction of full scale) and quantises; 8-bit samples keep their value in
// the high byte. Fades of `fadeIn` and `fadeOut` samples bring a one-shot's ends to exactly 0.
SynthSample Finish(std::vector<double> x, double peak, bool sixteenBit, int fadeIn, int fadeOut) {
  int n = static_cast<int>(x.size());
  for (int i = 0; i < fadeIn && i < n; ++i) x[i] *= static_cast<double>(i) / fadeIn;
  for (int i = 0; i < fadeOut && i < n; ++i) x[n - 1 - i] *= static_cast<double>(i) / fadeOut;
  double top = 0.0;
  for (double v : x) top = std::max(top, std::fabs(v));
  double scale = top > 0.0 ? peak / top : 0.0;
  SynthSample s;
  s.sixteenBit = sixteenBit;
  s.pcm.resize(n);
  for (int i = 0; i < n; ++i) {
    if (sixteenBit) {
      s.pcm[i] = static_cast<int16_t>(std::lround(x[i] * scale * 32767.0));
    } else {
      s.pcm[i] = static_cast<int16_t>(std::lround(x[i] * scale * 127.0) * 256);
    }
  }
  return s;
}

// A looped tone: `wave(t)` must repeat every `period` samples. The sample holds a lead-in of at
// least `minLead` samples that fades in, then one period as the loop; the loop starts where the
// wave crosses zero upwards, so both loop ends sit on the same zero crossing.
SynthSample LoopedTone(const std::function<double(int)>& wave, int period, int minLead,
                       double peak, int relativeNote) {
  int start = minLead;
  for (int t = minLead; t < minLead + period; ++t) {
    if (wave(t) <= 0.0 && wave(t + 1) > 0.0) {
      start = t + 1;
      break;
    }
  }
  std::vector<double> x(start + period);
  for (int t = 0; t < start + period; ++t) x[t] = wave(t);
  SynthSample s = Finish(x, peak, true, std::min(start, 64), 0);
  s.loopStart = start;
  s.loopLength = period;
  s.relativeNote = relativeNote;
  return s;
}

// Sum of detuned oscillators over a loop of `period` samples: oscillator k makes cycles[k] whole
// cycles per loop; harmonic h has amplitude amp(h) and phase h * h * spread.
std::function<double(int)> Ensemble(std::vector<int> cycles, std::vector<double> gains,
                                     int harmonics, std::function<double(int)> amp, int period,
                                     double spread) {
  return [=](int t) {
    double y = 0.0;
    for (size_t k = 0; k < cycles.size(); ++k) {
      double w = 2.0 * Pi * cycles[k] * static_cast<double>(t % period) / period;
      for (int h = 1; h <= harmonics; ++h) {
        y += gains[k] * amp(h) * std::sin(h * w + h * h * spread + k * 1.7);
      }
    }
    return y;
  };
}

}  // namespace

SynthSample SynthPad() {
  // 64 samples per cycle; 127, 128 and 129 cycles per 8192-sample loop (about 13 cents apart).
  auto wave = Ensemble({127, 128, 129}, {0.8, 1.0, 0.8}, 16,
                       [](int h) { return (h % 2 ? 1.0 : 0.45) / (h * (1.0 + (h / 5.0) * (h / 5.0))); },
                       8192, 0.61);
  return LoopedTone(wave, 8192, 64, Peak, 12);
}

SynthSample SynthStrings() {
  // A brighter saw ensemble with a lift around the fourth to seventh harmonics.
  auto wave = Ensemble({127, 128, 129}, {0.9, 1.0, 0.9}, 20,
                       [](int h) {
                         double bump = 1.0 + 0.8 * std::exp(-(h - 5.5) * (h - 5.5) / 4.0);
                         return bump / (h * (1.0 + (h / 12.0) * (h / 12.0)));
                       },
                       8192, 0.37);
  return LoopedTone(wave, 8192, 64, Peak, 12);
}

SynthSample SynthBass() {
  // 256 samples per cycle. The attack is 24 cycles long: every harmonic moves from its bright
  // amplitude to its steady one along (1 - t/T)^3, which arrives with zero slope, and the steady
  // wave then loops over one cycle. All phases start at 0, so the sample starts and loops at 0.
  constexpr int Cycle = 256, Attack = 24 * Cycle;
  std::vector<double> x(Attack + Cycle);
  for (int t = 0; t < Attack + Cycle; ++t) {
    double w = t < Attack ? std::pow(1.0 - static_cast<double>(t) / Attack, 3.0) : 0.0;
    double y = 0.0;
    for (int h = 1; h <= 48; ++h) {
      double bright = 1.0 / h;
      double steady = 1.0 / (h * (1.0 + (h / 3.5) * (h / 3.5)));
      if (h == 1) steady += 0.35;
      y += (steady + (bright - steady) * w) * std::sin(2.0 * Pi * h * t / Cycle);
    }
    x[t] = y;
  }
  SynthSample s = Finish(x, Peak, true, 0, 0);
  s.loopStart = Attack;
  s.loopLength = Cycle;
  s.relativeNote = 36;
  return s;
}

SynthSample SynthLead() {
  // 32 samples per cycle (relative note 0): the lead plays around A5 at periods near 500, where
  // a vibrato depth of 1 swings about a quarter tone. 256 and 257 cycles per loop: 7 cents apart.
  auto wave = Ensemble({256, 257}, {1.0, 0.7}, 10,
                       [](int h) { return (h % 2 ? 1.0 : 0.4) / h; }, 8192, 0.0);
  return LoopedTone(wave, 8192, 64, Peak, 0);
}

SynthSample SynthPluck() {
  // 64 samples per cycle, 0.6 s at MIDI 60; upper harmonics die faster, like a plucked string.
  int n = static_cast<int>(0.6 * Rate12);
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate12, y = 0.0;
    for (int h = 1; h <= 12; ++h) {
      y += std::exp(-sec * (3.0 + 2.2 * h)) / h * std::sin(2.0 * Pi * h * t / 64.0);
    }
    x[t] = y;
  }
  SynthSample s = Finish(x, Peak, true, 8, 512);
  s.relativeNote = 12;
  return s;
}

SynthSample SynthBell() {
  // 32 samples per cycle at MIDI 60 (relative note 0); about 1 s of ringing around A5, where it
  // is played. Partials at the ratios of a struck bar.
  static const double ratio[] = {1.0, 2.0, 2.76, 4.07, 5.4};
  static const double gain[] = {1.0, 0.5, 0.45, 0.25, 0.15};
  static const double decay[] = {1.4, 0.9, 0.6, 0.35, 0.22};  // seconds at A5
  constexpr double PlaySpeed = 3.3636;  // A5 plays 2^(21/12) faster than the reference
  double rate = 14317056.0 / 1712.0;    // MIDI 60 with relative note 0: period 1712
  int n = static_cast<int>(1.0 * PlaySpeed * rate);
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / rate / PlaySpeed, y = 0.0;
    for (int p = 0; p < 5; ++p) {
      y += gain[p] * std::exp(-sec / decay[p]) * std::sin(2.0 * Pi * ratio[p] * t / 32.0);
    }
    x[t] = y;
  }
  SynthSample s = Finish(x, Peak, true, 4, 2048);
  s.relativeNote = 0;
  return s;
}

SynthSample SynthSub() {
  // 256 samples per cycle: a sine with a touch of second harmonic; one cycle of lead-in, one loop.
  std::vector<double> x(512);
  for (int t = 0; t < 512; ++t) {
    double w = 2.0 * Pi * t / 256.0;
    x[t] = std::sin(w) + 0.12 * std::sin(2.0 * w);
  }
  SynthSample s = Finish(x, Peak, true, 0, 0);
  s.loopStart = 256;
  s.loopLength = 256;
  s.relativeNote = 36;
  return s;
}

SynthSample SynthRiser() {
  // 16 rows at 125 BPM (1.92 s): white noise through a band-pass rising from 250 Hz to 7 kHz,
  // swelling, then cut off over the last 5 ms.
  int n = static_cast<int>(1.92 * Rate12);
  Noise noise(0x51u);
  Svf f;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double u = static_cast<double>(t) / n;
    f.Step(noise.Next(), 250.0 * std::pow(28.0, u), Rate12, 0.5);
    x[t] = f.band * (0.05 + 0.95 * u * u);
  }
  SynthSample s = Finish(x, Peak, false, 64, 84);
  s.relativeNote = 12;
  return s;
}

SynthSample SynthKick() {
  int n = static_cast<int>(0.42 * Rate12);
  Noise noise(0x19u);
  std::vector<double> x(n);
  double phase = 0.0, lp = 0.0;
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate12;
    double freq = 47.0 + 120.0 * std::exp(-sec / 0.03);
    phase += 2.0 * Pi * freq / Rate12;
    double body = std::sin(phase) * std::exp(-sec / 0.2);
    lp += 0.3 * (noise.Next() - lp);
    double click = lp * std::exp(-sec / 0.003) * 0.5;
    x[t] = body + click;
  }
  SynthSample s = Finish(x, Peak, true, 4, 300);
  s.relativeNote = 12;
  return s;
}

SynthSample SynthSnare() {
  int n = static_cast<int>(0.28 * Rate24);
  Noise noise(0x20u);
  Svf f;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate24;
    double tone = std::sin(2.0 * Pi * 185.0 * sec) * std::exp(-sec / 0.05) +
                  0.5 * std::sin(2.0 * Pi * 330.0 * sec) * std::exp(-sec / 0.035);
    f.Step(noise.Next(), 1800.0, Rate24, 1.2);
    double rattle = (f.high * 0.6 + f.band * 0.6) * std::exp(-sec / 0.085);
    x[t] = 0.8 * tone + rattle;
  }
  SynthSample s = Finish(x, Peak, true, 4, 400);
  s.relativeNote = 24;
  return s;
}

namespace {

// Six detuned square waves and noise, high-passed: the metal of hats and cymbals.
std::vector<double> Metal(int n, double rate, double cutoff, double decaySec, uint32_t seed,
                          double attackSec) {
  static const double freq[] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  Noise noise(seed);
  Svf f1, f2;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / rate, sq = 0.0;
    for (double fr : freq) sq += std::fmod(sec * fr * 1.7, 1.0) < 0.5 ? 1.0 : -1.0;
    double src = sq / 6.0 * 0.7 + noise.Next() * 0.6;
    f1.Step(src, cutoff, rate, 0.9);
    f2.Step(f1.high, cutoff, rate, 0.9);
    double env = std::exp(-sec / decaySec);
    if (attackSec > 0.0 && sec < attackSec) env *= sec / attackSec;
    x[t] = f2.high * env;
  }
  return x;
}

}  // namespace

SynthSample SynthClosedHat() {
  SynthSample s = Finish(Metal(static_cast<int>(0.09 * Rate24), Rate24, 7000.0, 0.02, 0x21u, 0.0),
                         Peak, false, 4, 200);
  s.relativeNote = 24;
  return s;
}

SynthSample SynthOpenHat() {
  SynthSample s = Finish(Metal(static_cast<int>(0.5 * Rate24), Rate24, 6500.0, 0.15, 0x22u, 0.0),
                         Peak, false, 4, 1000);
  s.relativeNote = 24;
  return s;
}

SynthSample SynthCrash() {
  SynthSample s = Finish(Metal(static_cast<int>(1.3 * Rate18), Rate18, 3500.0, 0.45, 0x23u, 0.004),
                         Peak, false, 4, 3000);
  s.relativeNote = 18;
  return s;
}

SynthSample SynthClap() {
  // Three quick bursts of band-passed noise and a tail, over a short low drum body.
  int n = static_cast<int>(0.3 * Rate24);
  Noise noise(0x24u);
  Svf f;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate24;
    double env = 0.0;
    for (double start : {0.0, 0.009, 0.018}) {
      if (sec >= start) env = std::max(env, std::exp(-(sec - start) / 0.004));
    }
    if (sec >= 0.027) env = std::max(env, 0.7 * std::exp(-(sec - 0.027) / 0.07));
    f.Step(noise.Next(), 1150.0, Rate24, 0.5);
    double body = 0.45 * std::sin(2.0 * Pi * 160.0 * sec) * std::exp(-sec / 0.05);
    x[t] = f.band * env + body;
  }
  SynthSample s = Finish(x, Peak, true, 4, 400);
  s.relativeNote = 24;
  return s;
}
