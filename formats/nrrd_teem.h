// NRRD volumes read with teem's libnrrd: detached headers (.nhdr, with one
// or more data files in any of teem's encodings: raw, ascii, hex, gzip,
// bzip2), and attached files (.nrrd) when the samples' values matter
// (--level, --label); the default reading of .nrrd files stays with
// readNRRD, whose messages and limits the tests fix.
//
// Three axes, scalar samples of any integer or real type, x fastest. The
// geometry: "space" (or a space dimension of 3), space directions and space
// origin when the header gives them, else per-axis spacings.
// Default object: non-zero samples.
#pragma once

#include "formats/sample_grid.h"

namespace fluxskel {

/// Reads the file into `grid` and, in `nrrd`, the geometry as the header
/// states it (copied into the outputs unchanged). Reports (process/message_sink.h)
/// "readNRRDTeem: loading volume of dimensions: %d %d %d.\n" once the header
/// has passed its checks (3 axes, gridSizeFits with `border`, regular data
/// files long enough for the samples in their encoding: raw all bytes, gzip
/// 1/1032), before teem allocates anything for the samples; on a refusal
/// reports "readNRRDTeem: <reason>." (teem's innermost explanation) and
/// returns false.
bool readNRRDTeem(const char* path, int border, SampleGrid& grid, NrrdGeometry& nrrd);

}  // namespace fluxskel
