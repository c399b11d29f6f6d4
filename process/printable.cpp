/*
 * Copies text while escaping what could act on a terminal. printable walks the bytes: ASCII is
 * decided at once, anything higher goes through utf8Length, which both validates and decodes the
 * sequence. The index then advances by one byte or by the whole sequence.
 */
#include "process/printable.h"

#include <cstdio>

namespace fluxskel {
namespace {

void escape(std::string& out, unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", value & 0xffu);
    out += buf;
}

// Length of the valid UTF-8 sequence at s[i] (2..4), or 0.
std::size_t utf8Length(const std::string& s, std::size_t i, unsigned& code) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes, so
    // none of them may lead.
    if (c >= 0xC2 && c <= 0xDF) n = 2, code = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, code = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, code = c & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        code = (code << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid.
    const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF, for example, decodes to 0x2F, below the 0x800 that three bytes must reach.
    if (code < least[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return n;
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F)
                escape(out, c);
            else
                out += char(c);
            ++i;
            continue;
        }
        unsigned code = 0;
        const std::size_t n = utf8Length(text, i, code);
        if (n == 0) {
            // Only this byte is given up; the scan resumes at the next, which may start a valid
            // sequence.
            escape(out, c);
            ++i;
        } else if (code < 0xA0) {  // C1 controls
            escape(out, code);
            i += n;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace fluxskel
