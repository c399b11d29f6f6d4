/*
 * Decompresses gzip or zlib data to their end into a scratch buffer that each pass overwrites, so
 * only a byte count and the manner of ending survive. The scan records these in a CompressedData,
 * and compressedDataProblem turns that record into one phrase or an empty string. The scan judges
 * the stream alone; the number of bytes a caller needs enters only in the second step.
 */
#include "formats/compressed_data.h"

#include <zlib.h>

#include <cstring>
#include <vector>

namespace fluxskel {

CompressedData scanCompressedData(std::FILE* f) {
    CompressedData c;
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit2(&zs, 15 + 32) != Z_OK) {  // 32: a gzip or a zlib header
        c.fault = "cannot be decompressed (the decoder could not be set up)";
        return c;
    }
    std::vector<Bytef> in(1 << 16), out(1 << 16);
    bool inMember = true;  // the data must hold one member at least
    for (;;) {
        if (zs.avail_in == 0) {
            const std::size_t got = std::fread(in.data(), 1, in.size(), f);
            // End of file and a read error both stop here; inMember then decides whether the data
            // count as cut.
            if (got == 0) break;
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(got);
        }
        zs.next_out = out.data();
        zs.avail_out = static_cast<uInt>(out.size());
        const int rc = inflate(&zs, Z_NO_FLUSH);
        c.bytes += out.size() - zs.avail_out;
        if (rc == Z_STREAM_END) {
            inMember = false;
            int next = -1;
            if (zs.avail_in > 0) {
                next = zs.next_in[0];
            } else if ((next = std::getc(f)) != EOF) {
                std::ungetc(next, f);
            }
            if (next != 0x1f) break;  // the first byte of a gzip member, or the end
            // Input left in the buffer stays in place, so the next member continues from the byte
            // just examined.
            inflateReset(&zs);
            inMember = true;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            const char* msg = zs.msg ? zs.msg : "";
            if (std::strcmp(msg, "incorrect data check") == 0 || std::strcmp(msg, "incorrect length check") == 0)
                c.fault = "fail their checksum";
            else
                c.fault = std::string("are corrupt (") + (*msg ? msg : "zlib error " + std::to_string(rc)) + ")";
            break;
        }
    }
    inflateEnd(&zs);
    c.cut = c.fault.empty() && inMember;
    return c;
}

std::string compressedDataProblem(const CompressedData& c, unsigned long long needed, const char* kind) {
    const std::string data = std::string("the ") + kind + " data ";
    if (!c.fault.empty()) return data + c.fault;
    // Goes before the cut test: data cut after 600 of 1000 needed bytes are reported with both
    // numbers, not as missing a checksum.
    if (c.bytes < needed)
        return "the header announces " + std::to_string(needed) + " data bytes, " + data + "hold " +
               std::to_string(c.bytes);
    if (c.cut) return data + "end before their checksum";
    return "";
}

}  // namespace fluxskel
