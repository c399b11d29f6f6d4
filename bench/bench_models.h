// The models of the benchmarks: a sample shape at 256^3, or a VTK file.
#pragma once

#include <cstdio>
#include <string>

#include "tools/shapes.h"

namespace benchmodels {

/// A sample shape at 256^3, or a VTK file (with the readers' border of 2)
/// when the name holds a '/'. False when it cannot be loaded.
inline bool load(const std::string& model, Volume<unsigned char>& in) {
    if (model.find('/') == std::string::npos) return shapes::make(model, 256, in);
    if (std::FILE* f = std::fopen(model.c_str(), "rb")) {
        std::fclose(f);
        in.readVTKField(model.c_str(), 2);
        return in.getDepth() > 0;
    }
    return false;
}

}  // namespace benchmodels
