// The farthest depth of each tile of a depth buffer, and whether a box lies
// behind all that the buffer holds over it: a conservative occlusion test on
// the CPU (a two-level hierarchical z-buffer).
//
// A box is hidden when every pixel its outline can cover holds a depth
// nearer than the box's nearest corner: whatever lies inside the box is
// farther still and fails the depth test there (GL_LESS or GL_LEQUAL).
#pragma once

#include <vector>

class DepthTiles {
public:
    /// Pixels per side of the fine tiles, and fine tiles per side of the
    /// coarse ones. Single-pixel tiles rather than 8-pixel ones leave out
    /// more of the blocks at the edges of what is drawn (the 256^3 bunny's
    /// importance view at 800 x 800, blocks of 8: 294 k quads a frame
    /// instead of 323 k; 2-pixel tiles: 298 k); the coarse tiles answer for
    /// the inside of the picture at the cost of 8-pixel ones.
    static constexpr int kTile = 1;
    static constexpr int kCoarse = 8;

    /// Nothing known: hides nothing.
    DepthTiles() = default;
    /// depth: width x height window depths in [0, 1] (as glReadPixels gives
    /// GL_DEPTH_COMPONENT, bottom row first) of the viewport (x, y, width,
    /// height); mvp: projection times modelview, 16 doubles in column order
    /// (as glGetDoublev gives them, multiplied); the depth range is [0, 1].
    DepthTiles(const std::vector<float>& depth, const int viewport[4], const double mvp[16]);

    /// Whether the box [lo, hi] (model coordinates) is hidden: it lies
    /// beyond the buffer's depth over its whole outline, or outside the view.
    /// False for a box that reaches the eye's side of the near plane.
    bool hides(const float lo[3], const float hi[3]) const;

    /// Reads the depth buffer of the current viewport and matrices of the
    /// current GL context (waits for the drawing so far); hides nothing
    /// without a depth buffer, depth test, GL_LESS or GL_LEQUAL, or with a
    /// depth range other than [0, 1].
    static DepthTiles ofCurrentContext();

private:
    // No tiles yet: all at depth 0 until their rows are added.
    void start(const int viewport[4], const double mvp[16]);
    // Rows y0 .. y0 + count - 1 of the viewport's depth, each `width` long.
    void addRows(const float* rows, int y0, int count);
    int viewport_[4] = {0, 0, 0, 0};
    double mvp_[16] = {};
    int tilesX_ = 0, tilesY_ = 0, coarseX_ = 0, coarseY_ = 0;
    std::vector<float> farthest_;  // per fine tile, row by row from the bottom
    std::vector<float> coarse_;    // per coarse tile, so
};
