// Levels of the embedded module as rendered: no sample at full scale, true peak at or below
// -1 dBTP, integrated loudness between -18 and -14 LUFS (ffmpeg's ebur128), and no stretch of
// more than one second below -50 dBFS before the show ends (order 59, row 0).
//
// Rendering: xmrender, the show's own player offline (44100 Hz, 16-bit stereo, the song once
// through its order list). The loudness is measured by ffmpeg; the test is skipped without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "xm_reader.h"

namespace {

bool Have(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string Capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Interleaved 16-bit stereo frames of a PCM WAV file; empty when it is not one.
std::vector<int16_t> ReadWav(const std::string& path, int& rate) {
  std::vector<uint8_t> b = ReadFile(path);
  std::vector<int16_t> pcm;
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0) return pcm;
  size_t pos = 12;
  int channels = 0, bits = 0;
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; };
  while (pos + 8 <= b.size()) {
    uint32_t size = u32(pos + 4);
    if (std::memcmp(&b[pos], "fmt ", 4) == 0) {
      channels = b[pos + 10] | b[pos + 11] << 8;
      rate = static_cast<int>(u32(pos + 12));
      bits = b[pos + 22] | b[pos + 23] << 8;
    } else if (std::memcmp(&b[pos], "data", 4) == 0 && channels == 2 && bits == 16) {
      size = std::min<uint32_t>(size, static_cast<uint32_t>(b.size() - pos - 8));
      pcm.resize(size / 2);
      std::memcpy(pcm.data(), &b[pos + 8], pcm.size() * 2);
      return pcm;
    }
    pos += 8 + size + (size & 1);
  }
  return pcm;
}

TEST(ModuleLevels, PeakLoudnessAndNoSilenceBeforeTheEnd) {
  if (!Have("ffmpeg")) GTEST_SKIP() << "needs ffmpeg";
  std::string wav = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                    "/quorvex_levels_" + std::to_string(::getpid()) + ".wav";
  std::string render = std::string("\"") + QUORVEX_XMRENDER + "\" \"" QUORVEX_MODULE_XM "\" \"" +
                       wav + "\" >/dev/null";
  ASSERT_EQ(std::system(render.c_str()), 0) << render;
  int rate = 0;
  std::vector<int16_t> pcm = ReadWav(wav, rate);
  ASSERT_EQ(rate, 44100);
  ASSERT_FALSE(pcm.empty());

  // The show ends at order 59 row 0: 6 ticks of 882 frames per row at 125 BPM.
  xm::Module m;
  std::vector<uint8_t> bytes = ReadFile(QUORVEX_MODULE_XM);
  ASSERT_EQ(xm::Reader(bytes).Read(m), "");
  long rows = 0;
  for (int o = 0; o < 59; ++o) rows += m.AtOrder(o).rows;
  size_t showFrames = static_cast<size_t>(rows) * 6 * 882;
  ASSERT_LE(showFrames, pcm.size() / 2);

  int peak = 0;
  for (int16_t s : pcm) peak = std::max(peak, std::abs(static_cast<int>(s)));
  EXPECT_LT(peak, 32767) << "a sample at full scale";

  // Quiet stretches: 50 ms windows whose RMS over both channels is below -50 dBFS.
  const size_t window = 2205;
  double longest = 0.0, run = 0.0;
  for (size_t f = 0; f + window <= showFrames; f += window) {
    double sum = 0.0;
    for (size_t k = 2 * f; k < 2 * (f + window); ++k) sum += double(pcm[k]) * pcm[k];
    double db = 10.0 * std::log10(sum / (2.0 * window) / (32768.0 * 32768.0) + 1e-30);
    run = db < -50.0 ? run + 0.05 : 0.0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 1.0) << "seconds below -50 dBFS";

  // The form as heard: RMS level of frames [from, to) in dBFS, per order.
  auto level = [&](size_t from, size_t to) {
    double sum = 0.0;
    for (size_t k = 2 * from; k < 2 * to; ++k) sum += double(pcm[k]) * pcm[k];
    return 10.0 * std::log10(sum / (2.0 * (to - from)) / (32768.0 * 32768.0) + 1e-30);
  };
  std::vector<size_t> start(61, 0);
  for (int o = 0; o < 60; ++o) start[o + 1] = start[o] + static_cast<size_t>(m.AtOrder(o).rows) * 5292;
  auto orders = [&](int first, int last) { return level(start[first], start[last + 1]); };
  EXPECT_LT(orders(0, 5), orders(42, 47) - 2.0) << "a calm opening, a loud climax";
  EXPECT_LT(orders(35, 35), orders(34, 34) - 2.0) << "the breakdown under the fade to black";
  EXPECT_LT(orders(35, 35), orders(36, 36) - 2.0) << "a new section out of the white";
  EXPECT_LT(orders(38, 38), orders(41, 41)) << "the build";
  EXPECT_GT(orders(42, 47), orders(22, 27) + 2.0) << "the climax over the theme's first round";
  std::vector<double> tunnelAndBlob;
  for (int o = 48; o <= 55; ++o) tunnelAndBlob.push_back(orders(o, o));
  std::nth_element(tunnelAndBlob.begin(), tunnelAndBlob.begin() + 4, tunnelAndBlob.end());
  EXPECT_GT(orders(57, 57), tunnelAndBlob[4] - 6.0) << "nothing fades before the last order";
  size_t end58 = start[59];
  EXPECT_LT(level(end58 - 44100, end58), orders(56, 56) - 20.0) << "the close fades out";

  std::string report = Capture("ffmpeg -hide_banner -nostats -i '" + wav +
                           "' -af ebur128=peak=true -f null - 2>&1");
  std::remove(wav.c_str());
  size_t summary = report.rfind("Summary:");
  ASSERT_NE(summary, std::string::npos) << report;
  size_t i = report.find("I:", summary), p = report.find("Peak:", summary);
  ASSERT_NE(i, std::string::npos);
  ASSERT_NE(p, std::string::npos);
  double integrated = std::atof(report.c_str() + i + 2);
  double truePeak = std::atof(report.c_str() + p + 5);
  EXPECT_GE(integrated, -18.0);
  EXPECT_LE(integrated, -14.0);
  EXPECT_LE(truePeak, -1.0);
  std::printf("integrated %.1f LUFS, true peak %.1f dBTP, sample peak %d, longest quiet %.2f s\n",
              integrated, truePeak, peak, longest);
}

