// Preloaded into the program by the end-to-end tests (LD_PRELOAD), to act at
// the moment the program opens a chosen name for writing without creating a
// new file: between whatever it checked before and what it writes. Once, as
// the program calls open() with MESHCVT_HOOK_NAME for writing, not with
// O_EXCL, it first
// - makes that name a symbolic link to MESHCVT_HOOK_LINK, if set, swapping
//   what the name leads to, as another process in a shared folder may;
// - sends the program the signal numbered MESHCVT_HOOK_SIGNAL, if set, as a
//   user's interrupt may come then.
// Then it opens the file as the system does; with MESHCVT_HOOK_AFTER set, it
// acts only once the file is open, between the open and what follows.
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

}  // namespace

extern "C" int open(const char* path, int flags, ...)
{
    mode_t mode = 0;  // follows the flags when they create a file
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    const bool after = std::getenv("MESHCVT_HOOK_AFTER") != nullptr;
    if (!after)
        act_on(path, flags);
    static const auto system_open = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    const int fd = system_open(path, flags, mode);
    if (after)
        act_on(path, flags);
    return fd;
}

// The same call under its other name; on 64-bit systems they are one.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
