/*
 * Checks how the words of a command line become an input name, an output name and the colour
 * option, and how an extension is added to a name or replaced in its buffer. Tables pair each case
 * with its result, and a loop over each table runs them. Length limits are tried on both sides,
 * with a name that just fits and one that is a unit too long. Cases that depend on the platform
 * are chosen by _WIN32.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"

using namespace meshcvt::program;

namespace {

// Without force, a name that has an extension is kept, and a bare final point counts as one
// ("scene."). With force, everything from the file name's first point goes, so "a.b.c" gives
// "a.raw"; a leading point is passed over, so "..." keeps one point and gives "..raw".
TEST(AddExtension, CompletesOrReplacesTheExtension)
{
    const struct {
        const char* name;
        const char* extension;
        bool force;
        const char* result;
    } cases[] = {
        {"scene", "txt", false, "scene.txt"},
        {"scene.dat", "txt", false, "scene.dat"},
        {"scene.", "txt", false, "scene."},
        {"scene.txt", "raw", true, "scene.raw"},
        {"scene.dat", "raw", true, "scene.raw"},
        {"scene.", "raw", true, "scene.raw"},
        {"a.b.c", "raw", true, "a.raw"},
        {"SCENE.TXT", "raw", true, "SCENE.raw"},
        {"", "txt", false, ".txt"},
        // Points in folder names are not extensions.
        {"..\\models\\scene", "txt", false, "..\\models\\scene.txt"},
        {"..\\models\\scene.txt", "raw", true, "..\\models\\scene.raw"},
        {"./scene", "txt", false, "./scene.txt"},
        {"./scene.txt", "raw", true, "./scene.raw"},
        {"v1.2/scene", "txt", false, "v1.2/scene.txt"},
        {"v1.2/scene.b.c", "raw", true, "v1.2/scene.raw"},
        // A point that starts a file name hides the file: no extension.
        {".tetra", "txt", false, ".tetra.txt"},
        {".tetra.txt", "raw", true, ".tetra.raw"},
        {".tetra.txt", "txt", false, ".tetra.txt"},
        {"models/.hidden", "raw", true, "models/.hidden.raw"},
        {"..\\models\\.a.b", "raw", true, "..\\models\\.a.raw"},
        {"...", "raw", true, "..raw"},
    };
    for (const auto& expected : cases) {
        // The name is changed in place, so each case needs its own writable copy; 32 bytes hold
        // the longest result with room over.
        char name[32];
        std::strcpy(name, expected.name);
        EXPECT_TRUE(add_extension(name, sizeof name, expected.extension, expected.force));
        EXPECT_STREQ(name, expected.result)
            << expected.name << " " << expected.extension << " force " << expected.force;
    }
}

// A completed name must fit its buffer, its NUL included; one that would not
// is left as it was.
TEST(AddExtension, RefusesWhatDoesNotFit)
{
    char name[10] = "scene";
    EXPECT_FALSE(add_extension(name, 9, "txt", false));  // "scene.txt" and its NUL take 10
    EXPECT_STREQ(name, "scene");
    EXPECT_TRUE(add_extension(name, 10, "txt", false));
    EXPECT_STREQ(name, "scene.txt");
    char longer[10] = "a.b";
    // "a.raw" and its NUL take 6, one more than the 5 allowed. The old extension must still be
    // there, so the length has to be settled before anything is cut.
    EXPECT_FALSE(add_extension(longer, 5, "raw", true));
    EXPECT_STREQ(longer, "a.b");
}

// The first word that is no option names the input, the second the output. Without a second, the
// output is the input's name with "raw" forced; a second keeps its own extension ("out.dat").
// Colour is set by a c of either case right after the option's first character, so "-Xc" and "--c"
// do not set it, and other options are passed over.
TEST(ReadCommandLine, NamesTheFilesAndSetsTheColour)
{
    const struct {
        std::vector<const char*> arguments;
        const char* input;
        const char* output;
        bool colour;
    } cases[] = {
        {{"scene"}, "scene.txt", "scene.raw", false},
        {{"scene", "-C"}, "scene.txt", "scene.raw", true},
        {{"-c", "scene"}, "scene.txt", "scene.raw", true},
        {{"scene", "-colour"}, "scene.txt", "scene.raw", true},
        {{"scene", "/Colour"}, "scene.txt", "scene.raw", true},
        {{"scene", "-Xc"}, "scene.txt", "scene.raw", false},
        {{"scene", "--c"}, "scene.txt", "scene.raw", false},
        {{"scene", "-x", "/?", "-", "/"}, "scene.txt", "scene.raw", false},
#if defined(_WIN32)
        // A word that starts with '/' is always an option, as on MS-DOS.
        {{"/models/scene", "scene"}, "scene.txt", "scene.raw", false},
        {{"scene", "/cache/out.raw"}, "scene.txt", "scene.raw", true},
#else
        // With a second '/' it is an absolute path.
        {{"/models/scene", "scene"}, "/models/scene.txt", "scene.raw", false},
        {{"scene", "/cache/out.raw"}, "scene.txt", "/cache/out.raw", false},
        {{"/models/v1.2/scene"}, "/models/v1.2/scene.txt", "/models/v1.2/scene.raw", false},
        {{"scene", "//server/share/out"}, "scene.txt", "//server/share/out.raw", false},
#endif
        {{"scene", "/c", "/"}, "scene.txt", "scene.raw", true},
        {{"scene", "out"}, "scene.txt", "out.raw", false},
        {{"scene", "-c", "out.dat"}, "scene.txt", "out.dat", true},
        {{"scene.dat"}, "scene.dat", "scene.raw", false},
        {{"scene."}, "scene.", "scene.raw", false},
        {{"SCENE.TXT"}, "SCENE.TXT", "SCENE.raw", false},
        {{"a.b.c"}, "a.b.c", "a.raw", false},
        {{"scene.raw"}, "scene.raw", "scene.raw", false},
        {{"..\\models\\scene"}, "..\\models\\scene.txt", "..\\models\\scene.raw", false},
        {{".tetra"}, ".tetra.txt", ".tetra.raw", false},
        {{"models/.tetra.txt"}, "models/.tetra.txt", "models/.tetra.raw", false},
    };
    for (const auto& expected : cases) {
        // The program's name comes first, as in main, and must not be taken for the input.
        std::vector<const char*> argv{"meshcvt"};
        argv.insert(argv.end(), expected.arguments.begin(), expected.arguments.end());
        // Shared by all cases, so each reading must set every field anew: "-Xc" expects no colour
        // straight after a case that set it.
        static CommandLine command_line;  // large on Windows
        ASSERT_TRUE(read_command_line(static_cast<int>(argv.size()), argv.data(), command_line))
            << expected.arguments[0];
        EXPECT_STREQ(command_line.input_name, expected.input);
        EXPECT_STREQ(command_line.output_name, expected.output);
        EXPECT_EQ(command_line.colour_option, expected.colour);
    }
}

// Names as long as the system takes them: on POSIX PATH_MAX - 1 bytes once
// completed, on Windows 32,767 UTF-16 units.
TEST(ReadCommandLine, TakesNamesAsLongAsTheSystemDoes)
{
#if defined(_WIN32)
    const std::size_t longest = 32767;
    const std::string wide_character = "\xF0\x9F\x99\x82";  // two UTF-16 units
    const std::string three_bytes = "\xE6\xA8\xA1";         // one unit
#else
    const std::size_t longest = 4095;
#endif
    // 4 short of the limit, so ".txt" brings it to exactly the longest: 4091 + 4 = 4095 on POSIX.
    const std::string input(longest - 4, 'n');                        // and ".txt"
    // Already has an extension, so nothing is added and its full length is tested as given.
    const std::string output = std::string(longest - 2, 'o') + ".r";  // kept as it is
    const char* argv[] = {"meshcvt", input.c_str(), output.c_str()};
    static CommandLine command_line;  // large on Windows
    ASSERT_TRUE(read_command_line(3, argv, command_line));
    EXPECT_EQ(command_line.input_name, input + ".txt");
    EXPECT_EQ(command_line.output_name, output);

    // One character more than the input above: completed, it is one past the limit.
    const std::string too_long(longest - 3, 'n');
    const char* refused[] = {"meshcvt", too_long.c_str()};
    EXPECT_FALSE(read_command_line(2, refused, command_line));
#if defined(_WIN32)
    std::string units;  // counted in UTF-16 units, not bytes
    // Three bytes a unit, so this ends at 32,763 units, and ".txt" makes 32,767. A limit counted
    // in bytes would refuse it.
    while (units.size() < 3 * (longest - 4))
        units += three_bytes;
    const char* in_units[] = {"meshcvt", units.c_str()};
    EXPECT_TRUE(read_command_line(2, in_units, command_line));
    // Drops one character of one unit and adds one of two: 32,764 units, 32,768 with ".txt",
    // though only one byte longer.
    const std::string pairs = units.substr(3) + wide_character;  // one unit more
    const char* in_pairs[] = {"meshcvt", pairs.c_str()};
    EXPECT_FALSE(read_command_line(2, in_pairs, command_line));
#endif
}

}  // namespace
