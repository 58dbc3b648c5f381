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
//
// WebAssembly: the module built with 128-bit SIMD (-msimd128) has a path
// that reads four numbers a step with it beside the portable baseline; an
// engine without SIMD refuses that module whole and loads the one built
// without it, whose only path is the baseline (web/lib chooses).
#pragma once

#if (defined(__x86_64__) || defined(_M_X64)) && !defined(MESHCVT_PORTABLE)
#include <immintrin.h>
#define MESHCVT_SSE2 1
// The instructions each path beyond the baseline is compiled for: AVX2 and
// the bit instructions that came with it; AVX-512 in its byte and word,
// double and quadword and 256-bit forms (Skylake-X, Ice Lake and later).
#define MESHCVT_AVX2_TARGET "avx2,bmi,bmi2,popcnt"
#define MESHCVT_AVX512_TARGET "avx2,bmi,bmi2,popcnt,avx512f,avx512bw,avx512dq,avx512vl"
#endif

// Every vector path, one line each, the baseline first and the best last
// (a run takes the last one the processor has): PATH(name) for the
// baseline and for a path of the build's own instructions (wasm_simd),
// PATH(name, target) for a path compiled for more instructions than the
// build's own. From this list come each path's name, the
// declarations of its functions, the dispatch to them, and the loop over a
// block's lines made for it.
//
// A path of its own is a file, src/plain_decimal_NAME.cpp, in CMake's list
// of the library's sources, that defines two functions (the linker names
// any that is missing), as plain_decimal_avx2.cpp does:
// - scan_plain_decimals_NAME, compiled for its target: the file, all of
//   it within `#if defined(MESHCVT_SSE2)` for an x86-64 path, includes
//   plain_token.h, then MESHCVT_BEGIN_TARGET(its target), then the shared
//   loop, plain_decimal_run.h, which it makes with its own step of four;
// - processor_has_NAME, after MESHCVT_END_TARGET, so that it runs on any
//   processor: whether this one has the instructions of its target.
// The tests, the fuzz targets and the exhaustive checks take every path
// the processor has from this list.
#if defined(MESHCVT_SSE2)
#define MESHCVT_VECTOR_PATHS(PATH)                                                                 \
    PATH(baseline)                                                                                 \
    PATH(avx2, MESHCVT_AVX2_TARGET)                                                                \
    PATH(avx512, MESHCVT_AVX512_TARGET)
#elif defined(__wasm_simd128__)
#define MESHCVT_VECTOR_PATHS(PATH)                                                                 \
    PATH(baseline)                                                                                 \
    PATH(wasm_simd)
#else
#define MESHCVT_VECTOR_PATHS(PATH) PATH(baseline)
#endif

// The functions that follow, up to MESHCVT_END_TARGET, compiled for
// `instructions` (a string such as MESHCVT_AVX2_TARGET), whatever the build's own
// target: for code that runs only where processor_has(its path). Whatever
// else such a file holds goes before or after, so that no function the
// other paths may take, inline or not, is compiled for instructions they
// lack.
#define MESHCVT_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define MESHCVT_BEGIN_TARGET(instructions)                                                         \
    MESHCVT_PRAGMA(clang attribute push(__attribute__((target(instructions))), apply_to = function))
#define MESHCVT_END_TARGET MESHCVT_PRAGMA(clang attribute pop)
#else
#define MESHCVT_BEGIN_TARGET(instructions)                                                         \
    MESHCVT_PRAGMA(GCC push_options) MESHCVT_PRAGMA(GCC target(instructions))
#define MESHCVT_END_TARGET MESHCVT_PRAGMA(GCC pop_options)
#endif

// The attribute that compiles one function for a path's target, or nothing
// for the baseline: MESHCVT_PATH_TARGET(__VA_ARGS__) in a PATH(name, ...).
#define MESHCVT_PATH_TARGET(...) __VA_OPT__(__attribute__((target(__VA_ARGS__))))

namespace meshcvt::core {

// The vector code a run takes, from the least the build's processor has.
#define MESHCVT_PATH_ENUMERATOR(name, ...) name,
enum class VectorPath : unsigned char { MESHCVT_VECTOR_PATHS(MESHCVT_PATH_ENUMERATOR) };
#undef MESHCVT_PATH_ENUMERATOR

#define MESHCVT_PATH_ONE(name, ...) +1
constexpr int vector_path_count = 0 MESHCVT_VECTOR_PATHS(MESHCVT_PATH_ONE);
#undef MESHCVT_PATH_ONE

// Each path's own check of the processor, in its own file, compiled for
// the build's target: whether this processor has what the path needs.
#define MESHCVT_DECLARE_PROCESSOR_CHECK(name, ...) bool processor_has_##name();
MESHCVT_VECTOR_PATHS(MESHCVT_DECLARE_PROCESSOR_CHECK)
#undef MESHCVT_DECLARE_PROCESSOR_CHECK

// "baseline", "avx2", "avx512" or "wasm_simd".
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
// names ("baseline", "avx2", "avx512" or "wasm_simd") when the processor
// has it, else the best the processor has (an unknown name or an empty
// value changes nothing). The variable is for tests and benchmarks, which
// compare the paths on one machine; every path writes the same bytes.
VectorPath vector_path_for_run();

}  // namespace meshcvt::core
