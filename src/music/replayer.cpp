// The replayer: advances a song one tick at a time, latches notes and instruments, steps the
// envelopes, fadeout and auto-vibrato, and hands each channel's state to its mixer voice.
#include <cmath>
#include <cstdlib>

#include "music/player.h"
#include "shell/numeric.h"

// Channel c of the song is Channels[c]; UpdateVoice follows each entry's voice pointer without a
// check, so it must point at a mixer voice before the first tick.
ChannelState Channels[kChannelCount];

namespace {

// Rows the replayer may read from a pattern: a pattern stored with 0 rows still has one row of cells.
int ReadableRows(const Pattern& pattern) { return pattern.rows > 0 ? pattern.rows : 1; }

// Cells are stored row by row, numChannels per row, so row 3 of a 4-channel pattern starts at cell
// 12. A null result (no channels, no patterns, or a pattern without cells) makes ProcessRow and
// ProcessTick skip the whole tick.
const NoteCell* CurrentRow(const MusicSong* song) {
    if (song->numChannels <= 0 || !song->patterns) return nullptr;
    const Pattern& pattern = song->patterns[song->orderTable[song->order]];
    if (!pattern.cells) return nullptr;
    return pattern.cells + song->row * song->numChannels;
}

// The channel's instrument and sample for its latched instrument and note.
void Resolve(const MusicSong* song, const ChannelState& channel, const Instrument** inst, Sample** smp) {
    // An instrument index past numInstruments gets the empty instrument and sample. A note above
    // 95, a map entry of 16 or more, or a null slot gives EmptySample, so callers never see a null
    // pointer.
    if (channel.instrument < song->numInstruments) {
        const Instrument* instrument = &song->instruments[channel.instrument];
        *inst = instrument;
        uint8_t slot = channel.note < 96 ? instrument->noteSampleMap[channel.note] : 255;
        Sample* sample = slot < 16 ? instrument->samples[slot] : nullptr;
        *smp = sample ? sample : &EmptySample;
    } else {
        *inst = &EmptyInstrument;
        *smp = &EmptySample;
    }
}

// One step of an envelope; see the field list of ChannelState.
void EnvelopeStep(ChannelState* channel, const EnvelopePoint* points, int pointCount, int envFlags, int sustain,
                  int loopStart, int loopEnd, int32_t& tick, int32_t& point, int32_t& fixed, int32_t& value,
                  int32_t& step, uint8_t& done, uint8_t flagBit) {
    // When the tick reaches the current point, a loop end jumps back to the loop start (tick
    // included) and a new segment begins; between points the 16.16 value moves by step each tick.
    if (point < pointCount) {
        if (points[point].x == tick) {
            if ((envFlags & 4) && point == loopEnd) {
                point = loopStart;
                tick = points[point].x;
            }
            int p = point;
            // At the last point the value is held and done is set, so StepEnvelopes stops calling
            // this function.
            if (p == pointCount - 1) {
                value = points[p].y;
                done = 1;
                channel->flags |= flagBit;
                return;
            }
            // While the key is held at the sustain point, this returns before tick += 1, so the
            // same point is met again on every tick until key-off.
            if ((envFlags & 2) && p == sustain && channel->keyReleased == 0) {
                value = points[p].y;
                channel->flags |= flagBit;
                return;
            }
            // Slope in 16.16 per tick: points (0, 64) and (10, 0) give step = -64 * 65536 / 10 =
            // -419430, with fixed starting at 64 * 65536; two points on the same tick give a step
            // of 0.
            int dx = points[p + 1].x - points[p].x;
            step = dx != 0 ? ((points[p + 1].y - points[p].y) * 65536) / dx : 0;
            fixed = points[p].y * 65536;
            point = p + 1;
        } else {
            fixed += step;
        }
    }
    value = fixed >> 16;
    tick += 1;
    channel->flags |= flagBit;
}

void StepEnvelopes(ChannelState* ch, const Instrument* inst) {
    // Steps only while the instrument's envelope is on (bit 0) and has not reached its last point;
    // the value otherwise stays where it was left.
    if ((inst->volEnvFlags & 1) && !ch->volEnvDone)
        EnvelopeStep(ch, inst->volumeEnvelope, inst->volPointCount, inst->volEnvFlags, inst->volSustain,
                     inst->volLoopStart, inst->volLoopEnd, ch->volEnvTick, ch->volEnvPoint, ch->volEnvFixed,
                     ch->volEnvValue, ch->volEnvStep, ch->volEnvDone, kUpdateVolume);
}

void StepPanEnvelope(ChannelState* ch, const Instrument* inst) {
    if ((inst->panEnvFlags & 1) && !ch->panEnvDone)
        EnvelopeStep(ch, inst->panningEnvelope, inst->panPointCount, inst->panEnvFlags, inst->panSustain,
                     inst->panLoopStart, inst->panLoopEnd, ch->panEnvTick, ch->panEnvPoint, ch->panEnvFixed,
                     ch->panEnvValue, ch->panEnvStep, ch->panEnvDone, kUpdatePanning);
}

// fadeoutVolume starts at 65536, so a fadeout of 512 reaches silence 128 ticks after key-off; it
// is clamped at 0, and the volume is updated on every tick, released or not.
void Fadeout(ChannelState* ch, const Instrument* inst) {
    if (ch->keyReleased) {
        ch->fadeoutVolume -= inst->fadeout;
        if (ch->fadeoutVolume < 0) ch->fadeoutVolume = 0;
    }
    ch->flags |= kUpdateVolume;
}

}  // namespace

