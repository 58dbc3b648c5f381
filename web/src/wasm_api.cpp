// The WebAssembly module's interface to JavaScript: the library's streaming
// calls, with their read, write, progress and take functions handed to the
// JavaScript object that the caller puts in Module.meshcvtIo before each
// call (web/lib/meshcvt.mjs does). The calls run on the calling thread and
// never nest, so one object at a time is enough. Counts cross as doubles,
// exact up to 2^53 bytes or lines.
#include <emscripten/emscripten.h>
#include <meshcvt/meshcvt.h>

#include <cstddef>
#include <cstdint>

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

// The last call's report, as doubles, for JavaScript to read:
// status, lines read, bytes read, RAW lines written, colour warning.
double last_report[5];

meshcvt_status keep_report(const meshcvt_report& report)
{
    last_report[0] = report.status;
    last_report[1] = static_cast<double>(report.lines_read);
    last_report[2] = static_cast<double>(report.bytes_read);
    last_report[3] = static_cast<double>(report.raw_lines_written);
    last_report[4] = report.colour_warning;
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

// The five values of the last call's report (see last_report).
EMSCRIPTEN_KEEPALIVE const double* meshcvt_wasm_report() { return last_report; }

}
