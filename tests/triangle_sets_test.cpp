// Triangle sets written as RAW text, to a sink and to a named file, as a
// caller holding triangles as values calls it: the same bytes and report as
// a conversion on any number of threads, progress that only goes up, and
// cancellations, failed writes and refused outputs that leave nothing but
// whole lines, or nothing at all. Through the public headers, linked as the
// shared library (the static one on Windows).
#include <meshcvt/meshcvt.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

class TriangleSets : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_test_folder("meshcvt-sets-");
        ASSERT_FALSE(folder.empty());
        // Lines of colour and none, some colours out of range, stray lines
        // and blanks between: about 17 blocks of triangles.
        model = model_text(2'000'000, 41);
        ASSERT_EQ(meshcvt::read_triangles(model, mixed).outcome, meshcvt::Outcome::completed);
        ASSERT_GT(mixed.size(), 10'000U);
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string put(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }

    fs::path folder;
    std::string model;
    meshcvt::Triangles mixed;
};

enum class Kind { mixed, all_coloured, none_coloured };

meshcvt_triangles c_set(const meshcvt::Triangles& triangles, Kind kind)
{
    meshcvt_triangles set = MESHCVT_TRIANGLES_INIT;
    set.count = triangles.size();
    set.coordinates = triangles.coordinates.data();
    if (kind != Kind::none_coloured)
        set.colours = triangles.colours.data();
    if (kind == Kind::mixed)
        set.has_colour = triangles.has_colour.data();
    return set;
}

// The RAW text of a set a line at a time, by the single-line call, and the
// line of the first colour out of range that it writes.
std::string lines_of(const meshcvt_triangles& set, bool colour, std::uint64_t& first_warning)
{
    std::string raw;
    first_warning = 0;
    for (std::size_t i = 0; i < set.count; ++i) {
        float values[12];
        std::copy_n(set.coordinates + 9 * i, 9, values);
        const bool has = set.colours != nullptr && (set.has_colour == nullptr || set.has_colour[i]);
        if (has)
            std::copy_n(set.colours + 3 * i, 3, values + 9);
        char line[MESHCVT_RAW_LINE_MAX];
        const char* end =
            meshcvt_format_raw_line(line, line + sizeof line, values, has ? 12 : 9, colour);
        raw.append(static_cast<const char*>(line), end);
        const auto in_range = [](double value) { return value >= -0.01 && value <= 1.01; };
        if (colour && has && first_warning == 0 &&
            !(in_range(values[9]) && in_range(values[10]) && in_range(values[11])))
            first_warning = i + 1;
    }
    return raw;
}

int append(void* context, const char* data, std::size_t size)
{
    static_cast<std::string*>(context)->append(data, size);
    return size == 0 ? 1 : 0;  // nothing given is a broken promise
}

