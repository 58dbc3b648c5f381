// The C interface's conversions (meshcvt.h): each call's arguments checked,
// the conversion's steps run, and the caller's report filled within the
// size the caller was built with.
#include <meshcvt/meshcvt.h>

#include <cerrno>

#include "c_calls.h"
#include "conversion.h"
#include "run_files.h"

namespace meshcvt::core {

namespace {

// Converts from a caller's source to a caller's sink (`write`), or hands
// the triangles to `taker`, whose `take` is then set and `write` null.
meshcvt_status convert_from_stream(meshcvt_read_fn read, void* read_context, meshcvt_write_fn write,
                                   void* write_context, const TriangleTaker& taker,
                                   const meshcvt_options& options, meshcvt_report* target)
{
    ConversionRun run;
    if (reserve_blocks(run, options.threads) != MESHCVT_COMPLETED)
        return give_status(target, MESHCVT_OUT_OF_MEMORY, ENOMEM);
    open_stream_input(run.input, read, read_context);
    open_stream_output(run.output, write, write_context);
    meshcvt_report report = convert_open_files(run, options, taker);
    finish_conversion(run, report);
    return give_report(target, report);
}

// Converts into the file `output_name` once the run's input is open (or
// has failed to open, `opened` telling): the output opened and checked
// against the input, and removed when cancelled.
meshcvt_status convert_to_file(ConversionRun& run, meshcvt_status opened, const char* input_name,
                               const char* output_name, const meshcvt_options& options,
                               meshcvt_report* target)
{
    if (opened == MESHCVT_COMPLETED)
        opened = open_conversion_output(run, input_name, output_name);
    if (opened != MESHCVT_COMPLETED)
        return give_status(target, opened, opening_error(run, opened));
    meshcvt_report report = convert_open_files(run, options);
    remove_cancelled_output(run, output_name, report);
    finish_conversion(run, report);
    return give_report(target, report);
}

}  // namespace

}  // namespace meshcvt::core

using namespace meshcvt::core;

meshcvt_status meshcvt_convert_file(const char* input_name, const char* output_name,
                                    const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (input_name == nullptr || output_name == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    ConversionRun run;
    const meshcvt_status opened = open_conversion_input(run, input_name, options.threads);
    return convert_to_file(run, opened, input_name, output_name, options, target);
}

meshcvt_status meshcvt_convert_stream_file(meshcvt_read_fn read, void* read_context,
                                           const char* input_name, const char* output_name,
                                           const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (read == nullptr || output_name == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    ConversionRun run;
    const meshcvt_status opened =
        open_stream_conversion_input(run, read, read_context, input_name, options.threads);
    return convert_to_file(run, opened, input_name, output_name, options, target);
}

meshcvt_status meshcvt_convert_stream(meshcvt_read_fn read, void* read_context,
                                      meshcvt_write_fn write, void* write_context,
                                      const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (read == nullptr || write == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    return convert_from_stream(read, read_context, write, write_context, {nullptr, nullptr},
                               options, target);
}

meshcvt_status meshcvt_read_triangles(meshcvt_read_fn read, void* read_context,
                                      meshcvt_triangles_fn take, void* take_context,
                                      const meshcvt_options* given, meshcvt_report* target)
{
    meshcvt_options options;
    if (read == nullptr || take == nullptr || !valid_call(given, target, options))
        return invalid_argument(target);
    options.colour = 0;  // the colour is handed over as it is
    return convert_from_stream(read, read_context, nullptr, nullptr, {take, take_context}, options,
                               target);
}
