// collapseSkel3d: the transport operators of the collapse scheme.
//
// Every operator walks a list of removed voxels (thin_img mark 0) and hands
// their density or velocity on to the object voxels that remain. A listed
// voxel that is still object stops the program. Positions that fall outside
// the volume (landing cells, walk samples, neighbourhood blocks near a face)
// count as background voxels that are not object: nothing is read or written
// outside the volume.
//
// Density is never left behind: where an operator's own rule finds no object
// voxel to deliver to (a velocity too small to follow, a landing cell or a
// walk without object voxels, a block without object neighbours), the density
// goes to the nearest remaining object voxel instead (settle()): the first
// object voxel among the 26 neighbours, faces first, then edges, then
// corners, each group in kernel index order (dz outermost, dx innermost);
// when no neighbour is object, a breadth-first walk in that order through the
// voxels of the object as init found it (dist > 0) to the first voxel still
// object. Only density that no walk can place (a component without any voxel
// left) is reported as "lost: ...". Before this, a collapse kept as little as
// 71 % of its mass on the ball of 24 and almost none on the dumbbell of 28.
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <deque>
#include <unordered_set>

#include "skeleton/collapseSkel3d.h"
#include "process/fatal.h"

namespace {

const char* const kUnit = "collapseSkel3d";

using coord3 = collapseSkel3d::coord3;

struct Dims {
    int w, h, d;
    explicit Dims(const Volume<unsigned char>& v)
        : w(v.getDepth() > 0 ? v.getWidth() : 0), h(v.getDepth() > 0 ? v.getHeight() : 0), d(v.getDepth()) {}
    bool inside(int x, int y, int z) const {
        return x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d;
    }
};

// A listed voxel must lie in the volume and have been removed.
void checkRemoved(const Dims& dims, Volume<unsigned char>& thin_img, const coord3& c, const char* op) {
    FLUXSKEL_CHECK(dims.inside(c.x, c.y, c.z), kUnit, op, "c inside the volume");
    FLUXSKEL_CHECK(!thin_img[c.z][c.y][c.x], kUnit, op, "!thin_img[c.z][c.y][c.x]");
}

// Every volume an operator reads or writes has the dimensions of thin_img.
template <class... Vs>
void checkShapes(const Volume<unsigned char>& thin_img, const char* op, const Vs&... volumes) {
    FLUXSKEL_CHECK((... && sameShape(volumes, thin_img)), kUnit, op, "volumes match thin_img");
}

// Voxel index of the position t along an axis of n voxels, as floor(t);
// false when the voxel lies outside [0, n) or t is not a number.
bool voxelIndex(float t, int n, int& out) {
    if (!(t >= 0.0f && t < static_cast<float>(n))) return false;
    out = static_cast<int>(t);
    return true;
}

// The object corners of the cell that holds p, with their trilinear weights.
struct Landing {
    int count = 0;
    int x[8], y[8], z[8];
    float w[8];
    float sum = 0.0f;
};

void land(const Dims& dims, Volume<unsigned char>& thin_img, float px, float py, float pz, Landing& out) {
    out.count = 0;
    out.sum = 0.0f;
    // A cell touches the volume only when every coordinate lies in (-1, n).
    if (!(px > -1.0f && px < static_cast<float>(dims.w) && py > -1.0f &&
          py < static_cast<float>(dims.h) && pz > -1.0f && pz < static_cast<float>(dims.d)))
        return;
    const float bx = std::floor(px), by = std::floor(py), bz = std::floor(pz);
    const int ix = static_cast<int>(bx), iy = static_cast<int>(by), iz = static_cast<int>(bz);
    const float fx = px - bx, fy = py - by, fz = pz - bz;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const int cx = ix + i, cy = iy + j, cz = iz + k;
                if (!dims.inside(cx, cy, cz) || !thin_img[cz][cy][cx]) continue;
                const float wt = (i ? fx : 1.0f - fx) * (j ? fy : 1.0f - fy) * (k ? fz : 1.0f - fz);
                out.x[out.count] = cx;
                out.y[out.count] = cy;
                out.z[out.count] = cz;
                out.w[out.count] = wt;
                ++out.count;
                out.sum += wt;
            }
}

