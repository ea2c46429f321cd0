// The music module compiled into the program: the bytes of data/module.xm (an FT2 Extended
// Module) immediately followed by their count as a 32-bit little-endian int; EmbeddedModuleLength
// points at that count (EmbeddedModule + count). The build generates both from the committed file
// (data/embed.cmake). The music player declares them alike in music/music.h.
#pragma once

extern const unsigned char EmbeddedModule[];
extern const unsigned char* const EmbeddedModuleLength;
