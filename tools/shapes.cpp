/*
 * Builds byte volumes and label volumes from implicit solids, picks seed points in them and writes
 * them to disk. A solid is a predicate on voxel coordinates: the small factories make balls and
 * tubes, unions combine them, and one painting loop asks the predicate at each voxel inside the
 * margin. The label generator works with explicit capsules instead, so it can limit the loop to
 * each shape's bounding box. The writers share one routine for the samples and differ in what they
 * put around them. No state is kept between calls apart from the constant name list, and the
 * random shapes depend on the seed passed in.
 */
#include "tools/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

namespace shapes {
namespace {

constexpr int kMargin = 2;  // empty voxels kept on every side

// A point or direction in voxel units; voxel centres lie at integer coordinates.
struct Vec {
    double x, y, z;
};

double dist2(Vec a, Vec b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z);
}

// Squared distance from p to the segment a-b.
double segDist2(Vec p, Vec a, Vec b) {
    const Vec ab{b.x - a.x, b.y - a.y, b.z - a.z};
    const double len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
    // Position of p's projection along the segment, 0 at a and 1 at b. When a == b the length is 0
    // and t stays 0, which avoids 0/0 and makes the result the distance to a point.
    double t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / len2 : 0;
    // Beyond an end the nearest point is that end, which gives tubes their round caps.
    t = std::clamp(t, 0.0, 1.0);
    return dist2(p, Vec{a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z});
}

using Inside = std::function<bool(Vec)>;

// Replaces v by an n^3 volume and marks the voxels whose centre satisfies the predicate. The loop
// bounds enforce the margin, so a solid that reaches further is cut off there rather than
// rejected.
void paint(Volume<unsigned char>& v, int n, const Inside& inside) {
    v = Volume<unsigned char>(n, n, n);
    for (int z = kMargin; z < n - kMargin; ++z)
        for (int y = kMargin; y < n - kMargin; ++y)
            for (int x = kMargin; x < n - kMargin; ++x)
                if (inside(Vec{double(x), double(y), double(z)})) v[z][y][x] = kObject;
}

Inside ballAt(Vec c, double r) {
    return [=](Vec p) { return dist2(p, c) <= r * r; };
}

Inside tubeBetween(Vec a, Vec b, double r) {
    return [=](Vec p) { return segDist2(p, a, b) <= r * r; };
}

// The parts are moved into the closure, so the returned predicate owns them and may outlive the
// caller's list. An empty list matches nothing.
Inside any(std::vector<Inside> parts) {
    return [parts = std::move(parts)](Vec p) {
        for (const Inside& f : parts)
            if (f(p)) return true;
        return false;
    };
}

}  // namespace

// Each entry needs a branch of the same spelling in make, which compares the strings itself and
// does not consult this list.
const std::vector<std::string>& names() {
    static const std::vector<std::string> list = {"ball",     "box",       "torus",
                                                  "tube",     "dumbbell",  "tjunction",
                                                  "plate",    "twoballs",  "blobs",
                                                  "tubetree", "looptree"};
    return list;
}

