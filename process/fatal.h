// Fatal checks shared by every unit of the core library.
//
// A failed precondition or a malformed input stops the program: the
// diagnostic names the unit ("Image", "Volume", "collapseSkel3d", ...), the
// operation and the failed condition, goes to stderr, and the process ends
// with a failure status. The checks are plain function calls, so they stay
// active in every build type (NDEBUG does not remove them).
//
// Tests and fuzz targets may install another handler, for example one that
// throws FatalError, so that fatal paths can be exercised in-process. A
// handler that returns is not allowed: fatal() aborts if it does.
#pragma once

#include <stdexcept>
#include <string>

namespace fluxskel {

/// unit, operation and condition are never null; detail may be null (it
/// carries extra context such as the file path).
using FatalHandler = void (*)(const char* unit, const char* operation,
                              const char* condition, const char* detail);

/// Installs `handler` (null restores the default) and returns the previous one.
FatalHandler setFatalHandler(FatalHandler handler);

/// Reports the failure through the current handler and never returns.
[[noreturn]] void fatal(const char* unit, const char* operation,
                        const char* condition, const char* detail = nullptr);

/// The one-line text of a fatal diagnostic, as the default handler prints it.
std::string fatalMessage(const char* unit, const char* operation,
                         const char* condition, const char* detail);

/// Thrown by throwingFatalHandler; what() is fatalMessage(), condition() the
/// bare condition text.
class FatalError : public std::runtime_error {
public:
    FatalError(const std::string& message, std::string condition)
        : std::runtime_error(message), condition_(std::move(condition)) {}
    const std::string& condition() const { return condition_; }

private:
    std::string condition_;
};

/// A handler for tests and fuzzing: throws FatalError instead of exiting.
[[noreturn]] void throwingFatalHandler(const char* unit, const char* operation,
                                       const char* condition, const char* detail);

/// Installs throwingFatalHandler for the lifetime of the object.
class ScopedThrowingFatalHandler {
public:
    ScopedThrowingFatalHandler() : previous_(setFatalHandler(throwingFatalHandler)) {}
    ~ScopedThrowingFatalHandler() { setFatalHandler(previous_); }
    ScopedThrowingFatalHandler(const ScopedThrowingFatalHandler&) = delete;
    ScopedThrowingFatalHandler& operator=(const ScopedThrowingFatalHandler&) = delete;

private:
    FatalHandler previous_;
};

}  // namespace fluxskel

/// Stops the program with the given condition text unless `ok` holds.
#define FLUXSKEL_CHECK(ok, unit, operation, condition)                  \
    do {                                                               \
        if (!(ok)) ::fluxskel::fatal((unit), (operation), (condition)); \
    } while (0)
