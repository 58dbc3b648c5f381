// Which vector code a build and a processor use, decided here alone.
//
// The build: SSE2, which every x86-64 processor has, where the number reader
// classifies sixteen bytes in one register and the value writer rounds in
// one instruction; the portable code (64-bit words, the standard library's
// rounding) elsewhere. MESHCVT_PORTABLE takes the portable code on x86-64
// too, so that the tests and the exhaustive checks run it on this machine
// beside the vector code.
//
// The processor: on x86-64 builds with SSE2, the line scanner also has an
// AVX2 path, which reads four numbers a step, and an AVX-512 path, which
// reads the four in one register. A run takes the best path the processor
// has, chosen once when it starts.
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(MESHCVT_PORTABLE)
#include <immintrin.h>
#define MESHCVT_SSE2 1
// Compiles a function for processors with AVX2 (and the bit instructions
// that came with it), whatever the build's own target; call it only where
// processor_has(VectorPath::avx2).
#define MESHCVT_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))
// The same for processors with AVX-512 (its byte and word, double and
// quadword and 256-bit forms: Skylake-X, Ice Lake and later); call it only
// where processor_has(VectorPath::avx512).
#define MESHCVT_AVX512                                                                             \
    __attribute__((target("avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512dq,avx512vl")))
#endif

namespace meshcvt::core {

// The vector code a run takes, from the least the build's processor has.
enum class VectorPath : unsigned char { baseline, avx2, avx512 };
constexpr int vector_path_count = 3;

// "baseline", "avx2" or "avx512".
const char* vector_path_name(VectorPath path);

// Whether this build, on this processor, can run `path`.
bool processor_has(VectorPath path);

// The paths this build can run on this processor, the baseline first and
// the best last; `for (const VectorPath path : available_vector_paths())`.
struct VectorPaths {
    VectorPath paths[vector_path_count];
    int count;
    const VectorPath* begin() const { return paths; }
    const VectorPath* end() const { return paths + count; }
};
VectorPaths available_vector_paths();

// The path for a run: the one the environment variable MESHCVT_VECTOR_PATH
// names ("baseline", "avx2" or "avx512") when the processor has it, else the best the
// processor has (an unknown name or an empty value changes nothing). The
// variable is for tests and benchmarks, which compare the paths on one
// machine; every path writes the same bytes.
VectorPath vector_path_for_run();

}  // namespace meshcvt::core
