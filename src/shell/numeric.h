// The show's one float-to-integer conversion: round to nearest, ties to even, under the default
// rounding mode (2.5 gives 2, 3.5 gives 4, -0.5 gives 0). No conversion of the show truncates.
#pragma once
#include <cmath>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

inline int Nearest(float v) {
#if defined(__SSE__)
    return _mm_cvtss_si32(_mm_set_ss(v));  // rounds by MXCSR: to nearest, ties to even
#else
    return static_cast<int>(std::lrint(v));
#endif
}
