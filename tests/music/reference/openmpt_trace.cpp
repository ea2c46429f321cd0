// Reference row timeline: plays an XM file through libopenmpt (two-tap linear interpolation, 44100 Hz)
// and prints "order O row R frame F tempo T" whenever the playing row changes, F being the output
// frame at which it was first seen (within 8 frames of the row start).
//   openmpt_trace FILE SECONDS
#include <libopenmpt/libopenmpt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) return 1;
    std::vector<char> data;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + got);
    std::fclose(f);
    openmpt_module* mod = openmpt_module_create_from_memory2(data.data(), data.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    if (!mod) return 1;
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
    const long long limit = static_cast<long long>(std::atof(argv[2]) * 44100);
    int16_t buffer[2 * 8];
    int order = -1, row = -1;
    for (long long frame = 0; frame < limit; frame += 8) {
        if (openmpt_module_read_interleaved_stereo(mod, 44100, 8, buffer) == 0) break;
        int o = openmpt_module_get_current_order(mod), r = openmpt_module_get_current_row(mod);
        if (o != order || r != row) {
            std::printf("order %d row %d frame %lld tempo %d\n", o, r, frame, openmpt_module_get_current_tempo(mod));
            order = o;
            row = r;
        }
    }
    openmpt_module_destroy(mod);
    return 0;
}
