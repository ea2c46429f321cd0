// The replayer's effect and volume-column commands: their row actions (tick 0) and tick actions
// (the other ticks of the row). This player implements a subset of the XM commands, in places
// with a behaviour of its own; commands not handled here do nothing.
#include <cmath>

#include "music/player.h"

namespace {

// Moves the position on by the speed and keeps it in -32..31: at 30 with speed 4 the sum 34
// becomes -30.
void AdvanceVibrato(ChannelState* ch) {
    int pos = static_cast<int8_t>(static_cast<uint8_t>(ch->vibratoPos + ch->vibratoSpeed));
    if (pos > 31) pos -= 64;
    ch->vibratoPos = static_cast<int8_t>(pos);
}

// Lowers the volume, stopping at 0, and flags it for update; SlideVolumeUp does the same upwards,
// stopping at 64.
void SlideVolumeDown(ChannelState* ch, int amount) {
    ch->volume -= amount;
    if (ch->volume < 0) ch->volume = 0;
    ch->flags |= kUpdateVolume;
}

void SlideVolumeUp(ChannelState* ch, int amount) {
    ch->volume += amount;
    if (ch->volume > 64) ch->volume = 64;
    ch->flags |= kUpdateVolume;
}

// Volume after a multi-retrigger, by mode: 1..5 subtract 1, 2, 4, 8 or 16, 6 and 7 scale by 2/3
// and 1/2, 9..15 do the reverse, and 0 and 8 keep it. The result may leave 0..64, and EffectTick
// clamps it. Volume 40 in mode 6 gives 26.
int MultiRetrigVolume(int volume, int mode) {
    switch (mode) {
        case 1: return volume - 1;
        case 2: return volume - 2;
        case 3: return volume - 4;
        case 4: return volume - 8;
        case 5: return volume - 16;
        case 6: return volume * 2 / 3;
        case 7: return volume >> 1;
        case 9: return volume + 1;
        case 10: return volume + 2;
        case 11: return volume + 4;
        case 12: return volume + 8;
        case 13: return volume + 16;
        case 14: return volume * 3 / 2;
        case 15: return volume * 2;
        default: return volume;
    }
}

}  // namespace

// >>helpers
void TonePortaStep(ChannelState* ch) {
    // Moves the period toward portaTarget by four times portaSpeed without passing it: period 400,
    // target 410 and speed 4 give 416, which is cut to 410.
    if (ch->period < ch->portaTarget) {
        ch->period += ch->portaSpeed * 4;
        if (ch->period > ch->portaTarget) ch->period = ch->portaTarget;
    } else if (ch->period > ch->portaTarget) {
        ch->period -= ch->portaSpeed * 4;
        if (ch->period < ch->portaTarget) ch->period = ch->portaTarget;
    }
    ch->flags |= kUpdatePitch;
}

// |sin| of the position over a 64-step period, scaled to 0..256, so position 16 gives 256. Then d
// = depth x v / 32 with the low two bits cleared (depth 8 gives 64). Positions 0..31 give -d and
// -32..-1 give +d.
void ComputeVibrato(ChannelState* ch) {
    double s = std::fabs(std::sin(2.0 * ch->vibratoPos * 3.141592 / 64.0)) * 256.0;
    int v = static_cast<int>(std::nearbyint(s));  // the double itself, to nearest, ties to even
    int d = ((ch->vibratoDepth * v) >> 5) & ~3;
    ch->pitchDelta = ch->vibratoPos >= 0 ? -d : d;
    ch->flags |= kUpdatePitch;
}

// >>volume column
void VolumeColumnRow(ChannelState* ch, int v) {
    const int y = v & 15;
    // 0x10..0x50 set the volume directly (0x30 gives 32); values below 0x10 and 0x51..0x5F do
    // nothing.
    if (v >= 0x10 && v <= 0x50) {
        ch->volume = v - 0x10;
        ch->flags |= kUpdateVolume;
        return;
    }
    switch (v >> 4) {
        // On the row the slides 6 and 7 and the fine slides 8 and 9 all act once; the ticks repeat
        // only 6 and 7.
        case 0x6: case 0x8: SlideVolumeDown(ch, y); break;
        case 0x7: case 0x9: SlideVolumeUp(ch, y); break;
        case 0xA: ch->vibratoSpeed = static_cast<uint8_t>(y); break;
        case 0xB: ch->vibratoDepth = static_cast<uint8_t>(y); break;
        case 0xC: ch->panning = y * 16; ch->flags |= kUpdatePanning; break;
        case 0xD: ch->panning -= y; ch->flags |= kUpdatePanning; break;
        case 0xE: ch->panning += y; ch->flags |= kUpdatePanning; break;
        case 0xF:
            // A zero nibble keeps the last speed. Clearing kUpdateTrigger keeps the row from
            // retriggering, so the ticks slide the period toward notePeriod.
            if (y != 0) ch->portaSpeed = static_cast<uint8_t>(y * 16);
            ch->portaTarget = ch->notePeriod;
            ch->flags &= ~kUpdateTrigger;
            break;
        default: break;
    }
}

void VolumeColumnTick(ChannelState* ch, int v) {
    const int y = v & 15;
    switch (v >> 4) {
        case 0x6: SlideVolumeDown(ch, y); break;
        case 0x7: SlideVolumeUp(ch, y); break;
        case 0xB:
            ch->vibratoDepth = static_cast<uint8_t>(y);
            ComputeVibrato(ch);
            AdvanceVibrato(ch);
            break;
        case 0xD: ch->panning -= y; ch->flags |= kUpdatePanning; break;
        case 0xE: ch->panning += y; ch->flags |= kUpdatePanning; break;
        case 0xF: TonePortaStep(ch); break;
        default: break;
    }
}

