// What every standard grid reader must hand back, for the fuzz targets of
// those readers (include after fuzz_input.h): on success a grid whose
// samples fill its size within the bounds, marked into a bordered volume
// whose border is empty; on a refusal an empty grid.
#pragma once

#include "formats/sample_grid.h"

namespace fuzzinput {

inline void checkGrid(bool ok, const fluxskel::SampleGrid& grid) {
    if (!ok) {
        require(grid.samples.empty());
        return;
    }
    std::string error;
    require(fluxskel::gridSizeFits(grid.size[0], grid.size[1], grid.size[2], kBorder, error));
    require(grid.samples.size() == std::size_t(grid.size[0]) * grid.size[1] * grid.size[2]);
    for (const fluxskel::ObjectRule::Kind kind : {fluxskel::ObjectRule::Kind::Default, fluxskel::ObjectRule::Kind::Level}) {
        fluxskel::ObjectRule rule;
        rule.kind = kind;
        Volume<unsigned char> v;
        fluxskel::markObject(grid, rule, kBorder, v);
        checkLoaded(v, kBorder);
    }
}

}  // namespace fuzzinput