// On failure `out` is left as it was, since painting happens only inside a matched branch.
bool make(const std::string& name, int n, Volume<unsigned char>& out, unsigned seed) {
    if (n < kMinSize) return false;
    // The middle of the voxel centres 0 .. n-1: for n = 8 it is 3.5, halfway between voxels 3 and
    // 4, which keeps the shapes symmetric.
    const double c = (n - 1) / 2.0;
    const Vec centre{c, c, c};
    if (name == "ball") {
        paint(out, n, ballAt(centre, 0.4 * n));
    } else if (name == "box") {
        // The limits are half-open so that the extents come out even: n = 20 gives x 3..16, y
        // 5..14 and z 6..13, a box of 14 x 10 x 8 voxels.
        paint(out, n, [=](Vec p) {
            return p.x >= 0.15 * n && p.x < 0.85 * n && p.y >= 0.25 * n && p.y < 0.75 * n &&
                   p.z >= 0.3 * n && p.z < 0.7 * n;
        });
    } else if (name == "torus") {
        const double R = 0.3 * n, r = 0.12 * n;
        paint(out, n, [=](Vec p) {
            // Signed distance, within the plane, from the circle of radius R; together with the
            // height above z = c it gives the distance to the tube's centre line. R exceeds r, so
            // a hole of radius 0.18 n stays open.
            const double q = std::sqrt((p.x - c) * (p.x - c) + (p.y - c) * (p.y - c)) - R;
            return q * q + (p.z - c) * (p.z - c) <= r * r;
        });
    } else if (name == "tube") {
        // The caps would reach from -0.05 n to 1.05 n, so the margin cuts them: for n = 100 the
        // tube ends in flat faces at x = 2 and x = 97.
        paint(out, n, tubeBetween(Vec{0.1 * n, c, c}, Vec{0.9 * n, c, c}, 0.15 * n));
    } else if (name == "dumbbell") {
        // The centres are 0.46 n apart and the radii sum to 0.4 n, so only the thin tube connects
        // the balls.
        paint(out, n,
              any({ballAt(Vec{0.27 * n, c, c}, 0.2 * n), ballAt(Vec{0.73 * n, c, c}, 0.2 * n),
                   tubeBetween(Vec{0.27 * n, c, c}, Vec{0.73 * n, c, c}, 0.07 * n)}));
    } else if (name == "tjunction") {
        paint(out, n,
              any({tubeBetween(Vec{0.1 * n, c, c}, Vec{0.9 * n, c, c}, 0.1 * n),
                   tubeBetween(Vec{c, c, c}, Vec{c, 0.9 * n, c}, 0.1 * n)}));
    } else if (name == "plate") {
        // An integer slice keeps the plate exactly one voxel thick. For an even n the centre c
        // falls between two slices and no voxel would match it.
        const int zc = n / 2;
        paint(out, n, [=](Vec p) {
            return int(p.z) == zc && p.x >= 0.2 * n && p.x < 0.8 * n && p.y >= 0.2 * n && p.y < 0.8 * n;
        });
    } else if (name == "twoballs") {
        paint(out, n, any({ballAt(Vec{0.27 * n, c, c}, 0.2 * n), ballAt(Vec{0.73 * n, c, c}, 0.2 * n)}));
    } else if (name == "tubetree") {
        // A trunk of radius 0.07 n and length 0.33 n forking into arms of
        // radius 0.05 n and lengths 0.5 n and 0.3 sqrt(2) n, in the plane z = c.
        const Vec fork{0.5 * n, 0.45 * n, c};
        // All three tubes have an end at the fork, so their caps overlap there and the tree is one
        // piece.
        paint(out, n,
              any({tubeBetween(Vec{0.5 * n, 0.12 * n, c}, fork, 0.07 * n),
                   tubeBetween(fork, Vec{0.2 * n, 0.85 * n, c}, 0.05 * n),
                   tubeBetween(fork, Vec{0.8 * n, 0.75 * n, c}, 0.05 * n)}));
    } else if (name == "looptree") {
        // A ring of radius 0.2 n around (0.5 n, 0.4 n, c) and a stem of
        // length 0.3 n from its top, tubes of radius 0.05 n.
        const double R = 0.2 * n, r = 0.05 * n, cy = 0.4 * n;
        const Inside ring = [=](Vec p) {
            const double q = std::sqrt((p.x - 0.5 * n) * (p.x - 0.5 * n) + (p.y - cy) * (p.y - cy)) - R;
            return q * q + (p.z - c) * (p.z - c) <= r * r;
        };
        // The stem starts on the ring's centre line at (0.5 n, 0.6 n), not on its surface, so the
        // two overlap and join without a gap.
        paint(out, n, any({ring, tubeBetween(Vec{0.5 * n, cy + R, c}, Vec{0.5 * n, 0.9 * n, c}, r)}));
    } else if (name == "blobs") {
        // All parts draw from this one generator, so adding, removing or moving a draw changes the
        // parts after it for the same seed.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> pos(0.2 * n, 0.8 * n), rad(0.06 * n, 0.16 * n);
        std::vector<Inside> parts;
        for (int i = 0; i < 6; ++i) parts.push_back(ballAt(Vec{pos(rng), pos(rng), pos(rng)}, rad(rng)));
        for (int i = 0; i < 4; ++i)
            parts.push_back(tubeBetween(Vec{pos(rng), pos(rng), pos(rng)},
                                        Vec{pos(rng), pos(rng), pos(rng)}, 0.4 * rad(rng)));
        paint(out, n, any(std::move(parts)));
    } else {
        return false;
    }
    return true;
}

