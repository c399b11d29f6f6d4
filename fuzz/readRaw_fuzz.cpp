// Fuzz target: the raw sample readers. The input starts with the width,
// height and depth (three little-endian signed 16-bit numbers) that the
// caller of readOneFile8 / readOneFile16 passes; the rest is the raw file.
// The same rest, cut at every "|||", is also a numbered series of slice
// files for readStanfordVolume (both byte orders) and readVolume8.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

const std::string& scratchDir() {
    // Under $TMPDIR when set (run_all.sh points it to its scratch folder).
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fluxskel-fuzz-raw-XXXXXX";
        if (!mkdtemp(&tmpl[0])) std::abort();
        return tmpl;
    }();
    return dir;
}

void writeBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

int le16(const std::uint8_t* p) { return static_cast<std::int16_t>(p[0] | p[1] << 8); }

template <class T>
void checkSlices(Volume<T>& v) {
    for (int z = 0; z < v.getDepth(); ++z)
        fuzzinput::require(v[z].getWidth() == v.getWidth() && v[z].getHeight() == v.getHeight());
}

}  // namespace

void fuzzOne(const fuzzinput::Input& input) {
    if (input.size < 6) return;
    const int width = le16(input.data), height = le16(input.data + 2), depth = le16(input.data + 4);
    const std::uint8_t* body = input.data + 6;
    const std::size_t bodySize = input.size - 6;
    const std::string dir = scratchDir();
    const std::string raw = dir + "/raw";
    writeBytes(raw, body, bodySize);
    try {
        Volume<unsigned char> v;
        v.readOneFile8(raw.c_str(), width, height, depth);
        checkSlices(v);
    } catch (const fluxskel::FatalError&) {
    }
    try {
        Volume<float> v;
        v.readOneFile16(raw.c_str(), width, height, depth);
        checkSlices(v);
    } catch (const fluxskel::FatalError&) {
    }

    // The series: files 1, 2, ... of at most 8 pieces.
    std::vector<std::string> written;
    const std::string prefix = dir + "/s";
    std::size_t start = 0;
    for (int n = 1; n <= 8 && start <= bodySize; ++n) {
        std::size_t end = start;
        while (end + 3 <= bodySize && !(body[end] == '|' && body[end + 1] == '|' && body[end + 2] == '|')) ++end;
        if (end + 3 > bodySize) end = bodySize;
        char name[64];
        std::snprintf(name, sizeof name, "-%d%d%d.raw", n / 100, (n / 10) % 10, n % 10);
        for (const std::string& file : {prefix + "." + std::to_string(n), prefix + name}) {
            writeBytes(file, body + start, end - start);
            written.push_back(file);
        }
        start = end + 3;
    }
    try {
        Volume<unsigned char> v;
        v.readStanfordVolume(prefix.c_str(), false);
        checkSlices(v);
        Volume<float> f;
        f.readStanfordVolume(prefix.c_str(), true);
        checkSlices(f);
        Volume<char> c;
        c.readVolume8(prefix.c_str());
        checkSlices(c);
    } catch (const fluxskel::FatalError&) {
    }
    for (const std::string& file : written) unlink(file.c_str());
}