// The 26 neighbour offsets, nearest first: faces, edges, corners; within a
// group in kernel index order.
struct Offsets {
    std::array<std::array<int, 3>, 26> o;
    Offsets() {
        int n = 0;
        for (int k = 1; k <= 3; ++k)
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (std::abs(dx) + std::abs(dy) + std::abs(dz) == k) o[n++] = {dx, dy, dz};
    }
};
const Offsets kNearestFirst;

// The nearest remaining object voxel to (x, y, z) (see the file comment);
// false when the walk finds none.
bool nearestObject(const Dims& dims, Volume<unsigned char>& thin_img, Volume<float>& dist, int x, int y, int z,
                   int& ox, int& oy, int& oz) {
    auto id = [&](int a, int b, int c) { return (std::uint64_t(c) * dims.h + b) * dims.w + a; };
    std::deque<std::array<int, 3>> open;
    std::unordered_set<std::uint64_t> seen;
    open.push_back({x, y, z});
    seen.insert(id(x, y, z));
    while (!open.empty()) {
        const std::array<int, 3> p = open.front();
        open.pop_front();
        for (const auto& o : kNearestFirst.o) {
            const int nx = p[0] + o[0], ny = p[1] + o[1], nz = p[2] + o[2];
            if (!dims.inside(nx, ny, nz)) continue;
            if (thin_img[nz][ny][nx]) {
                ox = nx, oy = ny, oz = nz;
                return true;
            }
        }
        for (const auto& o : kNearestFirst.o) {
            const int nx = p[0] + o[0], ny = p[1] + o[1], nz = p[2] + o[2];
            if (!dims.inside(nx, ny, nz) || !(dist[nz][ny][nx] > 0.0f)) continue;
            if (seen.insert(id(nx, ny, nz)).second) open.push_back({nx, ny, nz});
        }
    }
    return false;
}

// Adds m to the nearest remaining object voxel of (x, y, z) in D; returns
// what could not be placed (m when no walk reaches an object voxel, else 0).
// Safe in parallel loops: the walk only reads, the addition is atomic.
float settle(const Dims& dims, Volume<unsigned char>& thin_img, Volume<float>& dist, int x, int y, int z, float m,
             Volume<float>& D) {
    if (m == 0.0f) return 0.0f;
    int ox, oy, oz;
    if (!nearestObject(dims, thin_img, dist, x, y, z, ox, oy, oz)) return m;
    float& dst = D[oz][oy][ox];
#pragma omp atomic
    dst += m;
    return 0.0f;
}

void reportLost(float lost) {
    if (lost > 1e-7f) std::printf("lost: %f\n", static_cast<double>(lost));
}

}  // namespace

void collapseSkel3d::reaction(std::vector<coord3>& R, Volume<float>& S) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "reaction", S);
    for (const coord3& c : R) {
        checkRemoved(dims, thin_img, c, "reaction");
        float& s = S[c.z][c.y][c.x];
        if (1.0f > s) s = 1.0f;
    }
}

float collapseSkel3d::transport_dens_diffusion(float f, Volume<float>& D, Volume<float>& S,
                                               std::vector<coord3>& R) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "transport_dens_diffusion", D, S, vx, vy, vz, dist);
    FLUXSKEL_CHECK(R.empty() || (kernel_r == 1 && kernel_w && kernel_dir), kUnit, "transport_dens_diffusion",
                   "kernel_r==1");
    // Checked up front: the parallel loop below cannot stop half-way.
    for (const coord3& c : R) checkRemoved(dims, thin_img, c, "transport_dens_diffusion");

    const int n = static_cast<int>(R.size());
    const int r = kernel_r, side = 2 * r + 1;
    const float* kw = kernel_w.get();
    const float* kd = kernel_dir.get();
    float total = 0.0f, lost = 0.0f;
