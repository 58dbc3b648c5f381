// Runs the built meshcvt in a temporary folder and checks what a user sees:
// the console bytes, the exit status and every file left behind.
#include <meshcvt/meshcvt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "raw_lines.h"
#include "run_program.h"
#include "test_support.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// File name to content; a symbolic link shows as "-> " and its target.
using Files = std::map<std::string, std::string>;

fs::path program()
{
    const char* chosen = std::getenv("MESHCVT_PROGRAM");
    return fs::absolute(chosen != nullptr && *chosen != '\0' ? chosen : MESHCVT_PROGRAM);
}

// On Windows the console text is written in text mode, "\n" as CR LF, and an
// argument that starts with '/' is always an option.
#if defined(_WIN32)
constexpr bool windows_build = true;
#else
constexpr bool windows_build = false;
#endif

// The program built with a sanitizer, or run under an emulator, which need
// address space of their own.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif
#if defined(MESHCVT_EMULATOR)
constexpr bool emulated = true;
#else
constexpr bool emulated = false;
#endif

// The console text with the Windows build's CR LF line ends read back as
// "\n"; the bare CR after each running count stays as it is.
std::string console_text(std::string written)
{
    if (!windows_build)
        return written;
    for (std::size_t at = 0; (at = written.find("\r\n", at)) != std::string::npos; ++at)
        written.erase(at, 1);
    return written;
}

const std::string txt = "1 2 3 4 5 6 7 8 9\r\n";
const std::string raw =
    "1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000\r\n";
const std::string coloured_txt = "1 2 3 4 5 6 7 8 9 0.5 0.25 1\r\n";
const std::string coloured_raw =
    "0.500000 0.250000 1.000000 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 "
    "7.000000 8.000000 9.000000\r\n";
const std::string coordinates_raw =
    " 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000\r\n";

// The lines of a model fed through a FIFO as the program reads it: several
// times the most text the program holds read but not yet written (two
// blocks of 48 KiB for each of up to eight threads), so that its RAW text
// reaches the output part-way through on any number of processors.
constexpr int fed_model_lines = 100000;

const std::string byte_order_mark = "\xEF\xBB\xBF";

const std::string usage = "MESHCVT Converter by Halvor Quent\n"
                          "Converts TXT files created by the KOVA modeller to RAW\n"
                          "files readable by programs such as GLINTOR\n\n"
                          "Usage:   meshcvt inputfile[.txt] [outputfile[.raw]] [options]\n"
                          "Options: -c  Convert RGB colour information\n\n";
// Text as a UTF-16 file holds it, byte order mark first.
std::string utf16(const std::u16string& text, bool little_endian)
{
    std::string bytes;
    for (const char16_t unit : u"\uFEFF" + text) {
        const char low = static_cast<char>(unit & 0xff);
        const char high = static_cast<char>(unit >> 8);
        bytes += little_endian ? std::string{low, high} : std::string{high, low};
    }
    return bytes;
}

testing::AssertionResult same_files(const Files& found, const Files& expected)
{
    testing::AssertionResult result = testing::AssertionSuccess();
    auto differ = [&result](const std::string& name, const std::string& what) {
        if (result)
            result = testing::AssertionFailure() << "the files differ";
        result << "\n  " << shown(name) << ": " << what;
    };
    for (const auto& [name, content] : expected) {
        const auto file = found.find(name);
        if (file == found.end())
            differ(name, "missing");
        else if (const testing::AssertionResult same = same_bytes(file->second, content); !same)
            differ(name, same.message());
    }
    for (const auto& [name, content] : found)
        if (expected.count(name) == 0)
            differ(name, "not expected, " + std::to_string(content.size()) + " bytes");
    return result;
}

class EndToEnd : public testing::Test {
protected:
    // A folder of its own for each test, under the system's temporary one.
    void SetUp() override
    {
        folder = make_test_folder("meshcvt-");
        ASSERT_FALSE(folder.empty());
    }

    void TearDown() override { fs::remove_all(long_form(folder)); }

    // On Windows, the form of a path that the file calls take beyond
    // MAX_PATH, for the test's own use of the files.
    static fs::path long_form(const fs::path& path)
    {
        if (!windows_build)
            return path;
        return fs::path(L"\\\\?\\" + fs::absolute(path).make_preferred().wstring());
    }

    void put(const Files& files) const
    {
        for (const auto& [name, content] : files) {
            const fs::path file = long_form(folder / utf8_path(name));
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << content;
        }
    }

    // Every file and symbolic link in the folder and below it, by their
    // names in UTF-8 with '/' between folders.
    Files files() const
    {
        Files found;
        const fs::path top = long_form(folder);
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            const std::string name =
                utf8_text(fs::path(entry.path().native().substr(top.native().size() + 1)));
            if (entry.is_symlink()) {
                found[name] = "-> " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_regular_file()) {
                std::ifstream file(entry.path(), std::ios::binary);
                std::ostringstream content;
                content << file.rdbuf();
                found[name] = content.str();
            }
        }
        return found;
    }

    Outcome run(const std::vector<std::string>& arguments, const Start& start = {}) const
    {
        Outcome outcome = run_program(program(), arguments, folder, start);
        outcome.console = console_text(outcome.console);
        return outcome;
    }

    fs::path folder;
};

// ---- Cases as data: files before, arguments, console, status, files after ----

struct Case {
    const char* name;
    Files before;
    std::vector<std::string> arguments;
    std::string console;
    int status;
    Files after;
};

// Names as long as the system takes, made long by "./" so that no folder
// is needed: on POSIX 4,095 bytes.
const std::string dots = times(2043, "./");  // 4,086 bytes
const std::string long_coloured = "1 2 3 4 5 6 7 8 9" + std::string(60000, ' ') + "1 1 1\r2\r\n";
const std::string carriage_returns(98304, '\r');  // two blocks' worth

