// Optional parts of a program built as shared modules beside its executable,
// opened only when they are needed, so that their libraries (and the pages
// their start-up touches) stay out of the runs that do not use them.
//
// Errors are returned in `error` as the reason only (the loader's own
// message, without a trailing period); the caller says what it could not
// load.
#pragma once

#include <string>

namespace fluxskel {

/// The path of `file` in the folder of the running executable (found through
/// /proc/self/exe, so that it holds wherever the program is started from);
/// empty when the executable's path cannot be read.
std::string besideExecutable(const std::string& file);

/// True when `path` names a readable regular file.
bool moduleFilePresent(const std::string& path);

/// Opens the shared module `path` (a full path: no search through the
/// library path) and returns the address of its symbol `name`, or null with
/// `error` set. The module stays loaded to the end of the process.
void* loadModuleSymbol(const std::string& path, const char* name, std::string& error);

}  // namespace fluxskel