#pragma omp parallel
    {
        float local = 0.0f, localLost = 0.0f;
        float g[27];
#pragma omp for schedule(static)
        for (int e = 0; e < n; ++e) {
            const coord3 c = R[e];
            const float ux0 = vx[c.z][c.y][c.x], uy0 = vy[c.z][c.y][c.x], uz0 = vz[c.z][c.y][c.x];
            const float len = std::sqrt(ux0 * ux0 + uy0 * uy0 + uz0 * uz0) + 1e-7f;
            const float ux = ux0 / len, uy = uy0 / len, uz = uz0 / len;
            float sum = 0.0f;
            for (int dz = -r; dz <= r; ++dz)
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int i = ((dz + r) * side + (dy + r)) * side + (dx + r);
                        const int kx = c.x + dx, ky = c.y + dy, kz = c.z + dz;
                        g[i] = 0.0f;
                        if (!dims.inside(kx, ky, kz) || !thin_img[kz][ky][kx]) continue;
                        const float ex = kd[3 * i] - ux, ey = kd[3 * i + 1] - uy, ez = kd[3 * i + 2] - uz;
                        g[i] = kw[i] / (20.0f * (ex * ex + ey * ey + ez * ez) + 1.0f);
                        sum += g[i];
                    }
            if (!(sum > 0.0f)) {
                const float m = S[c.z][c.y][c.x] * f;
                const float left = settle(dims, thin_img, dist, c.x, c.y, c.z, m, D);
                local += m - left;
                localLost += left;
                continue;
            }
            const float a = S[c.z][c.y][c.x] * f / sum;
            for (int dz = -r; dz <= r; ++dz)
                for (int dy = -r; dy <= r; ++dy)
                    for (int dx = -r; dx <= r; ++dx) {
                        const int i = ((dz + r) * side + (dy + r)) * side + (dx + r);
                        if (g[i] == 0.0f) continue;
                        float& dst = D[c.z + dz][c.y + dy][c.x + dx];
                        const float add = a * g[i];
#pragma omp atomic
                        dst += add;
                    }
            local += a * sum;
        }
#pragma omp atomic
        total += local;
#pragma omp atomic
        lost += localLost;
    }
    reportLost(lost);
    return total;
}

float collapseSkel3d::transport_dens_advection(float f, Volume<float>& D, Volume<float>& S,
                                               std::vector<coord3>& R) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "transport_dens_advection", D, S, vx, vy, vz, dist);
    float moved = 0.0f, lost = 0.0f;
    auto fallBack = [&](const coord3& c) {
        const float m = f * S[c.z][c.y][c.x];
        const float left = settle(dims, thin_img, dist, c.x, c.y, c.z, m, D);
        moved += m - left;
        lost += left;
    };
    Landing cell;
    for (const coord3& c : R) {
        checkRemoved(dims, thin_img, c, "transport_dens_advection");
        const float ux = vx[c.z][c.y][c.x], uy = vy[c.z][c.y][c.x], uz = vz[c.z][c.y][c.x];
        const float n = std::sqrt(ux * ux + uy * uy + uz * uz) + 1e-6f;
        if (!(n > 1e-7f)) {
            std::puts("kval");
            fallBack(c);
            continue;
        }
        land(dims, thin_img, c.x + ux / n, c.y + uy / n, c.z + uz / n, cell);
        if (!(cell.sum > 1e-7f)) {
            std::puts("sum_w");
            fallBack(c);
            continue;
        }
        const float J = f * S[c.z][c.y][c.x] / cell.sum;
        for (int k = 0; k < cell.count; ++k) D[cell.z[k]][cell.y[k]][cell.x[k]] += cell.w[k] * J;
        moved += J * cell.sum;
    }
    reportLost(lost);
    return moved;
}

