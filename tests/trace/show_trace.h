// The whole show's draw trace: the show runs on the fixed 60-step clock against a recording
// device (no GL, no display, no sound device), with the music thread following the clock through
// the virtual wave-out device as it does in a capture, and every frame's device calls are reduced
// to a record and hashed.
//
// A call's record: its name, its arguments (textures, buffers and surfaces by creation number),
// and for every draw the vertex and index data it reads and the whole device state it is drawn
// with (render and texture-stage states, bound textures, transforms, material, lights, viewport,
// target, stream). Floats are rounded to 16 significant bits, magnitudes below 2^-20 count as 0,
// so that a last-bit difference of another libm or compiler rarely reaches the record. Texels are
// not part of it: a texture is known by its creation number (the bank's slot for the first 18),
// and the texture hashes of the texture generator's tests pin the texels.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TraceFrame {
    int position = -1;   // music position while the frame was drawn; -1 for the loading bar's frames
    uint32_t hash = 0;   // over the frame's call hashes, in order
    std::vector<uint32_t> calls;  // one hash per call
};

// Runs the whole show. After each frame, `frame` is called with the frame's number (0-based,
// the loading bar's frames first), its record and the text of its calls (one line per call);
// returning false ends the show early.
using TraceFrameCallback =
    std::function<bool(int index, const TraceFrame& frame, const std::vector<std::string>& text)>;
void RunShowTrace(const TraceFrameCallback& frame);

// The golden file: one line per music position ("1c05 hash/calls hash/calls ...", hexadecimal;
// at most eight frames a line), the loading bar's frames on lines starting "load"; lines starting
// with '#' are comments.
struct GoldenFrame {
    int position;
    uint32_t hash;
    int calls;
};
bool ReadGolden(const std::string& path, std::vector<GoldenFrame>* frames, std::string* why);
bool WriteGolden(const std::string& path, const std::vector<TraceFrame>& frames);

// The timeline entries active at a position, as "5 RingTunnelRender [0x1c00, 0x2000)" items.
std::string ActiveEntries(int position);
