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

// In-place radix-2 FFT of n = 2^k complex values (re, im); inverse when `inverse` (unscaled).
void Fft(std::vector<double>& re, std::vector<double>& im, bool inverse) {
  const size_t n = re.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    double angle = 2.0 * Pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < len / 2; ++k) {
        double wr = std::cos(angle * k), wi = std::sin(angle * k);
        size_t a = i + k, b = i + k + len / 2;
        double xr = re[b] * wr - im[b] * wi, xi = re[b] * wi + im[b] * wr;
        re[b] = re[a] - xr;
        im[b] = im[a] - xi;
        re[a] += xr;
        im[a] += xi;
      }
    }
  }
}

// A loop built in the frequency domain: amplitudes per bin (whole cycles per loop), then random
// phases and one inverse FFT, so the loop joins itself exactly. Partials are spread over
// neighbouring bins with a Gaussian of a given width in cents, the way an ensemble of slightly
// detuned players smears each overtone; noise bands add breath and air.
struct SpectralLoop {
  int size;                 // loop length in samples, a power of two
  std::vector<double> amp;  // amplitude per bin, 0..size/2
  explicit SpectralLoop(int n) : size(n), amp(n / 2 + 1, 0.0) {}

  // A partial at `bin` (fractional) with a bandwidth of `cents`; `gain` is its total amplitude.
  void Partial(double bin, double cents, double gain) {
    double width = std::max(0.5, bin * (std::pow(2.0, cents / 1200.0) - 1.0));
    int lo = std::max(1, static_cast<int>(bin - 3.0 * width));
    int hi = std::min(size / 2 - 1, static_cast<int>(bin + 3.0 * width) + 1);
    std::vector<double> profile;
    double sum = 0.0;
    for (int k = lo; k <= hi; ++k) {
      double d = (k - bin) / width;
      profile.push_back(std::exp(-d * d));
      sum += profile.back() * profile.back();
    }
    if (sum <= 0.0) return;
    double norm = gain / std::sqrt(sum);  // equal energy whatever the width
    for (int k = lo; k <= hi; ++k) amp[k] += profile[k - lo] * norm;
  }

  // Noise between bins lo and hi whose amplitude follows `shape` (bin -> relative amplitude).
  void Noise(int lo, int hi, double gain, const std::function<double(int)>& shape) {
    for (int k = std::max(1, lo); k <= std::min(size / 2 - 1, hi); ++k) amp[k] += gain * shape(k);
  }

  std::vector<double> Render(uint32_t seed) const {
    ::Noise phase(seed);
    std::vector<double> re(size, 0.0), im(size, 0.0);
    for (int k = 1; k < size / 2; ++k) {
      double p = Pi * phase.Next();
      re[k] = amp[k] * std::cos(p);
      im[k] = amp[k] * std::sin(p);
      re[size - k] = re[k];
      im[size - k] = -im[k];
    }
    Fft(re, im, true);
    return re;
  }
};

// A looped tone from one spectral loop: the lead-in is the loop's own end, faded in.
SynthSample SpectralTone(const SpectralLoop& loop, uint32_t seed, double peak, int relativeNote) {
  std::vector<double> x = loop.Render(seed);
  int n = loop.size;
  return LoopedTone([x, n](int t) { return x[t % n]; }, n, 64, peak, relativeNote);
}

// A soft saturation that keeps small values as they are.
double Drive(double x, double amount) { return std::tanh(x * amount) / std::tanh(amount); }

}  // namespace

SynthSample SynthPad() {
  // 64 samples per cycle; a 32768-sample loop holds 512 cycles of MIDI 60. Soft harmonics, each
  // smeared over 30 cents and more further up, over a bed of breath noise a little below them.
  SpectralLoop loop(32768);
  for (int h = 1; h <= 30; ++h) {
    double gain = (h % 2 ? 1.0 : 0.6) / (h * (1.0 + (h / 6.0) * (h / 6.0)));
    loop.Partial(512.0 * h, 30.0 * std::pow(h, 0.5), gain);
  }
  loop.Noise(400, 9000, 0.0045, [](int k) { return 1.0 / std::sqrt(1.0 + (k / 2500.0) * (k / 2500.0)); });
  return SpectralTone(loop, 0x0Au, Peak, 12);
}