namespace {

/// A capsule: the points within r of the segment a-b (a ball when a == b).
struct Capsule {
    Vec a, b;
    double r;
};

/// Paints `label` into the empty voxels of v covered by any of the parts.
void paintLabel(fluxskel::LabelVolume& v, const std::vector<Capsule>& parts, std::uint32_t label) {
    // The box starts inside out, so the first capsule end sets all six limits. It then grows to
    // hold every part, each end widened by the radius.
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (const Capsule& c : parts) {
        const double ends[2][3] = {{c.a.x, c.a.y, c.a.z}, {c.b.x, c.b.y, c.b.z}};
        for (const auto& e : ends)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], e[k] - c.r);
                hi[k] = std::max(hi[k], e[k] + c.r);
            }
    }
    const int n[3] = {v.w, v.h, v.d};
    int from[3], to[3];
    for (int k = 0; k < 3; ++k) {
        // Rounds inwards to the voxel centres inside the box, then applies the margin: limits 4.3
        // and 9.7 give 5..9. A box wholly beyond the margin yields from > to, and the loops do
        // nothing.
        from[k] = std::max(kMargin, int(std::ceil(lo[k])));
        to[k] = std::min(n[k] - 1 - kMargin, int(std::floor(hi[k])));
    }
    for (int z = from[2]; z <= to[2]; ++z)
        for (int y = from[1]; y <= to[1]; ++y)
            for (int x = from[0]; x <= to[0]; ++x) {
                std::uint32_t& l = v.at(x, y, z);
                // The first shape to cover a voxel keeps it; testing this first also saves the
                // distance computations.
                if (l != 0) continue;
                const Vec p{double(x), double(y), double(z)};
                for (const Capsule& c : parts)
                    if (segDist2(p, c.a, c.b) <= c.r * c.r) {
                        l = label;
                        break;
                    }
            }
}

Vec offset(Vec p, Vec dir, double len) { return Vec{p.x + len * dir.x, p.y + len * dir.y, p.z + len * dir.z}; }

}  // namespace

fluxskel::LabelVolume makeLabels(int n, int count, unsigned seed) {
    fluxskel::LabelVolume v;
    v.resize(n, n, n);
    // Side of the cube each shape would have if the grid were shared out equally: n = 100 and
    // count = 8 give 50. The max keeps a count of 0 from dividing by zero.
    const double cell = n / std::cbrt(double(std::max(count, 1)));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(kMargin, n - 1 - kMargin), unit(0.0, 1.0), normal(-1.0, 1.0);
    auto direction = [&]() {
        for (;;) {
            const Vec d{normal(rng), normal(rng), normal(rng)};
            const double len = std::sqrt(dist2(d, Vec{0, 0, 0}));
            // Keeps only points inside the unit ball, because normalising points from the whole
            // cube would favour its corners. Very short vectors are drawn again so that the
            // division stays accurate.
            if (len > 0.1 && len <= 1.0) return Vec{d.x / len, d.y / len, d.z / len};
        }
    };
    // Labels start at 1 because paintLabel takes 0 as empty.
    for (int i = 1; i <= count; ++i) {
        const Vec c{pos(rng), pos(rng), pos(rng)};
        std::vector<Capsule> parts;
        if (unit(rng) < 0.5) {  // tube, bent once at c
            // With cell = 50 the radius lies between 4 and 9 and each arm is 20 to 50 long.
            const double r = cell * (0.08 + 0.1 * unit(rng));
            const Vec a = offset(c, direction(), cell * (0.4 + 0.6 * unit(rng)));
            const Vec b = offset(c, direction(), cell * (0.4 + 0.6 * unit(rng)));
            // Both capsules end at c with the same radius, so the bend is round and closed.
            parts.push_back(Capsule{a, c, r});
            parts.push_back(Capsule{c, b, r});
        } else {  // blob
            const double r = cell * (0.3 + 0.25 * unit(rng));
            parts.push_back(Capsule{c, c, r});
            for (int k = 0; k < 2; ++k) {
                // The centre of a side ball lies 0.6 r from c, inside the main ball, so they
                // always overlap. With radii of 0.5 r to 0.8 r it sticks out by 0.1 r to 0.4 r.
                const Vec e = offset(c, direction(), 0.6 * r);
                parts.push_back(Capsule{e, e, r * (0.5 + 0.3 * unit(rng))});
            }
        }
        paintLabel(v, parts, std::uint32_t(i));
    }
    return v;
}

std::vector<Seed> pickSeeds(Volume<unsigned char>& vol, int count, int border) {
    std::vector<Seed> seeds;
    if (count <= 0 || vol.getDepth() == 0) return seeds;
    std::vector<int> objects;  // flattened indices of object voxels
    const int w = vol.getWidth(), h = vol.getHeight(), d = vol.getDepth();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (vol[z][y][x]) objects.push_back(x + w * (y + h * z));
    if (objects.empty()) return seeds;
    static const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int s = 0; s < count; ++s) {
        // Takes the middle of the s-th of `count` equal stretches of the list: 100 voxels and 4
        // seeds give entries 12, 37, 62 and 87. The index stays below the size, and with fewer
        // voxels than seeds some voxels repeat.
        const int idx = objects[(objects.size() * (2 * s + 1)) / (2 * count)];
        // Undoes the flattening x + w * (y + h * z) used above.
        const int x = idx % w, y = (idx / w) % h, z = idx / (w * h);
        Seed seed{{z + border, y + border, x + border},
                  {axes[s % 3][0], axes[s % 3][1], axes[s % 3][2]}};
        seeds.push_back(seed);
    }
    return seeds;
}

