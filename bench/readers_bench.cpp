// Loading time of a 256^3 model (the blobs shape, bytes 0/255) in each
// format: today's NRRD reader against teem's for the same raw and gzip
// files, and the standard grid readers with their marking, next to the
// '#'-titled VTK reader. Files are written once into a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "tools/shapes.h"
#include "formats/metaimage.h"
#include "formats/nrrd.h"
#include "formats/nrrd_teem.h"
#include "formats/vtk_standard.h"
#include "process/message_sink.h"

namespace {

// Times how long it takes to turn a stored volume into a marked byte volume, once for each reader
// and encoding. The first use of files() writes the same shape in five encodings, and later calls
// share those files until the process ends. The benchmark functions hand a loading lambda to
// run(), which silences messages, repeats the load and reports a refused file as an error. Readers
// that yield a SampleGrid pass through gridToVolume(), so their times include the marking that
// makes them comparable with the readers filling a Volume directly.
constexpr int kSize = 256;

struct Files {
    std::string dir, vtk, nrrd, nrrdGz, vtkStandard, mha;
    Files() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array rather
        // than a string literal.
        char tmpl[] = "/tmp/fluxskel-bench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        Volume<unsigned char> v;
        shapes::make("blobs", kSize, v);
        vtk = dir + "/m.vtk";
        shapes::writeVTK(vtk, v);
        fluxskel::NrrdLayout L;
        L.type = fluxskel::NrrdType::UInt8;
        L.sizes[0] = L.sizes[1] = L.sizes[2] = kSize;
        nrrd = dir + "/m.nrrd";
        fluxskel::writeNRRD(nrrd, L, [&](int y, int z, void* row) { std::memcpy(row, v[z][y], kSize); });
        // Flat copy with x running fastest, shared by the three hand-written formats: row y = 2 of
        // slice z = 1 starts at (1 * 256 + 2) * 256 = 66048.
        std::string samples(std::size_t(kSize) * kSize * kSize, '\0');
        for (int z = 0; z < kSize; ++z)
            for (int y = 0; y < kSize; ++y) std::memcpy(&samples[(std::size_t(z) * kSize + y) * kSize], v[z][y], kSize);
        const std::string dims = std::to_string(kSize) + " " + std::to_string(kSize) + " " + std::to_string(kSize);
        nrrdGz = dir + "/gz.nrrd";
        // The blank line ends the text header. write() closes the file before gzopen appends the
        // compressed samples to it, so the header itself stays uncompressed.
        write(nrrdGz, "NRRD0004\ntype: uint8\ndimension: 3\nsizes: " + dims + "\nencoding: gzip\n\n");
        gzFile gz = gzopen(nrrdGz.c_str(), "ab");
        gzwrite(gz, samples.data(), unsigned(samples.size()));
        gzclose(gz);
        vtkStandard = dir + "/s.vtk";
        write(vtkStandard, "# vtk DataFile Version 3.0\nvtk output\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS " +
                               dims + "\nSPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA " + std::to_string(samples.size()) +
                               "\nSCALARS s unsigned_char\nLOOKUP_TABLE default\n" + samples);
        mha = dir + "/m.mha";
        // ElementDataFile comes last because LOCAL means that the samples start right after its
        // line.
        write(mha, "NDims = 3\nDimSize = " + dims + "\nElementType = MET_UCHAR\nElementDataFile = LOCAL\n" + samples);
    }
    ~Files() {
        const std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::perror("rm");
    }
    static void write(const std::string& path, const std::string& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
};

const Files& files() {
    // Built on the first call and removed at normal exit, so listing the benchmarks writes
    // nothing.
    static const Files f;
    return f;
}

void run(benchmark::State& state, const std::function<bool()>& load) {
    // Forces the files to exist before the timed loop, whichever benchmark runs first.
    files();
    // The readers' lines go nowhere while they run.
    struct Discard : fluxskel::MessageSink {
        void write(fluxskel::MessageStream, const std::string&) override {}
    } discard;
    // Declared after discard, hence destroyed before the sink it refers to.
    fluxskel::ScopedMessageSink quiet(discard);
    bool refused = false;
    // load() stands first so that it runs in every iteration; with refused first, one failure
    // would short-circuit the later loads.
    for (auto _ : state) refused = !load() || refused;
    if (refused) state.SkipWithError("the file was refused");
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSize) * kSize * kSize);
}

// Callers pass the read itself as the first argument. It finishes before this body starts, and
// grid is a reference, so the marking sees the filled samples.
bool gridToVolume(bool ok, const fluxskel::SampleGrid& grid) {
    Volume<unsigned char> v;
    if (ok) fluxskel::markObject(grid, fluxskel::ObjectRule(), 2, v);
    return ok;
}

void BM_readVTKField(benchmark::State& state) {
    run(state, [] {
        Volume<unsigned char> v;
        v.readVTKField(files().vtk.c_str(), 2);
        return v.getDepth() > 0;
    });
}
void BM_readNRRD(benchmark::State& state) {
    const std::string& path = state.range(0) ? files().nrrdGz : files().nrrd;
    run(state, [&] {
        Volume<unsigned char> v;
        return fluxskel::readNRRD(path.c_str(), 2, v);
    });
}
void BM_readNRRDTeem(benchmark::State& state) {
    const std::string& path = state.range(0) ? files().nrrdGz : files().nrrd;
    run(state, [&] {
        fluxskel::SampleGrid g;
        fluxskel::NrrdGeometry n;
        return gridToVolume(fluxskel::readNRRDTeem(path.c_str(), 2, g, n), g);
    });
}
void BM_readVTKStandard(benchmark::State& state) {
    run(state, [] {
        fluxskel::SampleGrid g;
        return gridToVolume(fluxskel::readVTKStandard(files().vtkStandard.c_str(), 2, g), g);
    });
}
void BM_readMetaImage(benchmark::State& state) {
    run(state, [] {
        fluxskel::SampleGrid g;
        return gridToVolume(fluxskel::readMetaImage(files().mha.c_str(), 2, g), g);
    });
}

BENCHMARK(BM_readVTKField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readNRRD)->ArgName("gzip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readNRRDTeem)->ArgName("gzip")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readVTKStandard)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_readMetaImage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