SynthSample SynthStrings() {
  // A wide ensemble: saw harmonics with a lift around the fourth to seventh, each spread over
  // 45 cents and more, and bow noise following the same lift.
  SpectralLoop loop(32768);
  for (int h = 1; h <= 31; ++h) {
    double bump = 1.0 + 0.8 * std::exp(-(h - 5.5) * (h - 5.5) / 4.0);
    loop.Partial(512.0 * h, 45.0 * std::pow(h, 0.45), bump / (h * (1.0 + (h / 12.0) * (h / 12.0))));
  }
  loop.Noise(512, 14000, 0.006, [](int k) {
    double h = k / 512.0;
    return (1.0 + 0.8 * std::exp(-(h - 5.5) * (h - 5.5) / 8.0)) / (1.0 + h / 6.0);
  });
  return SpectralTone(loop, 0x06u, Peak, 12);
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
  // a vibrato depth of 1 swings about a quarter tone. A 16384-sample loop of 512 cycles: a
  // saw-like tone whose harmonics are smeared over 9 cents (a few detuned voices), with a
  // little breath.
  SpectralLoop loop(16384);
  for (int h = 1; h <= 15; ++h) {
    loop.Partial(512.0 * h, 9.0, (h % 2 ? 1.0 : 0.55) / h);
  }
  loop.Noise(512, 7800, 0.0035, [](int k) { return 1.0 / (1.0 + k / 3000.0); });
  return SpectralTone(loop, 0x03u, Peak, 0);
}

SynthSample SynthPluck() {
  // 64 samples per cycle, 0.6 s at MIDI 60; upper harmonics die faster, like a plucked string,
  // and the pick's noise opens it.
  int n = static_cast<int>(0.6 * Rate12);
  Noise noise(0x04u);
  Svf f;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate12, y = 0.0;
    for (int h = 1; h <= 12; ++h) {
      y += std::exp(-sec * (3.0 + 2.2 * h)) / h * std::sin(2.0 * Pi * h * t / 64.0 + 0.3 * h);
    }
    f.Step(noise.Next(), 3000.0, Rate12, 0.8);
    x[t] = y + 0.35 * f.band * std::exp(-sec / 0.012) + 0.02 * f.band * std::exp(-sec / 0.2);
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
  // A body falling from about 180 Hz to 48 Hz, driven a little for punch, a knock around
  // 300 Hz and a click of bright noise in the first milliseconds.
  int n = static_cast<int>(0.45 * Rate12);
  Noise noise(0x19u);
  Svf f;
  std::vector<double> x(n);
  double phase = 0.0;
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate12;
    double freq = 48.0 + 135.0 * std::exp(-sec / 0.028);
    phase += 2.0 * Pi * freq / Rate12;
    double body = Drive(std::sin(phase) * std::exp(-sec / 0.17) * 1.6, 2.4);
    double knock = 0.25 * std::sin(2.0 * Pi * 310.0 * sec) * std::exp(-sec / 0.012);
    f.Step(noise.Next(), 4000.0, Rate12, 0.7);
    double click = (f.high + f.band) * std::exp(-sec / 0.003) * 1.2;
    x[t] = body + knock + click;
  }
  SynthSample s = Finish(x, Peak, true, 2, 300);
  s.relativeNote = 12;
  return s;
}

SynthSample SynthSnare() {
  // Two drum-head tones, the rattle of the wires and a short room after it.
  int n = static_cast<int>(0.42 * Rate24);
  Noise noise(0x20u);
  Svf f, room;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate24;
    double tone = std::sin(2.0 * Pi * 190.0 * sec) * std::exp(-sec / 0.045) +
                  0.5 * std::sin(2.0 * Pi * 335.0 * sec) * std::exp(-sec / 0.03);
    double white = noise.Next();
    f.Step(white, 2400.0, Rate24, 1.0);
    room.Step(white, 1400.0, Rate24, 0.7);
    double rattle = (f.high * 0.75 + f.band * 0.5) * std::exp(-sec / 0.11);
    double tail = 0.18 * room.band * std::exp(-sec / 0.16);
    x[t] = Drive(0.75 * tone * (1.0 - std::exp(-sec / 0.0008)) + rattle + tail, 1.8);
  }
  SynthSample s = Finish(x, Peak, true, 2, 600);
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
    double src = sq / 6.0 * 0.55 + noise.Next() * 0.8;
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
  SynthSample s = Finish(Metal(static_cast<int>(0.1 * Rate24), Rate24, 6800.0, 0.025, 0x21u, 0.0),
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
  SynthSample s = Finish(Metal(static_cast<int>(2.0 * Rate18), Rate18, 3200.0, 0.6, 0x23u, 0.004),
                         Peak, false, 4, 3000);
  s.relativeNote = 18;
  return s;
}

