// PNG files of 8-bit RGB pictures, through libpng.
#pragma once

#include <string>

namespace fluxskel {

/// Writes width x height RGB pixels (3 bytes each, rows from top to bottom)
/// to path as an 8-bit RGB PNG. Returns false with the reason in error. The
/// file appears under `path` only when complete (through a temporary file
/// in its folder), and a link at `path` is replaced, not written through.
bool writePNG(const std::string& path, int width, int height, const unsigned char* rgb,
              std::string& error);

}  // namespace fluxskel