// The same bytes, warnings and counts as the conversion, and as the lines
// written one by one, on 1, 2 and 8 threads; to a sink and to a file.
TEST_F(TriangleSets, AsAConversionWritesThem)
{
    const std::string output = (folder / "set.raw").string();
    for (const Kind kind : {Kind::mixed, Kind::all_coloured, Kind::none_coloured}) {
        for (const bool colour : {false, true}) {
            const meshcvt_triangles set = c_set(mixed, kind);
            std::uint64_t first_warning = 0;
            const std::string expected = lines_of(set, colour, first_warning);
            if (kind == Kind::mixed) {
                std::string converted;
                meshcvt::convert_text(model, converted, meshcvt::Options{colour, 0, {}});
                ASSERT_TRUE(same_bytes(expected, converted));
            }
            for (const unsigned threads : {1u, 2u, 8u}) {
                SCOPED_TRACE("set " + std::to_string(static_cast<int>(kind)) + ", colour " +
                             std::to_string(colour) + ", " + std::to_string(threads) +
                             " threads");
                meshcvt_options options = MESHCVT_OPTIONS_INIT;
                options.colour = colour;
                options.threads = threads;
                std::string raw;
                meshcvt_report report = MESHCVT_REPORT_INIT;
                ASSERT_EQ(meshcvt_write_triangles2(&set, append, &raw, &options, &report),
                          MESHCVT_COMPLETED);
                EXPECT_TRUE(same_bytes(raw, expected));
                EXPECT_EQ(report.raw_lines_written, set.count);
                EXPECT_EQ(report.lines_read, set.count);
                EXPECT_EQ(report.bytes_read, 0U);
                EXPECT_EQ(report.first_colour_warning_line, first_warning);
                EXPECT_EQ(report.warnings, first_warning != 0 ? unsigned{MESHCVT_WARNING_COLOUR} : 0U);
                EXPECT_EQ(report.skipped_lines, 0U);

                fs::remove(output);
                meshcvt_report to_file = MESHCVT_REPORT_INIT;
                ASSERT_EQ(meshcvt_write_triangles_file(&set, output.c_str(), &options, &to_file),
                          MESHCVT_COMPLETED);
                EXPECT_TRUE(same_bytes(file_contents(output), expected));
                EXPECT_EQ(to_file.raw_lines_written, set.count);
                EXPECT_EQ(to_file.first_colour_warning_line, first_warning);
            }
        }
    }
    // The C++ calls over a Triangles: its has_colour, in one call.
    for (const bool colour : {false, true}) {
        std::uint64_t first_warning = 0;
        const std::string expected = lines_of(c_set(mixed, Kind::mixed), colour, first_warning);
        std::string raw;
        const meshcvt::Report written =
            meshcvt::write_triangles(mixed, raw, meshcvt::Options{colour, 8, {}});
        EXPECT_EQ(written.outcome, meshcvt::Outcome::completed);
        EXPECT_TRUE(same_bytes(raw, expected));
        EXPECT_EQ(written.first_colour_warning_line, first_warning);
        fs::remove(output);
        EXPECT_EQ(meshcvt::write_triangles_file(mixed, output.c_str(), meshcvt::Options{colour, 2, {}})
                      .outcome,
                  meshcvt::Outcome::completed);
        EXPECT_TRUE(same_bytes(file_contents(output), expected));
    }
    // No triangles: the conversion's warning, and an empty file.
    const meshcvt_triangles none = MESHCVT_TRIANGLES_INIT;
    meshcvt_report report = MESHCVT_REPORT_INIT;
    EXPECT_EQ(meshcvt_write_triangles_file(&none, output.c_str(), nullptr, &report),
              MESHCVT_COMPLETED);
    EXPECT_EQ(report.warnings, static_cast<unsigned>(MESHCVT_WARNING_NO_TRIANGLES));
    EXPECT_EQ(file_contents(output), "");
    // A Triangles without colours, or with colours for all, as the C sets.
    meshcvt::Triangles plain{mixed.coordinates, {}, {}};
    meshcvt::Triangles all_coloured{mixed.coordinates, mixed.colours, {}};
    const std::pair<const meshcvt::Triangles*, Kind> alike[] = {{&plain, Kind::none_coloured},
                                                                {&all_coloured, Kind::all_coloured}};
    for (const auto& [triangles, kind] : alike) {
        std::uint64_t first_warning = 0;
        std::string raw;
        EXPECT_EQ(meshcvt::write_triangles(*triangles, raw, meshcvt::Options{true, 2, {}}).outcome,
                  meshcvt::Outcome::completed);
        EXPECT_TRUE(same_bytes(raw, lines_of(c_set(mixed, kind), true, first_warning)));
    }
    // A Triangles whose arrays do not hold its count is no set.
    meshcvt::Triangles broken = mixed;
    broken.colours.pop_back();
    std::string raw;
    EXPECT_EQ(meshcvt::write_triangles(broken, raw).outcome, meshcvt::Outcome::invalid_argument);
    broken = mixed;
    broken.has_colour.pop_back();
    EXPECT_EQ(meshcvt::write_triangles_file(broken, output.c_str()).outcome,
              meshcvt::Outcome::invalid_argument);
}

// Lines of the widest values outgrow a block's RAW room: the rest of the
// block is written on in pieces, the bytes the same.
TEST_F(TriangleSets, WidestLinesInPieces)
{
    meshcvt::Triangles widest;
    const float values[] = {-3.4028235e38F, 1e-45F, -1e38F, 3.4028235e38F};
    for (std::size_t i = 0; i < 5000; ++i) {
        for (int v = 0; v < 9; ++v)
            widest.coordinates.push_back(values[(i + static_cast<std::size_t>(v)) % 4]);
        for (int v = 0; v < 3; ++v)
            widest.colours.push_back(values[(i + static_cast<std::size_t>(v) + 1) % 4]);
        widest.has_colour.push_back(i % 7 != 0 ? 1 : 0);
    }
    std::uint64_t first_warning = 0;
    const std::string expected = lines_of(c_set(widest, Kind::mixed), true, first_warning);
    ASSERT_GT(expected.size(), 5000U * 200U);  // 1024 lines of over 192 bytes: 192 KiB
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::string raw;
        const meshcvt::Report report =
            meshcvt::write_triangles(widest, raw, meshcvt::Options{true, threads, {}});
        EXPECT_EQ(report.outcome, meshcvt::Outcome::completed);
        EXPECT_TRUE(same_bytes(raw, expected));
        EXPECT_EQ(report.raw_lines_written, widest.size());
        EXPECT_EQ(report.first_colour_warning_line, first_warning);
    }
}

