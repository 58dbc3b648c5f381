// Times meshcvt against the baseline program and against two copies, `cat`
// and a 48 KiB read/write loop (dd), on one TXT file: checks first that
// meshcvt, on all processors and on one, writes the same RAW file and
// console as the baseline, then runs the five in turn and reports for each
// the median CPU time (user + system), the median wall time, the
// throughput, the peak resident memory and the context switches, and the
// ratios that the project's goals are stated in. The programs that run on
// one thread (meshcvt on one processor, the baseline, the copies) all run
// on the same one.
//
// Usage: compare_runs MESHCVT BASELINE WORK_FOLDER INPUT ROUNDS [PREVIOUS]
//        compare_runs --memory MESHCVT WORK_FOLDER INPUT
//        compare_runs --throughput MESHCVT BASELINE WORK_FOLDER INPUT ROUNDS
//
// PREVIOUS, a meshcvt of an earlier release, runs on one processor too, to
// compare CPU times with it; it must write the same bytes.
//
// The programs run in WORK_FOLDER, where INPUT is, and are given names
// relative to it. meshcvt picks its thread count from the processors it may
// run on, so on one processor it converts on one thread.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Usage {
    double cpu_seconds;
    double wall_seconds;
    double peak_mib;
    double context_switches;  // voluntary (sleeps) and involuntary
};

// Keeps the calling process, and what it starts, to the last processor it
// may run on: the first is where a virtual machine's interrupts tend to go.
void keep_to_one_processor()
{
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_ZERO(&allowed);
            CPU_SET(cpu, &allowed);
            sched_setaffinity(0, sizeof allowed, &allowed);
            return;
        }
}

// Runs a program with its standard output sent to `console`, on every
// processor or on one; exits on failure.
Usage run(const std::vector<std::string>& arguments, const std::string& console,
          bool one_processor = false)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (one_processor)
            keep_to_one_processor();
        const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "compare_runs: %s failed\n", arguments[0].c_str());
        std::exit(1);
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), wall,
            static_cast<double>(usage.ru_maxrss) / 1024,
            static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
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

// One of the programs timed, and what its runs took.
struct Contender {
    const char* name;
    std::vector<std::string> arguments;
    std::string console;
    bool one_processor;
    std::vector<double> cpu{};
    std::vector<double> wall{};
    std::vector<double> switches{};
    double peak = 0;
};

// The programs timed, in the order they run in each round.
std::vector<Contender> contenders_for(const std::string& meshcvt, const std::string& baseline,
                                      const std::string& input, const std::string& previous)
{
    std::vector<Contender> contenders = {
        {"meshcvt, all processors", {meshcvt, "-c", input, "ours.raw"}, "ours.console", false},
        {"meshcvt, one processor", {meshcvt, "-c", input, "one.raw"}, "one.console", true},
        {"baseline", {baseline, input, "baseline.raw", "-c"}, "baseline.console", true},
        {"cat file > copy", {"/bin/cat", input}, "copy.txt", true},
        // A copy through user memory, 48 KiB read and written at a time:
        // the floor for any converter, which must see every byte (cat's
        // copy_file_range never leaves the kernel).
        {"48 KiB read/write copy", {"/bin/dd", "if=" + input, "of=copy48.txt", "bs=48K",
                                    "status=none"}, "copy48.console", true},
    };
    if (!previous.empty())
        contenders.push_back({"previous release, one proc.", {previous, "-c", input, "previous.raw"},
                              "previous.console", true});
    return contenders;
}

// Runs each program `rounds` times, in turn within each round.
void time_rounds(std::vector<Contender>& contenders, int rounds)
{
    for (int i = 0; i < rounds; ++i)
        for (Contender& contender : contenders) {
            const bool to_copy = contender.console == "copy.txt";  // cat's output
            const Usage usage = run(contender.arguments, to_copy ? "copy.txt" : "/dev/null",
                                    contender.one_processor);
            contender.cpu.push_back(usage.cpu_seconds);
            contender.wall.push_back(usage.wall_seconds);
            contender.switches.push_back(usage.context_switches);
            contender.peak = std::max(contender.peak, usage.peak_mib);
        }
}