float collapseSkel3d::transport_dens_advection_unconstrained(float f, std::vector<coord3>& L,
                                                             Volume<float>& T, Volume<float>& D,
                                                             Volume<float>& S, std::vector<coord3>& R) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "transport_dens_advection_unconstrained", T, D, S, vx, vy, vz, dist);
    float sum = 0.0f, lost = 0.0f;
    for (const coord3& c : R) {
        checkRemoved(dims, thin_img, c, "transport_dens_advection_unconstrained");
        const float ux = vx[c.z][c.y][c.x], uy = vy[c.z][c.y][c.x], uz = vz[c.z][c.y][c.x];
        const float l = std::sqrt(ux * ux + uy * uy + uz * uz);
        if (!(l > 1e-7f)) {
            std::puts("unc kval");
            const float m = f * S[c.z][c.y][c.x];
            const float left = settle(dims, thin_img, dist, c.x, c.y, c.z, m, D);
            sum += m - left;
            lost += left;
            continue;
        }
        const float m = f * S[c.z][c.y][c.x];
        int qx, qy, qz;
        const bool inside = voxelIndex(c.x + 0.5f + ux / l, dims.w, qx) &&
                            voxelIndex(c.y + 0.5f + uy / l, dims.h, qy) &&
                            voxelIndex(c.z + 0.5f + uz / l, dims.d, qz);
        if (inside && thin_img[qz][qy][qx]) {
            D[qz][qy][qx] += m;
            sum += m;
            continue;
        }
        // Landed outside the object: handed to the projection through T and
        // L. A landing voxel outside the volume has no cell in T: the density
        // waits at c itself, which lies on the same velocity line.
        if (!inside) qx = c.x, qy = c.y, qz = c.z;
        L.push_back(coord3{static_cast<std::int16_t>(qx), static_cast<std::int16_t>(qy),
                           static_cast<std::int16_t>(qz)});
        T[qz][qy][qx] += m;
    }
    reportLost(lost);
    return sum;
}

float collapseSkel3d::transport_dens_advection_project(float f, std::vector<coord3>& L, Volume<float>& T,
                                                       Volume<float>& D, Volume<float>& /*S*/,
                                                       std::vector<coord3>& /*R*/) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "transport_dens_advection_project", T, D, vx, vy, vz, dist);
    float moved = 0.0f, lost = 0.0f;
    // What the walk cannot deliver goes to the nearest object voxel; T is
    // emptied either way.
    auto fallBack = [&](const coord3& q, float& t) {
        const float m = t * f;
        const float left = settle(dims, thin_img, dist, q.x, q.y, q.z, m, D);
        moved += m - left;
        lost += left;
        t = 0.0f;
    };
    for (const coord3& q : L) {
        checkRemoved(dims, thin_img, q, "transport_dens_advection_project");
        float& t = T[q.z][q.y][q.x];
        const float e = t;
        if (e < 1e-7f) continue;  // an earlier entry of the same voxel moved it
        const float ux0 = vx[q.z][q.y][q.x], uy0 = vy[q.z][q.y][q.x], uz0 = vz[q.z][q.y][q.x];
        const float l = std::sqrt(ux0 * ux0 + uy0 * uy0 + uz0 * uz0);
        if (!(l > 1e-7f)) {
            std::puts("prj kval");
            fallBack(q, t);
            continue;
        }
        const float ux = ux0 / l, uy = uy0 / l, uz = uz0 / l;
        // Walk the velocity line through q from 3.5 voxels behind to about 3.6
        // ahead; the first object voxel met takes the density.
        bool hit = false;
        float s = -3.5f;
        for (int k = 0; k < 711; ++k, s += 0.01f) {
            int sx, sy, sz;
            if (!voxelIndex(q.x + 0.5f + s * ux, dims.w, sx) || !voxelIndex(q.y + 0.5f + s * uy, dims.h, sy) ||
                !voxelIndex(q.z + 0.5f + s * uz, dims.d, sz) || !thin_img[sz][sy][sx])
                continue;
            D[sz][sy][sx] += e * f;
            t = 0.0f;
            moved += e * f;
            hit = true;
            break;
        }
        if (!hit) {
            std::puts("prj sum_w");
            fallBack(q, t);
        }
    }
    reportLost(lost);
    return moved;
}

