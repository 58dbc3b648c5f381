// Preloaded into the program by the end-to-end tests (LD_PRELOAD), to act at
// the moment the program opens a chosen name for writing without creating a
// new file: between whatever it checked before and what it writes. Once, as
// the program calls open() with MESHCVT_HOOK_NAME for writing, not with
// O_EXCL, it first
// - makes that name a symbolic link to MESHCVT_HOOK_LINK, if set, swapping
//   what the name leads to, as another process in a shared folder may;
// - sends the program the signal numbered MESHCVT_HOOK_SIGNAL, if set, as a
//   user's interrupt may come then.
// Then it opens the file as the system does.
// The hook defines open() in place of the system's; a fortified build
// defines an inline open() of its own in <fcntl.h>, which would collide.
#undef _FORTIFY_SOURCE

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool acted = false;

void act_on(const char* path, int flags)
{
    const char* name = std::getenv("MESHCVT_HOOK_NAME");
    if (acted || name == nullptr || std::strcmp(path, name) != 0 ||
        (flags & O_ACCMODE) == O_RDONLY || (flags & O_EXCL) != 0)
        return;
    acted = true;
    if (const char* target = std::getenv("MESHCVT_HOOK_LINK")) {
        const std::string swapped = std::string(name) + ".swapped";
        if (symlink(target, swapped.c_str()) == 0)
            rename(swapped.c_str(), name);
    }
    if (const char* signal_number = std::getenv("MESHCVT_HOOK_SIGNAL"))
        raise(std::atoi(signal_number));
}

using Open = int (*)(const char*, int, ...);

int open_as(const char* symbol, const char* path, int flags, mode_t mode)
{
    act_on(path, flags);
    const auto system_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, symbol));
    return system_open(path, flags, mode);
}

mode_t mode_of(int flags, va_list arguments)
{
    return (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_as("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_of(flags, arguments);
    va_end(arguments);
    return open_as("open64", path, flags, mode);
}
