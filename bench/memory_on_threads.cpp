// Measures the memory of a conversion on a chosen number of threads, as
// meshcvt would convert on a machine with that many processors: converts
// INPUT with the colour option and prints the peak resident memory of this
// process, which holds no more than meshcvt does.
//
// Usage: memory_on_threads INPUT THREADS
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion.h"

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fputs("Usage: memory_on_threads INPUT THREADS\n", stderr);
        return 2;
    }
    const std::string output = std::string(argv[1]) + ".memory.raw";
    const auto threads = static_cast<unsigned>(std::atoi(argv[2]));
    const meshcvt_options options{sizeof options, 1, threads, nullptr, nullptr};
    const meshcvt_status status = meshcvt_convert_file(argv[1], output.c_str(), &options, nullptr);
    unlink(output.c_str());
    if (status != MESHCVT_COMPLETED) {
        std::fprintf(stderr, "memory_on_threads: the conversion of %s failed\n", argv[1]);
        return 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-34s %u threads %8.1f MiB peak RSS\n", argv[1], threads,
                static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
