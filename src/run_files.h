// The files of a run: the input opened and the output opened with the
// checks that keep the user's files safe, in steps that a caller may act
// between, and the output closed at the end.
#pragma once

#include <meshcvt/meshcvt.h>

#include "conversion.h"

namespace meshcvt::core {

// Opens the input and reserves the blocks: completed, input_not_opened, or
// out_of_memory, the input then closed.
meshcvt_status open_conversion_input(ConversionRun& run, const char* input_name, unsigned threads);

// The same for text that read(context) gives, from the file `input_name`,
// which is opened only to be known for the output's checks; or, with a
// null name, from no file known.
meshcvt_status open_stream_conversion_input(ConversionRun& run, meshcvt_read_fn read,
                                            void* context, const char* input_name,
                                            unsigned threads);

// Reserves the blocks of a run that has no input to open, whose lines the
// caller gives as values: completed or out_of_memory.
meshcvt_status reserve_run_without_input(ConversionRun& run, unsigned threads);

// The system's error behind a failure to open the files (ENOMEM for
// out_of_memory), 0 for any other status.
int opening_error(const ConversionRun& run, meshcvt_status status);

// Opens the output once the input is open, in up to four steps that never
// act on a name the run has not checked: the output checked is the output
// written. A caller may act between the steps (guard a file created or
// emptied against interrupts before one can come). Each returns completed,
// or same_file, would_overwrite_txt or output_not_opened, the input then
// closed and the output left as it was. An output is refused when it is the
// input under any name (opening it would empty the input), and when it is an
// existing file whose name ends in ".txt", in any case, or whose own name,
// links followed, does: two model names given by mistake would lose the
// second. An existing regular file whose own name cannot be told is refused
// too.
//
// 1. Creates the output when nothing has its name: completed, with
//    `run.output.fd` open on a new empty file; or completed with it -1 when
//    something has the name, for the steps that follow.
meshcvt_status create_conversion_output(ConversionRun& run, const char* input_name,
                                        const char* output_name);
// 2. Opens the existing file the name leads to, its text left as it is. A
//    FIFO waits here for a reader.
meshcvt_status open_existing_conversion_output(ConversionRun& run, const char* output_name);
// 3. Checks the file opened by step 2, and closes it when it is refused.
meshcvt_status check_existing_conversion_output(ConversionRun& run, const char* output_name);
// 4. Empties it, when it is a regular file.
meshcvt_status empty_conversion_output(ConversionRun& run);

// The four steps, for a caller that does nothing between them. With a null
// `input_name`, for a run that has no input: its output is checked as any
// other.
meshcvt_status open_conversion_output(ConversionRun& run, const char* input_name,
                                      const char* output_name);

// A cancelled output is half-written: removed, as the program removes it on
// an interrupt, and none of its lines left. A FIFO or a device keeps what
// it was given.
void remove_cancelled_output(ConversionRun& run, const char* output_name, meshcvt_report& report);

// Closes the output; a failed write or close makes the report's status
// write_failed, unless the run had failed already. Then sets the report's
// warnings: those of a completed run, a colour out of range and no RAW line
// or triangle at all.
void finish_conversion(ConversionRun& run, meshcvt_report& report);

}  // namespace meshcvt::core
