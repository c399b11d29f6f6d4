// VTK legacy structured-points files laid out as VTK itself writes them.
//
// The file: the version line "# vtk DataFile Version x.y", a title line, the
// encoding line "ASCII" or "BINARY", "DATASET STRUCTURED_POINTS", then the
// lines DIMENSIONS nx ny nz, ORIGIN x y z, SPACING sx sy sz (or the older
// ASPECT_RATIO) in any order, "POINT_DATA n", and one attribute:
// "SCALARS name type [1]" followed by an optional "LOOKUP_TABLE name" line,
// or "COLOR_SCALARS name 1". Types: unsigned_char, char, signed_char, short,
// unsigned_short, int, unsigned_int, long, unsigned_long, vtktypeint64,
// vtktypeuint64, float, double. BINARY samples are big-endian; ASCII samples
// are numbers separated by white space; ASCII COLOR_SCALARS hold bytes
// divided by 255 (VTK's convention) and are turned back into bytes.
//
// Axis order: DIMENSIONS lists x, y, z and x varies fastest, so sample
// (x, y, z) is number x + nx * (y + ny * z). The grid's origin and spacing
// become its geometry (directions: the unit axes).
//
// Byte samples are marked by default as the '#'-titled reader stores bytes
// (SampleGrid::vtkByteMapping); wider samples by default: non-zero is object.
#pragma once

#include "formats/sample_grid.h"

namespace fluxskel {

/// True when the file starts with the lines VTK's writer produces: a line
/// beginning with "# vtk DataFile", a title line, then "ASCII" or "BINARY".
/// Such a file takes this reader instead of the '#'-titled one when its
/// title line does not begin with '#'.
bool hasVTKTitleLine(const char* path);

/// Reads the file into `grid`. Reports (process/message_sink.h)
/// "readVTKStandard: loading volume of dimensions: %d %d %d (VTK axis order, <encoding> <type>).\n"
/// once the header has passed its checks. On any refusal reports
/// "readVTKStandard: <reason>." and returns false. Sizes are checked against
/// gridSizeFits(border) and, for BINARY, against the bytes the file holds
/// before anything is allocated.
bool readVTKStandard(const char* path, int border, SampleGrid& grid);

}  // namespace fluxskel
