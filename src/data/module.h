// The music module compiled into the program: the bytes of data/module.xm (an FT2 Extended
// Module) followed by their count as a 32-bit little-endian int. The build generates its
// definition from the committed file (data/embed.cmake).
#pragma once

extern const unsigned char EmbeddedModule[];
