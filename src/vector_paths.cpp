/*
 * Expands the header's list of vector paths into two switches, one giving a path's name and one
 * running its processor check. The choice for a run builds on both: it gathers the paths whose
 * check passes, in list order, then takes the one the environment names, or else the last.
 */
#include "vector_paths.h"

#include <cstdlib>
#include <cstring>

namespace meshcvt::core {

const char* vector_path_name(VectorPath path)
{
#define MESHCVT_NAME_CASE(name, ...)                                                               \
    case VectorPath::name:                                                                         \
        return #name;
    switch (path) {
        MESHCVT_VECTOR_PATHS(MESHCVT_NAME_CASE)
    }
#undef MESHCVT_NAME_CASE
    return "baseline";
}

bool processor_has(VectorPath path)
{
#define MESHCVT_CHECK_CASE(name, ...)                                                              \
    case VectorPath::name:                                                                         \
        return processor_has_##name();
    switch (path) {
        MESHCVT_VECTOR_PATHS(MESHCVT_CHECK_CASE)
    }
#undef MESHCVT_CHECK_CASE
    return false;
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
    // Needs a count of at least 1, which the baseline's check must provide: with none available
    // the index would be -1.
    return available.paths[available.count - 1];
}

}  // namespace meshcvt::core
