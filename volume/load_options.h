// The options of the programs that change the loading: what counts as
// object, and the grid's spacing.
#pragma once

#include "volume/sample_grid.h"

namespace fluxskel {

struct LoadOptions {
    ObjectRule object;              ///< --level V / --label L; default: each reader's own
    bool overrideSpacing = false;
    double spacing[3] = {1, 1, 1};  ///< --spacing SX SY SZ
};

/// Takes the load option at argv[i] ("--level V", "--label L", "--spacing SX
/// SY SZ", also "--level=V" and "--label=L") and advances i past its values.
/// Returns -1 when argv[i] is no load option, 0 when it was taken, or the
/// usage status 1 after a message on standard error for a missing or
/// malformed value (not a number, a label that is not a whole number, a
/// spacing that is not a positive number).
int takeLoadOption(int argc, char** argv, int& i, LoadOptions& options);

/// The help lines of the load options, for a program's --help.
const char* loadOptionsHelp();

/// True when `text` is a whole decimal number as strtod reads it (no
/// trailing characters; "-0,5" is not one).
bool isNumberArgument(const char* text);

/// True when `text` is a whole base-10 integer as strtol reads it.
bool isIntegerArgument(const char* text);

}  // namespace fluxskel
