// MetaImage volumes (.mha with the samples in the same file, .mhd with a
// separate data file), as ITK, 3D Slicer and ParaView write them.
//
// The header: "Key = Value" lines up to ElementDataFile, which must be the
// last. Read: NDims = 3, DimSize, ElementType (MET_CHAR, MET_UCHAR,
// MET_SHORT, MET_USHORT, MET_INT, MET_UINT, MET_LONG, MET_ULONG,
// MET_LONG_LONG, MET_ULONG_LONG, MET_FLOAT, MET_DOUBLE),
// ElementNumberOfChannels = 1, ElementSpacing (or ElementSize), Offset (or
// Position, Origin), TransformMatrix (or Rotation, Orientation; row a is the
// direction of axis a, as ITK writes it), BinaryDataByteOrderMSB (or
// ElementByteOrderMSB), CompressedData (zlib), HeaderSize (bytes skipped in
// the data file; -1: the samples are the file's last bytes), and
// ElementDataFile = LOCAL or one file name (relative to the header's folder).
// Samples x fastest, then y, then z. The world frame is ITK's LPS,
// "left-posterior-superior". Default object: non-zero samples.
#pragma once

#include "formats/sample_grid.h"

namespace fluxskel {

/// Reads the file into `grid`. Reports (process/message_sink.h)
/// "readMetaImage: loading volume of dimensions: %d %d %d.\n" once the
/// header has passed its checks (gridSizeFits with `border`; a regular data
/// file that holds the samples, or for zlib data 1/1032 of them, deflate's
/// largest expansion); on a refusal reports "readMetaImage: <reason>." and
/// returns false.
bool readMetaImage(const char* path, int border, SampleGrid& grid);

}  // namespace fluxskel
