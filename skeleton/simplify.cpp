// collapseSkel3d: post-processing of a skeleton held in thin_img.
//
// simplify_skel peels the skeleton layer by layer, lowest value first;
// simplify_skel_filter rebuilds it from a threshold and fills small holes;
// fillGaps repaints the importance along lines towards the feature voxels;
// assignImpLoops and isRemovable are small helpers on the same state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "skeleton/collapseSkel3d.h"
#include "process/fatal.h"

/// False until the first call of simplify_skel, which builds the skeleton
/// from its threshold; true for the rest of the process.
bool first = false;

namespace {

const char* const kUnit = "collapseSkel3d";

using coord3 = collapseSkel3d::coord3;

coord3 makeCoord(int x, int y, int z) {
    return coord3{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}

// Object voxels among the 26 neighbours of the inner voxel (x, y, z).
int objectNeighbours(Volume<unsigned char>& img, int x, int y, int z) {
    int n = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) {
            const unsigned char* row = img[z + dz][y + dy] + x;
            n += (row[-1] != 0) + (row[1] != 0) + ((dz != 0 || dy != 0) && row[0] != 0);
        }
    return n;
}

}  // namespace

void collapseSkel3d::simplify_skel(Volume<float>& V, float a, float /*unused*/) {
    FLUXSKEL_CHECK(sameShape(V, thin_img), kUnit, "simplify_skel", "V matches thin_img");
    const int d = V.getDepth();
    const int w = d > 0 ? V.getWidth() : 0, h = d > 0 ? V.getHeight() : 0;
    const float above = a + 1e-7f, below = a - 1e-7f;

    // 1. Candidates.
    std::vector<coord3> K;
    if (!first) {
        // Rebuild the inner skeleton from the threshold; every voxel of it is a
        // candidate.
        for (int z = 1; z <= d - 2; ++z)
            for (int y = 1; y <= h - 2; ++y) {
                unsigned char* trow = thin_img[z][y];
                const float* vrow = V[z][y];
                for (int x = 1; x <= w - 2; ++x) {
                    trow[x] = 0;
                    if (!(a > vrow[x])) {
                        trow[x] = 255;
                        K.push_back(makeCoord(x, y, z));
                    }
                }
            }
        first = true;
    } else {
        // Voxels inside the skeleton are kept and raised above the threshold;
        // those that touch the background are candidates.
        for (int z = 1; z <= d - 2; ++z)
            for (int y = 1; y <= h - 2; ++y) {
                const unsigned char* trow = thin_img[z][y];
                float* vrow = V[z][y];
                for (int x = 1; x <= w - 2; ++x) {
                    if (!trow[x]) continue;
                    if (objectNeighbours(thin_img, x, y, z) == 26)
                        vrow[x] = std::max(above, vrow[x]);
                    else
                        K.push_back(makeCoord(x, y, z));
                }
            }
    }

    // 2. Lowest value first, equal values in list order.
    std::stable_sort(K.begin(), K.end(), index_cmp_min(V));

    // 3. The simple candidates, all tested before anything changes.
    std::vector<coord3> S;
    for (const coord3& c : K)
        if (isSimple(c.x, c.y, c.z, thin_img)) S.push_back(c);

    // 4. Remove those that are still simple after the earlier removals.
    for (const coord3& c : S) {
        float& v = V[c.z][c.y][c.x];
        if (isSimple(c.x, c.y, c.z, thin_img)) {
            thin_img[c.z][c.y][c.x] = 0;
            v = below;
        } else {
            v = std::max(above, v);
        }
    }
}

void collapseSkel3d::simplify_skel_filter(Volume<float>& V, float a, float /*unused*/) {
    FLUXSKEL_CHECK(sameShape(V, thin_img), kUnit, "simplify_skel_filter", "V matches thin_img");
    const int d = V.getDepth();
    if (d < 3) return;
    const int w = V.getWidth(), h = V.getHeight();
    Volume<float> W(V);

    for (int z = 1; z <= d - 2; ++z)
        for (int y = 1; y <= h - 2; ++y) {
            unsigned char* trow = thin_img[z][y];
            const float* vrow = V[z][y];
            for (int x = 1; x <= w - 2; ++x) trow[x] = (vrow[x] >= a) ? 255 : 0;
        }

    // Background voxels mostly surrounded by the object gain a tenth of the
    // mean value around them (read from V, written to the copy).
    for (int z = 1; z <= d - 2; ++z)
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x) {
                if (thin_img[z][y][x]) continue;
                int k = 0;
                float s = 0.0f;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            if ((dx | dy | dz) == 0 || !thin_img[z + dz][y + dy][x + dx]) continue;
                            ++k;
                            s += V[z + dz][y + dy][x + dx];
                        }
                if (k > 8) W[z][y][x] += 0.1f * s / static_cast<float>(k);
            }

    V = W;
}