// >>tempo
void SetBpm(MusicSong* song, int bpm) {
    // A BPM below 1 (a damaged file) plays as 1: the tick length stays finite and positive.
    if (bpm < 1) bpm = 1;
    song->bpm = bpm;
    // The first value is the tick length in milliseconds, 2500 / bpm: 125 BPM gives 20 ms, and at
    // 44100 Hz that is 882 frames per tick.
    float ticksPerSecondTimesThousand = 1000.0f / (static_cast<float>(bpm) * 2.0f / 5.0f);
    float frames = ticksPerSecondTimesThousand * static_cast<float>(SampleRate) / 1000.0f;
    int samples = Nearest(frames);
    // The result is kept at 1 or more frames per tick.
    song->samplesPerTick = samples > 0 ? samples : 1;
}

float Power(float x, float y) {
    // A zero base gives 0 for any exponent and never reaches std::pow.
    if (x == 0.0f) return 0.0f;
    return std::pow(x, y);
}

int AmigaPeriod(int note, int finetune) {
    // P(k) is 13.375 * 2^((132 - k) / 12), rounded, so each octave up halves the period: note 120
    // gives 27.
    auto P = [](int k) { return Nearest(Power(2.0f, static_cast<float>(132 - k) / 12.0f) * 13.375f); };
    int base = P(note);
    // Finetune moves the period part of the way toward a neighbouring note, finetune / 128 of the
    // gap: negative values toward the note below (longer period), positive toward the note above.
    // Note 0 never uses the note below.
    if (finetune < 0 && note != 0) return base + (std::abs(finetune) * (base - P(note - 1))) / -128;
    return base + ((base - P(note + 1)) * finetune) / -128;
}

