#pragma once

// How a conversion scales to a whole collection of small games: a Batocera conversion of the
// generated collection of smallcollection.h by the real command-line program, next to cp -r of the
// tree it writes; the rerun that finds every game converted; the system calls per game (under
// strace, when installed); peak memory; and, when the program takes --jobs, one worker against
// the default, whose trees must be the same. Prints a table and the targets met or missed.

#include "conversionbench.h"

namespace zubbench {

// The same settings as the conversion bench: data folder, program folder, runs, threads generating.
using ScaleBenchOptions = ConversionBenchOptions;

// Returns the exit status: 1 when the trees written with --jobs 1 and with the default differ.
// Throws std::runtime_error when a run fails or writes less than the whole collection.
int runScaleBench(const ScaleBenchOptions& options);

} // namespace zubbench
