// The WebAssembly module's interface to JavaScript: the library's streaming
// calls, with their read, write, progress and take functions handed to the
// JavaScript object that the caller puts in Module.meshcvtIo before each
// call (web/lib/meshcvt.js does). The calls run on the calling thread and
// never nest, so one object at a time is enough. The report crosses as
// JSON, its fields by the library's names, its counts exact up to 2^53
// bytes or lines; RAW names and warnings are the library's.
#include <emscripten/emscripten.h>
#include <meshcvt/meshcvt.h>
#include <meshcvt/meshcvt.hpp>

#include "vector_paths.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Each gets a view of the module's memory, valid until it returns: the
// read function fills the one it is given and returns how many bytes it put
// there (0 at the end, negative on failure); the write function copies what
// it keeps and returns 0, or non-zero on failure; progress and take return
// non-zero to cancel.
EM_JS(int, meshcvt_js_read, (char* buffer, size_t capacity),
      { return Module["meshcvtIo"].read(HEAPU8.subarray(buffer, buffer + capacity)); });
EM_JS(int, meshcvt_js_write, (const char* data, size_t size),
      { return Module["meshcvtIo"].write(HEAPU8.subarray(data, data + size)); });
EM_JS(int, meshcvt_js_progress, (double lines_read, double bytes_read),
      { return Module["meshcvtIo"].progress(lines_read, bytes_read); });
EM_JS(int, meshcvt_js_take,
      (const float* coordinates, const float* colours, const unsigned char* has_colour,
       size_t count),
      {
          return Module["meshcvtIo"].take(HEAPF32.subarray(coordinates >> 2, (coordinates >> 2) + 9 * count),
                                          HEAPF32.subarray(colours >> 2, (colours >> 2) + 3 * count),
                                          HEAPU8.subarray(has_colour, has_colour + count));
      });

namespace {

ptrdiff_t read_input(void*, char* buffer, size_t capacity)
{
    return meshcvt_js_read(buffer, capacity);
}

int write_output(void*, const char* data, size_t size) { return meshcvt_js_write(data, size); }

int show_progress(void*, uint64_t lines_read, uint64_t bytes_read)
{
    return meshcvt_js_progress(static_cast<double>(lines_read), static_cast<double>(bytes_read));
}

int take_triangles(void*, const float* coordinates, const float* colours,
                   const unsigned char* has_colour, size_t count)
{
    return meshcvt_js_take(coordinates, colours, has_colour, count);
}

// One thread: the module is built without threads, so that it runs on any
// static host (threads in a browser need cross-origin isolation).
meshcvt_options options_for(int colour)
{
    meshcvt_options options = MESHCVT_OPTIONS_INIT;
    options.colour = colour;
    options.threads = 1;
    options.progress = show_progress;
    return options;
}

// The last call's report, as JSON for JavaScript to read, and the last
// RAW name and strays text asked for: the module's calls never nest, so
// one of each is enough.
std::string last_report;
std::string last_raw_name;
std::string last_strays_text;

meshcvt_status keep_report(const meshcvt_report& report)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"status\":%d,\"lines_read\":%llu,\"bytes_read\":%llu,"
                  "\"raw_lines_written\":%llu,\"colour_warning\":%d,\"warnings\":%u,"
                  "\"skipped_lines\":%llu,\"first_skipped_line\":%llu,"
                  "\"first_colour_warning_line\":%llu}",
                  static_cast<int>(report.status),
                  static_cast<unsigned long long>(report.lines_read),
                  static_cast<unsigned long long>(report.bytes_read),
                  static_cast<unsigned long long>(report.raw_lines_written),
                  report.colour_warning, report.warnings,
                  static_cast<unsigned long long>(report.skipped_lines),
                  static_cast<unsigned long long>(report.first_skipped_line),
                  static_cast<unsigned long long>(report.first_colour_warning_line));
    last_report = text;
    return report.status;
}

}  // namespace

extern "C" {

// Converts the input that the read function gives into the RAW text that
// the write function takes, with the colour first when `colour` is
// non-zero; returns the status.
EMSCRIPTEN_KEEPALIVE int meshcvt_wasm_convert(int colour)
{
    const meshcvt_options options = options_for(colour);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_convert_stream(read_input, nullptr, write_output, nullptr, &options, &report);
    return keep_report(report);
}

// Hands the triangles of the input to the take function, in batches;
// returns the status.
EMSCRIPTEN_KEEPALIVE int meshcvt_wasm_read_triangles()
{
    const meshcvt_options options = options_for(0);
    meshcvt_report report = MESHCVT_REPORT_INIT;
    meshcvt_read_triangles(read_input, nullptr, take_triangles, nullptr, &options, &report);
    return keep_report(report);
}

// The name of the number reader's path that the module's conversions
// take: "wasm_simd" in the module built with SIMD, "baseline" otherwise.
EMSCRIPTEN_KEEPALIVE const char* meshcvt_wasm_vector_path()
{
    return meshcvt::core::vector_path_name(meshcvt::core::vector_path_for_run());
}

// The last call's report, as JSON (see keep_report).
EMSCRIPTEN_KEEPALIVE const char* meshcvt_wasm_report() { return last_report.c_str(); }

// The RAW name the program gives an input named `input_name`, UTF-8, valid
// until the next call; empty for a name that names no file.
EMSCRIPTEN_KEEPALIVE const char* meshcvt_wasm_raw_name(const char* input_name)
{
    last_raw_name = meshcvt::raw_name(input_name);
    return last_raw_name.c_str();
}

// Where an input strays, in words (see meshcvt_strays_text), for a report
// with these fields, which JavaScript has checked are whole numbers from 0
// to 2^53 - 1; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* meshcvt_wasm_strays_text(double skipped_lines,
                                                          double first_skipped_line,
                                                          double first_colour_warning_line)
{
    meshcvt::Report report;
    report.skipped_lines = static_cast<std::uint64_t>(skipped_lines);
    report.first_skipped_line = static_cast<std::uint64_t>(first_skipped_line);
    report.first_colour_warning_line = static_cast<std::uint64_t>(first_colour_warning_line);
    last_strays_text = meshcvt::strays_text(report);
    return last_strays_text.c_str();
}

}