// >>sequencing
void ReplayerTick(MusicSong* song) {
    // Tick 0 first applies any jump left by the previous row (a value of 0 or more), then reads
    // the row. ProcessRow resets both jump fields to -1, so only the effects of this row can set a
    // new one.
    if (song->tick == 0) {
        if (song->nextOrder >= 0) song->order = song->nextOrder;
        if (song->nextRow >= 0) song->row = song->nextRow;
        // A break to a row the pattern does not have starts the pattern at its first row.
        if (song->row >= ReadableRows(song->patterns[song->orderTable[song->order]])) song->row = 0;
        ProcessRow(song);
        // With no row jump set, the next row follows; past the pattern's last row the next order
        // follows, and past songLength playback goes to restartPosition.
        if (song->nextRow == -1) {
            song->nextRow = song->row + 1;
            if (song->nextRow >= song->patterns[song->orderTable[song->order]].rows) {
                int next = song->order + 1;
                song->nextOrder = next >= song->songLength ? song->restartPosition : next;
                song->nextRow = 0;
            }
        }
    } else {
        ProcessTick(song);
    }
    song->tick += 1;
    // tick runs 0..speed-1; a speed of 1 or less makes every tick a row tick.
    if (song->tick >= song->speed) song->tick = 0;
}

void ProcessRow(MusicSong* song) {
    song->nextOrder = -1;
    song->nextRow = -1;
    const NoteCell* cells = CurrentRow(song);
    if (!cells) return;
    const bool linear = song->flags & 1;
    for (int c = 0; c < song->numChannels; c++) {
        const NoteCell& cell = cells[c];
        ChannelState* ch = &Channels[c];
        // Effects 3 and 5 (tone portamento) keep the latched note and instrument, so the cell's
        // note only sets the period the slide heads for.
        const bool porta = cell.effect == 3 || cell.effect == 5;
        // Note 0 is an empty cell and 255 is key-off; neither triggers a voice.
        const bool hasNote = cell.note != 0 && cell.note != 255;
        if (cell.instrument != 0 && !porta) ch->instrument = static_cast<uint8_t>(cell.instrument - 1);
        if (hasNote && !porta) ch->note = static_cast<uint8_t>(cell.note - 1);
        const Instrument* inst;
        Sample* smp;
        Resolve(song, *ch, &inst, &smp);
        ch->flags = 0;
        if (hasNote) {
            // noteNumber is 0-based with the sample's relativeNote added: cell note 49 with
            // relativeNote 0 gives 48.
            ch->noteNumber = static_cast<uint8_t>(cell.note + smp->relativeNote - 1);
            // Linear periods are 7680 - 64 per note - finetune / 2: note 48 with finetune 0 gives
            // 4608, which UpdateVoice plays at 8363 Hz.
            ch->notePeriod = linear ? 7680 - ch->noteNumber * 64 - smp->finetune / 2
                                    : AmigaPeriod(ch->noteNumber, smp->finetune);
            if (!porta) ch->period = ch->notePeriod;
            ch->flags = kUpdateTrigger;
        }
        ch->pitchDelta = 0;
        ch->flags |= kUpdatePitch | kUpdateVolume;
        // An instrument number resets volume, panning, envelopes and fadeout from the resolved
        // sample even under portamento, where it is resolved from the previous note and
        // instrument.
        if (cell.instrument != 0) ResetChannelFromSample(ch, smp);
        // Runs after the reset, so a volume column entry overrides the sample's volume.
        if (cell.volume != 0) VolumeColumnRow(ch, cell.volume);
        // Set after the reset, so a key-off in a cell that also names an instrument still releases
        // the note.
        if (cell.note == 255 || cell.effect == 0x14) ch->keyReleased = 1;
        // Without a volume envelope a released note is silenced at once: a volEnvValue of 0 zeroes
        // the gain computed in UpdateVoice.
        if (inst->volEnvFlags & 1) {
            StepEnvelopes(ch, inst);
        } else if (ch->keyReleased) {
            ch->volEnvValue = 0;
        }
        StepPanEnvelope(ch, inst);
        Fadeout(ch, inst);
        EffectRow(ch, &cell, smp, song);
        AutoVibrato(ch, inst);
        UpdateVoice(ch, smp, song);
    }
}