// The progress function is called on the calling thread with the triangles
// written so far: up and up, to the whole set, on any number of threads.
TEST_F(TriangleSets, ProgressOnlyGoesUp)
{
    for (const unsigned threads : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<std::uint64_t> counts;
        bool elsewhere = false;
        const std::thread::id caller = std::this_thread::get_id();
        std::string raw;
        meshcvt::Options options{true, threads, [&](std::uint64_t written, std::uint64_t bytes) {
                                     counts.push_back(written);
                                     elsewhere |= std::this_thread::get_id() != caller || bytes != 0;
                                     return true;
                                 }};
        ASSERT_EQ(meshcvt::write_triangles(mixed, raw, options).outcome,
                  meshcvt::Outcome::completed);
        ASSERT_FALSE(counts.empty());
        EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
        EXPECT_EQ(counts.back(), mixed.size());
        EXPECT_GT(counts.size(), mixed.size() / 2000) << "too few calls to cancel by";
        EXPECT_FALSE(elsewhere);
        EXPECT_EQ(static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '\n')),
                  mixed.size());
    }
}

// Cancelled, or a write failed, at a chosen point: a sink holds whole lines
// only, as many as the report says; a file cancelled is removed.
TEST_F(TriangleSets, CancelledOrFailedAtChosenPoints)
{
    const meshcvt_triangles set = c_set(mixed, Kind::mixed);
    const std::string output = (folder / "set.raw").string();
    for (const int point : {1, 2, 7, 12}) {
        for (const unsigned threads : {1u, 8u}) {
            SCOPED_TRACE("at call " + std::to_string(point) + ", " + std::to_string(threads) +
                         " threads");
            struct Counted {
                int calls;
                int stop_at;
                std::string raw;
            } counted{0, point, {}};
            meshcvt_options options = MESHCVT_OPTIONS_INIT;
            options.colour = 1;
            options.threads = threads;
            options.progress = [](void* context, std::uint64_t, std::uint64_t) {
                auto& self = *static_cast<Counted*>(context);
                return ++self.calls == self.stop_at ? 1 : 0;
            };
            options.progress_context = &counted;
            meshcvt_report report = MESHCVT_REPORT_INIT;
            EXPECT_EQ(meshcvt_write_triangles2(&set, append, &counted.raw, &options, &report),
                      MESHCVT_CANCELLED);
            EXPECT_EQ(report.raw_lines_written,
                      static_cast<std::uint64_t>(
                          std::count(counted.raw.begin(), counted.raw.end(), '\n')));
            EXPECT_EQ(counted.raw.back(), '\n');
            EXPECT_EQ(report.warnings, 0U);

            counted.calls = 0;
            fs::remove(output);
            EXPECT_EQ(meshcvt_write_triangles_file(&set, output.c_str(), &options, &report),
                      MESHCVT_CANCELLED);
            EXPECT_FALSE(fs::exists(output)) << "a cancelled output is left";
            EXPECT_EQ(report.raw_lines_written, 0U);

            // The sink fails on its call `point`.
            counted = {0, point, {}};
            options.progress = nullptr;
            const auto failing = [](void* context, const char* data, std::size_t size) {
                auto& self = *static_cast<Counted*>(context);
                if (++self.calls == self.stop_at)
                    return 1;
                self.raw.append(data, size);
                return 0;
            };
            EXPECT_EQ(meshcvt_write_triangles2(&set, failing, &counted, &options, &report),
                      MESHCVT_WRITE_FAILED);
            EXPECT_EQ(report.system_error, 0);
            EXPECT_EQ(report.raw_lines_written,
                      static_cast<std::uint64_t>(
                          std::count(counted.raw.begin(), counted.raw.end(), '\n')));
            EXPECT_TRUE(counted.raw.empty() || counted.raw.back() == '\n');
        }
    }
}

