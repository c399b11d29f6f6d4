/*
 * Formats report lines and hands each one to the sink of the calling thread. A scope object stores
 * the thread's previous sink and restores it when it ends, so nested scopes must end in reverse
 * order, on the thread that made them.
 */
#include "process/message_sink.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace fluxskel {
namespace {

class StandardStreams : public MessageSink {
public:
    void write(MessageStream stream, const std::string& text) override {
        if (stream == MessageStream::Out) {
            std::fputs(text.c_str(), stdout);
            return;
        }
        // After what standard output holds, so that a terminal shows them in order.
        std::fflush(stdout);
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
};

// Null means the default sink. Only the address is kept, so an installed sink must outlive its
// scope.
thread_local MessageSink* current = nullptr;

std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    char small[512];
    // The return value is the full length even when the text was cut: 511 characters fit with
    // their terminator, while 512 go to a second pass with 513 bytes. A negative value, a format
    // error, leaves the text empty.
    const int n = std::vsnprintf(small, sizeof small, format, args);
    std::string text;
    if (n >= 0 && n < int(sizeof small)) {
        text.assign(small, std::size_t(n));
    } else if (n > 0) {
        std::vector<char> big(std::size_t(n) + 1);
        // The first pass used up args, so this one needs the copy.
        std::vsnprintf(big.data(), big.size(), format, again);
        text.assign(big.data(), std::size_t(n));
    }
    va_end(again);
    return text;
}

}  // namespace

MessageSink& standardStreams() {
    static StandardStreams streams;
    return streams;
}

MessageSink& currentSink() { return current ? *current : standardStreams(); }

ScopedMessageSink::ScopedMessageSink(MessageSink& sink) : previous_(current) { current = &sink; }

ScopedMessageSink::~ScopedMessageSink() { current = previous_; }

void MessageCapture::write(MessageStream stream, const std::string& text) {
    (stream == MessageStream::Out ? out_ : err_) += text;
    if (echo_) echo_->write(stream, text);
}

void reportOut(const char* format, ...) {
    va_list args;
    va_start(args, format);
    currentSink().write(MessageStream::Out, formatted(format, args));
    va_end(args);
}

void reportErr(const char* format, ...) {
    va_list args;
    va_start(args, format);
    currentSink().write(MessageStream::Err, formatted(format, args));
    va_end(args);
}

}  // namespace fluxskel
