// Times meshcvt against the baseline program on one TXT file: checks first
// that both write the same RAW file and console, then runs them alternately
// and reports the median CPU time (user + system) of each, the input
// throughput, the peak resident memory and the ratio of the medians.
//
// Usage: compare_runs MESHCVT BASELINE WORK_FOLDER INPUT PAIRS
//        compare_runs --memory MESHCVT WORK_FOLDER INPUT
//
// The programs run in WORK_FOLDER, where INPUT is, and are given names
// relative to it.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Usage {
    double cpu_seconds;
    double peak_mib;
};

// Runs a program with its standard output sent to `console`; exits on failure.
Usage run(const std::vector<std::string>& arguments, const std::string& console)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "compare_runs: %s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) / 1024};
}

// Whether two files hold the same bytes, read a block at a time so that this
// program stays small: its children's peak memory counts what it held when
// they were forked.
bool same_contents(const std::string& one, const std::string& other)
{
    std::ifstream first(one, std::ios::binary);
    std::ifstream second(other, std::ios::binary);
    std::vector<char> a(1 << 16), b(1 << 16);
    while (first && second) {
        first.read(a.data(), static_cast<std::streamsize>(a.size()));
        second.read(b.data(), static_cast<std::streamsize>(b.size()));
        if (first.gcount() != second.gcount() ||
            !std::equal(a.begin(), a.begin() + first.gcount(), b.begin()))
            return false;
    }
    return first.eof() && second.eof();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double megabytes(const std::string& path)
{
    struct stat status {};
    stat(path.c_str(), &status);
    return static_cast<double>(status.st_size) / 1e6;
}

int compare(const std::string& meshcvt, const std::string& baseline, const std::string& input,
            int pairs)
{
    const std::vector<std::string> ours{meshcvt, "-c", input, "ours.raw"};
    const std::vector<std::string> theirs{baseline, input, "baseline.raw", "-c"};
    run(ours, "ours.console");
    run(theirs, "baseline.console");
    if (!same_contents("ours.raw", "baseline.raw") ||
        !same_contents("ours.console", "baseline.console")) {
        std::fprintf(stderr, "compare_runs: meshcvt and the baseline disagree on %s\n",
                     input.c_str());
        return 1;
    }
    std::printf("input %.1f MB, RAW output %.1f MB: the same bytes from both\n", megabytes(input),
                megabytes("ours.raw"));

    std::vector<double> our_times, their_times;
    double our_peak = 0, their_peak = 0;
    for (int i = 0; i < pairs; ++i) {
        const Usage our_usage = run(ours, "/dev/null");
        const Usage their_usage = run(theirs, "/dev/null");
        our_times.push_back(our_usage.cpu_seconds);
        their_times.push_back(their_usage.cpu_seconds);
        our_peak = std::max(our_peak, our_usage.peak_mib);
        their_peak = std::max(their_peak, their_usage.peak_mib);
    }
    const double size = megabytes(input);
    std::printf("%d pairs, run alternately\n", pairs);
    std::printf("%-10s %14s %10s %14s\n", "program", "median CPU s", "MB/s", "peak RSS MiB");
    std::printf("%-10s %14.3f %10.1f %14.1f\n", "meshcvt", median(our_times),
                size / median(our_times), our_peak);
    std::printf("%-10s %14.3f %10.1f %14.1f\n", "baseline", median(their_times),
                size / median(their_times), their_peak);
    std::printf("ratio of medians (baseline / meshcvt): %.1fx\n",
                median(their_times) / median(our_times));
    return 0;
}

int measure_memory(const std::string& meshcvt, const std::string& input)
{
    const Usage usage = run({meshcvt, "-c", input, "memory.raw"}, "/dev/null");
    std::printf("%-34s %8.1f MB %8.3f CPU s %8.1f MiB peak RSS\n", input.c_str(), megabytes(input),
                usage.cpu_seconds, usage.peak_mib);
    return 0;
}

// The absolute form of a program's path, which stays right in another folder.
std::string absolute(const char* path)
{
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        std::fprintf(stderr, "compare_runs: no program %s\n", path);
        std::exit(2);
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool enter(const char* folder)
{
    if (chdir(folder) == 0)
        return true;
    std::fprintf(stderr, "compare_runs: cannot enter %s\n", folder);
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && std::string(argv[1]) == "--memory") {
        const std::string meshcvt = absolute(argv[2]);
        return enter(argv[3]) ? measure_memory(meshcvt, argv[4]) : 2;
    }
    if (argc == 6) {
        const std::string meshcvt = absolute(argv[1]);
        const std::string baseline = absolute(argv[2]);
        return enter(argv[3]) ? compare(meshcvt, baseline, argv[4], std::atoi(argv[5])) : 2;
    }
    std::fputs("Usage: compare_runs MESHCVT BASELINE WORK_FOLDER INPUT PAIRS\n"
               "       compare_runs --memory MESHCVT WORK_FOLDER INPUT\n",
               stderr);
    return 2;
}
