#include "process/fatal.h"

#include "process/printable.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace fluxskel {
namespace {

void defaultFatalHandler(const char* unit, const char* operation, const char* condition,
                         const char* detail) {
    // Flush what was printed so far so that the diagnostic comes after it.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", fatalMessage(unit, operation, condition, detail).c_str());
    std::fflush(stderr);
    // Stop at once: static destructors must not run while a member function of
    // a static object is still on the stack.
    std::_Exit(EXIT_FAILURE);
}

std::atomic<FatalHandler> currentHandler{defaultFatalHandler};

}  // namespace

FatalHandler setFatalHandler(FatalHandler handler) {
    return currentHandler.exchange(handler ? handler : defaultFatalHandler);
}

std::string fatalMessage(const char* unit, const char* operation, const char* condition,
                         const char* detail) {
    std::string text = "fluxskel: fatal: ";
    text += unit;
    text += "::";
    text += operation;
    text += ": failed condition \"";
    text += condition;
    text += "\"";
    if (detail && *detail) {
        text += " (";
        text += printable(detail);  // it may quote a path or a header line
        text += ")";
    }
    return text;
}

void fatal(const char* unit, const char* operation, const char* condition, const char* detail) {
    currentHandler.load()(unit, operation, condition, detail);
    std::abort();  // a handler must not return
}

void throwingFatalHandler(const char* unit, const char* operation, const char* condition,
                          const char* detail) {
    throw FatalError(fatalMessage(unit, operation, condition, detail), condition);
}

}  // namespace fluxskel
