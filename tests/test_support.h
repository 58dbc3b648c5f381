// What the end-to-end, conversion and library tests share: text made of
// repeats, a comparison of texts that may be megabytes long, modeller-like
// text, a temporary folder of a test's own, the console texts a run
// shows, and on POSIX a call run in a child process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>

#include "model_lines.h"

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

inline std::string times(int count, const std::string& text)
{
    std::string repeated;
    for (int i = 0; i < count; ++i)
        repeated += text;
    return repeated;
}

// Bytes shown in a failure message: printable ASCII as it is, the rest as
// escapes.
inline std::string shown(const std::string& bytes)
{
    std::ostringstream text;
    for (const char c : bytes) {
        if (c >= ' ' && c <= '~' && c != '\\')
            text << c;
        else
            text << "\\x" << std::hex << std::setw(2) << std::setfill('0')
                 << (static_cast<unsigned>(c) & 0xff) << std::dec;
    }
    return text.str();
}

// Compares two texts; a failure names the sizes and shows the bytes around
// the first difference, not the whole of files that may be megabytes long.
inline testing::AssertionResult same_bytes(const std::string& found, const std::string& expected)
{
    if (found == expected)
        return testing::AssertionSuccess();
    const std::size_t shorter = std::min(found.size(), expected.size());
    const auto at = static_cast<std::size_t>(
        std::mismatch(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(shorter),
                      expected.begin())
            .first -
        found.begin());
    const std::size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure()
           << found.size() << " bytes, expected " << expected.size()
           << "; the first difference at byte " << at << ":\n    found    \""
           << shown(found.substr(from, 80)) << "\"\n    expected \""
           << shown(expected.substr(from, 80)) << "\"";
}

// Lines as a modeller writes them, with a colour on about half (now and then
// out of range), and the odd line of text, blank line or CR CR LF line end.
inline std::string model_text(std::size_t size, std::uint64_t seed)
{
    std::string text;
    char line[512];
    while (text.size() < size)
        text.append(line, static_cast<std::size_t>(write_model_line(line, seed, true)));
    return text;
}

inline std::string file_contents(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A new folder under the system's temporary one, named `prefix` and a
// random number; empty when none could be made.
inline std::filesystem::path make_test_folder(const std::string& prefix)
{
    namespace fs = std::filesystem;
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path chosen = fs::temp_directory_path() / (prefix + std::to_string(random()));
        if (fs::create_directory(chosen))
            return chosen;
    }
    return {};
}

// The running count of a run of `lines` lines, then the line end.
inline std::string counts(std::size_t lines)
{
    std::string text;
    for (std::size_t line = 10; line <= lines; line += 10)
        text += std::to_string(line) + "\r";
    return text + "\n";
}

const std::string warning = "WARNING: Input file contains one or more illegal colour values.\n"
                            "Input file may not be in the correct format\n\n";
const std::string no_triangles = "WARNING: Input file contains no triangles.\n"
                                 "Input file may not be in the correct format\n\n";

#if !defined(_WIN32)
// Runs body() in a child process with SIGPIPE and SIGXFSZ at their
// defaults, which end a process; returns its exit status, or minus the
// signal that ended it.
template <typename Body>
int in_child(Body body)
{
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}
#endif