// >>effects
void EffectRow(ChannelState* ch, const NoteCell* cell, const Sample* smp, MusicSong* song) {
    const int p = cell->param;
    const int x = p >> 4;
    const int y = p & 15;
    switch (cell->effect) {
        // Only a non-zero speed is remembered; the ticks apply the remembered one.
        case 0x1: if (p) ch->portaUpMemory = static_cast<uint8_t>(p); break;
        case 0x2: if (p) ch->portaDownMemory = static_cast<uint8_t>(p); break;
        case 0x3:
            if (p) ch->portaSpeed = static_cast<uint8_t>(p);
            ch->portaTarget = ch->notePeriod;
            // With both flags cleared the row neither retriggers nor sets the pitch; only
            // TonePortaStep moves the period.
            ch->flags &= ~(kUpdateTrigger | kUpdatePitch);
            break;
        case 0x4:
            if (x) ch->vibratoSpeed = static_cast<uint8_t>(x);
            if (y) ch->vibratoDepth = static_cast<uint8_t>(y);
            ComputeVibrato(ch);
            break;
        case 0x8: ch->panning = p; ch->flags |= kUpdatePanning; break;
        case 0x9: {
            if (p) ch->offsetMemory = p;
            // Offsets count 256 samples, so 0x10 gives 4096. At or past the loop end the trigger
            // becomes a restart and the voice's start offset is left alone.
            int offset = ch->offsetMemory * 256;
            if (offset >= smp->loopStart + smp->loopLength) {
                ch->flags &= ~kUpdateTrigger;
                ch->flags |= kUpdateRestart;
            } else {
                ch->voice->startOffset = offset;
            }
            break;
        }
        case 0xA: if (p) ch->volSlideMemory = static_cast<uint8_t>(p); break;
        case 0xC: ch->volume = p; ch->flags |= kUpdateVolume; break;
        case 0xD: {
            // The nibbles read as decimal digits, so 0x25 gives row 25. Rows above 63 become 0,
            // and the next order wraps to 0 after the last.
            int row = x * 10 + y;
            song->nextRow = row > 63 ? 0 : row;
            int order = song->order + 1;
            song->nextOrder = order >= song->songLength ? 0 : order;
            break;
        }
        case 0xF:
            if (p < 32) song->speed = p;
            else SetBpm(song, p);
            break;
        case 0x1B:
            if (p) {
                ch->retrigVolume = static_cast<uint8_t>(x);
                ch->retrigInterval = static_cast<uint8_t>(y);
            }
            break;
        default: break;
    }
}

void EffectTick(ChannelState* ch, const NoteCell* cell, const Sample* smp, MusicSong* song) {
    const int p = cell->param;
    const int tick = song->tick;
    switch (cell->effect) {
        case 0x0:
            // Arpeggio: ticks 1, 4, 7... add the high nibble's semitones, and ticks 2, 5, 8... the
            // low nibble's. With bit 0 of the song flags a semitone is 64; otherwise the delta is
            // the difference of the two AmigaPeriod values.
            if (p) {
                int s = 0;
                switch (tick % 3) {
                    case 1: s = p >> 4; break;
                    case 2: s = p & 15; break;
                    default: break;
                }
                if (s) {
                    if (song->flags & 1) ch->pitchDelta = s * 64;
                    else ch->pitchDelta = AmigaPeriod(ch->noteNumber + s, smp->finetune) -
                                          AmigaPeriod(ch->noteNumber, smp->finetune);
                }
                ch->flags |= kUpdatePitch;
            }
            break;
        case 0x1:
            // Period 60 with remembered speed 2 falls to 52 and is raised to the floor of 56.
            ch->period -= ch->portaUpMemory * 4;
            if (ch->period < 56) ch->period = 56;
            ch->pitchDelta = 0;
            ch->flags |= kUpdatePitch;
            break;
        case 0x2:
            ch->period += ch->portaDownMemory * 4;
            ch->pitchDelta = 0;
            ch->flags |= kUpdatePitch;
            break;
        case 0x3:
            ch->pitchDelta = 0;
            TonePortaStep(ch);
            break;
        case 0x4:
            ComputeVibrato(ch);
            AdvanceVibrato(ch);
            break;
        case 0xA: {
            // The low nibble slides down only when the high nibble is 0, so 0x23 slides up by 2.
            const int x = ch->volSlideMemory >> 4;
            const int y = ch->volSlideMemory & 15;
            if (x) ch->volume = ch->volume + x > 64 ? 64 : ch->volume + x;
            else if (y) ch->volume = ch->volume - y < 0 ? 0 : ch->volume - y;
            ch->flags |= kUpdateVolume;
            break;
        }
        case 0xE:
            // E9y fires on each tick that y divides: y = 3 fires on ticks 3, 6 and so on, and y =
            // 0 never fires.
            if ((p >> 4) == 9) {
                const int y = p & 15;
                if (y != 0 && tick % y == 0) ch->flags |= kUpdateTrigger | kUpdatePitch | kUpdateVolume;
            }
            break;
        case 0x1B:
            // Fires every retrigInterval ticks; a non-zero mode first changes the volume, clamped
            // to 0..64.
            if (ch->retrigInterval != 0 && tick % ch->retrigInterval == 0) {
                if (ch->retrigVolume != 0) {
                    int volume = MultiRetrigVolume(ch->volume, ch->retrigVolume);
                    ch->volume = volume < 0 ? 0 : volume > 64 ? 64 : volume;
                    ch->flags |= kUpdateVolume;
                }
                ch->flags |= kUpdateTrigger;
            }
            break;
        default: break;
    }
}
