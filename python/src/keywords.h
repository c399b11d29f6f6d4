// The keyword options of fluxskel.skeletonize, one table for the binding and
// its documentation. A new option of the pipeline (a member of RunOptions)
// or of the batch's files is one entry here: its name, a line of help and
// how its value goes into the request. None leaves an option at its default.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "python/src/skeleton_run.h"

namespace fluxskel {
namespace python {

struct Keyword {
    const char* name;
    const char* help;  ///< one line for the docstring
    void (*apply)(Request& request, pybind11::handle value);
};

/// Every keyword option, in the order the docstring lists them.
const std::vector<Keyword>& keywords();

/// Applies the threshold (a number or a "qS" quantile) and the method (0 or
/// 1) to the request. Throws TypeError for a value of another type,
/// ValueError for a quantile or method out of range.
void applyArguments(pybind11::handle threshold, pybind11::handle method, Request& request);

/// Applies the keyword arguments to the request. Throws TypeError for a name
/// that is no option, ValueError for a value out of range.
void applyKeywords(const pybind11::dict& kwargs, Request& request);

}  // namespace python
}  // namespace fluxskel
