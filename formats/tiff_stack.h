// Multi-page TIFF stacks (.tif, .tiff), read with libtiff: every page is one
// slice (z), in page order; within a page x (columns) varies fastest, then
// y (rows, from the top row down as TIFF stores them).
//
// Pages: one sample per pixel, 8- or 16-bit integers (unsigned or signed) or
// 32-bit floats, in strips (tiled pages are refused), all of the same size.
// Geometry: the unit grid at the origin, except for stacks that ImageJ
// wrote: x and y spacings are then 1 / resolution and z the "spacing=" of
// its description. Default object: non-zero samples.
#pragma once

#include "formats/sample_grid.h"

namespace fluxskel {

/// Reads the stack into `grid`. Reports (process/message_sink.h)
/// "readTIFFStack: loading volume of dimensions: %d %d %d.\n" once every
/// page's header has passed its checks (equal sizes, gridSizeFits with
/// `border`, a file long enough for the samples: all of them uncompressed,
/// 1/4096 of them compressed); on a refusal reports
/// "readTIFFStack: <reason>." and returns false.
bool readTIFFStack(const char* path, int border, SampleGrid& grid);

}  // namespace fluxskel
