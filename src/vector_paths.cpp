#include "vector_paths.h"

#include <cstdlib>
#include <cstring>

namespace meshcvt {

const char* vector_path_name(VectorPath path)
{
    return path == VectorPath::avx2 ? "avx2" : "baseline";
}

bool processor_has(VectorPath path)
{
    if (path == VectorPath::baseline)
        return true;
#if defined(MESHCVT_SSE2)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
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

}  // namespace meshcvt
