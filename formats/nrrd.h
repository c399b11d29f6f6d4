// NRRD volumes: a reader for model files and a writer for result volumes.
//
// Reader: a single file with an attached header ("NRRD0001" .. "NRRD0005"),
// raw or gzip encoding, 3 dimensions, 8-, 16-, 32- or 64-bit integer or
// 32/64-bit float samples of either endianness, x fastest. Every non-zero
// sample is object (255), zero is background, and a border of empty voxels is
// added as the other readers do. A file the reader cannot take gets one
// "readNRRD: ..." line for standard output (process/message_sink.h) and leaves the volume empty; it
// never stops the program.
//
// Writer: single attached header, "encoding: raw", "endian: little", sizes x
// fastest, with space directions and space origin, so that 3D Slicer,
// ParaView, ITK and teem read the files. A vector volume on the unit grid
// gives per-axis spacings instead, because VTK's reader (and so ParaView)
// misreads a 4-D volume with a space dimension.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "volume/Volume.h"

namespace fluxskel {

class AtomicFile;

/// Where the grid lies in space, as an NRRD header gives it. Empty strings
/// mean "not given"; the writer then uses the unit grid at the origin.
struct NrrdGeometry {
    std::string space;           ///< value of "space:" (e.g. "left-posterior-superior")
    int spaceDimension = 0;      ///< value of "space dimension:" (when no "space:")
    std::string directions[3];   ///< the three "(a,b,c)" vectors of "space directions:"
    std::string origin;          ///< the "(a,b,c)" vector of "space origin:"
    std::string spacings[3];     ///< values of "spacings:" (used when no space is given)

    bool hasSpace() const { return !space.empty() || spaceDimension > 0; }
};

/// The header fields the reader uses.
struct NrrdHeader {
    int sizes[3] = {0, 0, 0};    ///< x (fastest), y, z
    int sampleBytes = 0;         ///< 1, 2, 4 or 8
    bool isFloat = false;        ///< float or double samples
    bool isSigned = false;       ///< signed integer (or floating-point) samples
    bool bigEndian = false;
    bool gzip = false;
    long dataOffset = 0;         ///< first byte after the header's blank line
    NrrdGeometry geometry;
};

/// Reads and checks the header of an NRRD file. On failure `error` holds the
/// reason (one sentence without the "readNRRD: " prefix) and false is returned.
bool readNRRDHeader(const char* path, NrrdHeader& header, std::string& error);

/// Reads an NRRD model into `vol` (bytes: 255 object, 0 background) with
/// `border` empty voxels on every side. Reports (process/message_sink.h)
/// "readNRRD: loading volume of dimensions: %d %d %d.\n" once the header has
/// passed its checks. On any refusal reports "readNRRD: <reason>." and returns
/// false with `vol` empty. The bordered volume must fit 32767 voxels per axis
/// and 2^31-1 voxels in all; in a regular file the sample bytes are checked
/// to be all there (for gzip: by decompressing them once) before the volume
/// is allocated. gzip data are read from regular files only.
bool readNRRD(const char* path, int border, Volume<unsigned char>& vol);

/// Sample types the writer produces.
enum class NrrdType { UInt8, Int16, UInt16, UInt32, Float32 };

/// What one output file holds: `components` samples per voxel (1 for a
/// scalar volume, 3 for a vector volume: the components are the fastest
/// axis) on a grid of sizes[0] x sizes[1] x sizes[2] voxels.
struct NrrdLayout {
    NrrdType type = NrrdType::Float32;
    int components = 1;
    int sizes[3] = {0, 0, 0};
    std::string content;         ///< short description for the "content:" field
    NrrdGeometry geometry;
    int threads = 1;  ///< threads that fill and write the slices at once (the row filler must allow it)
};

/// Bytes of one sample of the type.
int typeBytes(NrrdType type);

/// Fills the samples of row (y, z) of the output grid: sizes[0] * components
/// values of the layout's type, in host order (the writer makes them little
/// endian).
using NrrdRowFiller = std::function<void(int y, int z, void* row)>;

/// Writes an NRRD file. Returns false (after a message on standard error)
/// when the file cannot be written completely.
bool writeNRRD(const std::string& path, const NrrdLayout& layout, const NrrdRowFiller& fill);

/// writeNRRD in parts, for a caller that writes several files at once:
/// writeNRRDData writes the file's bytes into `file` (open) and finishes it
/// (the data on the disk, the final name not yet taken); false with `error`
/// set to the reason and the temporary removed. reportNRRDFailure prints
/// writeNRRD's message for `path` and that reason.
bool writeNRRDData(AtomicFile& file, const NrrdLayout& layout, const NrrdRowFiller& fill, std::string& error);
void reportNRRDFailure(const std::string& path, const std::string& why);

/// Convenience: a float volume cropped by `crop` voxels on every side.
bool writeNRRD(const std::string& path, const Volume<float>& vol, int crop, const std::string& content,
               const NrrdGeometry& geometry = NrrdGeometry());

}  // namespace fluxskel
