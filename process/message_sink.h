// Where the readers and the loading checks report their lines.
//
// A reader does not print: it reports each line (with its newline) to the
// current sink of its thread, as a line for standard output (what it reads,
// why it stops) or for standard error (a refusal). The default sink prints
// them as the programs always have: a standard-output line as it comes, a
// standard-error line after flushing standard output, flushed at once. A
// caller that wants the lines instead (the library load, the Python module)
// installs its own sink for a scope; each thread has its own, so loads in
// different threads each receive their own lines. (A line reported from a
// worker thread would go to that thread's sink: the readers report from
// the thread that called them.)
#pragma once

#include <string>

namespace fluxskel {

enum class MessageStream { Out, Err };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    /// One line (or the part of one) with its newline, as printed.
    virtual void write(MessageStream stream, const std::string& text) = 0;
};

/// Prints to standard output and standard error (the default sink).
MessageSink& standardStreams();

/// The calling thread's sink: the last ScopedMessageSink's, else standardStreams().
MessageSink& currentSink();

/// Makes `sink` the calling thread's sink for the lifetime of the object.
class ScopedMessageSink {
public:
    explicit ScopedMessageSink(MessageSink& sink);
    ~ScopedMessageSink();
    ScopedMessageSink(const ScopedMessageSink&) = delete;
    ScopedMessageSink& operator=(const ScopedMessageSink&) = delete;

private:
    MessageSink* previous_;
};

/// Keeps the lines, those of each stream in order; forwards them to `echo`
/// as well when it is not null.
class MessageCapture : public MessageSink {
public:
    explicit MessageCapture(MessageSink* echo = nullptr) : echo_(echo) {}
    void write(MessageStream stream, const std::string& text) override;
    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    MessageSink* echo_;
    std::string out_, err_;
};

/// printf into the current sink, as a standard-output or standard-error line.
void reportOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void reportErr(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fluxskel
