// The occlusion test of the cube views' blocks against the depth drawn so far.
#define GL_GLEXT_PROTOTYPES 1
#include "viewer/depth_tiles.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

DepthTiles::DepthTiles(const std::vector<float>& depth, const int viewport[4], const double mvp[16]) {
    start(viewport, mvp);
    if (depth.size() < static_cast<std::size_t>(viewport_[2]) * static_cast<std::size_t>(viewport_[3])) {
        viewport_[2] = viewport_[3] = 0;
        return;
    }
    addRows(depth.data(), 0, viewport_[3]);
}

void DepthTiles::start(const int viewport[4], const double mvp[16]) {
    std::copy(viewport, viewport + 4, viewport_);
    std::copy(mvp, mvp + 16, mvp_);
    if (viewport_[2] <= 0 || viewport_[3] <= 0) {
        viewport_[2] = viewport_[3] = 0;
        return;
    }
    tilesX_ = (viewport_[2] + kTile - 1) / kTile;
    tilesY_ = (viewport_[3] + kTile - 1) / kTile;
    farthest_.assign(static_cast<std::size_t>(tilesX_) * static_cast<std::size_t>(tilesY_), 0.0f);
    coarseX_ = (tilesX_ + kCoarse - 1) / kCoarse;
    coarseY_ = (tilesY_ + kCoarse - 1) / kCoarse;
    coarse_.assign(static_cast<std::size_t>(coarseX_) * static_cast<std::size_t>(coarseY_), 0.0f);
}

void DepthTiles::addRows(const float* rows, int y0, int count) {
    const int w = viewport_[2];
    for (int y = y0; y < y0 + count; ++y) {
        const float* row = rows + static_cast<std::size_t>(y - y0) * static_cast<std::size_t>(w);
        float* tiles = farthest_.data() + static_cast<std::size_t>(y / kTile) * static_cast<std::size_t>(tilesX_);
        float* coarse = coarse_.data() + static_cast<std::size_t>(y / (kTile * kCoarse)) * static_cast<std::size_t>(coarseX_);
        for (int x = 0; x < w; ++x) {
            tiles[x / kTile] = std::max(tiles[x / kTile], row[x]);
            coarse[x / (kTile * kCoarse)] = std::max(coarse[x / (kTile * kCoarse)], row[x]);
        }
    }
}

bool DepthTiles::hides(const float lo[3], const float hi[3]) const {
    if (viewport_[2] <= 0) return false;
    // The outline's bounds in window pixels and the nearest window depth:
    // depth grows with the distance along the view, so the nearest point of
    // the box is a corner.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0, nearest = 0;
    for (int c = 0; c < 8; ++c) {
        const double p[3] = {(c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]};
        double clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = mvp_[r] * p[0] + mvp_[4 + r] * p[1] + mvp_[8 + r] * p[2] + mvp_[12 + r];
        // A corner at or before the near plane: its outline is unbounded.
        if (!(clip[3] > 0.0) || clip[2] < -clip[3]) return false;
        const double x = viewport_[0] + (clip[0] / clip[3] + 1.0) * 0.5 * viewport_[2];
        const double y = viewport_[1] + (clip[1] / clip[3] + 1.0) * 0.5 * viewport_[3];
        const double z = (clip[2] / clip[3] + 1.0) * 0.5;
        x0 = c == 0 ? x : std::min(x0, x);
        x1 = c == 0 ? x : std::max(x1, x);
        y0 = c == 0 ? y : std::min(y0, y);
        y1 = c == 0 ? y : std::max(y1, y);
        nearest = c == 0 ? z : std::min(nearest, z);
    }
    if (nearest > 1.0) return true;  // beyond the far plane
    // The pixels whose centres the outline can cover, one more on each side.
    const int i0 = std::max(0, static_cast<int>(std::floor(x0 - viewport_[0])) - 1);
    const int i1 = std::min(viewport_[2] - 1, static_cast<int>(std::ceil(x1 - viewport_[0])) + 1);
    const int j0 = std::max(0, static_cast<int>(std::floor(y0 - viewport_[1])) - 1);
    const int j1 = std::min(viewport_[3] - 1, static_cast<int>(std::ceil(y1 - viewport_[1])) + 1);
    if (i0 > i1 || j0 > j1) return true;  // beside the view
    const int c = kTile * kCoarse;
    for (int cy = j0 / c; cy <= j1 / c; ++cy)
        for (int cx = i0 / c; cx <= i1 / c; ++cx) {
            if (coarse_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(coarseX_) + static_cast<std::size_t>(cx)] <
                nearest)
                continue;
            // The fine tiles of this coarse one that the outline covers.
            const int ty1 = std::min(j1, cy * c + c - 1) / kTile, tx1 = std::min(i1, cx * c + c - 1) / kTile;
            for (int ty = std::max(j0, cy * c) / kTile; ty <= ty1; ++ty)
                for (int tx = std::max(i0, cx * c) / kTile; tx <= tx1; ++tx)
                    if (!(farthest_[static_cast<std::size_t>(ty) * static_cast<std::size_t>(tilesX_) +
                                    static_cast<std::size_t>(tx)] < nearest))
                        return false;
        }
    return true;
}

DepthTiles DepthTiles::ofCurrentContext() {
    // The test holds for a depth buffer that keeps the nearest depth in
    // [0, 1]; under any other state it hides nothing.
    GLint bits = 0, func = 0;
    GLdouble range[2] = {0, 0};
    glGetIntegerv(GL_DEPTH_BITS, &bits);
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    glGetDoublev(GL_DEPTH_RANGE, range);
    if (bits == 0 || !glIsEnabled(GL_DEPTH_TEST) || (func != GL_LESS && func != GL_LEQUAL) || range[0] != 0.0 ||
        range[1] != 1.0)
        return DepthTiles();
    int viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    double projection[16], modelview[16], mvp[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += projection[4 * k + r] * modelview[4 * c + k];
            mvp[4 * c + r] = s;
        }
    DepthTiles tiles;
    tiles.start(viewport, mvp);
    if (tiles.viewport_[2] == 0) return tiles;
    // Eight rows of coarse tiles at a time: a large picture's depth is never held
    // whole, and a frame reads it in a few calls.
    const int bandRows = 8 * kTile * kCoarse;
    std::vector<float> band(static_cast<std::size_t>(viewport[2]) * bandRows);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    for (int y = 0; y < viewport[3]; y += bandRows) {
        const int rows = std::min(bandRows, viewport[3] - y);
        glReadPixels(viewport[0], viewport[1] + y, viewport[2], rows, GL_DEPTH_COMPONENT, GL_FLOAT, band.data());
        tiles.addRows(band.data(), y, rows);
    }
    glPopClientAttrib();
    return tiles;
}
