# cmake -DINPUT=file -DOUTPUT=file.cpp -P embed.cmake
# Writes a C++ source that defines EmbeddedModule: the bytes of INPUT, then their count as a 32-bit
# little-endian int, as one string literal (plus the literal's own terminating zero); and
# EmbeddedModuleLength, which points at the count.
file(READ "${INPUT}" hex HEX)
file(SIZE "${INPUT}" size)

set(digits 0 1 2 3 4 5 6 7 8 9 a b c d e f)
set(length "")
foreach(shift 0 8 16 24)
  math(EXPR byte "(${size} >> ${shift}) & 255")
  math(EXPR hi "${byte} / 16")
  math(EXPR lo "${byte} % 16")
  list(GET digits ${hi} h)
  list(GET digits ${lo} l)
  string(APPEND length "\\x${h}${l}")
endforeach()

string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
string(REPEAT "\\\\x.." 32 line)
string(REGEX REPLACE "(${line})" "  \"\\1\"\n" escaped "${escaped}")
# A last partial line has no quotes yet.
string(REGEX REPLACE "\n(\\\\x[^\n]*)$" "\n  \"\\1\"\n" escaped "${escaped}")
if(size LESS 32)
  set(escaped "  \"${escaped}\"\n")
endif()

math(EXPR total "${size} + 5")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by embed.cmake; do not edit.\n"
  "#include \"music/music.h\"\n\n"
  "extern const unsigned char EmbeddedModule[${total}] =\n"
  "${escaped}"
  "  \"${length}\";\n\n"
  "extern const unsigned char* const EmbeddedModuleLength = EmbeddedModule + ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
