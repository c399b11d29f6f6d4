// The command line `threshold method model` of the two programs, fluxskel
// and fluxskel-batch: its check, the usage text, the threshold and method
// into the run's options, then the library load (pipeline::load) with its
// lines printed, and the programs' exit statuses. Only the programs' top
// level uses this unit; every other caller loads through pipeline::load.
#pragma once

#include <string>

#include "pipeline/pipeline.h"

namespace fluxskel {

/// Exit statuses of the loading stage.
constexpr int kExitUsage = 1;
constexpr int kExitUnknownFormat = 255;  // main returns -1
constexpr int kExitNotLoaded = 2;        // a file that yields no volume
constexpr int kExitNoMemory = 5;         // the run would not fit the memory

/// The forms the threshold argument may take: a number (the viewer), or
/// also "qS", the flux below which the share S of the object lies
/// (fluxskel-batch, which checks the form of "q..." among its options).
enum class ThresholdForms { Number, NumberOrQuantile };

/// Prints the usage text with the program name.
void printUsage(const char* program);

/// "fluxskel-batch" for "/usr/bin/fluxskel-batch".
const char* programName(const char* argv0);

/// Checks the argument count, the threshold (a whole decimal number as
/// strtod reads it, or a quantile when `forms` allows it), the method (a
/// whole base-10 integer) and the model's format without touching any file.
/// Prints the usage text (after the argument at fault) or "Unknown file
/// format." and returns the exit status on a refused command line; returns 0
/// when it is accepted.
int checkCommandLine(int argc, char** argv, ThresholdForms forms = ThresholdForms::Number);

/// checkCommandLine, then the threshold (or the quantile's share, the
/// threshold then 0) and the method into `run` and the model's path into
/// `path`. Returns 0 or the exit status.
int parseCommandLine(int argc, char** argv, ThresholdForms forms, pipeline::RunOptions& run, std::string& path);

/// The programs' loading stage: parseCommandLine, then pipeline::load with
/// the lines printed as they come (standard output, standard error) and the
/// refusals named after argv[0]; the memory check takes the run's method.
/// Returns 0, or the exit status after the messages.
int loadCommandLine(int argc, char** argv, ThresholdForms forms, const LoadOptions& options, pipeline::Model& out,
                    pipeline::RunOptions& run);

/// The exit status of a failed load.
int exitStatus(LoadFailure failure);

}  // namespace fluxskel