namespace {

// Closes the file on every return path, early failures included. unique_ptr does not call it for a
// null pointer, so a failed fopen needs no special case.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Writes slice by slice, x fastest, each slice as one block of width * height bytes. A short write
// ends it with false.
bool writeSamples(std::FILE* f, Volume<unsigned char>& vol) {
    const std::size_t n = std::size_t(vol.getWidth()) * vol.getHeight();
    for (int z = 0; z < vol.getDepth(); ++z)
        if (std::fwrite(vol[z].getPixels(), 1, n, f) != n) return false;
    return true;
}

}  // namespace

bool writeVTK(const std::string& path, Volume<unsigned char>& vol) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    const int w = vol.getWidth(), h = vol.getHeight(), d = vol.getDepth();
    std::fprintf(f.get(),
                 "# vtk DataFile Version 3.0\n"
                 "BINARY\n"
                 "DATASET STRUCTURED_POINTS\n"
                 "DIMENSIONS %d %d %d\n"
                 "ORIGIN 0 0 0\n"
                 "SPACING 1 1 1\n"
                 "POINT_DATA %d\n"
                 "SCALARS scalars unsigned_char\n"
                 "LOOKUP_TABLE default\n",
                 d, w, h, w * h * d);
    // The flush brings out errors of buffered data while they can still be returned; the result of
    // the later fclose is dropped.
    return writeSamples(f.get(), vol) && std::fflush(f.get()) == 0;
}

bool writeAVS(const std::string& path, Volume<unsigned char>& vol) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    const int w = vol.getWidth(), h = vol.getHeight(), d = vol.getDepth();
    std::fprintf(f.get(),
                 "# AVS field file\n"
                 "# made by fluxskel-shapes\n"
                 "ndim=3\n"
                 "dim1=%d\n"
                 "dim2=%d\n"
                 "dim3=%d\n"
                 "nspace=3\n"
                 "veclen=1\n"
                 "data=byte\n"
                 "field=uniform\n"
                 "min_ext=0 0 0\n"
                 "max_ext=%d %d %d\n",
                 w, h, d, w, h, d);
    return writeSamples(f.get(), vol) && std::fflush(f.get()) == 0;
}

namespace {

// Appends the low `bytes` bytes of v, lowest first, whatever the byte order of the machine: 0x0102
// in 4 bytes becomes 02 01 00 00.
void putLE(std::vector<unsigned char>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

}  // namespace

// Layout: a flag byte and three 8-byte sizes (25 bytes), the samples, a 4-byte seed count, then
// all positions followed by all vectors. Each seed takes 24 bytes, so two seeds make a tail of 52.
bool writeDAT(const std::string& path, Volume<unsigned char>& vol, const std::vector<Seed>& seeds) {
    File f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    std::vector<unsigned char> head;
    head.push_back(0);  // not compressed
    putLE(head, std::uint64_t(vol.getDepth()), 8);
    putLE(head, std::uint64_t(vol.getHeight()), 8);
    putLE(head, std::uint64_t(vol.getWidth()), 8);
    if (std::fwrite(head.data(), 1, head.size(), f.get()) != head.size()) return false;
    if (!writeSamples(f.get(), vol)) return false;
    std::vector<unsigned char> tail;
    putLE(tail, std::uint32_t(seeds.size()), 4);
    // The positions of all seeds come before the first vector, so this loop and the next cannot be
    // merged.
    for (const Seed& s : seeds)
        for (int k = 0; k < 3; ++k) putLE(tail, std::uint32_t(s.pos[k]), 4);
    for (const Seed& s : seeds)
        for (int k = 0; k < 3; ++k) {
            // Copies the float's bit pattern, as a cast would convert the value instead; 1.0f is
            // stored as 00 00 80 3F.
            std::uint32_t bits;
            std::memcpy(&bits, &s.vec[k], 4);
            putLE(tail, bits, 4);
        }
    return std::fwrite(tail.data(), 1, tail.size(), f.get()) == tail.size() && std::fflush(f.get()) == 0;
}

bool writeByExtension(const std::string& path, Volume<unsigned char>& vol,
                      const std::vector<Seed>& seeds) {
    auto endsWith = [&](const char* ext) {
        const std::size_t n = std::strlen(ext);
        // The length is checked first, because the subtraction would wrap around for a path
        // shorter than the ending. The comparison is case-sensitive.
        return path.size() >= n && path.compare(path.size() - n, n, ext) == 0;
    };
    if (endsWith(".vtk")) return writeVTK(path, vol);
    if (endsWith(".fld")) return writeAVS(path, vol);
    // Only this format stores the seeds; the other two writers ignore them.
    if (endsWith(".dat")) return writeDAT(path, vol, seeds);
    return false;
}

}  // namespace shapes