// Opened as a conversion opens its output: a model is never written, under
// any name or link, a dangling link creates nothing, and nothing but the
// output itself ever changes.
TEST_F(TriangleSets, OutputOpenedAsAConversionOpensIt)
{
    const meshcvt_triangles set = c_set(mixed, Kind::mixed);
    const std::string model_txt = put("model.txt", "1 2 3 4 5 6 7 8 9\n");
    put("CAPS.TXT", "1 2 3 4 5 6 7 8 9\n");
    const struct {
        const char* name;
        meshcvt_status status;
    } refused[] = {
        {"model.txt", MESHCVT_WOULD_OVERWRITE_TXT},
        {"CAPS.TXT", MESHCVT_WOULD_OVERWRITE_TXT},
        {"no-such-folder/set.raw", MESHCVT_OUTPUT_NOT_OPENED},
        {".", MESHCVT_OUTPUT_NOT_OPENED},
#if !defined(_WIN32)
        {"link.raw", MESHCVT_WOULD_OVERWRITE_TXT},
        {"dangling.raw", MESHCVT_OUTPUT_NOT_OPENED},
        {"dangling.txt", MESHCVT_OUTPUT_NOT_OPENED},
#endif
    };
#if !defined(_WIN32)
    fs::create_symlink("model.txt", folder / "link.raw");
    fs::create_symlink("ghost.raw", folder / "dangling.raw");
    fs::create_symlink("ghost.txt", folder / "dangling.txt");
#endif
    for (const auto& expected : refused) {
        SCOPED_TRACE(expected.name);
        const std::string name = (folder / expected.name).string();
        meshcvt_report report = MESHCVT_REPORT_INIT;
        EXPECT_EQ(meshcvt_write_triangles_file(&set, name.c_str(), nullptr, &report),
                  expected.status);
        EXPECT_EQ(report.status, expected.status);
        EXPECT_EQ(file_contents(model_txt), "1 2 3 4 5 6 7 8 9\n");
        EXPECT_EQ(file_contents(folder / "CAPS.TXT"), "1 2 3 4 5 6 7 8 9\n");
        EXPECT_FALSE(fs::exists(folder / "ghost.raw"));
        EXPECT_FALSE(fs::exists(folder / "ghost.txt"));
    }
    // An older RAW file is emptied and written.
    const std::string older = put("older.raw", std::string(10'000'000, 'x'));
    ASSERT_EQ(meshcvt_write_triangles_file(&set, older.c_str(), nullptr, nullptr),
              MESHCVT_COMPLETED);
    std::uint64_t first_warning = 0;
    EXPECT_TRUE(same_bytes(file_contents(older), lines_of(set, false, first_warning)));
    EXPECT_EQ(meshcvt_write_triangles_file(&set, nullptr, nullptr, nullptr),
              MESHCVT_INVALID_ARGUMENT);
}

#if !defined(_WIN32)
// A file that cannot grow past a limit: the write fails at it, the file
// holds whole lines only, and the report counts them.
TEST_F(TriangleSets, FileSizeLimitLeavesWholeLines)
{
    const meshcvt_triangles set = c_set(mixed, Kind::mixed);
    const std::string output = (folder / "limited.raw").string();
    for (const rlim_t limit : {1UL, 200UL, 70'000UL, 1'000'000UL}) {
        for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::to_string(limit) + " bytes, " + std::to_string(threads) +
                         " threads");
            fs::remove(output);
            const int status = in_child([&] {
                const rlimit size{limit, limit};
                setrlimit(RLIMIT_FSIZE, &size);
                meshcvt_options options = MESHCVT_OPTIONS_INIT;
                options.threads = threads;
                options.colour = 1;
                meshcvt_report report = MESHCVT_REPORT_INIT;
                meshcvt_write_triangles_file(&set, output.c_str(), &options, &report);
                if (report.status != MESHCVT_WRITE_FAILED || report.system_error != EFBIG)
                    return 102;
                const std::string raw = file_contents(output);
                const auto lines =
                    static_cast<std::uint64_t>(std::count(raw.begin(), raw.end(), '\n'));
                return report.raw_lines_written == lines && (raw.empty() || raw.back() == '\n')
                           ? 0
                           : 103;
            });
            EXPECT_EQ(status, 0) << "102: not write_failed with EFBIG; 103: not whole lines";
        }
    }
}
#endif

}  // namespace
