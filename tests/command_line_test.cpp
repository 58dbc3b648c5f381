#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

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
        {"models/.hidden", "raw", true, "models/.raw"},
    };
    for (const auto& expected : cases) {
        char name[file_name_size];
        std::strcpy(name, expected.name);
        add_extension(name, expected.extension, expected.force);
        EXPECT_STREQ(name, expected.result)
            << expected.name << " " << expected.extension << " force " << expected.force;
    }
}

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
    };
    for (const auto& expected : cases) {
        std::vector<const char*> argv{"meshcvt"};
        argv.insert(argv.end(), expected.arguments.begin(), expected.arguments.end());
        CommandLine command_line{};
        ASSERT_TRUE(read_command_line(static_cast<int>(argv.size()), argv.data(), command_line))
            << expected.arguments[0];
        EXPECT_STREQ(command_line.input_name, expected.input);
        EXPECT_STREQ(command_line.output_name, expected.output);
        EXPECT_EQ(command_line.colour_option, expected.colour);
    }
}

TEST(ReadCommandLine, TakesNamesUpToSixtyThreeCharacters)
{
    const std::string input(59, 'n');  // 63 with ".txt"
    const std::string output = std::string(61, 'o') + ".r";
    const char* argv[] = {"meshcvt", input.c_str(), output.c_str()};
    CommandLine command_line{};
    ASSERT_TRUE(read_command_line(3, argv, command_line));
    EXPECT_EQ(command_line.input_name, input + ".txt");
    EXPECT_EQ(command_line.output_name, output);
}

}  // namespace
