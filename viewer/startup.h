// Start-up decisions of the viewer that need no window: the command-line
// check made before GLUT is initialised, and the window placement.
#pragma once

#include <string>
#include <vector>

#include "skeleton/branch_pruning.h"

/// The arguments as GLUT leaves them once it has taken its own X options
/// (-display and -geometry with their values, -direct, -indirect, -iconic,
/// -gldebug, -sync). argv[0] stays first.
std::vector<std::string> argumentsWithoutGlutOptions(int argc, char** argv);

/// The loading stage's check of the argument count and the model's format
/// substring, made on the arguments as GLUT will leave them, so that a
/// refused command line is reported before any window (and without a
/// display). Prints the usage text or "Unknown file format." and returns the
/// exit status (1 or 255); returns 0 for a command line the loading stage
/// accepts. A lone --help or -h gets the usage text and status 1 like any
/// other single argument, and kHelpText on standard error after it.
int refuseCommandLine(int argc, char** argv);

/// The viewer's own options, taken out of the command line before the
/// loading stage sees it.
struct ViewerOptions {
    /// --curve: the curve thinning and its branch pruning, whose strength
    /// ']' and '[' move (pipeline::RunOptions::branchStrength).
    bool curve = false;
    /// --strength S: the branch pruning's strength at start-up.
    double strength = fluxskel::kDefaultBranchStrength;
};

/// Takes --curve, --strength S and --strength=S out of argv (argc shrinks,
/// the other arguments keep their order). Returns 0, or 1 after one line on
/// standard error for a strength that is not a finite number of 0 or more,
/// a missing value or --strength without --curve.
int takeViewerOptions(int& argc, char** argv, ViewerOptions& out);

/// The keys and the mouse of the window in one line, printed at start-up:
/// with curve, ']' and '[' move the branch strength instead of the pruning
/// level.
const char* keySummary(bool curve);

/// The help of --help (and -h): what the three arguments and the options
/// are, the keys and the mouse, several lines ending in a newline.
extern const char* const kHelpText;

/// Moves the requested window position (x, y) left and up just enough that a
/// w x h window fits a screen of sw x sh pixels; unchanged when it already
/// fits or when the screen size is unknown (not positive).
void keepWindowOnScreen(int sw, int sh, int w, int h, int& x, int& y);