void collapseSkel3d::transport_vel_advection(float f, Volume<float>& W, Volume<float>& VX, Volume<float>& VY,
                                             Volume<float>& VZ, std::vector<coord3>& R) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "transport_vel_advection", W, VX, VY, VZ);
    Landing cell;
    for (const coord3& c : R) {
        checkRemoved(dims, thin_img, c, "transport_vel_advection");
        const float ux0 = VX[c.z][c.y][c.x], uy0 = VY[c.z][c.y][c.x], uz0 = VZ[c.z][c.y][c.x];
        const float l = std::sqrt(ux0 * ux0 + uy0 * uy0 + uz0 * uz0);
        if (!(l > 1e-7f)) continue;
        const float ux = ux0 / l, uy = uy0 / l, uz = uz0 / l;
        land(dims, thin_img, c.x + ux, c.y + uy, c.z + uz, cell);
        if (!(cell.sum > 1e-7f)) continue;
        const float I = f * W[c.z][c.y][c.x] / cell.sum;
        for (int k = 0; k < cell.count; ++k) {
            const float a = cell.w[k] * I;
            VX[cell.z[k]][cell.y[k]][cell.x[k]] += a * ux;
            VY[cell.z[k]][cell.y[k]][cell.x[k]] += a * uy;
            VZ[cell.z[k]][cell.y[k]][cell.x[k]] += a * uz;
        }
    }
}

void collapseSkel3d::transport_vel_diffusion(float /*f*/, Volume<float>& W, Volume<float>& VX,
                                             Volume<float>& VY, Volume<float>& VZ, std::vector<coord3>& R) {
    const Dims dims(thin_img);
    checkShapes(thin_img, "transport_vel_diffusion", W, VX, VY, VZ);
    FLUXSKEL_CHECK(R.empty() || (kernel_r == 1 && kernel_w), kUnit, "transport_vel_diffusion", "kernel_r==1");
    const int r = kernel_r, side = 2 * r + 1;
    const float* kw = kernel_w.get();
    for (const coord3& c : R) {
        checkRemoved(dims, thin_img, c, "transport_vel_diffusion");
        const float ux0 = VX[c.z][c.y][c.x], uy0 = VY[c.z][c.y][c.x], uz0 = VZ[c.z][c.y][c.x];
        const float l = std::sqrt(ux0 * ux0 + uy0 * uy0 + uz0 * uz0);
        if (!(l >= 1e-7f)) continue;
        const float ux = ux0 / l, uy = uy0 / l, uz = uz0 / l;
        int count = 0;
        float sum = 0.0f;
        for (int dz = -r; dz <= r; ++dz)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int kx = c.x + dx, ky = c.y + dy, kz = c.z + dz;
                    if (!dims.inside(kx, ky, kz) || !thin_img[kz][ky][kx]) continue;
                    ++count;
                    sum += kw[((dz + r) * side + (dy + r)) * side + (dx + r)];
                }
        if (count == 0) continue;
        const float a = W[c.z][c.y][c.x] / sum;
        for (int dz = -r; dz <= r; ++dz)
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    const int kx = c.x + dx, ky = c.y + dy, kz = c.z + dz;
                    if (!dims.inside(kx, ky, kz) || !thin_img[kz][ky][kx]) continue;
                    const float b = a * kw[((dz + r) * side + (dy + r)) * side + (dx + r)];
                    VX[kz][ky][kx] += b * ux;
                    VY[kz][ky][kx] += b * uy;
                    VZ[kz][ky][kx] += b * uz;
                }
    }
}