void collapseSkel3d::fillGaps(float thr) {
    const int d = dens[0].getDepth();
    if (d == 0) return;
    const int w = dens[0].getWidth(), h = dens[0].getHeight();
    FLUXSKEL_CHECK(sameShape(imp, dens[0]) && sameShape(ft, dens[0]) &&
                       inv_ft.size() == static_cast<std::size_t>(w) * h * d,
                   kUnit, "fillGaps", "imp, ft and inv_ft match dens[0]");
    const unsigned du = static_cast<unsigned>(d), hu = static_cast<unsigned>(h);
    auto decode = [&](unsigned idx, int& x, int& y, int& z) {
        const unsigned q = idx / du;
        z = static_cast<int>(idx - q * du);
        y = static_cast<int>(q % hu);
        x = static_cast<int>(q / hu);
    };

    Volume<float> T(w, h, d);
    std::vector<coord3> P;
    std::vector<Volume<float>::point3> line;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float F = imp[z][y][x];
                if (thr > F) continue;
                int fx, fy, fz;
                decode(static_cast<unsigned>(ft[z][y][x]), fx, fy, fz);
                // The voxels stored around the feature voxel; positions outside
                // the volume hold nothing.
                P.clear();
                for (int nx = fx - 1; nx <= fx + 1; ++nx)
                    for (int ny = fy - 1; ny <= fy + 1; ++ny)
                        for (int nz = fz - 1; nz <= fz + 1; ++nz) {
                            if (nx < 0 || nx >= w || ny < 0 || ny >= h || nz < 0 || nz >= d) continue;
                            const std::size_t at = (static_cast<std::size_t>(nx) * h + ny) * d + nz;
                            for (std::uint32_t e : inv_ft[at].voxels) {
                                int ex, ey, ez;
                                decode(e, ex, ey, ez);
                                P.push_back(makeCoord(ex, ey, ez));
                            }
                        }
                for (const coord3& q : P) {
                    line.clear();
                    imp.bresenham_linie_3D(x, y, z, q.x, q.y, q.z, line);
                    const int n = static_cast<int>(line.size());
                    if (n <= 1) {
                        std::puts("bla");
                        continue;
                    }
                    const float G = imp[q.z][q.y][q.x];
                    const float stepJ = 1.0f / static_cast<float>(n - 1);
                    float J = 1.0f;
                    for (const auto& pt : line) {
                        const float val = J * F + (1.0f - J) * G;
                        J -= stepJ;
                        float& t = T[static_cast<int>(pt.z)][static_cast<int>(pt.y)][static_cast<int>(pt.x)];
                        t = std::max(val, t);
                    }
                }
            }

    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) std::memcpy(imp[z][y], T[z][y], sizeof(float) * static_cast<std::size_t>(w));
}

void collapseSkel3d::assignImpLoops() {
    const int d = thin_img.getDepth();
    if (d == 0) return;
    FLUXSKEL_CHECK(sameShape(imp, thin_img), kUnit, "assignImpLoops", "imp matches thin_img");
    const int w = thin_img.getWidth(), h = thin_img.getHeight();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            float* irow = imp[z][y];
            for (int x = 0; x < w; ++x)
                if (trow[x] > 128) irow[x] = 1.0f;
        }
}

bool collapseSkel3d::isRemovable(int x, int y, int z, Volume<float>& V) {
    const int d = thin_img.getDepth();
    if (d == 0) return false;
    const int w = thin_img.getWidth(), h = thin_img.getHeight();
    if (x < 0 || x >= w || y < 0 || y >= h || z < 0 || z >= d) return false;
    const float denom = 1e-7f + V[z][y][x];
    // V(c) = -1e-7 leaves no direction.
    if (denom == 0.0f) return false;
    const float s = 1.0f / denom;
    const float ux = s * vx[z][y][x], uy = s * vy[z][y][x], uz = s * vz[z][y][x];
    const float l = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (!(l > 1e-7f)) return false;
    const float px = x + ux / l, py = y + uy / l, pz = z + uz / l;
    // Corners outside the volume are background.
    if (!(px > -1.0f && px < static_cast<float>(w) && py > -1.0f && py < static_cast<float>(h) && pz > -1.0f &&
          pz < static_cast<float>(d)))
        return false;
    const int bx = static_cast<int>(std::floor(px)), by = static_cast<int>(std::floor(py)),
              bz = static_cast<int>(std::floor(pz));
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int cx = bx + i, cy = by + j, cz = bz + k;
                if (cx >= 0 && cx < w && cy >= 0 && cy < h && cz >= 0 && cz < d && thin_img[cz][cy][cx]) return true;
            }
    return false;
}