// clang-format off
const Case cases[] = {
    // The command line.
    {"NoArguments", {}, {}, usage, 1, {}},
    {"OptionsOnly", {}, {"-c", "/x"}, usage, 1, {}},
    {"HelpOptionAlone", {}, {"/?"}, usage, 1, {}},
    {"LeadingSlashIsAnOption", {{"scene.txt", txt}}, {"/scene.txt"}, usage, 1,
     {{"scene.txt", txt}}},
    {"DefaultExtensions", {{"scene.txt", txt}}, {"scene"}, "\n", 0,
     {{"scene.txt", txt}, {"scene.raw", raw}}},
    {"OtherOptionsPassedOver", {{"scene.txt", txt}}, {"scene", "-x", "/?"}, "\n", 0,
     {{"scene.txt", txt}, {"scene.raw", raw}}},
    // A lone "-" is an option too: meshcvt reads only files it is given by name.
    {"LoneDashIsNoStandardInput", {{"scene.txt", txt}}, {"-", "scene"}, "\n", 0,
     {{"scene.txt", txt}, {"scene.raw", raw}}},
    {"ColourOption", {{"scene.txt", coloured_txt}}, {"-c", "scene"}, "\n", 0,
     {{"scene.txt", coloured_txt}, {"scene.raw", coloured_raw}}},
    {"ColourOptionAnyWord", {{"scene.txt", coloured_txt}}, {"scene", "/Colour"}, "\n", 0,
     {{"scene.txt", coloured_txt}, {"scene.raw", coloured_raw}}},
    {"NotColourOptions", {{"scene.txt", coloured_txt}}, {"scene", "-Xc", "--c"}, "\n", 0,
     {{"scene.txt", coloured_txt}, {"scene.raw", raw}}},
    {"OutputNamed", {{"scene.txt", txt}}, {"scene", "out"}, "\n", 0,
     {{"scene.txt", txt}, {"out.raw", raw}}},
    {"OutputWithExtension", {{"scene.txt", txt}}, {"scene", "out.dat"}, "\n", 0,
     {{"scene.txt", txt}, {"out.dat", raw}}},
    {"InputWithExtension", {{"scene.dat", txt}}, {"scene.dat"}, "\n", 0,
     {{"scene.dat", txt}, {"scene.raw", raw}}},
    {"InputEndingInPoint", {{"scene.", txt}}, {"scene."}, "\n", 0,
     {{"scene.", txt}, {"scene.raw", raw}}},
    {"CapitalsKept", {{"SCENE.TXT", txt}}, {"SCENE.TXT"}, "\n", 0,
     {{"SCENE.TXT", txt}, {"SCENE.raw", raw}}},
    {"FoldersKeepTheirPoints", {{"v1.2/scene.txt", txt}}, {"v1.2/scene"}, "\n", 0,
     {{"v1.2/scene.txt", txt}, {"v1.2/scene.raw", raw}}},
    {"TooManyNames", {{"scene.txt", txt}}, {"scene", "out", "third"},
     "Too many file names specified\n", 1, {{"scene.txt", txt}}},
    {"TooManyNamesAmongOptions", {{"a.txt", txt}}, {"a", "-c", "b", "c"},
     "Too many file names specified\n", 1, {{"a.txt", txt}}},
#if !defined(_WIN32)  // Windows takes 32,767 units, more than its command line holds
    {"LongestNames", {{"scene.txt", txt}}, {dots + "scene"}, "\n", 0,  // 4,095 bytes completed
     {{"scene.txt", txt}, {"scene.raw", raw}}},
    {"InputNameTooLong", {{"scenes.txt", txt}}, {dots + "scenes"},
     "File name too long '" + dots + "scenes.txt'\n", 1, {{"scenes.txt", txt}}},
    {"DerivedNameTooLong", {{"scene1.t", txt}}, {dots + "scene1.t"},
     "File name too long '" + dots + "scene1.raw'\n", 1, {{"scene1.t", txt}}},
    {"OutputNameTooLong", {{"scene.txt", txt}}, {"scene", "./" + dots + "outs"},
     "File name too long './" + dots + "outs.raw'\n", 1, {{"scene.txt", txt}}},
    {"TooLongComesFirst", {}, {dots + "scenes", "a", "b"},
     "File name too long '" + dots + "scenes.txt'\n", 1, {}},
    {"LongestUnicodeName", {{"δδn.txt", txt}}, {dots + "δδn"}, "\n", 0,  // δ takes two bytes
     {{"δδn.txt", txt}, {"δδn.raw", raw}}},
    {"UnicodeNameTooLong", {}, {dots + "δδδ"}, "File name too long '" + dots + "δδδ.txt'\n", 1, {}},
#endif
    // Arguments that name a folder, or nothing, would name a hidden ".raw".
    {"OutputNamesAFolder", {{"scene.txt", txt}}, {"scene.txt", "out/"}, "No file name in 'out/'\n",
     1, {{"scene.txt", txt}}},
    {"OutputNamesAWindowsFolder", {{"scene.txt", txt}}, {"scene.txt", "out\\"},
     "No file name in 'out\\'\n", 1, {{"scene.txt", txt}}},
    {"EmptyOutputName", {{"scene.txt", txt}}, {"scene.txt", ""}, "No file name in ''\n", 1,
     {{"scene.txt", txt}}},
    {"EmptyInputName", {{"scene.txt", txt}}, {"", "scene.txt"}, "No file name in ''\n", 1,
     {{"scene.txt", txt}}},
    {"InputNamesAFolder", {{"models/scene.txt", txt}}, {"models/"}, "No file name in 'models/'\n",
     1, {{"models/scene.txt", txt}}},
    {"PointNamesAFolder", {{"scene.txt", txt}}, {"scene", "."}, "No file name in '.'\n", 1,
     {{"scene.txt", txt}}},
    {"PointsNameAFolder", {{"models/scene.txt", txt}}, {"models/.."}, "No file name in 'models/..'\n",
     1, {{"models/scene.txt", txt}}},
    // A point that starts a file name hides the file: it starts no extension.
    {"HiddenName", {{".tetra.txt", txt}}, {".tetra"}, "\n", 0,
     {{".tetra.txt", txt}, {".tetra.raw", raw}}},
    {"HiddenNameWithExtension", {{"models/.tetra.txt", txt}}, {"models/.tetra.txt"}, "\n", 0,
     {{"models/.tetra.txt", txt}, {"models/.tetra.raw", raw}}},
    {"HiddenOutputName", {{"scene.txt", txt}}, {"scene", ".out"}, "\n", 0,
     {{"scene.txt", txt}, {".out.raw", raw}}},
    // Names outside ASCII, as UTF-8; the Windows build must not fall back
    // on a code page, where "δ" would become "d".
    {"GreekName", {{"δέλτα.txt", txt}}, {"δέλτα"}, "\n", 0,
     {{"δέλτα.txt", txt}, {"δέλτα.raw", raw}}},
    {"CyrillicNames", {{"файл.txt", coloured_txt}}, {"-c", "файл", "модель"}, "\n", 0,
     {{"файл.txt", coloured_txt}, {"модель.raw", coloured_raw}}},
    {"ChineseName", {{"模型.txt", txt}}, {"模型.txt"}, "\n", 0,
     {{"模型.txt", txt}, {"模型.raw", raw}}},
    {"NoLookAlikeName", {{"d.txt", txt}}, {"δ"}, "Unable to open input file 'δ.txt'\n", 1,
     {{"d.txt", txt}}},
    {"SameUnicodeNameTwice", {{"файл.txt", txt}}, {"файл.txt", "файл.txt"},
     "Input and output are the same file 'файл.txt'\n", 1, {{"файл.txt", txt}}},
    {"SameFileByAnotherUnicodePath", {{"模型.txt", txt}}, {"模型", "./模型.txt"},
     "Input and output are the same file '模型.txt'\n", 1, {{"模型.txt", txt}}},

    // Opening the files.
    {"InputMissing", {}, {"missing"}, "Unable to open input file 'missing.txt'\n", 1, {}},
    {"OutputFolderMissing", {{"scene.txt", txt}}, {"scene", "nowhere/out"},
     "Unable to open output file 'nowhere/out.raw'\n", 1, {{"scene.txt", txt}}},
    {"InputNamedAsOutput", {{"scene.raw", txt}}, {"scene.raw"},
     "Input and output are the same file 'scene.raw'\n", 1, {{"scene.raw", txt}}},
    {"SameNameTwice", {{"scene.txt", txt}}, {"scene.txt", "scene.txt"},
     "Input and output are the same file 'scene.txt'\n", 1, {{"scene.txt", txt}}},
    {"SameFileByAnotherPath", {{"scene.txt", txt}}, {"scene", "./scene.txt"},
     "Input and output are the same file 'scene.txt'\n", 1, {{"scene.txt", txt}}},
    // Two model names given by mistake, as "meshcvt -c *.txt" gives them: a
    // TXT file is never written over.
    {"TwoModelNames", {{"chair.txt", txt}, {"table.txt", coloured_txt}},
     {"-c", "chair.txt", "table.txt"}, "Output would overwrite TXT file 'table.txt'\n", 1,
     {{"chair.txt", txt}, {"table.txt", coloured_txt}}},
    {"TxtOutputInCapitals", {{"chair.txt", txt}, {"TABLE.Txt", coloured_txt}}, {"chair", "TABLE.Txt"},
     "Output would overwrite TXT file 'TABLE.Txt'\n", 1,
     {{"chair.txt", txt}, {"TABLE.Txt", coloured_txt}}},
    {"OutputOptionPassedOver", {{"old.raw", raw}, {"scene.txt", txt}}, {"-o", "old.raw", "scene.txt"},
     "Output would overwrite TXT file 'scene.txt'\n", 1, {{"old.raw", raw}, {"scene.txt", txt}}},
#if defined(_WIN32)  // Windows passes over points at the end: "table.txt." opens table.txt
    {"TxtOutputWithTrailingPoint", {{"old.raw", raw}, {"table.txt", txt}}, {"old.raw", "table.txt."},
     "Output would overwrite TXT file 'table.txt.'\n", 1, {{"old.raw", raw}, {"table.txt", txt}}},
#endif
    {"SameFileBeforeTxtOutput", {{"scene.txt", txt}}, {"scene.txt", "./scene.txt"},
     "Input and output are the same file 'scene.txt'\n", 1, {{"scene.txt", txt}}},
    {"NewTxtOutputWritten", {{"scene.txt", txt}}, {"scene", "copy.txt"}, "\n", 0,
     {{"scene.txt", txt}, {"copy.txt", raw}}},
    {"TxtOutputThatIsAFolder", {{"scene.txt", txt}, {"models.txt/cube.txt", txt}},
     {"scene", "models.txt"}, "Unable to open output file 'models.txt'\n", 1,
     {{"scene.txt", txt}, {"models.txt/cube.txt", txt}}},

    // Lines and the running count.
    {"EmptyInput", {{"scene.txt", ""}}, {"scene"}, "\n" + no_triangles, 0,
     {{"scene.txt", ""}, {"scene.raw", ""}}},
    {"NineLinesShowNoCount", {{"scene.txt", times(9, txt)}}, {"scene"}, "\n", 0,
     {{"scene.txt", times(9, txt)}, {"scene.raw", times(9, raw)}}},
    {"EveryTenthLineCounted", {{"scene.txt", times(25, txt)}}, {"scene"}, "10\r20\r\n", 0,
     {{"scene.txt", times(25, txt)}, {"scene.raw", times(25, raw)}}},
    {"LinesThatAreNotTriangles",
     {{"scene.txt", "cube\r\n\r\n \t \r\n1,2,3,4,5,6,7,8,9\r\n1 2 3 4 5 6 7 8 9 10\r\n"
                    "1 2 3 4 5 6 7 8 9 10 11\r\n1 2 3 4 5 6 7 8 9 0.5 0.25 1 13\r\n"
                    "1 2 3 4 5 6 7 8 9 words\r\n1 2 3 4 5 6 7 8 9"}},
     {"-c", "scene"}, "\n", 0,
     {{"scene.txt", "cube\r\n\r\n \t \r\n1,2,3,4,5,6,7,8,9\r\n1 2 3 4 5 6 7 8 9 10\r\n"
                    "1 2 3 4 5 6 7 8 9 10 11\r\n1 2 3 4 5 6 7 8 9 0.5 0.25 1 13\r\n"
                    "1 2 3 4 5 6 7 8 9 words\r\n1 2 3 4 5 6 7 8 9"},
      {"scene.raw", coloured_raw + raw + raw}}},
    {"LineFeedsAlone", {{"scene.txt", "1 2 3 4 5 6 7 8 9\n\n1 2 3 4 5 6 7 8 9\n"}}, {"scene"},
     "\n", 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9\n\n1 2 3 4 5 6 7 8 9\n"}, {"scene.raw", raw + raw}}},
    {"CarriageReturnsDropped", {{"scene.txt", "1\r2 3 4 5 6 7 8 9 10\r\r\n"}}, {"scene"}, "\n", 0,
     {{"scene.txt", "1\r2 3 4 5 6 7 8 9 10\r\r\n"},
      {"scene.raw",
       "12.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000 10.000000\r\n"}}},
    {"CarriageReturnInTheTwelfthNumber", {{"scene.txt", "1 2 3 4 5 6 7 8 9 1 1 1\r2\r\n"}},
     {"-c", "scene"}, "\n" + warning, 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 1 1 1\r2\r\n"},
      {"scene.raw", "1.000000 1.000000 12.000000" + coordinates_raw}}},
    {"CarriageReturnInTheTwelfthNumberOfALongLine", {{"scene.txt", long_coloured}}, {"-c", "scene"},
     "\n" + warning, 0,
     {{"scene.txt", long_coloured}, {"scene.raw", "1.000000 1.000000 12.000000" + coordinates_raw}}},
    {"CarriageReturnsLongerThanTwoBlocks",
     {{"scene.txt", "1 2 3 4 5 " + carriage_returns + "6 7 8 9\r\n"}}, {"scene"}, "\n", 0,
     {{"scene.txt", "1 2 3 4 5 " + carriage_returns + "6 7 8 9\r\n"}, {"scene.raw", raw}}},
    {"CarriageReturnsStartALongLine", {{"scene.txt", carriage_returns + txt + txt}}, {"scene"}, "\n",
     0, {{"scene.txt", carriage_returns + txt + txt}, {"scene.raw", raw + raw}}},
    {"ByteOrderMarkPassedOver", {{"scene.txt", byte_order_mark + txt + txt}}, {"scene"}, "\n", 0,
     {{"scene.txt", byte_order_mark + txt + txt}, {"scene.raw", raw + raw}}},
    {"ByteOrderMarkOnlyAtTheStart", {{"scene.txt", txt + byte_order_mark + txt}}, {"scene"}, "\n",
     0, {{"scene.txt", txt + byte_order_mark + txt}, {"scene.raw", raw}}},
    {"ByteOrderMarkAlone", {{"scene.txt", byte_order_mark}}, {"scene"}, "\n" + no_triangles, 0,
     {{"scene.txt", byte_order_mark}, {"scene.raw", ""}}},
    {"PartOfAByteOrderMark", {{"scene.txt", "\xEF\xBB" + txt + txt}}, {"scene"}, "\n", 0,
     {{"scene.txt", "\xEF\xBB" + txt + txt}, {"scene.raw", raw}}},
    // UTF-16, as an editor saves "Unicode" text: a code unit of 128 or more is
    // a character of its own, which no number and no blank contains.
    {"Utf16LittleEndian", {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9\r\n", true)}}, {"scene"}, "\n", 0,
     {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9\r\n", true)}, {"scene.raw", raw}}},
    {"Utf16BigEndian", {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9 0.5 0.25 1\n", false)}},
     {"-c", "scene"}, "\n", 0,
     {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9 0.5 0.25 1\n", false)}, {"scene.raw", coloured_raw}}},
    {"Utf16OtherCharacters",  // "ı" is 31 01: no '1' in it
     {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9ı\r\n1ı2 3 4 5 6 7 8 9\r\nÉtage\r\n", true)}},
     {"scene"}, "\n", 0,
     {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9ı\r\n1ı2 3 4 5 6 7 8 9\r\nÉtage\r\n", true)},
      {"scene.raw", raw}}},
    {"Utf16TextRules",  // a CR inside a number dropped, a NUL ends the scan, Ctrl-Z the file
     {{"scene.txt", utf16(u"1\r2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8\u0000 9\n" + std::u16string(u"\u001a") +
                              u"1 2 3 4 5 6 7 8 9\n",
                          true)}},
     {"scene"}, "\n", 0,
     {{"scene.txt", utf16(u"1\r2 3 4 5 6 7 8 9 10\n1 2 3 4 5 6 7 8\u0000 9\n" + std::u16string(u"\u001a") +
                              u"1 2 3 4 5 6 7 8 9\n",
                          true)},
      {"scene.raw",
       "12.000000 3.000000 4.000000 5.000000 6.000000 7.000000 8.000000 9.000000 10.000000\r\n"}}},
    {"Utf16OddByteAtTheEnd", {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9", true) + "\x39"}}, {"scene"},
     "\n", 0, {{"scene.txt", utf16(u"1 2 3 4 5 6 7 8 9", true) + "\x39"}, {"scene.raw", raw}}},
    {"Utf16MarkOnlyAtTheStart", {{"scene.txt", txt + utf16(u"1 2 3 4 5 6 7 8 9\r\n", true)}},
     {"scene"}, "\n", 0,
     {{"scene.txt", txt + utf16(u"1 2 3 4 5 6 7 8 9\r\n", true)}, {"scene.raw", raw}}},
    // Files that hold no triangle say so.
    {"NoTriangles", {{"scene.txt", "cube\r\n\r\n1 2 3\r\n"}}, {"scene"}, "\n" + no_triangles, 0,
     {{"scene.txt", "cube\r\n\r\n1 2 3\r\n"}, {"scene.raw", ""}}},
    {"DecimalCommas", {{"scene.txt", times(12, "1,5 2,5 3,5 4,5 5,5 6,5 7,5 8,5 9,5\r\n")}},
     {"scene"}, "10\r\n" + no_triangles, 0,
     {{"scene.txt", times(12, "1,5 2,5 3,5 4,5 5,5 6,5 7,5 8,5 9,5\r\n")}, {"scene.raw", ""}}},
    {"TenNumbersOnEveryLine", {{"scene.txt", times(3, "1 2 3 4 5 6 7 8 9 10\r\n")}}, {"-c", "scene"},
     "\n" + no_triangles, 0,
     {{"scene.txt", times(3, "1 2 3 4 5 6 7 8 9 10\r\n")}, {"scene.raw", ""}}},
    {"Utf16WithoutTriangles", {{"scene.txt", utf16(u"１ ２ ３ ４ ５ ６ ７ ８ ９\r\n", true)}}, {"scene"},
     "\n" + no_triangles, 0,
     {{"scene.txt", utf16(u"１ ２ ３ ４ ５ ６ ７ ８ ９\r\n", true)}, {"scene.raw", ""}}},
    {"CtrlZEndsTheInput", {{"scene.txt", txt + "\x1a" + txt}}, {"scene"}, "\n", 0,
     {{"scene.txt", txt + "\x1a" + txt}, {"scene.raw", raw}}},
    {"CtrlZInsideALine", {{"scene.txt", "1 2 3 4 5 6 7 8 9\x1a 0.5 0.25 1\r\n"}}, {"-c", "scene"},
     "\n", 0, {{"scene.txt", "1 2 3 4 5 6 7 8 9\x1a 0.5 0.25 1\r\n"}, {"scene.raw", raw}}},
    {"NulEndsTheScanOfItsLine",
     {{"scene.txt", std::string("1 2 3 4 5 6 7 8 9\0 0.5 0.25 1\r\n", 31) + coloured_txt}},
     {"-c", "scene"}, "\n", 0,
     {{"scene.txt", std::string("1 2 3 4 5 6 7 8 9\0 0.5 0.25 1\r\n", 31) + coloured_txt},
      {"scene.raw", raw + coloured_raw}}},
    {"LongLinesCountOnce",
     {{"scene.txt", times(10, "1 2 3 4 5 6 7 8 9" + std::string(300, ' ') + "\r\n")}},
     {"scene"}, "10\r\n", 0,
     {{"scene.txt", times(10, "1 2 3 4 5 6 7 8 9" + std::string(300, ' ') + "\r\n")},
      {"scene.raw", times(10, raw)}}},
    {"ColourBeyondTwoHundredFiftyFiveCharacters",
     {{"scene.txt", "1 2 3 4 5 6 7 8 9" + std::string(250, ' ') + "0.5 0.25 1\r\n"}},
     {"-c", "scene"}, "\n", 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9" + std::string(250, ' ') + "0.5 0.25 1\r\n"},
      {"scene.raw", coloured_raw}}},

    // The colour check.
    {"ColoursInRange",
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 0 0 0\n1 2 3 4 5 6 7 8 9 1 1 1\n"
                    "1 2 3 4 5 6 7 8 9 1.01 -0.01 1\n"}},
     {"-c", "scene"}, "\n", 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 0 0 0\n1 2 3 4 5 6 7 8 9 1 1 1\n"
                    "1 2 3 4 5 6 7 8 9 1.01 -0.01 1\n"},
      {"scene.raw", "0.000000 0.000000 0.000000" + coordinates_raw + "1.000000 1.000000 1.000000" +
                        coordinates_raw + "1.010000 -0.010000 1.000000" + coordinates_raw}}},
    {"ColourJustAboveRange", {{"scene.txt", "1 2 3 4 5 6 7 8 9 1.0100001 0 0\n"}}, {"-c", "scene"},
     "\n" + warning, 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 1.0100001 0 0\n"},
      {"scene.raw", "1.010000 0.000000 0.000000" + coordinates_raw}}},
    {"ColourOnAnotherScale", {{"scene.txt", "1 2 3 4 5 6 7 8 9 255 128 0\n"}}, {"-c", "scene"},
     "\n" + warning, 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 255 128 0\n"},
      {"scene.raw", "255.000000 128.000000 0.000000" + coordinates_raw}}},
    {"NegativeColourKept", {{"scene.txt", "1 2 3 4 5 6 7 8 9 0.5 -0.2 0.5\n"}}, {"-c", "scene"},
     "\n" + warning, 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 0.5 -0.2 0.5\n"},
      {"scene.raw", "0.500000 -0.200000 0.500000" + coordinates_raw}}},
    {"ColourNotANumber", {{"scene.txt", "1 2 3 4 5 6 7 8 9 0 0 -NAN\n"}}, {"-c", "scene"},
     "\n" + warning, 0,
     {{"scene.txt", "1 2 3 4 5 6 7 8 9 0 0 -NAN\n"},
      {"scene.raw", "0.000000 0.000000 -NAN" + coordinates_raw}}},
    {"ColourNotCheckedWithoutOption", {{"scene.txt", "1 2 3 4 5 6 7 8 9 255 128 0\n"}},
     {"scene"}, "\n", 0, {{"scene.txt", "1 2 3 4 5 6 7 8 9 255 128 0\n"}, {"scene.raw", raw}}},
    {"WarningShownOnce", {{"scene.txt", times(25, "1 2 3 4 5 6 7 8 9 2 2 2\n")}}, {"-c", "scene"},
     "10\r20\r\n" + warning, 0,
     {{"scene.txt", times(25, "1 2 3 4 5 6 7 8 9 2 2 2\n")},
      {"scene.raw", times(25, "2.000000 2.000000 2.000000" + coordinates_raw)}}},
};
// clang-format on

