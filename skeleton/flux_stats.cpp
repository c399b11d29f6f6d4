// Statistics of the flux over the object.
#include "skeleton/flux_stats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "process/fatal.h"

namespace fluxskel {
namespace {

const char* const kUnit = "flux_stats";

bool sameDims(const Volume<float>& a, const Volume<float>& b) {
    if (a.getDepth() != b.getDepth()) return false;
    return a.getDepth() == 0 || (a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight());
}

// The object's flux values that are numbers; counts the others.
std::vector<float> objectValues(const Volume<float>& flux, const Volume<float>& dist, long long& nans) {
    std::vector<float> values;
    nans = 0;
    const int d = flux.getDepth(), h = d ? flux.getHeight() : 0, w = d ? flux.getWidth() : 0;
    // One allocation of the exact size: grown by doubling, the copies left
    // up to as much again of freed memory resident under the thinning
    // (14 MB of the ball at 256^3).
    std::size_t object = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const float* r = dist[z][y];
            for (int x = 0; x < w; ++x) object += r[x] > 0.0f;
        }
    values.reserve(object);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const float* f = flux[z][y];
            const float* r = dist[z][y];
            for (int x = 0; x < w; ++x) {
                if (!(r[x] > 0.0f)) continue;
                if (std::isnan(f[x])) ++nans;
                else values.push_back(f[x]);
            }
        }
    return values;
}

}  // namespace

const std::vector<double>& summaryShares() {
    static const std::vector<double> shares = {0.001, 0.01, 0.02, 0.05, 0.1, 0.5};
    return shares;
}

FluxStatistics fluxStatistics(const Volume<float>& flux, const Volume<float>& dist,
                              const std::vector<double>& shares) {
    FLUXSKEL_CHECK(sameDims(flux, dist), kUnit, "fluxStatistics", "flux and dist of the same dimensions");
    for (double q : shares) FLUXSKEL_CHECK(q >= 0.0 && q <= 1.0, kUnit, "fluxStatistics", "0<=share<=1");
    FluxStatistics s;
    std::vector<float> values = objectValues(flux, dist, s.notANumber);
    s.voxels = static_cast<long long>(values.size());
    for (double q : shares) s.quantiles.push_back(FluxQuantile{q, 0.0f});
    if (values.empty()) return s;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.min = *lo;
    s.max = *hi;
    // Selections in increasing rank, each on the part above the previous one:
    // linear time in all, where a full sort of a 256^3 object takes a second.
    std::vector<std::size_t> byRank(shares.size());
    std::iota(byRank.begin(), byRank.end(), std::size_t(0));
    std::sort(byRank.begin(), byRank.end(), [&](std::size_t a, std::size_t b) { return shares[a] < shares[b]; });
    std::size_t from = 0;
    for (std::size_t i : byRank) {
        const double n = double(values.size());
        const std::size_t k = std::size_t(std::max(1.0, std::ceil(shares[i] * n))) - 1;
        std::nth_element(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(k), values.end());
        s.quantiles[i].value = values[k];
        from = k;
    }
    return s;
}

bool parseQuantile(const char* text, double& share) {
    if (!text || text[0] != 'q' || text[1] == '\0') return false;
    char* end = nullptr;
    const double q = std::strtod(text + 1, &end);
    if (*end != '\0' || !(q >= 0.0 && q <= 1.0)) return false;
    share = q;
    return true;
}

}  // namespace fluxskel
