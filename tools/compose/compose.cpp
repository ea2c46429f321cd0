// compose: writes the show's music, an FT2 Extended Module, to the file named on the command line.
//
// How it composes. Everything is fixed in this file and in synth.cpp; there is no clock and no
// unseeded randomness, so every run writes the same bytes.
//
// - Sound: nineteen instruments are synthesised (synth.cpp): pad, strings, bass, lead, pluck,
//   bell, sub and a noise riser, and a drum kit of kick (instrument 19, the main beat), snare,
//   closed and open hats, crash, clap (instrument 24, the second drum), a second kick, shaker,
//   tom, impact and ride (25-29). The pictures react to 19 and 24, so those two are struck exactly
//   where the show counts them and every other drum has a number of its own. Pad, strings and
//   lead loop over a spectrum of smeared partials and breath noise built in the frequency domain,
//   so their loops join exactly; the drums carry click, body and room. Every instrument has a
//   volume envelope; the one-shots fade to 0 at both ends. Instruments 9 to 18 are empty.
// - Form: one pattern per order, 32 rows unless the show counts other lengths (64 rows at orders
//   35 and 36, 72 at order 41, 48 at order 58, 8 at the closing order 59). The piece is in A
//   minor; every order names its chords ("Am:16 F:16"), some held for two bars. The sections
//   follow the picture: a calm opening (orders 0-8) whose bells mark the frame edges at orders 1,
//   2 and 3, the arpeggio the square at order 4 and a riser and chord the stars at order 6 row 15;
//   the beat from order 9 (four on the floor: the main kick on every eighth row, the second
//   between); the credits groove with the clap from order 11 row 8; the theme in eight phrases
//   where the knots fly in (orders 15, 17, 19, 21, 22, 24, 26, 27, a crash on each); a riff over
//   a driving bass (28-31); a half-time song (32-34) and a breakdown without drums under the fade
//   to black (35); a new section out of the white (36-37); a build over held chords (38-41) that
//   stops six rows short; the climax (42-47); an arpeggio-led part over a broken beat (48-51); a
//   bouncy part (52-55); the theme once more (56-57) and the last chord (58), which rings and
//   slides out while the picture fades.
// - Each section has one groove, with fills at phrase ends; a section opens with crash and impact
//   over kick, bass and sub, mostly after a short stop, so its first bar is louder than the bar
//   before. A faders table sets the balance of the tonal instruments against the drums.
// - Parts per order: pads voice-led across three channels, a bass pattern per section, a lead
//   with vibrato on long notes and an echo three rows later, written-out arpeggios, bells,
//   strings, drum grooves as row strings.
// - Commands: notes, key-off (97), set volume (0x10-0x50) and fine volume slide down (0x8y) in
//   the volume column, vibrato (4xy) and set panning (8xx): the show's player and general
//   players read them alike.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "synth.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Song grid

constexpr int Channels = 16;
constexpr int Orders = 60;

struct Cell {
  uint8_t note = 0, inst = 0, vol = 0, fx = 0, param = 0;
};

std::vector<std::vector<Cell>> Patterns;  // one per order: rows x Channels

int RowsOf(int order) {
  switch (order) {
    case 35: case 36: return 64;
    case 41: return 72;
    case 58: return 48;
    case 59: return 8;
    default: return 32;
  }
}

// Instruments (1-based as in the pattern cells).
enum Inst {
  IPad = 1, IBass = 2, ILead = 3, IPluck = 4, IBell = 5, IStrings = 6, ISub = 7, IRiser = 8,
  IKick = 19, ISnare = 20, IHat = 21, IOpenHat = 22, ICrash = 23, IClap = 24, IKick2 = 25,
  IShaker = 26, ITom = 27, IImpact = 28, IRide = 29, InstCount = 29
};

// Faders of the tonal instruments, percent.
constexpr int FaderPad = 75, FaderBass = 85, FaderSub = 45, FaderStrings = 95, FaderPluck = 110,
              FaderLead = 125, FaderBell = 115;

// Channels.
enum Chan {
  CKick, CSnare, CClap, CHat, CCrash, CBass, CSub, CPad1, CPad2, CPad3, CLead, CEcho, CArp, CBell,
  CStrings, CFx
};

// Panning of the channels whose instrument is shared or placed (effect 8xx on every note).
int PanOf(int ch) {
  switch (ch) {
    case CPad1: return 0x40;
    case CPad3: return 0xC0;
    case CEcho: return 0xC8;
    case CArp: return 0x58;
    case CBell: return 0xA8;
    case CHat: return 0xA8;
    case CStrings: return 0x70;
    case CClap: return 0x78;
    default: return -1;
  }
}

// Moves (order, row) forward or back across pattern ends; false outside the song.
bool Normalize(int& order, int& row) {
  while (order < Orders && row >= RowsOf(order)) row -= RowsOf(order++);
  while (order >= 0 && row < 0) {
    if (--order >= 0) row += RowsOf(order);
  }
  return order >= 0 && order < Orders;
}

Cell* At(int order, int row, int ch) {
  if (!Normalize(order, row)) return nullptr;
  return &Patterns[order][row * Channels + ch];
}

// The mixing desk: every note's volume is scaled by its instrument's fader (percent), so the
// balance of the whole piece is set here and the parts keep their own dynamics.
int Fader(int inst) {
  switch (inst) {
    case IPad: return FaderPad;
    case IBass: return FaderBass;
    case ISub: return FaderSub;
    case IStrings: return FaderStrings;
    case IPluck: return FaderPluck;
    case ILead: return FaderLead;
    case IBell: return FaderBell;
    default: return 100;
  }
}

void Put(int order, int row, int ch, int note, int inst, int vol, bool faded = true) {
  Cell* c = At(order, row, ch);
  if (!c) return;
  if (faded) vol = (vol * Fader(inst) + 50) / 100;
  c->note = static_cast<uint8_t>(note);
  c->inst = static_cast<uint8_t>(inst);
  c->vol = static_cast<uint8_t>(0x10 + std::max(0, std::min(64, vol)));
  int pan = PanOf(ch);
  if (pan >= 0 && c->fx == 0 && c->param == 0) {
    c->fx = 8;
    c->param = static_cast<uint8_t>(pan);
  }
}