// A general-purpose player plays the module as ours does: openmpt123 (its own mixer and gain)
// renders the same form, so the level of every order differs from ours by about the same amount.
TEST(ModuleLevels, OpenmptPlaysEveryOrderAtTheSameLevelAsOurPlayer) {
  if (!Have("openmpt123")) GTEST_SKIP() << "needs openmpt123";
  std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                    "/quorvex_openmpt_" + std::to_string(::getpid());
  std::string copy = dir + "/module.xm", ours = dir + "/ours.wav";
  std::string setup = "mkdir -p '" + dir + "' && cp '" QUORVEX_MODULE_XM "' '" + copy + "'";
  ASSERT_EQ(std::system(setup.c_str()), 0);
  std::string render = "openmpt123 --quiet --render --no-float --samplerate 44100 --force '" +
                       copy + "' >/dev/null 2>&1 && \"" + QUORVEX_XMRENDER + "\" '" + copy + "' '" +
                       ours + "' --quiet";
  ASSERT_EQ(std::system(render.c_str()), 0) << render;
  int rateA = 0, rateB = 0;
  std::vector<int16_t> theirs = ReadWav(copy + ".wav", rateA), mine = ReadWav(ours, rateB);
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_EQ(rateA, 44100);
  ASSERT_EQ(rateB, 44100);

  xm::Module m;
  ASSERT_EQ(xm::Reader(ReadFile(QUORVEX_MODULE_XM)).Read(m), "");
  auto level = [](const std::vector<int16_t>& pcm, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t k = 2 * from; k < 2 * to && k < pcm.size(); ++k) sum += double(pcm[k]) * pcm[k];
    return 10.0 * std::log10(sum / (2.0 * (to - from)) / (32768.0 * 32768.0) + 1e-30);
  };
  std::vector<double> difference;
  size_t start = 0;
  for (int o = 0; o < 59; ++o) {
    size_t end = start + static_cast<size_t>(m.AtOrder(o).rows) * 5292;
    ASSERT_LE(2 * end, std::min(theirs.size(), mine.size())) << "order " << o;
    difference.push_back(level(theirs, start, end) - level(mine, start, end));
    start = end;
  }
  auto [low, high] = std::minmax_element(difference.begin(), difference.end());
  EXPECT_LT(*high - *low, 1.5) << "orders " << (low - difference.begin()) << " and "
                               << (high - difference.begin()) << " differ by " << *low << " and "
                               << *high << " dB";
}

}  // namespace
