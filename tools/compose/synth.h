// Sample synthesis for the module composer: tones whose loops are built in the frequency domain
// (partials spread over a band, breath noise), decaying one-shots and the drum kit. Everything is
// computed in double precision from fixed seeds, so the samples come out bit for bit the same on
// every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One sample as the module stores it: 16-bit values (8-bit samples keep their values in the high
// byte, the low byte 0), the loop in samples, and how notes map onto it.
struct SynthSample {
  std::vector<int16_t> pcm;
  bool sixteenBit = true;
  int loopStart = 0;   // in samples
  int loopLength = 0;  // in samples; 0 for a one-shot
  int relativeNote = 0;
};

// Tonal samples hold `cycle` samples per period of MIDI note 60; the relative note
// 12 * log2(cycle / 32) makes module note N sound as MIDI note N + 11 on the Amiga period table.
SynthSample SynthPad();       // warm ensemble over breath noise, looped
SynthSample SynthStrings();   // brighter, wider saw ensemble with bow noise, looped
SynthSample SynthBass();      // plucked saw with a filter fall into a loop
SynthSample SynthLead();      // saw-like lead of a few detuned voices, looped
SynthSample SynthPluck();     // decaying plucked string for arpeggios
SynthSample SynthBell();      // inharmonic bell
SynthSample SynthSub();       // sine sub bass, one-cycle loop
SynthSample SynthRiser();     // noise swelling through a rising band-pass, 16 rows long

// Drums play at module note 49 (C-4).
SynthSample SynthKick();
SynthSample SynthSnare();
SynthSample SynthClosedHat();
SynthSample SynthOpenHat();
SynthSample SynthCrash();
SynthSample SynthClap();
SynthSample SynthShaker();   // the sixteenths between the hats
SynthSample SynthTom();     // fills play it at higher notes
SynthSample SynthImpact();  // the low boom that opens a section
SynthSample SynthRide();