// Names a case in test output, in place of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Cases : public EndToEnd, public testing::WithParamInterface<Case> {};

TEST_P(Cases, ConsoleStatusAndFiles)
{
    const Case& expected = GetParam();
    if (windows_build && std::string(expected.name) == "InputEndingInPoint")
        GTEST_SKIP() << "Windows drops a point at the end of a file name";
    put(expected.before);
    const Outcome outcome = run(expected.arguments);
    EXPECT_EQ(outcome.console, expected.console);
    EXPECT_EQ(outcome.status, expected.status);
    EXPECT_TRUE(same_files(files(), expected.after));
}

INSTANTIATE_TEST_SUITE_P(Meshcvt, Cases, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

// ---- Faults and files that need more than plain files to set up ----

TEST_F(EndToEnd, ReadErrorIsReported)
{
    if (windows_build)
        GTEST_SKIP() << "no Windows file fails to read on demand, as /proc/self/mem does";
    fs::create_symlink("/proc/self/mem", folder / "bad.txt");
    const Outcome outcome = run({"bad"});
    EXPECT_EQ(outcome.console, "\nUnable to read input file 'bad.txt'\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(same_files(files(), Files{{"bad.txt", "-> /proc/self/mem"}, {"bad.raw", ""}}));
}

TEST_F(EndToEnd, FullDiskIsReported)
{
    if (windows_build)
        GTEST_SKIP() << "Windows has no full device, as /dev/full";
    put({{"scene.txt", times(25, txt)}});
    fs::create_symlink("/dev/full", folder / "full.raw");
    const Outcome outcome = run({"scene", "full"});
    EXPECT_EQ(outcome.console, "10\r20\r\nUnable to write output file 'full.raw'\n");
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(EndToEnd, FullDiskStopsTheConversion)
{
    if (windows_build)
        GTEST_SKIP() << "Windows has no full device, as /dev/full";
    put({{"scene.txt", times(100000, coloured_txt)}});
    fs::create_symlink("/dev/full", folder / "full.raw");
    const Outcome outcome = run({"-c", "scene", "full"});
    const std::string message = "\nUnable to write output file 'full.raw'\n";
    ASSERT_GE(outcome.console.size(), message.size());
    EXPECT_EQ(outcome.console.substr(outcome.console.size() - message.size()), message);
    EXPECT_EQ(outcome.console.find("100000\r"), std::string::npos);  // stopped before the end
    EXPECT_EQ(outcome.status, 1);
}

TEST_F(EndToEnd, InputThatIsAFolder)
{
    fs::create_directory(folder / "models.txt");
    const Outcome outcome = run({"models"});
    EXPECT_EQ(outcome.console, "Unable to open input file 'models.txt'\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_FALSE(fs::exists(folder / "models.raw"));
}

TEST_F(EndToEnd, OutputThatIsAFolder)
{
    put({{"scene.txt", txt}});
    fs::create_directory(folder / "out.raw");
    const Outcome outcome = run({"scene", "out"});
    EXPECT_EQ(outcome.console, "Unable to open output file 'out.raw'\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(same_files(files(), Files{{"scene.txt", txt}}));
}

TEST_F(EndToEnd, SameFileByHardLink)
{
    put({{"scene.txt", txt}});
    fs::create_hard_link(folder / "scene.txt", folder / "hard.raw");
    const Outcome outcome = run({"scene", "hard"});
    EXPECT_EQ(outcome.console, "Input and output are the same file 'scene.txt'\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(same_files(files(), {{"scene.txt", txt}, {"hard.raw", txt}}));
}

TEST_F(EndToEnd, SameFileBySymbolicLink)
{
    if (windows_build)
        GTEST_SKIP() << "a symbolic link on Windows needs a privilege that tests lack";
    put({{"scene.txt", txt}});
    fs::create_symlink("scene.txt", folder / "soft.raw");
    const Outcome outcome = run({"scene", "soft"});
    EXPECT_EQ(outcome.console, "Input and output are the same file 'scene.txt'\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(same_files(files(), {{"scene.txt", txt}, {"soft.raw", "-> scene.txt"}}));
}

// Symbolic links at the output's name: the file checked is the file the
// link leads to, through any number of links. A TXT model behind a ".raw"
// name is refused as a TXT name is; a RAW file behind one is written; a link
// that leads nowhere is no file to write.
TEST_F(EndToEnd, OutputThroughSymbolicLinks)
{
    if (windows_build)
        GTEST_SKIP() << "a symbolic link on Windows needs a privilege that tests lack";
    const struct {
        const char* title;
        std::vector<std::pair<std::string, std::string>> links;  // name, target
        std::vector<std::string> arguments;
        std::string console;
        int status;
        Files after;  // besides in.txt and the models below, which never change
        // clang-format off
    } links[] = {
        {"to a model", {{"out.raw", "models/scene.txt"}}, {"-c", "in", "out.raw"},
         "Output would overwrite TXT file 'out.raw'\n", 1, {}},
        {"to a model, in a chain", {{"out.raw", "mid.raw"}, {"mid.raw", "models/scene.txt"}},
         {"in", "out"}, "Output would overwrite TXT file 'out.raw'\n", 1, {}},
        {"to a model in capitals", {{"out.raw", "models/SCENE.TXT"}}, {"in", "out"},
         "Output would overwrite TXT file 'out.raw'\n", 1, {}},
        {"to a RAW file", {{"out.raw", "models/old.raw"}}, {"in", "out"}, "\n", 0,
         {{"models/old.raw", raw}}},
        {"to nothing, named as a model", {{"n.txt", "ghost.txt"}}, {"in", "n.txt"},
         "Unable to open output file 'n.txt'\n", 1, {}},
        {"to nothing", {{"n.raw", "ghost.raw"}}, {"in", "n"},
         "Unable to open output file 'n.raw'\n", 1, {}},
        // A pipe has no name of its own to look at, and holds no model.
        {"to standard output", {{"console.raw", "/dev/stdout"}}, {"in", "console"}, raw, 0, {}},
    };
    // clang-format on
    const Files models{{"in.txt", txt},
                       {"models/scene.txt", coloured_txt},
                       {"models/SCENE.TXT", coloured_txt},
                       {"models/old.raw", "an older RAW file\r\n"}};
    for (const auto& expected : links) {
        SCOPED_TRACE(expected.title);
        fs::remove_all(folder);
        fs::create_directory(folder);
        put(models);
        Files after = models;
        for (const auto& [name, target] : expected.links) {
            fs::create_symlink(target, folder / name);
            after[name] = "-> " + target;
        }
        for (const auto& [name, content] : expected.after)
            after[name] = content;
        const Outcome outcome = run(expected.arguments);
        EXPECT_EQ(outcome.console, expected.console);
        EXPECT_EQ(outcome.status, expected.status);
        EXPECT_TRUE(same_files(files(), after));
    }
}

#if !defined(_WIN32)
// The surroundings that preload the test's hook into the program (see
// open_hook.cpp), with `variables` telling it what to do.
Start hooked(std::vector<std::string> variables)
{
    Start start;
    start.environment = std::move(variables);
#if defined(MESHCVT_EMULATOR)
    // For the program the emulator runs, not for the emulator itself.
    start.environment.push_back(std::string("QEMU_SET_ENV=LD_PRELOAD=") + MESHCVT_OPEN_HOOK);
#else
    start.environment.push_back(std::string("LD_PRELOAD=") + MESHCVT_OPEN_HOOK);
#endif
    // AddressSanitizer would otherwise insist on coming first.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    start.environment.push_back("ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") +
                                ":verify_asan_link_order=0");
    return start;
}

#endif

// Another process swaps what the output's name leads to between the checks
// and the write: here as the program opens it, into a link to the input or
// to a model, or just after, away from the model it opened. The program
// checks the file it opened, so it refuses it and writes nothing; the input
// and the model keep their text, and no message lands in the model when the
// console is appended to it.
TEST_F(EndToEnd, OutputLinkSwappedAsItOpens)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a symbolic link on Windows needs a privilege that tests lack";
#else
    const struct {
        const char* linked_to;
        const char* swapped_to;
        bool after_the_open;
        bool console_into_model;
        std::string console;
    } swaps[] = {
        {"other.raw", "scene.txt", false, false,
         "Input and output are the same file 'scene.txt'\n"},
        {"other.raw", "models/keep.txt", false, false,
         "Output would overwrite TXT file 'out.raw'\n"},
        {"other.raw", "models/keep.txt", false, true, ""},
        {"models/keep.txt", "other.raw", true, false, "Unable to open output file 'out.raw'\n"},
    };
    for (const auto& swap : swaps) {
        SCOPED_TRACE(std::string(swap.linked_to) + " to " + swap.swapped_to +
                     (swap.after_the_open ? ", after the open" : "") +
                     (swap.console_into_model ? ", >> models/keep.txt" : ""));
        fs::remove_all(folder);
        fs::create_directory(folder);
        const Files before{
            {"scene.txt", coloured_txt}, {"other.raw", raw}, {"models/keep.txt", txt}};
        put(before);
        fs::create_symlink(swap.linked_to, folder / "out.raw");
        Start start = hooked(
            {"MESHCVT_HOOK_NAME=out.raw", std::string("MESHCVT_HOOK_LINK=") + swap.swapped_to});
        if (swap.after_the_open)
            start.environment.emplace_back("MESHCVT_HOOK_AFTER=1");
        if (swap.console_into_model) {
            start.console = Console::file;
            start.console_file = folder / "models" / "keep.txt";
            start.console_appends = true;
        }
        const Outcome outcome = run({"-c", "scene", "out.raw"}, start);
        EXPECT_EQ(outcome.console, swap.console);
        EXPECT_EQ(outcome.status, 1);
        Files after = before;
        after["out.raw"] = std::string("-> ") + swap.swapped_to;
        EXPECT_TRUE(same_files(files(), after));
    }
#endif
}

// The program names its output as meshcvt_raw_name does, which every face
// calls: the one file a run without an output name makes is that name.
TEST_F(EndToEnd, OutputNamedAsTheLibraryNamesIt)
{
    const struct {
        const char* argument;
        const char* input;  // the file the program opens
    } names[] = {
        {"scene", "scene.txt"},
        {"scene.txt", "scene.txt"},
        {"v1.2/scene.txt", "v1.2/scene.txt"},
        {"v1.2/scene", "v1.2/scene.txt"},
        {"a.b.c", "a.b.c"},
        {".tetra", ".tetra.txt"},
        {"models/.tetra.txt", "models/.tetra.txt"},
        {"x.y/z.w/deep", "x.y/z.w/deep.txt"},
        {"SCENE.TXT", "SCENE.TXT"},
    };
    for (const auto& name : names) {
        SCOPED_TRACE(name.argument);
        fs::remove_all(folder);
        fs::create_directory(folder);
        put({{name.input, txt}});
        const Outcome outcome = run({name.argument});
        EXPECT_EQ(outcome.status, 0);
        char expected[256];
        ASSERT_LT(meshcvt_raw_name(name.argument, expected, sizeof expected), sizeof expected);
        EXPECT_TRUE(same_files(files(), {{name.input, txt}, {expected, raw}}));
    }
}

// The program prints its warnings as meshcvt_warning_message words them.
TEST_F(EndToEnd, WarningsWordedAsTheLibraryWordsThem)
{
    put({{"colours.txt", "1 2 3 4 5 6 7 8 9 2 0 0\n"}, {"none.txt", "object 1\n"}});
    EXPECT_EQ(run({"colours", "-c"}).console,
              std::string("\n") + meshcvt_warning_message(MESHCVT_WARNING_COLOUR));
    EXPECT_EQ(run({"none"}).console,
              std::string("\n") + meshcvt_warning_message(MESHCVT_WARNING_NO_TRIANGLES));
}

#if !defined(_WIN32)
// Triangles held as values and written to a named file are refused as the
// program refuses its output: a link swapped to a model as the file opens,
// or away from the one it opened, a dangling link, a model named in
// capitals. Nothing but the output itself ever changes.
TEST_F(EndToEnd, TrianglesToAFileRefusedAsTheProgramRefuses)
{
    const struct {
        const char* title;
        const char* output;
        const char* linked_to;  // what the output's name is a link to, or null
        std::vector<std::string> hook;
        std::string said;
    } refusals[] = {
        {"swapped to a model as it opens", "out.raw", "other.raw",
         {"MESHCVT_HOOK_NAME=out.raw", "MESHCVT_HOOK_LINK=models/keep.txt"},
         "would_overwrite_txt\n"},
        {"swapped away from a model once open", "out.raw", "models/keep.txt",
         {"MESHCVT_HOOK_NAME=out.raw", "MESHCVT_HOOK_LINK=other.raw", "MESHCVT_HOOK_AFTER=1"},
         "output_not_opened\n"},
        {"a dangling link", "out.raw", "ghost.raw", {}, "output_not_opened\n"},
        {"a dangling link named as a model", "out.txt", "ghost.txt", {}, "output_not_opened\n"},
        {"a model in capitals", "models/KEEP.TXT", nullptr, {}, "would_overwrite_txt\n"},
    };
    for (const auto& refused : refusals) {
        SCOPED_TRACE(refused.title);
        fs::remove_all(folder);
        fs::create_directory(folder);
        const Files before{{"scene.txt", coloured_txt},
                           {"other.raw", raw},
                           {"models/keep.txt", txt},
                           {"models/KEEP.TXT", txt}};
        put(before);
        Files after = before;
        if (refused.linked_to != nullptr) {
            fs::create_symlink(refused.linked_to, folder / refused.output);
            after[refused.output] = std::string("-> ") + refused.linked_to;
        }
        Start start = hooked(refused.hook);
        if (!refused.hook.empty())
            after["out.raw"] = "-> " + refused.hook[1].substr(refused.hook[1].find('=') + 1);
        const Outcome outcome = run_program(MESHCVT_TRIANGLES_TO_FILE,
                                            {"scene.txt", refused.output, "-c"}, folder, start);
        EXPECT_EQ(outcome.console, refused.said);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(same_files(files(), after));
    }
    // And written as the program writes it where nothing is in the way.
    const Outcome written =
        run_program(MESHCVT_TRIANGLES_TO_FILE, {"scene.txt", "new.raw", "-c"}, folder, {});
    EXPECT_EQ(written.console, "completed\n");
    EXPECT_EQ(file_contents(folder / "new.raw"), coloured_raw);
}
#endif

#if !defined(_WIN32)
// Makes folders `depth` deep inside the folder open as `top`, each inside
// the last and named by `length` copies of 'd', one step at a time, so that
// their path may be longer than a path may be. Returns the deepest, open.
int make_folders(int top, int depth, int length)
{
    const std::string name(static_cast<std::size_t>(length), 'd');
    int folder = dup(top);
    for (int i = 0; i < depth && folder >= 0; ++i) {
        mkdirat(folder, name.c_str(), 0755);
        const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = inner;
    }
    return folder;
}

// Removes what is in the folder open as `folder`, however deep, and closes it.
void remove_contents(int folder)
{
    DIR* listing = fdopendir(folder);
    if (listing == nullptr)
        return;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (unlinkat(folder, name.c_str(), 0) != 0) {
            remove_contents(openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY));
            unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        }
    }
    closedir(listing);
}

std::string read_at(int folder, const char* name)
{
    const int fd = openat(folder, name, O_RDONLY);
    char text[256];
    const ssize_t length = fd >= 0 ? read(fd, text, sizeof text) : -1;
    if (fd >= 0)
        close(fd);
    return length >= 0 ? std::string(text, static_cast<std::size_t>(length)) : "(none)";
}
#endif

// A model whose path is longer than a path may be, behind links at the
// output's name, is still found by its own name, and refused.
TEST_F(EndToEnd, ModelBehindLinksDeeperThanAPath)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a symbolic link on Windows needs a privilege that tests lack";
#else
    put({{"in.txt", txt}});
    // Two halves of nine folders: each short enough to name, both together
    // longer than a path.
    const std::string half = times(9, std::string(250, 'd') + "/");
    const int top = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    const int middle = make_folders(top, 9, 250);
    const int deep = make_folders(middle, 9, 250);
    ASSERT_GE(deep, 0);
    ASSERT_GT(utf8_text(folder).size() + 2 * half.size(), 4096u);
    const int model = openat(deep, "model.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(model, coloured_txt.data(), coloured_txt.size()),
              static_cast<ssize_t>(coloured_txt.size()));
    close(model);
    ASSERT_EQ(symlinkat((half + "model.txt").c_str(), middle, "next.raw"), 0);
    fs::create_symlink(half + "next.raw", folder / "out.raw");

    const Outcome outcome = run({"in", "out.raw"});
    EXPECT_EQ(outcome.console, "Output would overwrite TXT file 'out.raw'\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(read_at(deep, "model.txt"), coloured_txt);
    close(deep);
    close(middle);
    remove_contents(top);
#endif
}

// ---- Surroundings: the console, the standard descriptors, limits ----

// A console that fails is no failure of the run: the RAW file is whole and
// the status is what the conversion earned. 20,000 lines make more running
// counts than a pipe's buffer holds.
TEST_F(EndToEnd, FailingConsoleLeavesTheRunAlone)
{
    const std::string many = times(20000, txt);
    for (const Console console : {Console::reader_gone, Console::full_device, Console::closed}) {
        if (windows_build && console == Console::full_device)
            continue;  // Windows has no full device
        SCOPED_TRACE(static_cast<int>(console));
        put({{"scene.txt", many}});
        EXPECT_EQ(run({"scene"}, {console}).status, 0);
        EXPECT_TRUE(
            same_files(files(), Files{{"scene.txt", many}, {"scene.raw", times(20000, raw)}}));
        EXPECT_EQ(run({"missing"}, {console}).status, 1);
        fs::remove(folder / "scene.raw");
    }
}

// Started with its standard descriptors closed, the program must not write
// its running count into a file it opened in their place.
TEST_F(EndToEnd, ClosedStandardDescriptors)
{
    if (windows_build)
        GTEST_SKIP() << "POSIX descriptors";
    const std::string many = times(20000, txt);  // more counts than the console buffers
    put({{"scene.txt", many}});
    Start start;
    start.standard_descriptors_closed = true;
    EXPECT_EQ(run({"scene.txt", "scene.raw"}, start).status, 0);
    EXPECT_TRUE(same_files(files(), {{"scene.txt", many}, {"scene.raw", times(20000, raw)}}));
}

// A write that fails part-way, here at a file-size limit, leaves only whole
// lines behind. The program is started with SIGXFSZ as a shell leaves it,
// which would end it silently unless it ignores the signal itself.
TEST_F(EndToEnd, WriteFailureLeavesWholeLines)
{
    if (windows_build)
        GTEST_SKIP() << "file-size limits are POSIX";
    const long long line = static_cast<long long>(coloured_raw.size());
    const int lines = 3000;  // several times the output buffer
    put({{"scene.txt", times(lines, coloured_txt)}});
    const long long limits[] = {0,
                                1,
                                line - 1,
                                line,
                                line + 1,
                                5 * line,
                                7 * line + 20,
                                65536,
                                (65536 / line + 1) * line,
                                200000,
                                lines * line - 1};
    for (const long long limit : limits) {
        SCOPED_TRACE(limit);
        Start start;
        start.file_size_limit = limit;
        const Outcome outcome = run({"-c", "scene"}, start);
        const std::string message = "\nUnable to write output file 'scene.raw'\n";
        ASSERT_GE(outcome.console.size(), message.size());
        EXPECT_EQ(outcome.console.substr(outcome.console.size() - message.size()), message);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(
            same_bytes(files()["scene.raw"], times(static_cast<int>(limit / line), coloured_raw)));
    }
}

// The console redirected into a file of the run, as "meshcvt scene >
// scene.raw", ">> scene.raw" or ">> scene.txt" does: no console text lands
// there, whatever the outcome, also a failure found before any file is
// opened, and the conversion and its status are as they would be otherwise.
// A console that is another file gets its text as usual.
TEST_F(EndToEnd, ConsoleRedirectedIntoAFileOfTheRun)
{
    const std::string model = times(25, "1 2 3 4 5 6 7 8 9 2 2 2\r\n");  // counts and a warning
    const std::string converted = times(25, "2.000000 2.000000 2.000000" + coordinates_raw);
    const std::string older = "an older RAW file\r\n";
    const Files model_and_older{{"scene.txt", model}, {"scene.raw", older}};
    const struct {
        const char* console_file;
        bool appends;
        std::vector<std::string> arguments;
        int status;
        Files before;
        Files after;
        // clang-format off
    } redirections[] = {
        {"scene.raw", false, {"-c", "scene"}, 0, model_and_older,
         {{"scene.txt", model}, {"scene.raw", converted}}},
        {"scene.raw", true, {"-c", "scene"}, 0, model_and_older,
         {{"scene.txt", model}, {"scene.raw", converted}}},
        {"scene.txt", true, {"-c", "scene"}, 0, model_and_older,
         {{"scene.txt", model}, {"scene.raw", converted}}},
        {"scene.txt", true, {"-c", "scene", "nowhere/out"}, 1, {{"scene.txt", model}},
         {{"scene.txt", model}}},
        {"scene.txt", true, {"-c", "scene", "scene.txt"}, 1, {{"scene.txt", model}},
         {{"scene.txt", model}}},
        // Refused before any file is opened, or by the command line: the
        // message would land in the model that the refusal protects, in the
        // older RAW file, or in a model named anywhere on the command line.
        {"table.txt", true, {"-c", "scene", "table.txt"}, 1, {{"scene.txt", model}, {"table.txt", txt}},
         {{"scene.txt", model}, {"table.txt", txt}}},
        {"scene.raw", true, {"missing", "scene.raw"}, 1, model_and_older, model_and_older},
        {"scene.txt", true, {"scene", "out", "third"}, 1, {{"scene.txt", model}},
         {{"scene.txt", model}}},
        {"table.txt", true, {"scene", "out", "c.raw", "table.txt"}, 1,
         {{"scene.txt", model}, {"table.txt", txt}}, {{"scene.txt", model}, {"table.txt", txt}}},
        {"table.txt", true, {"scene", "out", "table"}, 1, {{"scene.txt", model}, {"table.txt", txt}},
         {{"scene.txt", model}, {"table.txt", txt}}},
        {"table.txt", true, {"", "table.txt"}, 1, {{"table.txt", txt}}, {{"table.txt", txt}}},
        {"scene.raw", true, {std::string(5000, 'n'), "scene.raw"}, 1, model_and_older,
         model_and_older},
        // Another file gets the console's text.
        {"log.txt", false, {"-c", "scene"}, 0, model_and_older,
         {{"scene.txt", model}, {"scene.raw", converted}, {"log.txt", "10\r20\r\n" + warning}}},
        {"log.txt", false, {"-c", "scene", "table.txt"}, 1, {{"scene.txt", model}, {"table.txt", txt}},
         {{"scene.txt", model}, {"table.txt", txt},
          {"log.txt", "Output would overwrite TXT file 'table.txt'\n"}}},
    };
    // clang-format on
    for (const auto& expected : redirections) {
        std::string shown_arguments;
        for (const std::string& argument : expected.arguments)
            shown_arguments += " " + argument.substr(0, 40);
        SCOPED_TRACE(shown_arguments + (expected.appends ? " >> " : " > ") + expected.console_file);
        fs::remove_all(folder);
        fs::create_directory(folder);
        put(expected.before);
        Start start;
        start.console = Console::file;
        start.console_file = folder / expected.console_file;
        start.console_appends = expected.appends;
        const Outcome outcome = run(expected.arguments, start);
        EXPECT_EQ(outcome.status, expected.status) << outcome.console;
        Files after = files();
        if (after.count("log.txt") != 0)
            after["log.txt"] = console_text(after["log.txt"]);
        EXPECT_TRUE(same_files(after, expected.after));
    }
}

// Out of memory, wherever the run needs it, is a message: at every limit
// of the address space at which the program starts at all (it shows its
// usage text), a run either converts as it does with plenty, or says
// "Not enough memory to convert" with status 1 and leaves both files as
// they were, and its message out of the input when the console is appended
// to it.
TEST_F(EndToEnd, OutOfMemoryIsAMessageAtEveryLimit)
{
#if defined(_WIN32)
    GTEST_SKIP() << "address-space limits (setrlimit) are POSIX";
#else
    if (sanitized || emulated)
        GTEST_SKIP() << "the sanitizers and the emulator need address space of their own";
    const std::string model = model_text(200'000, 18);  // several blocks: threads start
    const std::string older = "an older RAW file\r\n";
    put({{"scene.txt", model}});
    const Outcome plenty = run({"-c", "scene"});
    ASSERT_EQ(plenty.status, 0);
    const std::string converted = files()["scene.raw"];
    // The least address space the program starts in, found by halving: below
    // it the system's loader cannot map the C library.
    auto starts = [this](long long limit) {
        Start start;
        start.address_space_limit = limit;
        start.errors_discarded = true;  // the loader's
        return run({}, start).console == usage;
    };
    long long cannot = 0;
    long long can = 64 << 20;
    ASSERT_TRUE(starts(can));
    while (can - cannot > 4096) {
        const long long middle = (cannot + can) / 2 / 4096 * 4096;
        (starts(middle) ? can : cannot) = middle;
    }
    int converted_runs = 0;
    int refused_runs = 0;
    bool appended_to_the_input = false;
    // Every page for 1.5 MiB, where the run's own memory comes; then, to
    // where a second thread's stack fits, every 256 KiB.
    for (long long limit = can; limit < 20 << 20;
         limit += limit < can + (3 << 19) ? 4096 : 1 << 18) {
        SCOPED_TRACE(limit);
        Start start;
        start.address_space_limit = limit;
        put({{"scene.raw", older}});
        const Outcome outcome = run({"-c", "scene"}, start);
        if (outcome.status != 0 && outcome.status != 1 && !starts(limit))
            continue;  // the system's loader itself fails at some limits
        if (outcome.status == 0) {
            ++converted_runs;
            EXPECT_EQ(outcome.console, plenty.console);
            EXPECT_TRUE(same_files(files(), {{"scene.txt", model}, {"scene.raw", converted}}));
            continue;
        }
        ++refused_runs;
        EXPECT_EQ(outcome.console, "Not enough memory to convert 'scene.txt'\n");
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(same_files(files(), {{"scene.txt", model}, {"scene.raw", older}}));
        if (!appended_to_the_input) {  // "meshcvt -c scene >> scene.txt"
            start.console = Console::file;
            start.console_file = folder / "scene.txt";
            start.console_appends = true;
            EXPECT_EQ(run({"-c", "scene"}, start).status, 1);
            EXPECT_TRUE(same_files(files(), {{"scene.txt", model}, {"scene.raw", older}}));
            appended_to_the_input = true;
        }
    }
    EXPECT_GT(refused_runs, 0);
    EXPECT_GT(converted_runs, 0);
#endif
}

// ---- Interrupts ----

// Waits until `done` holds, for ten seconds at the most; false if it never does.
template <typename Condition>
bool wait_until(Condition done)
{
    for (int waited = 0; waited < 10000; ++waited) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// The size of a file, or -1 when there is none.
long long size_of(const fs::path& file)
{
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? -1 : static_cast<long long>(size);
}

// An input that the test writes while the program reads it, so that the
// program can be interrupted at a chosen point: a FIFO on POSIX, a named
// pipe on Windows. The program is given `argument` as the input's name.
struct Feed {
    std::string argument;
#if defined(_WIN32)
    HANDLE pipe = INVALID_HANDLE_VALUE;

    explicit Feed(const fs::path&)
    {
        std::random_device random;
        argument = "\\\\.\\pipe\\meshcvt-" + std::to_string(random()) + ".txt";
        pipe = CreateNamedPipeW(wide(argument).c_str(), PIPE_ACCESS_OUTBOUND,
                                PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    }
    bool open()  // waits for the program
    {
        return pipe != INVALID_HANDLE_VALUE &&
               (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    }
    bool write(const std::string& text)
    {
        DWORD written = 0;
        return WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size();
    }
    ~Feed()
    {
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
    }
#else
    fs::path path;
    int fd = -1;

    explicit Feed(const fs::path& folder) : argument("scene"), path(folder / "scene.txt")
    {
        std::signal(SIGPIPE, SIG_IGN);  // a program that ends early fails the test, not ends it
        mkfifo(path.c_str(), 0600);
    }
    bool open()  // waits for the program
    {
        fd = ::open(path.c_str(), O_WRONLY);
        return fd >= 0;
    }
    bool write(const std::string& text)
    {
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    ~Feed()
    {
        if (fd >= 0)
            close(fd);
        fs::remove(path);
    }
#endif
};

#if defined(_WIN32)
// As Windows ends a program on Ctrl-C.
constexpr int interrupted_status = static_cast<int>(0xC000013A);
#endif

#if !defined(_WIN32)
// Lets files be added to `folder` but not removed: by the append-only
// attribute where the test may set it (as root, on most Linux file
// systems), else, for a user other than root, by taking away the right to
// write in it. False when neither can be done.
bool forbid_removing(const fs::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    const bool append_only = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                             (flags |= FS_APPEND_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0)
        close(fd);
    return append_only || (geteuid() != 0 && chmod(folder.c_str(), 0555) == 0);
}

void allow_removing(const fs::path& folder)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0) {
        flags &= ~FS_APPEND_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0)
        close(fd);
    chmod(folder.c_str(), 0755);
}

#endif

// Converts a model fed to the program as it reads it into `output_name`,
// which is `output` in the folder, and interrupts the program by
// `signal_number` (Ctrl-C on Windows) once the output holds `output_size`
// bytes: the program must end by the interrupt.
void interrupt_part_way(const fs::path& folder, const std::string& output_name,
                        const fs::path& output, long long output_size, int signal_number)
{
    const std::string model = times(fed_model_lines, coloured_txt);  // 11 MB of RAW text
    Feed feed(folder);
    Start start;
    start.own_console = true;
    Running running;
    start_program(running, program(), {"-c", feed.argument, output_name}, folder, start);
    ASSERT_TRUE(feed.open());
    EXPECT_TRUE(wait_until([&] { return size_of(output) == 0; }));  // created or emptied
    for (std::size_t fed = 0; size_of(output) < output_size && fed < model.size(); fed += 4096)
        ASSERT_TRUE(feed.write(model.substr(fed, 4096)));
    EXPECT_TRUE(wait_until([&] { return size_of(output) >= output_size; }));
#if defined(_WIN32)
    static_cast<void>(signal_number);
    EXPECT_TRUE(interrupt_program(running));
    EXPECT_EQ(finish_program(running).status, interrupted_status);
#else
    EXPECT_TRUE(interrupt_program(running, signal_number));
    EXPECT_EQ(finish_program(running).status, 128 + signal_number);
#endif
}

// Interrupted part-way, the program removes the RAW file it created or
// emptied, so that no half-written file looks like a finished one, and ends
// by the signal: before any RAW line is written, and once the output has
// reached a chosen size (the program converts the blocks it has read while
// it waits for more input).
TEST_F(EndToEnd, InterruptRemovesTheOutput)
{
    const struct {
        int signal_number;
        long long output_size;
        bool output_existed;
    } points[] = {
#if defined(_WIN32)
        {0, 0, false},
        {0, 0, true},
        {0, 300000, false},
        {0, 2000000, true},
#else
        {SIGINT, 0, false},
        {SIGINT, 0, true},
        {SIGINT, 300000, false},
        {SIGTERM, 2000000, true},
        {SIGHUP, 1000000, false},
#endif
    };
    for (const auto& point : points) {
        SCOPED_TRACE(std::to_string(point.signal_number) + " at " +
                     std::to_string(point.output_size) + (point.output_existed ? ", emptied" : ""));
        if (point.output_existed)
            put({{"scene.raw", "an older RAW file\r\n"}});
        interrupt_part_way(folder, "scene", folder / "scene.raw", point.output_size,
                           point.signal_number);
        EXPECT_TRUE(same_files(files(), {}));
    }
}

// A file the program cannot remove, because it has a second name or its
// folder lets files be added but not removed, is emptied: no name shows
// partial RAW text.
TEST_F(EndToEnd, InterruptEmptiesWhatItCannotRemove)
{
    put({{"scene.raw", "an older RAW file\r\n"}});
    fs::create_hard_link(folder / "scene.raw", folder / "second.raw");
    interrupt_part_way(folder, "scene", folder / "scene.raw", 1000000, SIGTERM);
    EXPECT_TRUE(same_files(files(), {{"second.raw", ""}}));
#if !defined(_WIN32)
    put({{"kept/scene.raw", "an older RAW file\r\n"}});
    const fs::path kept = folder / "kept";
    if (!forbid_removing(kept))
        GTEST_SKIP() << "no folder here lets files be added but not removed";
    interrupt_part_way(folder, "kept/scene", kept / "scene.raw", 1000000, SIGINT);
    allow_removing(kept);
    EXPECT_TRUE(same_files(files(), {{"second.raw", ""}, {"kept/scene.raw", ""}}));
#endif
}

// An interrupt that comes before the program empties an existing output,
// here as the program opens it, leaves it as it was.
TEST_F(EndToEnd, InterruptBeforeTheOutputIsEmptied)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the hook that interrupts as a file opens is POSIX";
#else
    const Files before{{"scene.txt", coloured_txt}, {"scene.raw", "an older RAW file\r\n"}};
    put(before);
    const Outcome outcome =
        run({"-c", "scene"}, hooked({"MESHCVT_HOOK_NAME=scene.raw", "MESHCVT_HOOK_SIGNAL=2"}));
    EXPECT_EQ(outcome.status, 128 + SIGINT);
    EXPECT_TRUE(same_files(files(), before));
#endif
}

#if !defined(_WIN32)
// The descriptors a running program holds open, by the files they lead to.
bool holds_open(pid_t pid, const fs::path& file)
{
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == file)
            return true;
    }
    return false;
}
#endif

// A FIFO or a device is not the program's to remove: interrupted while it
// waits to write into a FIFO that is full, the program leaves the FIFO, and
// ends at once. On Windows, a named pipe that its reader has stopped
// reading: the interrupt is not held back until the reader reads on.
TEST_F(EndToEnd, InterruptLeavesAFifoOutput)
{
#if defined(_WIN32)
    put({{"scene.txt", times(40000, coloured_txt)}});
    std::random_device random;
    const std::string name = "\\\\.\\pipe\\meshcvt-" + std::to_string(random()) + ".raw";
    const HANDLE pipe =
        CreateNamedPipeW(wide(name).c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                         1 << 16, 1 << 16, 0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    Start start;
    start.own_console = true;
    Running running;
    start_program(running, program(), {"-c", "scene", name}, folder, start);
    EXPECT_TRUE(ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    char buffer[4096];
    DWORD count = 0;
    EXPECT_TRUE(ReadFile(pipe, buffer, sizeof buffer, &count, nullptr));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the pipe fills
    EXPECT_TRUE(interrupt_program(running));
    EXPECT_EQ(WaitForSingleObject(running.process, 10000), WAIT_OBJECT_0)
        << "the interrupt was held back";
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    }  // lets a program that waits on end, whatever the test found
    EXPECT_EQ(finish_program(running).status, interrupted_status);
    CloseHandle(pipe);
#else
    put({{"scene.txt", times(40000, coloured_txt)}});
    const fs::path output = folder / "scene.raw";
    ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
    Running running;
    start_program(running, program(), {"-c", "scene"}, folder);
    const int fifo = open(output.c_str(), O_RDONLY);  // waits for the program
    ASSERT_GE(fifo, 0);
    const int capacity = fcntl(fifo, F_GETPIPE_SZ);
    EXPECT_TRUE(wait_until([&] {
        int waiting = 0;
        return ioctl(fifo, FIONREAD, &waiting) == 0 && waiting == capacity;
    }));
    EXPECT_TRUE(interrupt_program(running, SIGINT));
    EXPECT_EQ(finish_program(running).status, 128 + SIGINT);
    close(fifo);
    EXPECT_TRUE(fs::is_fifo(output));
#endif
}

#if !defined(_WIN32)
// What /proc tells of a running program: what it waits for in the kernel,
// and whether it has ended and waits to be waited for.
std::string proc_entry(pid_t pid, const char* entry)
{
    return file_contents("/proc/" + std::to_string(pid) + "/" + entry);
}

bool has_ended(pid_t pid)
{
    const std::string status = proc_entry(pid, "stat");
    const std::size_t name_end = status.rfind(')');
    return name_end != std::string::npos && status.compare(name_end + 1, 3, " Z ") == 0;
}
#endif

// A FIFO named as the output makes the program wait, as it opens it, for a
// reader. An interrupt then ends it at once, by the signal, the FIFO and
// the input as they were.
TEST_F(EndToEnd, InterruptWhileAFifoOutputWaitsForAReader)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a FIFO is a POSIX file";
#else
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        put({{"scene.txt", txt}});
        const fs::path output = folder / "scene.raw";
        ASSERT_EQ(mkfifo(output.c_str(), 0600), 0);
        Running running;
        start_program(running, program(), {"scene"}, folder);
        EXPECT_TRUE(
            wait_until([&] { return proc_entry(running.pid, "wchan") == "wait_for_partner"; }));
        EXPECT_TRUE(interrupt_program(running, signal_number));
        const bool ended = wait_until([&] { return has_ended(running.pid); });
        EXPECT_TRUE(ended) << "the interrupt was held back";
        if (ended) {
            EXPECT_EQ(finish_program(running).status, 128 + signal_number);
        }
        EXPECT_TRUE(fs::is_fifo(output));
        fs::remove(output);
        EXPECT_TRUE(same_files(files(), {{"scene.txt", txt}}));
    }
#endif
}

// A program started with interrupts ignored, as nohup starts it, keeps them
// ignored; one started with them blocked keeps them blocked, as its parent
// asked, and they are not delivered while it runs. Either way it converts to
// the end.
TEST_F(EndToEnd, InterruptsIgnoredOrBlockedAtTheStartStaySo)
{
#if defined(_WIN32)
    GTEST_SKIP() << "signals are POSIX";
#else
    const std::string model = times(fed_model_lines, coloured_txt);
    const fs::path output = folder / "scene.raw";
    const struct {
        bool blocked;
        std::vector<int> signals;
    } starts[] = {{false, {SIGINT, SIGHUP}}, {true, {SIGINT, SIGTERM, SIGHUP}}};
    for (const auto& way : starts) {
        SCOPED_TRACE(way.blocked ? "blocked" : "ignored");
        Start start;
        start.interrupts_ignored = !way.blocked;
        start.interrupts_blocked = way.blocked;
        Running running;
        {
            Feed feed(folder);
            start_program(running, program(), {"-c", "scene"}, folder, start);
            ASSERT_TRUE(feed.open());
            const std::size_t half = model.size() / 2;
            ASSERT_TRUE(feed.write(model.substr(0, half)));
            EXPECT_TRUE(wait_until([&] { return size_of(output) > 0; }));
            for (const int signal_number : way.signals)
                EXPECT_TRUE(interrupt_program(running, signal_number));
            ASSERT_TRUE(feed.write(model.substr(half)));
        }
        EXPECT_EQ(finish_program(running).status, 0);
        EXPECT_TRUE(same_bytes(files()["scene.raw"], times(fed_model_lines, coloured_raw)));
        fs::remove(output);
    }
#endif
}

// Once the program has closed its output, an interrupt removes nothing: here
// it comes while the program waits, at its end, to write the warning into a
// console that nobody reads.
TEST_F(EndToEnd, InterruptAfterTheOutputIsClosedRemovesNothing)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a pipe filled before the program starts, and /proc, are POSIX";
#else
    const std::string model = times(5, "1 2 3 4 5 6 7 8 9 2 2 2\r\n");
    put({{"scene.txt", model}});
    const fs::path output = fs::canonical(folder) / "scene.raw";
    Start start;
    start.console = Console::full_pipe;
    Running running;
    start_program(running, program(), {"-c", "scene"}, folder, start);
    EXPECT_TRUE(
        wait_until([&] { return size_of(output) > 0 && !holds_open(running.pid, output); }));
    EXPECT_TRUE(interrupt_program(running, SIGTERM));
    EXPECT_EQ(finish_program(running).status, 128 + SIGTERM);
    EXPECT_TRUE(same_files(
        files(), {{"scene.txt", model},
                  {"scene.raw", times(5, "2.000000 2.000000 2.000000" + coordinates_raw)}}));
#endif
}

// Paths as the system writes them, far longer than an old system's names:
// five folders of 100 characters, relative and absolute (beyond MAX_PATH on
// Windows), and a name of 1,004 characters that leads to a file in the
// folder itself.
TEST_F(EndToEnd, LongPaths)
{
    std::vector<std::string> folders;
    for (const char letter : {'a', 'b', 'c', 'd', 'e'})
        folders.push_back((folders.empty() ? "" : folders.back()) + std::string(100, letter) + "/");
    const std::string deep = folders.back();
    put({{deep + "scene.txt", txt}, {"cube.txt", coloured_txt}});
    const std::string absolute = utf8_text(folder) + "/" + deep;
    const std::string long_name = times(500, "./") + "cube";

    const Outcome relative_run = run({deep + "scene"});
    const Outcome absolute_run = run({absolute + "scene.txt", absolute + "copy", "-c"});
    const Outcome long_name_run = run({"-c", long_name});
    for (const Outcome& outcome : {relative_run, absolute_run, long_name_run}) {
        EXPECT_EQ(outcome.console, "\n");
        EXPECT_EQ(outcome.status, 0);
    }
    // Read and removed one by one: the test's own listing of files does not
    // reach that deep on Windows.
    auto take = [this](const std::string& name) {
        const fs::path file = long_form(folder / utf8_path(name));
        std::ostringstream content;
        content << std::ifstream(file, std::ios::binary).rdbuf();
        fs::remove(file);
        return content.str();
    };
    EXPECT_TRUE(same_bytes(take(deep + "scene.txt"), txt));
    EXPECT_TRUE(same_bytes(take(deep + "scene.raw"), raw));
    EXPECT_TRUE(same_bytes(take(deep + "copy.raw"), raw));
    for (auto path = folders.rbegin(); path != folders.rend(); ++path)
        EXPECT_TRUE(fs::remove(long_form(folder / utf8_path(*path))));  // empty now
    EXPECT_TRUE(same_files(files(), {{"cube.txt", coloured_txt}, {"cube.raw", coloured_raw}}));
}

// On Windows a name such as "aux" or "com1.raw" leads to a device in any
// folder, not to a file: it is refused as a file that cannot be opened, and
// nothing is written to the device. Elsewhere they are names like any other.
TEST_F(EndToEnd, DeviceNames)
{
    put({{"part.txt", txt}, {"models/keep.txt", txt}});
    for (const char* name : {"aux", "nul", "com1", "CON.raw", "models/lpt1"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = run({"part", name});
        const std::string output = std::string(name).find('.') == std::string::npos
                                       ? std::string(name) + ".raw"
                                       : std::string(name);
        if (windows_build) {
            EXPECT_EQ(outcome.console, "Unable to open output file '" + output + "'\n");
            EXPECT_EQ(outcome.status, 1);
            EXPECT_TRUE(same_files(files(), {{"part.txt", txt}, {"models/keep.txt", txt}}));
        } else {
            EXPECT_EQ(outcome.status, 0);
            EXPECT_TRUE(same_bytes(files()[output], raw));
            fs::remove(folder / output);
        }
    }
    if (windows_build) {
        const Outcome input = run({"nul"});
        EXPECT_EQ(input.console, "Unable to open input file 'nul.txt'\n");
        EXPECT_EQ(input.status, 1);
    }
}

// Absolute paths as the system writes them are file names: on POSIX they
// start with '/', which starts an option too, but hold a second '/'. On
// Windows, as on MS-DOS, a word that starts with '/' is always an option.
TEST_F(EndToEnd, AbsolutePaths)
{
    put({{"scene.txt", txt}, {"models/cube.txt", coloured_txt}});
    fs::create_directory(folder / "cache");
    const Outcome to_absolute = run({"scene", utf8_text(folder / "cache" / "out.raw")});
    const Outcome from_absolute = run({utf8_text(folder / "models" / "cube"), "-c"});
    EXPECT_EQ(to_absolute.console, "\n");
    EXPECT_EQ(to_absolute.status, 0);
    EXPECT_EQ(from_absolute.console, "\n");
    EXPECT_EQ(from_absolute.status, 0);
    Files expected{{"scene.txt", txt},
                   {"cache/out.raw", raw},
                   {"models/cube.txt", coloured_txt},
                   {"models/cube.raw", coloured_raw}};
    if (windows_build) {
        const Outcome option = run({"scene", "/cache/out.raw", "-c"});
        EXPECT_EQ(option.status, 0);
        EXPECT_EQ(run({"/models/cube"}).console, usage);
        expected["scene.raw"] = raw;
    }
    EXPECT_TRUE(same_files(files(), expected));
}

// Input from a pipe comes in whatever pieces the writer makes: a byte order
// mark split over three reads is still passed over.
TEST_F(EndToEnd, ByteOrderMarkSplitOverReads)
{
#if defined(_WIN32)
    GTEST_SKIP() << "a FIFO is a POSIX file";
#else
    std::signal(SIGPIPE, SIG_IGN);  // a reader that leaves early fails the test, not ends it
    ASSERT_EQ(mkfifo((folder / "scene.txt").c_str(), 0600), 0);
    std::thread writer([this] {
        const int fifo = open((folder / "scene.txt").c_str(), O_WRONLY);
        for (const std::string& piece : {std::string("\xEF"), std::string("\xBB"),
                                         std::string("\xBF") + txt.substr(0, 5), txt.substr(5)}) {
            EXPECT_EQ(write(fifo, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        close(fifo);
    });
    const Outcome outcome = run({"scene", "out"});
    writer.join();
    EXPECT_EQ(outcome.console, "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_bytes(files()["out.raw"], raw));
#endif
}

// Lines and numbers far longer than any buffer the program holds.
TEST_F(EndToEnd, LongLinesAndNumbers)
{
    const std::string gap(40000, ' ');
    std::string spread;  // twelve numbers spread over half a megabyte
    for (const char* number : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0.5", "0.25", "1"})
        spread += gap + number;
    // Each built by appending: GCC 12 warns falsely on "text" + std::string.
    const std::string digits = std::string("0.").append(300000, '3') + " 2 3 4 5 6 7 8 9\n";
    const std::string scaled = std::string("1").append(300000, '0') + "e-300000 2 3 4 5 6 7 8 9\n";
    const std::string word = std::string("cube").append(300000, '1') + "\n";
    put({{"scene.txt", spread + "\r\n" + digits + scaled + word + coloured_txt}});

    const Outcome outcome = run({"-c", "scene"});
    EXPECT_EQ(outcome.console, "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_bytes(files()["scene.raw"], coloured_raw + "0.333333 2.000000" +
                                                     coordinates_raw.substr(18) + raw +
                                                     coloured_raw));
}

TEST_F(EndToEnd, OneEnormousLine)
{
    // Eight million zeros make the ninth number too large for a float.
    const std::string line =
        std::string("1 2 3 4 5 6 7 8 9").append(8 << 20, '0').append(" 0.5 0.25 1");
    put({{"huge.txt", line}});
    const Outcome outcome = run({"-c", "huge"});
    EXPECT_EQ(outcome.console, "\n");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(same_bytes(files()["huge.raw"],
                           "0.500000 0.250000 1.000000 1.000000 2.000000 3.000000 4.000000 "
                           "5.000000 6.000000 7.000000 8.000000 +INF\r\n"));
}

// Random text: lines of nine to thirteen tokens, most of them numbers, with
// one byte in 32 replaced by any byte at all.
std::string random_text(std::mt19937& random, std::size_t size)
{
    const char* tokens[] = {"1",    "-2.5", "3e2", ".5",   "7.", "+INF", "-NAN",  "0.125",
                            "1e-9", "-0",   "255", "1.01", "x",  "1e",   "9e+-5", "--1"};
    const char* separators[] = {" ", " ", " ", "\t", "  ", ""};
    std::string text;
    while (text.size() < size) {
        for (auto i = 9 + random() % 5; i > 0; --i)
            text.append(tokens[random() % std::size(tokens)])
                .append(separators[random() % std::size(separators)]);
        text += random() % 2 == 0 ? "\r\n" : "\n";
    }
    for (char& byte : text)
        if (random() % 32 == 0)
            byte = static_cast<char>(random());
    return text;
}

// Whatever bytes a file holds, the run completes and writes only well formed
// RAW lines, no more of them than lines read, and leaves the input as it was.
TEST_F(EndToEnd, RandomBytes)
{
    std::mt19937 random(4);
    long triangles = 0;  // a Ctrl-Z in the noise may end a file early
    for (int file = 0; file < 8; ++file) {
        std::string bytes = random_text(random, 64 * 1024);
        if (file % 2 == 0)  // pure noise
            for (char& byte : bytes)
                byte = static_cast<char>(random());
        put({{"noise.txt", bytes}});
        const Outcome outcome = run({"-c", "noise"});
        EXPECT_EQ(outcome.status, 0) << file;
        Files after = files();
        EXPECT_EQ(after["noise.txt"], bytes) << file;
        const long written = raw_lines(after["noise.raw"], true);
        EXPECT_GE(written, 0) << file;
        EXPECT_LE(written, static_cast<long>(txt_lines(bytes))) << file;
        triangles += written;

        std::string counts;
        for (std::size_t line = 10; line <= txt_lines(bytes); line += 10)
            counts += std::to_string(line) + "\r";
        if (written == 0)
            EXPECT_EQ(outcome.console, counts + "\n" + no_triangles) << file;
        else
            EXPECT_TRUE(outcome.console == counts + "\n" ||
                        outcome.console == counts + "\n" + warning)
                << file;
    }
    EXPECT_GT(triangles, 0);
}

// The Windows program carries its version, which Explorer's Properties show.
TEST_F(EndToEnd, VersionResource)
{
#if !defined(_WIN32)
    GTEST_SKIP() << "a version resource is Windows'";
#else
    const std::wstring path = program().wstring();
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    ASSERT_GT(size, 0u);
    std::vector<char> resource(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, resource.data()));
    auto text = [&resource](const wchar_t* name) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* value = nullptr;
        UINT length = 0;
        if (!VerQueryValueW(resource.data(), key.c_str(), reinterpret_cast<void**>(&value),
                            &length) ||
            length == 0)
            return std::wstring();
        return std::wstring(value);
    };
    EXPECT_EQ(text(L"ProductName"), L"meshcvt");
    EXPECT_EQ(text(L"ProductVersion"), wide(MESHCVT_VERSION));
    EXPECT_EQ(text(L"FileVersion"), wide(MESHCVT_VERSION));
    EXPECT_NE(text(L"FileDescription").find(L"TXT triangle files"), std::wstring::npos);
    EXPECT_NE(text(L"LegalCopyright").find(L"The meshcvt developers"), std::wstring::npos);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(resource.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS));
    EXPECT_EQ(numbers, MESHCVT_VERSION);
#endif
}

TEST_F(EndToEnd, ExampleConvertsToItsRawFile)
{
    const fs::path examples = fs::absolute(EXAMPLES_FOLDER);
    fs::copy_file(examples / "cube.txt", folder / "cube.txt");
    const Outcome outcome = run({"cube", "-c"});
    EXPECT_EQ(outcome.console, "10\r\n");
    EXPECT_EQ(outcome.status, 0);
    std::ifstream expected(examples / "expected" / "cube.raw", std::ios::binary);
    std::ostringstream content;
    content << expected.rdbuf();
    EXPECT_TRUE(same_bytes(files()["cube.raw"], content.str()));
}

}  // namespace