// A tonal note by MIDI number: module note N sounds as MIDI N + 11 with our samples.
void Note(int order, int row, int ch, int midi, int inst, int vol) {
  Put(order, row, ch, midi - 11, inst, vol);
}
void Hit(int order, int row, int ch, int inst, int vol) { Put(order, row, ch, 49, inst, vol); }
void Off(int order, int row, int ch) {
  Cell* c = At(order, row, ch);
  if (c && c->note == 0) c->note = 97;
}

// ---------------------------------------------------------------------------------------------
// Harmony

struct Chord {
  int root = 9;  // pitch class
  bool minor = true;
  int start = 0, rows = 16;
  std::array<int, 3> Classes() const {
    return {root, (root + (minor ? 3 : 4)) % 12, (root + 7) % 12};
  }
};

int PitchClass(const char*& s) {
  static const int base[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  int pc = base[*s++ - 'A'];
  if (*s == '#') { ++pc; ++s; }
  if (*s == 'b') { pc += 11; ++s; }
  return pc % 12;
}

// "Am:16 F:16" -> chords with start rows.
std::vector<Chord> ParseChords(const char* s) {
  std::vector<Chord> out;
  int at = 0;
  while (*s) {
    while (*s == ' ') ++s;
    if (!*s) break;
    Chord c;
    c.root = PitchClass(s);
    c.minor = *s == 'm';
    if (c.minor) ++s;
    c.rows = static_cast<int>(std::strtol(s + 1, const_cast<char**>(&s), 10));
    c.start = at;
    at += c.rows;
    out.push_back(c);
  }
  return out;
}

// Chord tones from lo to hi inclusive, ascending.
std::vector<int> TonesIn(const Chord& c, int lo, int hi) {
  std::vector<int> out;
  auto pcs = c.Classes();
  for (int m = lo; m <= hi; ++m) {
    for (int pc : pcs) {
      if (m % 12 == pc) out.push_back(m);
    }
  }
  return out;
}

int BassRoot(const Chord& c) {  // the root between A1 (33) and G#2 (44)
  int m = 33;
  while (m % 12 != c.root) ++m;
  return m;
}

// ---------------------------------------------------------------------------------------------
// The order plan: chords and lead line of every order.

struct OrderPlan {
  const char* chords;
  const char* lead;  // "E5:6 D5:2 r:4 ...", durations in rows; nullptr for none
};

const char* const ThemeA1 = "E5:6 D5:2 C5:4 D5:4 C5:6 A4:2 C5:4 F5:4";
const char* const ThemeA2 = "E5:6 D5:2 C5:4 G4:4 B4:8 D5:4 G5:4";
const char* const ThemeB1 = "E5:6 D5:2 C5:4 E5:4 A5:6 G5:2 F5:4 E5:4";
const char* const ThemeB2 = "G5:6 E5:2 C5:4 D5:4 B4:12 G#4:4";

const OrderPlan Plan[Orders] = {
    // Opening: one chord per order.
    {"Am:32", nullptr}, {"F:32", nullptr}, {"C:32", nullptr}, {"G:32", nullptr},
    {"Am:32", nullptr}, {"F:32", nullptr}, {"Dm:32", "r:16 A4:4 C5:4 D5:8"},
    {"G:32", "B4:8 D5:4 G5:4 F5:8 D5:8"}, {"E:32", "E5:12 D5:2 C5:2 B4:16"},
    // 9-14: the beat and the credits.
    {"Am:32", nullptr}, {"F:32", nullptr}, {"C:32", nullptr},
    {"G:32", nullptr}, {"Dm:16 F:16", nullptr}, {"G:16 E:16", nullptr},
    // 15-27: the theme, a new phrase with every knot.
    {"Am:16 F:16", ThemeA1}, {"C:16 G:16", ThemeA2},
    {"Am:16 F:16", ThemeB1}, {"C:16 E:16", ThemeB2},
    {"F:16 G:16", "A5:4 G5:4 F5:4 E5:4 D5:6 B4:2 D5:4 G5:4"},
    {"Em:16 Am:16", "G5:4 E5:4 B4:4 E5:4 C5:6 B4:2 A4:8"},
    {"Dm:16 E:16", "F5:4 E5:2 D5:2 A4:4 D5:4 E5:4 D5:2 B4:2 G#4:8"},
    {"Am:16 F:16", "E6:6 D6:2 C6:4 D6:4 C6:6 A5:2 C6:4 F6:4"},
    {"C:16 G:16", "E6:6 D6:2 C6:4 G5:4 B5:8 D6:4 G6:4"},
    {"F:16 G:16", "A5:4 C6:4 A5:4 F5:4 G5:4 B5:4 D6:4 B5:4"},
    {"Am:32", "C6:8 B5:4 A5:4 E5:16"},
    {"Dm:16 G:16", "D5:2 F5:2 A5:4 G5:2 F5:2 E5:4 D5:4 B4:4 G4:8"},
    {"E:32", "G#4:4 B4:4 E5:4 G#5:4 B5:16"},
    // 28-31: the ring tunnel riff.
    {"F:16 G:16", "A5:2 r:1 A5:1 C6:2 A5:2 F5:4 r:4 B5:2 r:1 B5:1 D6:2 B5:2 G5:4 r:4"},
    {"Am:16 Em:16", "C6:2 r:1 C6:1 E6:2 C6:2 A5:4 r:4 B5:2 r:1 B5:1 E6:2 B5:2 G5:4 r:4"},
    {"F:16 G:16", "A5:2 r:1 A5:1 C6:2 A5:2 F5:4 r:4 B5:2 r:1 B5:1 D6:2 G6:2 F6:4 r:4"},
    {"E:32", "G#5:4 B5:4 E6:8 D6:4 B5:4 G#5:8"},
    // 32-35: half time, then the breakdown.
    {"Dm:16 Am:16", "A5:12 G5:4 E5:16"}, {"F:16 C:16", "F5:8 E5:4 C5:4 G5:16"},
    {"Dm:16 E:16", "F5:8 A5:8 G#5:8 B5:8"}, {"Am:32 F:32", nullptr},
    // 36-41: out of the white, then the build.
    {"C:16 G:16 Am:16 F:16",
     "E5:8 G5:8 C6:16 D6:8 B5:8 G5:16 C6:8 B5:4 A5:4 E5:16 F5:8 A5:8 C6:16"},
    {"Dm:16 E:16", "D6:8 C6:4 A5:4 B5:12 G#5:4"},
    {"Am:32", nullptr}, {"F:32", nullptr}, {"Dm:32", nullptr},
    {"G:32 E:40", nullptr},
    // 42-47: the climax.
    {"Am:16 F:16", ThemeA1}, {"C:16 G:16", ThemeA2}, {"Am:16 F:16", ThemeB1},
    {"C:16 E:16", ThemeB2}, {"F:16 G:16", "A5:4 C6:4 A5:4 F5:4 G5:4 B5:4 D6:4 G6:4"},
    {"Dm:16 E:16", "F6:4 E6:2 D6:2 A5:4 D6:4 E6:4 D6:2 B5:2 G#5:8"},
    // 48-51: arpeggios over a broken beat; the strings carry the tune.
    {"F:16 Em:16", nullptr}, {"Dm:16 Am:16", nullptr}, {"F:16 G:16", nullptr}, {"E:32", nullptr},
    // 52-55: bouncy.
    {"Am:16 Em:16", "E5:3 E5:3 G5:2 A5:8 B5:3 B5:3 G5:2 E5:8"},
    {"F:16 C:16", "A5:3 A5:3 C6:2 F5:8 G5:3 G5:3 E5:2 C5:8"},
    {"Dm:16 Em:16", "D5:3 F5:3 A5:2 D6:8 B5:3 G5:3 E5:2 B4:8"},
    {"F:16 G:16", "C5:4 F5:4 A5:4 C6:4 D6:8 B5:8"},
    // 56-59: the close.
    {"Am:16 F:16", "E5:6 D5:2 C5:8 r:16"}, {"C:16 G:16", "C5:6 D5:2 E5:8 D5:16"},
    {"Am:48", "C5:16 B4:8 A4:24"}, {"Am:8", nullptr},
};

std::vector<Chord> ChordsOf(int order) { return ParseChords(Plan[order].chords); }

// ---------------------------------------------------------------------------------------------
// Parts

std::array<int, 3> PadVoicing = {57, 60, 64};

// Three pad voices per chord, each moved to the nearest chord tone set (least total motion).
void Pads(int order, int inst, int vol) {
  for (const Chord& c : ChordsOf(order)) {
    std::vector<int> tones = TonesIn(c, 52, 74);
    std::array<int, 3> best{};
    int bestCost = 1 << 30;
    for (size_t a = 0; a < tones.size(); ++a) {
      for (size_t b = a + 1; b < tones.size(); ++b) {
        for (size_t d = b + 1; d < tones.size(); ++d) {
          std::array<int, 3> v = {tones[a], tones[b], tones[d]};
          if (v[0] % 12 == v[1] % 12 || v[0] % 12 == v[2] % 12 || v[1] % 12 == v[2] % 12) continue;
          int cost = std::abs(v[0] - PadVoicing[0]) + std::abs(v[1] - PadVoicing[1]) +
                     std::abs(v[2] - PadVoicing[2]);
          if (cost < bestCost) { bestCost = cost; best = v; }
        }
      }
    }
    PadVoicing = best;
    for (int k = 0; k < 3; ++k) Note(order, c.start, CPad1 + k, best[k], inst, vol);
  }
}

// Bass patterns, 16 rows, repeated over each chord: R root, O octave, F fifth, lower case softer,
// '-' key-off.
void Bass(int order, const char* pattern, int vol, int inst = IBass, int ch = CBass) {
  for (const Chord& c : ChordsOf(order)) {
    int root = BassRoot(c);
    for (int r = 0; r < c.rows; ++r) {
      char k = pattern[r % 16];
      int v = k >= 'a' ? vol * 2 / 3 : vol;
      switch (k) {
        case 'R': case 'r': Note(order, c.start + r, ch, root, inst, v); break;
        case 'O': case 'o': Note(order, c.start + r, ch, root + 12, inst, v); break;
        case 'F': case 'f': Note(order, c.start + r, ch, root + 7, inst, v); break;
        case '-': Off(order, c.start + r, ch); break;
        default: break;
      }
    }
  }
}

// Written-out arpeggio: a chord tone every `step` rows from the tones between lo and lo + span,
// going up ('u'), up and down ('b') or leaping by two chord tones and back ('w').
void Arp(int order, int step, char shape, int lo, int span, int vol, int fromRow = 0,
         int toRow = 1 << 20, int inst = IPluck, int ch = CArp) {
  for (const Chord& c : ChordsOf(order)) {
    std::vector<int> t = TonesIn(c, lo, lo + span);
    std::vector<int> seq = t;
    if (shape == 'b') {
      for (int i = static_cast<int>(t.size()) - 2; i > 0; --i) seq.push_back(t[i]);
    } else if (shape == 'w') {
      seq.clear();
      for (size_t i = 0; i + 2 < t.size(); ++i) {
        seq.push_back(t[i]);
        seq.push_back(t[i + 2]);
      }
    }
    int n = 0;
    for (int r = 0; r < c.rows; r += step, ++n) {
      int row = c.start + r;
      if (row < fromRow || row >= toRow) continue;
      int accent = (row % 4 == 0) ? vol : vol * 3 / 4;
      Note(order, row, ch, seq[n % seq.size()], inst, accent);
    }
  }
}

// Lead line of the plan, with vibrato from the third row of every note of 6 rows or more.
void Lead(int order, const char* line, int vol, int ch = CLead, int transpose = 0,
          bool vibrato = true) {
  int row = 0;
  const char* s = line;
  while (*s) {
    while (*s == ' ') ++s;
    if (!*s) break;
    int midi = -1;
    if (*s == 'r') {
      ++s;
    } else {
      int pc = PitchClass(s);
      int octave = *s++ - '0';
      midi = 12 * (octave + 1) + pc + transpose;
    }
    int len = static_cast<int>(std::strtol(s + 1, const_cast<char**>(&s), 10));
    if (midi < 0) {
      Off(order, row, ch);
    } else {
      Note(order, row, ch, midi, ILead, vol);
      if (vibrato && len >= 6) {
        for (int r = row + 2; r < row + len; ++r) {
          Cell* c = At(order, r, ch);
          if (c && c->fx == 0) { c->fx = 4; c->param = 0x51; }
        }
      }
    }
    row += len;
  }
  Off(order, row, ch);  // the line ends: release its last note (a following note overrides)
}

// The echo: every lead note and key-off again `delay` rows later, softer, to the right.
void Echo(int order, int delay, int volPercent) {
  for (int r = 0; r < RowsOf(order); ++r) {
    const Cell& c = Patterns[order][r * Channels + CLead];
    if (c.note == 97) {
      Off(order, r + delay, CEcho);
    } else if (c.note) {
      int vol = (c.vol - 0x10) * volPercent / 100;
      Put(order, r + delay, CEcho, c.note, c.inst, vol, false);  // the lead's fader is in it
    }
  }
}

// Drums. The main kick (instrument 19) stands on every eighth row from order 9 on, the clap
// (instrument 24) where the credits and greetings count it; the pictures react to both, so
// those two never move. The second kick (instrument 25) fills in the other beats. A groove holds
// 32 rows of lanes: kick 'k' second kick; snare 'X' loud, 'x' ghost; clap 'X'; hats 'x' closed,
// 'c' closed soft, 'o' open, 's' shaker, 'r' ride, 'R' ride accented.
struct Groove {
  const char* kick;
  const char* snare;
  const char* clap;
  const char* hats;
};

void Kick(int order, int vol, int fromRow = 0, int toRow = 1 << 20) {
  for (int r = 0; r < RowsOf(order); r += 8) {
    if (r >= fromRow && r < toRow) Hit(order, r, CKick, IKick, vol);
  }
}

void Drums(int order, const Groove& g, int vol, int fromRow = 0, int toRow = 1 << 20) {
  for (int r = std::max(0, fromRow); r < std::min(RowsOf(order), toRow); ++r) {
    int k = r % 32;
    Cell* kick = At(order, r, CKick);
    if (g.kick && g.kick[k] == 'k' && kick->inst != IKick) Hit(order, r, CKick, IKick2, vol);
    if (g.snare && g.snare[k] == 'X') Hit(order, r, CSnare, ISnare, vol);
    if (g.snare && g.snare[k] == 'x') Hit(order, r, CSnare, ISnare, vol * 24 / 64);
    if (g.clap && g.clap[k] == 'X') Hit(order, r, CClap, IClap, vol);
    if (g.hats) {
      switch (g.hats[k]) {
        case 'x': Hit(order, r, CHat, IHat, vol); break;
        case 'c': Hit(order, r, CHat, IHat, vol * 46 / 64); break;
        case 'o': Hit(order, r, CHat, IOpenHat, vol * 44 / 64); break;
        case 's': Hit(order, r, CHat, IShaker, vol * 42 / 64); break;
        case 'r': Hit(order, r, CHat, IRide, vol * 42 / 64); break;
        case 'R': Hit(order, r, CHat, IRide, vol * 52 / 64); break;
        default: break;
      }
    }
  }
}

// The claps of each section, as the pictures count them.
const char* const ClapCredits = "........X.........X.....X.......";
const char* const ClapKnot = "..........X...............X.....";
const char* const ClapKnotOpen = "..........X.........X.....X.....";
const char* const ClapRing = "..............X...............X.";
const char* const ClapBroken = ".............................X..";
const char* const ClapBouncy = "......X...............X.........";

// One groove per section; the fills at phrase ends are written over its last rows.
const char* const FourFloor = "....k.......k.......k.......k...";
const char* const Backbeat = "....X.......X.......X.......X...";
const char* const Sixteenths = "csoscsoscsoscsoscsoscsoscsoscsos";
const Groove GrooveCredits = {FourFloor, Backbeat, ClapCredits, Sixteenths};
const Groove GrooveKnot = {FourFloor, "....X.......X.......X.......X..x", ClapKnot,
                           "xscsxsosxscsxsosxscsxsosxscsxsos"};
const Groove GrooveKnotOpen = {FourFloor, GrooveKnot.snare, ClapKnotOpen, GrooveKnot.hats};
const Groove GrooveRing = {"....k.......k.k.....k.......k.k.", "....X..x....X.......X..x....X...",
                           ClapRing, "xcxsxcxsxcxsxcxsxcxsxcxsxcxsxcxs"};
const Groove GrooveHalf = {"......k...........k...k.........", "............X...............X...",
                           nullptr, "x.s.o.s.x.s.o.s.x.s.o.s.x.s.o.s."};
const Groove GrooveClimax = {FourFloor, "....X..x....X.x.....X..x....X.x.", ClapCredits,
                              "Rsosrsosrsosrsosrsosrsosrsosrsos"};
const Groove GrooveBroken = {"......k...k.......k..k........k.", "....X.........X.....X.......X...",
                             ClapBroken, "x.scx.sox.scx.sox.scx.sox.scx.so"};
const Groove GrooveBouncy = {"...k...k...k...k...k...k...k...k", "....X.......X.......X.......X...",
                             ClapBouncy, "cxsxcxoxcxsxcxoxcxsxcxoxcxsxcxox"};

void Crash(int order, int row, int vol) { Hit(order, row, CCrash, ICrash, vol); }

// The hit that opens a section: crash and the low impact together.
void Impact(int order, int row, int vol) {
  Crash(order, row, vol);
  Hit(order, row, CFx, IImpact, vol);
}

// A riser that ends exactly on (order, row).
void RiserInto(int order, int row, int vol) { Hit(order, row - 16, CFx, IRiser, vol); }

// Snare roll over [from, to) with the volume rising from v0 to v1, one hit every `step` rows.
void Roll(int order, int from, int to, int step, int v0, int v1) {
  for (int r = from; r < to; r += step) {
    int v = v0 + (v1 - v0) * (r - from) / std::max(1, to - from - 1);
    Hit(order, r, CSnare, ISnare, v);
  }
}

// A fill from `from` to the end of the order: 'S' snare, 's' soft snare, '1' to '4' toms from
// high to low (on the cymbal channel, which rests there), '.' nothing. The hats rest under it.
void Fill(int order, int from, const char* rows, int vol) {
  static const int tomNote[] = {49 + 12, 49 + 7, 49 + 3, 49};
  int n = static_cast<int>(std::strlen(rows));
  for (int i = 0; i < n; ++i) {
    int r = from + i;
    int v = vol * (48 + 16 * i / std::max(1, n - 1)) / 64;
    Cell* hat = At(order, r, CHat);
    if (hat) *hat = Cell{};
    Cell* snare = At(order, r, CSnare);
    if (snare && snare->inst == ISnare) *snare = Cell{};
    char k = rows[i];
    if (k == 'S') Hit(order, r, CSnare, ISnare, v * 56 / 64);
    if (k == 's') Hit(order, r, CSnare, ISnare, v * 30 / 64);
    if (k >= '1' && k <= '4') Put(order, r, CCrash, tomNote[k - '1'], ITom, v * 52 / 64);
  }
}

// Everything rests from `row` to the end of the order but the two drums the pictures follow:
// notes still sounding are cut (volume 0), nothing new starts. The build stops short this way.
void Stop(int order, int row) {
  for (int ch = 0; ch < Channels; ++ch) {
    if (ch == CFx) continue;  // a riser that ends on the next order's first row runs on
    for (int r = row; r < RowsOf(order); ++r) {
      Cell* c = At(order, r, ch);
      if (c && c->inst != IKick && c->inst != IClap) *c = Cell{};
    }
    Cell* c = At(order, row, ch);
    if (c && c->note == 0) c->vol = 0x10;
  }
}

// The volume of a channel falls by `perRow` on every row from `from` to the end of the order
// (the volume column's fine slide, on rows that set no volume of their own).
void FadeRows(int order, int from, int ch, int perRow) {
  for (int r = from; r < RowsOf(order); ++r) {
    Cell* c = At(order, r, ch);
    if (c && c->vol == 0) c->vol = static_cast<uint8_t>(0x80 + perRow);
  }
}

// ---------------------------------------------------------------------------------------------
// The sections

void ComposeOpening() {
  for (int o = 0; o <= 8; ++o) {
    Pads(o, IPad, 24 + o / 2);
    if (o < 7) Bass(o, "R...............", 28, ISub, CSub);
  }
  Off(7, 0, CSub);  // the bass takes over
  // Bells on the frame edges (orders 1, 2, 3) and the square (order 4).
  Note(0, 16, CBell, 76, IBell, 30);
  Note(1, 0, CBell, 72, IBell, 50);
  Note(1, 12, CBell, 69, IBell, 26);
  Note(2, 0, CBell, 76, IBell, 50);
  Note(2, 12, CBell, 79, IBell, 26);
  Note(3, 0, CBell, 74, IBell, 50);
  Note(3, 12, CBell, 71, IBell, 28);
  Note(3, 20, CBell, 74, IBell, 24);
  Note(4, 0, CBell, 81, IBell, 52);
  // Strings from order 2: the top of the chord, held.
  const int top[] = {0, 0, 67, 67, 69, 69, 69, 71, 68};
  for (int o = 2; o <= 8; ++o) Note(o, 0, CStrings, top[o], IStrings, 20 + o);
  // The arpeggio from the square on: eighths, sixteenths from order 7.
  for (int o = 4; o <= 8; ++o) Arp(o, o >= 7 ? 1 : 2, 'b', 64, 16, 18 + 2 * o);
  // Stars and sphere at order 6 row 15: a riser lands on a bell and a cymbal.
  RiserInto(6, 15, 30);
  Note(6, 15, CBell, 74, IBell, 52);
  Crash(6, 15, 24);
  for (int o = 6; o <= 8; ++o) Lead(o, Plan[o].lead, 30 + 3 * (o - 6));
  // Hats and bass come in at order 7; order 8 gathers into the beat and stops a beat short.
  Drums(7, {nullptr, nullptr, nullptr, "..c...c...c...s...c...c...c.s.c."}, 52);
  Drums(8, {nullptr, nullptr, nullptr, "..c...c.s.c...c.s.c.c.c.c.cscsc."}, 56);
  Bass(7, "R.......r...R...", 40);
  Bass(8, "R...r...R...r.r.", 42);
  Roll(8, 16, 28, 2, 8, 20);
  Fill(8, 24, "s.s.S.ss", 44);
  Stop(8, 30);
}

void ComposeCredits() {
  for (int o = 9; o <= 14; ++o) {
    Kick(o, 60);
    Pads(o, IPad, 28);
    Bass(o, o < 11 ? "R.o.R.o.R.o.R.o." : "R.oRR.o.R.oRR.oO", 44);
    if (o <= 10) {
      Drums(o, {FourFloor, Backbeat, nullptr, Sixteenths}, 62);
    } else {
      Drums(o, GrooveCredits, 62);  // the clap from order 11 row 8: a credit line on each
    }
    Arp(o, o < 12 ? 2 : 1, o < 12 ? 'u' : 'w', 64, 15, 24);
    Note(o, 0, CStrings, TonesIn(ChordsOf(o)[0], 72, 84).front(), IStrings, 16);
  }
  Impact(9, 0, 52);
  Bass(9, "R...............", 30, ISub, CSub);
  Note(9, 0, CBell, 81, IBell, 30);
  Note(11, 0, CBell, 76, IBell, 26);
  Note(13, 0, CBell, 77, IBell, 26);
  Fill(12, 28, "SsSS", 52);
  Fill(14, 24, "S.3.2.11", 56);
}

void ComposeKnot() {
  for (int o = 15; o <= 27; ++o) {
    Kick(o, 60);
    Lead(o, Plan[o].lead, o >= 22 ? 40 : 44);
    int ph = o;  // phrase boundaries: 15, 17, 19, 21, 22, 24, 26, 27
    bool open = (ph >= 19 && ph <= 21) || (ph >= 24 && ph <= 25);
    if (ph == 26) {
      Drums(o, {nullptr, nullptr, nullptr, "c.x.c.x.c.x.c.x.c.x.c.x.c.x.c.x."}, 58);
    } else if (ph == 27) {
      Drums(o, {FourFloor, Backbeat, nullptr, GrooveKnot.hats}, 58, 0, 24);
    } else {
      Drums(o, open ? GrooveKnotOpen : GrooveKnot, ph >= 22 ? 52 : 60);
    }
    Pads(o, IPad, ph >= 24 ? 28 : 26);
    if (ph <= 18) {
      Bass(o, "R..R..O.R..f..o.", 42);
    } else if (ph <= 21) {
      Bass(o, "R...F...O...F.r.", 42);
    } else if (ph <= 25) {
      Bass(o, "R.oRR.o.R.oRR.oO", 42);
    } else {
      Bass(o, "R.......R.......", 42);
    }
    if (ph >= 17) Echo(o, 3, 40);
    if (ph <= 16) Arp(o, 2, 'u', 60, 15, 22);
    else if (ph <= 18) Arp(o, 2, 'b', 72, 12, 20);
    else if (ph <= 21) Arp(o, 1, 'w', 64, 15, 20);
    else if (ph <= 23) Arp(o, 1, 'u', 60, 24, 22);
    else if (ph <= 25) Arp(o, 2, 'w', 67, 15, 22);
    else Arp(o, 4, 'u', 60, 15, 22);
    if (ph >= 19 && ph <= 20) {  // strings answer the lead
      const char* line = ph == 19 ? "C6:16 B5:16" : "B5:16 C6:8 E6:8";
      Lead(o, line, 0, CStrings, 0, false);
    }
    if (ph >= 24 && ph <= 25) {
      for (const Chord& c : ChordsOf(o)) {
        Note(o, c.start, CStrings, TonesIn(c, 76, 88).front(), IStrings, 22);
      }
    }
  }
  // A crash on every knot that flies in.
  for (int o : {15, 17, 19, 21, 22, 24, 26, 27}) Crash(o, 0, o == 15 || o == 22 ? 46 : 32);
  for (int o : {22, 23}) {  // the bells double the high theme
    Lead(o, Plan[o].lead, 0, CBell, -12, false);
  }
  Fill(18, 28, "S1S2", 50);
  Fill(21, 24, "s.S.S3S4", 52);
  Fill(25, 28, "SSSS", 50);
  Fill(27, 24, "S.S.S.SS", 50);
  RiserInto(28, 0, 30);
  Stop(27, 30);
}

// Lead() writes the lead instrument; strings and bell lines written with it are moved to their
// own instrument and volume here.
void RetargetLines(int fromOrder, int toOrder, int vol) {
  for (int o = fromOrder; o <= toOrder; ++o) {
    for (int r = 0; r < RowsOf(o); ++r) {
      for (int ch : {CStrings, CBell}) {
        Cell& c = Patterns[o][r * Channels + ch];
        if (c.inst == ILead) {
          c.inst = static_cast<uint8_t>(ch == CStrings ? IStrings : IBell);
          c.vol = static_cast<uint8_t>(0x10 + vol);
        }
      }
    }
  }
}

void ComposeRing() {
  for (int o = 28; o <= 31; ++o) {
    Kick(o, 62);
    Drums(o, GrooveRing, 62);
    Bass(o, "RrOrRrOrRrOrRrFr", 46);
    Lead(o, Plan[o].lead, 42);
    Echo(o, 3, 35);
    for (const Chord& c : ChordsOf(o)) {
      std::vector<int> t = TonesIn(c, 55, 67);
      Note(o, c.start, CPad1, t[0], IStrings, 26);
      Note(o, c.start, CPad2, t[1], IStrings, 26);
      Note(o, c.start, CPad3, t[2], IStrings, 26);
    }
  }
  Impact(28, 0, 56);
  Bass(28, "R...............", 30, ISub, CSub);
  Fill(31, 24, "S.1.2.3.", 52);
  PadVoicing = {57, 62, 65};
}

void ComposeWave() {
  for (int o = 32; o <= 34; ++o) {
    Kick(o, 56);
    Drums(o, GrooveHalf, 58);
    Bass(o, "R.......O...r...", 40);
    Bass(o, "R...............", 22, ISub, CSub);
    Lead(o, Plan[o].lead, 40);
    Echo(o, 6, 30);
    Pads(o, IPad, 26);
    Arp(o, 4, 'b', 64, 19, 20);
  }
  Crash(32, 0, 40);
  Fill(34, 28, "s.S.", 40);
  // The breakdown: no drums, sub and pads, the bells, strings swelling into the white.
  Pads(35, IPad, 20);
  Bass(35, "R...............", 20, ISub, CSub);
  Note(35, 0, CStrings, 76, IStrings, 18);
  Note(35, 32, CStrings, 77, IStrings, 22);
  const int bells[][2] = {{0, 81}, {6, 79}, {12, 76}, {20, 72}, {32, 77}, {38, 76}, {44, 72},
                          {52, 69}};
  for (auto& b : bells) Note(35, b[0], CBell, b[1], IBell, 24);
  Arp(35, 4, 'u', 64, 12, 16, 0, 64);
  RiserInto(36, 0, 40);
}

void ComposeWinding() {
  // 36-37: a new section out of the white.
  Impact(36, 0, 52);
  for (int o = 36; o <= 37; ++o) {
    Kick(o, 60);
    Pads(o, IPad, 30);
    Bass(o, "R.......R...O...", 44);
    Lead(o, Plan[o].lead, 42);
    Echo(o, 3, 35);
    Arp(o, 2, 'b', 60, 19, 20);
    Drums(o, {FourFloor, "............X...............X...", nullptr,
              "..x...x...x...x...x...x...x...x."}, 58);
  }
  // 38-41: the build over held chords; the clap names a greeted group three times an order.
  const Groove build[] = {
      {"....k.......k.......k.......k...", "....X.......X.......X.......X...", ClapCredits,
       "c.x.c.x.c.x.c.x.c.x.c.x.c.x.c.x."},
      {"....k.......k.......k.......k...", "....X.......X.......X.X.X.X.X.X.", ClapCredits,
       "cxcxcxcxcxcxcxcxcxcxcxcxcxcxcxcx"},
      {"....k.......k.......k.......k...", "..X...X...X...X...X.X.X.X.X.X.X.", ClapCredits,
       "cxsxcxsxcxsxcxsxcxsxcxsxcxsxcxsx"},
  };
  for (int o = 38; o <= 41; ++o) {
    int step = o - 38;
    Kick(o, 56 + 2 * step);
    Pads(o, IPad, 24 + 2 * step);
    Bass(o, step < 2 ? "R.o.R.o.R.o.R.o." : "RrOrRrOrRrOrRrFr", 38 + 2 * step);
    Arp(o, step == 0 ? 2 : 1, step < 2 ? 'u' : 'w', 60 + 4 * step, 15, 20 + 3 * step);
    Drums(o, build[std::min(step, 2)], 56 + step);
  }
  // Order 41: 72 rows. The roll runs over rows 48 to 66, the riser over the last 16; then the
  // build stops short and leaves six rows of air before the climax.
  Roll(41, 48, 64, 1, 14, 28);
  Roll(41, 64, 66, 1, 30, 34);
  for (int r : {48, 56, 64}) Hit(41, r, CClap, IClap, 36);
  Hit(41, 40, CClap, IClap, 36);
  Hit(41, 50, CClap, IClap, 30);
  Note(41, 32, CStrings, 80, IStrings, 22);
  Note(38, 0, CStrings, 76, IStrings, 16);
  Note(40, 0, CStrings, 77, IStrings, 18);
  for (int r : {2, 18, 34}) Hit(41, r, CFx, IRiser, 20 + r / 3);  // a wash of noise under the build
  Hit(41, 50, CFx, IRiser, 38);
  Stop(41, 66);
  Cell* riser = At(41, 66, CFx);
  riser->vol = 0x10;  // the riser is cut with everything else
}

void ComposeClimax() {
  for (int o = 42; o <= 47; ++o) {
    Kick(o, 64);
    Drums(o, GrooveClimax, 64);
    Bass(o, "R..R..O.R..f..o.", 52);
    Bass(o, "R.......R.......", 32, ISub, CSub);
    Lead(o, Plan[o].lead, 52);
    Echo(o, 3, 44);
    Pads(o, IPad, 38);
    Arp(o, 1, 'u', 60, 24, 26);
    Lead(o, Plan[o].lead, 0, CStrings, -12, false);
  }
  RetargetLines(42, 47, 36);
  Impact(42, 0, 64);
  Crash(44, 0, 40);
  Fill(45, 28, "SSSS", 56);
  Fill(47, 16, "S.S.S.SS", 56);
  Stop(47, 25);
}

void ComposeTunnel() {
  const char* const strings[] = {"A5:16 G5:16", "F5:16 E5:16", "A5:16 B5:16", "G#5:32"};
  for (int o = 48; o <= 51; ++o) {
    Kick(o, 62);
    Drums(o, GrooveBroken, 64);
    Bass(o, "R...F...O...F.r.", 46);
    Arp(o, 1, 'b', 64, 19, 34);
    Lead(o, strings[o - 48], 0, CStrings, 0, false);
    Pads(o, IPad, 30);
    Bass(o, "R...............", 26, ISub, CSub);
  }
  RetargetLines(48, 51, 36);
  const int bells[][3] = {{48, 0, 84}, {48, 6, 81}, {48, 12, 77}, {49, 0, 81}, {49, 6, 77},
                          {49, 12, 74}, {50, 0, 84}, {50, 6, 81}, {50, 16, 86}, {51, 0, 83},
                          {51, 8, 80}, {51, 16, 76}};
  for (auto& b : bells) Note(b[0], b[1], CBell, b[2], IBell, 24);
  Impact(48, 0, 58);
  Fill(51, 20, "S1S2S3S4", 54);
  Stop(51, 28);
}

void ComposeBlob() {
  for (int o = 52; o <= 55; ++o) {
    Kick(o, 62);
    Drums(o, GrooveBouncy, 64);
    Bass(o, "R..o..R.r.O..o..", 46);
    Lead(o, Plan[o].lead, 44);
    Echo(o, 2, 35);
    Pads(o, IPad, 30);
    Arp(o, 2, 'w', 64, 15, 20);
  }
  Impact(52, 0, 64);
  Bass(52, "R...............", 28, ISub, CSub);
  Fill(55, 24, "S.S.1.23", 54);
}

// The close: the theme once more over the full beat (56-57), then the last chord at order 58
// rings out while the picture fades to black.
void ComposeClose() {
  for (int o = 56; o <= 57; ++o) {
    Kick(o, 62);
    Drums(o, {FourFloor, Backbeat, nullptr, Sixteenths}, 60);
    Pads(o, IPad, 30);
    Bass(o, "R.oRR.o.R.oRR.oO", 44);
    Bass(o, "R...............", 26, ISub, CSub);
    Lead(o, Plan[o].lead, 44);
    Echo(o, 3, 40);
    Arp(o, 2, 'b', 64, 16, 22);
  }
  Impact(56, 0, 54);
  Note(56, 0, CBell, 81, IBell, 30);
  Note(57, 0, CBell, 76, IBell, 26);
  Note(56, 0, CStrings, 76, IStrings, 22);
  Fill(57, 24, "S.S.S3S4", 54);
  // Order 58: the last chord, struck with everything and left to ring.
  Pads(58, IPad, 40);
  Note(58, 0, CBass, 33, IBass, 48);
  Note(58, 0, CSub, 33, ISub, 40);
  Note(58, 0, CLead, 69, ILead, 40);
  Note(58, 0, CEcho, 76, ILead, 26);
  Note(58, 0, CStrings, 72, IStrings, 34);
  Note(58, 0, CBell, 81, IBell, 34);
  Note(58, 0, CArp, 64, IPluck, 30);
  Impact(58, 0, 56);
  for (int ch : {CPad1, CPad2, CPad3, CBass, CSub, CLead, CEcho, CStrings}) FadeRows(58, 1, ch, 1);
}

// Every section starts clean: bass, sub, lead, echo and strings still sounding from the section
// before are released on its first row unless a new note stands there.
void ReleaseAtSectionStarts() {
  for (int order : {9, 15, 28, 32, 35, 36, 42, 48, 52, 56, 58}) {
    for (int ch : {CBass, CSub, CLead, CEcho, CStrings}) Off(order, 0, ch);
  }
  Off(26, 0, CStrings);
}

void Compose() {
  Patterns.assign(Orders, {});
  for (int o = 0; o < Orders; ++o) Patterns[o].assign(RowsOf(o) * Channels, Cell{});
  ComposeOpening();
  ComposeCredits();
  ComposeKnot();
  RetargetLines(15, 27, 24);
  ComposeRing();
  ComposeWave();
  ComposeWinding();
  ComposeClimax();
  ComposeTunnel();
  ComposeBlob();
  ComposeClose();
  ReleaseAtSectionStarts();
}

// ---------------------------------------------------------------------------------------------
// Instruments

struct Envelope {
  std::vector<std::array<int, 2>> points;  // (tick, value 0..64)
  int sustain = -1;
};

struct InstrumentDef {
  const char* name;
  SynthSample (*make)();
  int volume;  // sample default volume
  Envelope env;
  int fadeout;
};

const InstrumentDef* FindDef(int number) {
  static const InstrumentDef defs[] = {
      {"pad", SynthPad, 40, {{{0, 0}, {20, 64}, {60, 0}}, 1}, 256},
      {"bass", SynthBass, 40, {{{0, 64}, {6, 50}, {24, 34}, {40, 0}}, 2}, 1024},
      {"lead", SynthLead, 40, {{{0, 0}, {2, 64}, {12, 52}, {30, 0}}, 2}, 512},
      {"pluck", SynthPluck, 32, {{{0, 64}, {10, 40}, {40, 12}, {80, 0}}, -1}, 1024},
      {"bell", SynthBell, 32, {{{0, 64}, {60, 40}, {200, 0}}, -1}, 256},
      {"strings", SynthStrings, 24, {{{0, 0}, {30, 64}, {90, 0}}, 1}, 256},
      {"sub", SynthSub, 32, {{{0, 0}, {4, 64}, {20, 0}}, 1}, 1024},
      {"riser", SynthRiser, 32, {{{0, 64}, {96, 64}}, -1}, 4096},
  };
  static const InstrumentDef drums[] = {
      {"kick", SynthKick, 56, {{{0, 64}, {6, 64}, {21, 0}}, -1}, 0},
      {"snare", SynthSnare, 44, {{{0, 64}, {6, 60}, {21, 0}}, -1}, 0},
      {"closed hat", SynthClosedHat, 30, {{{0, 64}, {5, 0}}, -1}, 0},
      {"open hat", SynthOpenHat, 24, {{{0, 64}, {10, 50}, {25, 0}}, -1}, 0},
      {"crash", SynthCrash, 40, {{{0, 64}, {10, 50}, {100, 0}}, -1}, 0},
      {"clap", SynthClap, 40, {{{0, 64}, {22, 0}}, -1}, 0},
      {"kick 2", SynthKick, 56, {{{0, 64}, {6, 64}, {21, 0}}, -1}, 0},
      {"shaker", SynthShaker, 32, {{{0, 64}, {6, 0}}, -1}, 0},
      {"tom", SynthTom, 44, {{{0, 64}, {8, 56}, {24, 0}}, -1}, 0},
      {"impact", SynthImpact, 56, {{{0, 64}, {20, 48}, {90, 0}}, -1}, 0},
      {"ride", SynthRide, 30, {{{0, 64}, {20, 36}, {45, 0}}, -1}, 0},
  };
  if (number >= 1 && number <= 8) return &defs[number - 1];
  if (number >= 19 && number <= InstCount) return &drums[number - 19];
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// XM writer

struct Writer {
  std::vector<uint8_t> bytes;
  void U8(int v) { bytes.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void Text(const char* s, int n) {
    size_t len = std::strlen(s);
    for (int i = 0; i < n; ++i) U8(i < static_cast<int>(len) ? s[i] : 0);
  }
};

void WritePattern(Writer& w, const std::vector<Cell>& cells, int rows) {
  Writer data;
  for (const Cell& c : cells) {
    uint8_t fields[5] = {c.note, c.inst, c.vol, c.fx, c.param};
    int mask = 0;
    for (int i = 0; i < 5; ++i) {
      if (fields[i]) mask |= 1 << i;
    }
    if (mask == 31) {
      for (uint8_t f : fields) data.U8(f);
    } else {
      data.U8(0x80 | mask);
      for (int i = 0; i < 5; ++i) {
        if (fields[i]) data.U8(fields[i]);
      }
    }
  }
  w.U32(9);
  w.U8(0);
  w.U16(rows);
  w.U16(static_cast<int>(data.bytes.size()));
  w.bytes.insert(w.bytes.end(), data.bytes.begin(), data.bytes.end());
}

void WriteInstrument(Writer& w, int number) {
  const InstrumentDef* def = FindDef(number);
  if (!def) {
    w.U32(29);
    w.Text("", 22);
    w.U8(0);
    w.U16(0);
    return;
  }
  SynthSample s = def->make();
  w.U32(263);
  w.Text(def->name, 22);
  w.U8(0);
  w.U16(1);
  w.U32(40);
  for (int i = 0; i < 96; ++i) w.U8(0);  // every note plays sample 0
  for (int i = 0; i < 12; ++i) {
    int x = i < static_cast<int>(def->env.points.size()) ? def->env.points[i][0] : 0;
    int y = i < static_cast<int>(def->env.points.size()) ? def->env.points[i][1] : 0;
    w.U16(x);
    w.U16(y);
  }
  for (int i = 0; i < 12; ++i) { w.U16(0); w.U16(32); }  // panning envelope, unused
  w.U8(static_cast<int>(def->env.points.size()));
  w.U8(0);
  w.U8(std::max(0, def->env.sustain));
  w.U8(0);
  w.U8(0);
  w.U8(0); w.U8(0); w.U8(0);
  w.U8(1 | (def->env.sustain >= 0 ? 2 : 0));  // volume envelope on, sustain
  w.U8(0);
  w.U8(0); w.U8(0); w.U8(0); w.U8(0);  // no auto-vibrato
  w.U16(def->fadeout);
  for (int i = 0; i < 22; ++i) w.U8(0);  // reserved: pads the header to 263 bytes
  // Sample header.
  int bytesPer = s.sixteenBit ? 2 : 1;
  int n = static_cast<int>(s.pcm.size());
  w.U32(n * bytesPer);
  w.U32(s.loopStart * bytesPer);
  w.U32(s.loopLength * bytesPer);
  w.U8(def->volume);
  w.U8(0);  // finetune
  w.U8((s.loopLength > 0 ? 1 : 0) | (s.sixteenBit ? 16 : 0));
  w.U8(128);
  w.U8(s.relativeNote & 0xFF);
  w.U8(0);
  w.Text(def->name, 22);
  // Delta-encoded data.
  int prev = 0;
  for (int i = 0; i < n; ++i) {
    if (s.sixteenBit) {
      int v = s.pcm[i];
      w.U16((v - prev) & 0xFFFF);
      prev = v;
    } else {
      int v = s.pcm[i] / 256;
      w.U8((v - prev) & 0xFF);
      prev = v;
    }
  }
}

std::vector<uint8_t> WriteModule() {
  Writer w;
  w.Text("Extended Module: ", 17);
  w.Text("Quorvex Velmora", 20);
  w.U8(0x1A);
  w.Text("quorvex compose", 20);
  w.U16(0x0104);
  w.U32(276);
  w.U16(Orders);   // song length
  w.U16(0);        // restart position
  w.U16(Channels);
  w.U16(Orders);   // patterns: one per order
  w.U16(InstCount);
  w.U16(0);        // flags: Amiga frequency table
  w.U16(6);        // speed
  w.U16(125);      // BPM
  for (int i = 0; i < 256; ++i) w.U8(i < Orders ? i : 0);
  for (int o = 0; o < Orders; ++o) WritePattern(w, Patterns[o], RowsOf(o));
  for (int i = 1; i <= InstCount; ++i) WriteInstrument(w, i);
  return w.bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: compose OUTPUT.xm\n");
    return 2;
  }
  Compose();
  std::vector<uint8_t> bytes = WriteModule();
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "compose: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