SynthSample SynthClap() {
  // Three quick bursts of band-passed noise and a tail, over a short low drum body, then the
  // room.
  int n = static_cast<int>(0.45 * Rate24);
  Noise noise(0x24u);
  Svf f, room;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate24;
    double env = 0.0;
    for (double start : {0.0, 0.009, 0.018}) {
      if (sec >= start) env = std::max(env, std::exp(-(sec - start) / 0.004));
    }
    if (sec >= 0.027) env = std::max(env, 0.7 * std::exp(-(sec - 0.027) / 0.08));
    double white = noise.Next();
    f.Step(white, 1150.0, Rate24, 0.5);
    room.Step(white, 2200.0, Rate24, 0.8);
    double body = 0.45 * std::sin(2.0 * Pi * 160.0 * sec) * std::exp(-sec / 0.05);
    x[t] = Drive(f.band * env + body + 0.12 * room.band * std::exp(-sec / 0.14) * (sec > 0.02), 1.6);
  }
  SynthSample s = Finish(x, Peak, true, 4, 500);
  s.relativeNote = 24;
  return s;
}

SynthSample SynthShaker() {
  // Bright noise that swells in over 12 ms and dies in 50: the sixteenths between the hats.
  int n = static_cast<int>(0.12 * Rate24);
  Noise noise(0x26u);
  Svf f;
  std::vector<double> x(n);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate24;
    f.Step(noise.Next(), 7500.0, Rate24, 0.6);
    double env = sec < 0.012 ? sec / 0.012 : std::exp(-(sec - 0.012) / 0.03);
    x[t] = (f.band + 0.5 * f.high) * env;
  }
  SynthSample s = Finish(x, Peak, false, 4, 200);
  s.relativeNote = 24;
  return s;
}

SynthSample SynthTom() {
  // A floor tom at C-4, falling a little in pitch, with the stick's noise; fills play it higher.
  int n = static_cast<int>(0.5 * Rate12);
  Noise noise(0x27u);
  Svf f;
  std::vector<double> x(n);
  double phase = 0.0;
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate12;
    phase += 2.0 * Pi * (95.0 + 45.0 * std::exp(-sec / 0.05)) / Rate12;
    f.Step(noise.Next(), 1800.0, Rate12, 0.8);
    x[t] = Drive(std::sin(phase) * std::exp(-sec / 0.18) * 1.3, 1.3) +
           0.4 * f.band * std::exp(-sec / 0.04);
  }
  SynthSample s = Finish(x, Peak, true, 2, 400);
  s.relativeNote = 12;
  return s;
}

SynthSample SynthImpact() {
  // The hit that opens a section: a deep drop from 90 Hz to 32 Hz, a burst of dark noise and a
  // long rumbling tail of room.
  int n = static_cast<int>(1.8 * Rate12);
  Noise noise(0x28u);
  Svf f, tail;
  std::vector<double> x(n);
  double phase = 0.0;
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate12;
    phase += 2.0 * Pi * (32.0 + 58.0 * std::exp(-sec / 0.12)) / Rate12;
    double white = noise.Next();
    f.Step(white, 900.0, Rate12, 0.7);
    tail.Step(white, 2500.0, Rate12, 0.9);
    double boom = Drive(std::sin(phase) * std::exp(-sec / 0.5) * 1.5, 1.5);
    double burst = 0.9 * (f.band + f.low * 0.5) * std::exp(-sec / 0.05);
    double room = 0.14 * tail.band * std::exp(-sec / 0.45);
    x[t] = boom + burst + room;
  }
  SynthSample s = Finish(x, Peak, true, 2, 3000);
  s.relativeNote = 12;
  return s;
}

SynthSample SynthRide() {
  // A ride: the metal rings longer and higher than the hats, with a bell-like ping on top.
  int n = static_cast<int>(0.9 * Rate24);
  std::vector<double> x = Metal(n, Rate24, 5200.0, 0.35, 0x29u, 0.0);
  for (int t = 0; t < n; ++t) {
    double sec = t / Rate24;
    x[t] += 0.12 * std::sin(2.0 * Pi * 3120.0 * sec) * std::exp(-sec / 0.25) +
            0.06 * std::sin(2.0 * Pi * 4410.0 * sec) * std::exp(-sec / 0.18);
  }
  SynthSample s = Finish(x, Peak, false, 4, 1500);
  s.relativeNote = 24;
  return s;
}
