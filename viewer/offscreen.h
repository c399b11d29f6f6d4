// The viewer's pictures without a window: one frame drawn by renderScene
// into an OSMesa context of any size, with the window's fixed drawing state.
#pragma once

#include <string>
#include <vector>

#include "viewer/scene.h"

namespace fluxskel {

struct OffscreenFrame {
    View view = View::Skeleton;
    int width = 800, height = 800;
    float max_depth = 0.0f;  ///< far clipping distance
    float imp_thr = 1e-5f;
    /// Turns in degrees, about the eye's x axis (turn_x) and y axis (turn_y)
    /// through `centre`; turn_y is applied to the model first.
    float turn_x = 0.0f, turn_y = 0.0f;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    /// Each picture fitted to the points `fit` (x, y, z in voxels, e.g. the
    /// model's boundary): after the turns the camera moves so that their
    /// outline is centred in the view and fills kFitShare of it along its
    /// longer side. Empty: the start camera.
    std::vector<float> fit;
    bool depthCue = false;      ///< as FrameParams::depthCue
    float minCubePixels = 0.0f;  ///< as FrameParams::minCubePixels
    /// Drawn after the view (surface, legend); released with the context.
    std::vector<FrameLayer*> layers;
};

/// One more picture of the same frame: its turns (as in OffscreenFrame) and
/// its layers.
struct OffscreenTurn {
    float turn_x = 0.0f, turn_y = 0.0f;
    std::vector<FrameLayer*> layers;
};

/// The camera's centre of rotation for a model of the given depth, as the
/// viewer places it at start-up: the centre of the drawn volume.
inline void startCameraCentre(int depth, float centre[3]) {
    centre[0] = 0.0f;
    centre[1] = 0.0f;
    centre[2] = static_cast<float>(-1.2 * depth);
}

/// Draws the frame as the window shows it with an identity camera (the start
/// camera), then turned: RGB rows from top to bottom, 3 * width * height
/// bytes. Returns false with the reason when no context can be made.
bool renderOffscreen(const SceneVolumes& vols, const OffscreenFrame& f, std::vector<unsigned char>& rgb,
                     std::string& error);

/// The frame f (its turns and layers ignored) once for every turn, in one
/// context, so that buffers of the view and the layers are filled once:
/// images[i] as renderOffscreen gives it for turns[i].
bool renderOffscreenTurns(const SceneVolumes& vols, const OffscreenFrame& f, const std::vector<OffscreenTurn>& turns,
                          std::vector<std::vector<unsigned char>>& images, std::string& error);

}  // namespace fluxskel
