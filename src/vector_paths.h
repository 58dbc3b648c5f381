// Which vector code a build uses, decided here alone: SSE2, which every
// x86-64 processor has, where the number reader classifies sixteen bytes in
// one register and the value writer rounds in one instruction; the portable
// code (64-bit words, the standard library's rounding) elsewhere.
// MESHCVT_PORTABLE takes the portable code on x86-64 too, so that the tests
// and the exhaustive checks run it on this machine beside the vector code.
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(MESHCVT_PORTABLE)
#include <emmintrin.h>
#define MESHCVT_SSE2 1
#endif
