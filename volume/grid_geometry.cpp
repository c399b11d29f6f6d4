#include "volume/grid_geometry.h"

#include <cmath>

namespace fluxskel {

bool GridSpacing::valid() const {
    return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && x > 0 && y > 0 && z > 0;
}

}  // namespace fluxskel