// The same steps as ProcessRow without latching notes or instruments; the volume column and
// effects read the current row's cells again on every tick after tick 0.
void ProcessTick(MusicSong* song) {
    const NoteCell* cells = CurrentRow(song);
    if (!cells) return;
    for (int c = 0; c < song->numChannels; c++) {
        const NoteCell& cell = cells[c];
        ChannelState* ch = &Channels[c];
        const Instrument* inst;
        Sample* smp;
        Resolve(song, *ch, &inst, &smp);
        ch->pitchDelta = 0;
        ch->flags = 0;
        StepEnvelopes(ch, inst);
        StepPanEnvelope(ch, inst);
        Fadeout(ch, inst);
        VolumeColumnTick(ch, cell.volume);
        EffectTick(ch, &cell, smp, song);
        AutoVibrato(ch, inst);
        UpdateVoice(ch, smp, song);
    }
}

// >>channel
void ResetChannelFromSample(ChannelState* ch, const Sample* smp) {
    // The envelope values start at 64 (full volume) and 32 (no pan offset), so an instrument
    // without envelopes plays at the sample's volume and panning.
    ch->volume = smp->volume;
    ch->panning = smp->panning;
    ch->volEnvValue = 64;
    ch->volEnvPoint = ch->volEnvTick = ch->volEnvStep = 0;
    ch->panEnvValue = 32;
    ch->panEnvPoint = ch->panEnvTick = ch->panEnvStep = 0;
    ch->keyReleased = 0;
    ch->fadeoutVolume = 65536;
    ch->volEnvDone = ch->panEnvDone = 0;
    ch->autoVibSweep = ch->autoVibPos = 0;
    ch->vibratoPos = 0;
    ch->flags |= kUpdateVolume | kUpdatePanning;
}

void AutoVibrato(ChannelState* ch, const Instrument* inst) {
    const int pos = ch->autoVibPos;
    int v;
    switch (inst->vibratoType) {
        case 0: {
            // Each autoVibPos cycle of 256 steps is one period; the sine at position 64 gives 64.
            float angle = static_cast<float>(pos) * 6.283184f / 256.0f;
            float s = static_cast<float>(std::sin(static_cast<double>(angle)));
            v = Nearest(s * 64.0f);
            break;
        }
        case 1: v = pos < 128 ? 64 : -64; break;
        // Types 2 and 3 are ramps within -64..64: type 2 gives 0 at position 0 and -32 at position
        // 64.
        case 2: v = (128 - ((pos + 128) % 256)) >> 1; break;
        case 3: v = (128 - ((384 - pos) % 256)) >> 1; break;
        default: v = 0; break;  // types above 3 are not defined by the format: no vibrato
    }
    int d = inst->vibratoDepth * v;
    // During the sweep the depth grows linearly: sweep 10 with autoVibSweep 5 gives half depth.
    // autoVibSweep is 0 right after a reset, so that first tick adds no offset.
    if (inst->vibratoSweep != 0) d = ch->autoVibSweep * d / inst->vibratoSweep;
    // Depth 15 at full swing (64) gives 960 >> 6 = 15 period units.
    ch->pitchDelta += d >> 6;
    ch->autoVibSweep += 1;
    if (ch->autoVibSweep > inst->vibratoSweep) ch->autoVibSweep = inst->vibratoSweep;
    ch->autoVibPos += inst->vibratoRate;
    // The position plus a rate of at most 255 stays below 511, so one subtraction keeps it in
    // 0..255.
    if (ch->autoVibPos > 255) ch->autoVibPos -= 256;
    ch->flags |= kUpdatePitch;
}

