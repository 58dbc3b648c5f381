// The shared library on Linux has its own copy of the C++ runtime linked in
// (it needs none on the system), and that copy allocates its emergency
// exception memory, about 70 KiB, as the library is loaded and never frees
// it: a process that loads and unloads the library again and again would
// lose it each time. It is freed as the library is unloaded, or the process
// ends, when no call of the library's runs. The static library uses the
// program's own runtime, whose memory is the program's: it has no such file.
#include <cstddef>  // which says whose C++ runtime this is

#if defined(__GLIBCXX__)

namespace __gnu_cxx {
void __freeres();  // the runtime's, as valgrind calls it at exit
}

namespace meshcvt::core {

namespace {

[[gnu::destructor]] void free_runtime_memory() { __gnu_cxx::__freeres(); }

}  // namespace

}  // namespace meshcvt::core

#endif