int compare(const std::string& meshcvt, const std::string& baseline, const std::string& input,
            int rounds, const std::string& previous)
{
    std::vector<Contender> contenders = contenders_for(meshcvt, baseline, input, previous);
    for (Contender& contender : contenders)
        run(contender.arguments, contender.console, contender.one_processor);
    std::vector<std::string> kinds = {"one", "baseline"};
    if (!previous.empty())
        kinds.push_back("previous");
    for (const std::string& kind : kinds)
        if (!same_contents("ours.raw", std::string(kind) + ".raw") ||
            !same_contents("ours.console", std::string(kind) + ".console")) {
            std::fprintf(stderr, "compare_runs: meshcvt and %s disagree on %s\n", kind.c_str(),
                         input.c_str());
            return 1;
        }
    std::printf("input %.1f MB, RAW output %.1f MB: the same bytes from meshcvt on all processors, "
                "on one, the baseline%s\n",
                megabytes(input), megabytes("ours.raw"),
                previous.empty() ? "" : " and the previous release");
    time_rounds(contenders, rounds);

    const double size = megabytes(input);
    std::printf("%d rounds, the %zu programs in turn in each\n", rounds, contenders.size());
    std::printf("%-26s %13s %14s %13s %13s %10s\n", "program", "median CPU s", "median wall s",
                "MB/s (wall)", "peak RSS MiB", "switches");
    for (const Contender& contender : contenders)
        std::printf("%-26s %13.3f %14.3f %13.1f %13.1f %10.0f\n", contender.name,
                    median(contender.cpu), median(contender.wall), size / median(contender.wall),
                    contender.peak, median(contender.switches));
    // The machine's speed drifts, so each ratio is taken within each round,
    // where the programs ran seconds apart, and the median of those is shown.
    const Contender& all = contenders[0];
    const Contender& one = contenders[1];
    const Contender& base = contenders[2];
    const Contender& cat = contenders[3];
    const Contender& copy = contenders[4];
    auto ratios = [rounds](const std::vector<double>& above, const std::vector<double>& below) {
        std::vector<double> each;
        for (int i = 0; i < rounds; ++i)
            each.push_back(above[static_cast<std::size_t>(i)] / below[static_cast<std::size_t>(i)]);
        return each;
    };
    auto show = [](const char* what, const std::vector<double>& each, const char* goal,
                   int decimals = 1) {
        std::printf("%-48s %5.*fx  (rounds %.*fx to %.*fx; goal: %s)\n", what, decimals,
                    median(each), decimals, *std::min_element(each.begin(), each.end()),
                    decimals, *std::max_element(each.begin(), each.end()), goal);
    };
    show("CPU time, baseline / meshcvt on one processor:", ratios(base.cpu, one.cpu),
         "18x or more");
    show("wall time, baseline / meshcvt on all processors:", ratios(base.wall, all.wall),
         "30x or more");
    show("wall time, meshcvt on all processors / cat:", ratios(all.wall, cat.wall), "3x or less");
    show("wall time, meshcvt on all processors / 48 KiB copy:", ratios(all.wall, copy.wall),
         "1.5x or less", 2);
    if (!previous.empty())
        show("CPU time, meshcvt on one processor / previous:", ratios(one.cpu, contenders[5].cpu),
             "0.67x or less", 2);
    return 0;
}

// One line of the throughput plot's data: the input's size in MB, then
// each program's MB/s by its median wall time, in the order of
// contenders_for.
int throughput(const std::string& meshcvt, const std::string& baseline, const std::string& input,
               int rounds)
{
    std::vector<Contender> contenders = contenders_for(meshcvt, baseline, input, "");
    time_rounds(contenders, rounds);
    const double size = megabytes(input);
    std::printf("%.1f", size);
    for (const Contender& contender : contenders)
        std::printf(" %.1f", size / median(contender.wall));
    std::printf("\n");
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
    if (argc == 7 && std::string(argv[1]) == "--throughput") {
        const std::string meshcvt = absolute(argv[2]);
        const std::string baseline = absolute(argv[3]);
        return enter(argv[4]) ? throughput(meshcvt, baseline, argv[5], std::atoi(argv[6])) : 2;
    }
    if (argc == 6 || argc == 7) {
        const std::string meshcvt = absolute(argv[1]);
        const std::string baseline = absolute(argv[2]);
        const std::string previous = argc == 7 ? absolute(argv[6]) : "";
        return enter(argv[3]) ? compare(meshcvt, baseline, argv[4], std::atoi(argv[5]), previous)
                              : 2;
    }
    std::fputs("Usage: compare_runs MESHCVT BASELINE WORK_FOLDER INPUT ROUNDS [PREVIOUS]\n"
               "       compare_runs --memory MESHCVT WORK_FOLDER INPUT\n"
               "       compare_runs --throughput MESHCVT BASELINE WORK_FOLDER INPUT ROUNDS\n",
               stderr);
    return 2;
}
