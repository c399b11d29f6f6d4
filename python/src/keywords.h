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

/// The threshold argument into the request: a number, or "qS", the flux
/// below which the share S of the object lies. Throws ValueError for a
/// malformed quantile.
void applyThreshold(Request& request, pybind11::handle threshold);

/// Applies the keyword arguments to the request. Throws TypeError for a name
/// that is no option, ValueError for a value out of range.
void applyKeywords(const pybind11::dict& kwargs, Request& request);

}  // namespace python
}  // namespace fluxskel
