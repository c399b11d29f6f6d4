// Random byte volumes for the distance transform tests.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "volume/Volume.h"

namespace distance_test {

constexpr int kT = 150;

struct Size {
    int w, h, d;
};

inline std::string describe(Size s, double fill, unsigned seed) {
    return std::to_string(s.w) + "x" + std::to_string(s.h) + "x" + std::to_string(s.d) + " fill " +
           std::to_string(fill) + " seed " + std::to_string(seed);
}

/// Random volume; object voxels (probability pObject) get kT+1 or 255,
/// background voxels kT or 0, so that the threshold itself is exercised.
inline Volume<unsigned char> randomVolume(Size s, double pObject, unsigned seed) {
    Volume<unsigned char> v(s.w, s.h, s.d);
    std::mt19937 rng(seed);
    std::bernoulli_distribution object(pObject), extreme(0.5);
    for (int z = 0; z < s.d; ++z)
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                v(x, y, z) = object(rng) ? (extreme(rng) ? 255 : kT + 1) : (extreme(rng) ? 0 : kT);
    return v;
}

template <class T>
std::vector<T> flat(Volume<T>& v) {
    std::vector<T> out;
    v.toVector(out);
    return out;
}

}  // namespace distance_test
