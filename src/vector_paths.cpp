#include "vector_paths.h"

#include <cstdlib>
#include <cstring>

namespace meshcvt::core {

const char* vector_path_name(VectorPath path)
{
    switch (path) {
    case VectorPath::avx2:
        return "avx2";
    case VectorPath::avx512:
        return "avx512";
    case VectorPath::baseline:
        break;
    }
    return "baseline";
}

bool processor_has(VectorPath path)
{
    if (path == VectorPath::baseline)
        return true;
#if defined(MESHCVT_SSE2)
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    if (path == VectorPath::avx2)
        return avx2;
    return avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

VectorPaths available_vector_paths()
{
    VectorPaths available{};
    for (int i = 0; i < vector_path_count; ++i) {
        const auto path = static_cast<VectorPath>(i);
        if (processor_has(path))
            available.paths[available.count++] = path;
    }
    return available;
}

VectorPath vector_path_for_run()
{
    const char* const named = std::getenv("MESHCVT_VECTOR_PATH");
    const VectorPaths available = available_vector_paths();
    for (const VectorPath path : available)
        if (named != nullptr && std::strcmp(named, vector_path_name(path)) == 0)
            return path;
    return available.paths[available.count - 1];
}

}  // namespace meshcvt::core