void UpdateVoice(ChannelState* ch, Sample* smp, const MusicSong* song) {
    // A total period of 0 skips the pitch update, which keeps the Amiga division below away from a
    // zero divisor.
    if (ch->period + ch->pitchDelta == 0) ch->flags &= ~kUpdatePitch;
    if (ch->flags & kUpdateTrigger) {
        MixerVoice* v = ch->voice;
        // A voice that is still sounding is copied to its partner (0..31 pairs with 32..63), which
        // keeps its own index. The old voice keeps playing with zero gain targets so it fades, and
        // the channel moves to the partner, which inherits pan and start offset before the new
        // note is set on it.
        if (v->sample) {
            MixerVoice* partner = &Voices[v->index < 32 ? v->index + 32 : v->index - 32];
            int partnerIndex = partner->index;
            *partner = *v;
            partner->index = partnerIndex;
            v->volume = 0;
            v->targetL = v->targetR = 0;
            ch->voice = partner;
        }
        MixerVoice* voice = ch->voice;
        voice->sample = smp;
        // An offset at or past the loop end (the length for an unlooped sample) starts the note at
        // 0: length 1000 without loop and offset 1200 play from 0.
        if (voice->startOffset >= smp->loopStart + smp->loopLength) voice->startOffset = 0;
        voice->posInt = voice->startOffset;
        voice->posFrac = 0;
        voice->direction = 1;
        voice->startOffset = 0;
        // The new note starts at zero gain with no ramp pending.
        voice->curL = voice->curR = 0;
        voice->rampRemaining = 0;
    }
    MixerVoice* voice = ch->voice;
    if (ch->flags & kUpdateVolume) {
        // Volume 64, envelope 64, fadeout 65536 and global volume 32 multiply to 2^33, and 2^33 *
        // 255 / 2^35 = 63.75 rounds to 64.
        constexpr float kScale = 255.0f / 34359738368.0f;  // 255 x 2^-35, exact
        float x = static_cast<float>(ch->volume) * static_cast<float>(ch->volEnvValue);
        x = x * static_cast<float>(ch->fadeoutVolume);
        x = x * static_cast<float>(song->globalVolume);
        x = x * kScale;
        int vol = Nearest(x);
        voice->volume = vol;
        // This split uses the voice's current pan; when panning is also flagged, the block below
        // computes the targets again with the new pan. A pan of 255 gives all the gain to the
        // first sample of each frame.
        voice->targetL = voice->pan * vol / 255;
        voice->targetR = (255 - voice->pan) * vol / 255;
    }
    if (ch->flags & kUpdatePanning) {
        // The envelope moves the pan most at the centre: panning 128 gives q = 4, so an envelope
        // value of 0 moves it by -128; at 0 or 255, q is 0 and the envelope has no effect.
        int q = (128 - std::abs(ch->panning - 128)) / 32;
        int pan = ch->panning + q * (ch->panEnvValue - 32);
        if (pan < 0) pan = 0;
        if (pan > 255) pan = 255;
        voice->pan = pan;
        voice->targetL = voice->volume * pan / 255;
        voice->targetR = (255 - pan) * voice->volume / 255;
    }
    if (ch->flags & kUpdatePitch) {
        int freq;
        if (song->flags & 1) {
            // 768 period units per octave: period 3840 gives 2^1 * 8363 = 16726 Hz.
            float exponent = static_cast<float>(4608 - ch->period + ch->pitchDelta) / 768.0f;
            float f = 8363.0f * Power(2.0f, exponent);
            // Periods far outside the note range (damaged files) stay within int.
            if (!(f < 1.0e9f)) f = 1.0e9f;
            freq = Nearest(f);
        } else {
            freq = 0xDA7600 / (ch->period + ch->pitchDelta);
        }
        // Rates below 100 Hz, negative ones included, play at 100. 8363 Hz at 44100 Hz gives
        // stepInt 0 and stepFrac about 0.19 of 2^32.
        uint32_t f = static_cast<uint32_t>(freq > 100 ? freq : 100);
        uint32_t rate = static_cast<uint32_t>(SampleRate);
        voice->stepInt = static_cast<int32_t>(f / rate);
        voice->stepFrac = static_cast<uint32_t>((static_cast<uint64_t>(f % rate) << 32) / rate);
    }
    // Runs after the trigger step, so a restart overrides whatever start offset that step used.
    if (ch->flags & kUpdateRestart) {
        voice->posInt = 0;
        voice->posFrac = 0;
        voice->startOffset = 0;
    }
}
