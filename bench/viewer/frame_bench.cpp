// Frame time of the viewer's views on 128^3 samples and the bunny at 128^3
// and 256^3, and of the skeleton inside the object's surface and of the
// legend on 256^3 models, drawn by
// renderScene in a real GLUT window (run it under Xvfb for Mesa's software
// renderer):
//   viewer_frame_bench [--benchmark_filter=...]
// Each sample goes the viewer's road first: written as VTK, loaded with the
// border, the level-150 surface, init at level 150, hj3d with threshold -1
// and the plain flux (with `curve`, the curve thinning left unpruned, as the
// viewer's --curve keeps it). The bunny is read from FLUXSKEL_BUNNY_256 and
// FLUXSKEL_BUNNY_128 (default /work/shared/data/bunny_256.vtk and
// bunny_128.vtk); without them their cases are skipped.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/freeglut.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "isosurface/CIsoSurface.h"
#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/shapes.h"
#include "viewer/graph_view.h"
#include "viewer/legend.h"
#include "viewer/scene.h"
#include "viewer/strength_knob.h"
#include "viewer/surface_view.h"

namespace {

struct Model {
    collapseSkel3d skel;
    CIsoSurface<unsigned char> surf;
    float max_depth = 0;
    bool loaded = false;
    fluxskel::pipeline::RunOptions options;  // the run's
    Volume<unsigned char> unpruned;          // curves: the thinning's marks
};

// The bunny at 256^3 (n = 256) or 128^3.
const char* bunnyPath(int n) {
    const char* p = std::getenv(n == 256 ? "FLUXSKEL_BUNNY_256" : "FLUXSKEL_BUNNY_128");
    if (p) return p;
    return n == 256 ? "/work/shared/data/bunny_256.vtk" : "/work/shared/data/bunny_128.vtk";
}

// Writes the shape at size n into a fresh private folder (mode 0700), so that
// no other user can put a file or a link where the model goes; returns the
// file's path and sets `folder`.
std::string writeShape(const std::string& shape, int n, std::string& folder) {
    Volume<unsigned char> v;
    shapes::make(shape, n, v);
    const char* base = std::getenv("TMPDIR");
    folder = std::string(base && *base ? base : "/tmp") + "/fluxskel-frame-bench-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        std::perror("frame_bench: mkdtemp");
        std::exit(1);
    }
    const std::string path = folder + "/" + shape + ".vtk";
    shapes::writeVTK(path, v);
    return path;
}

// The model of a shape name at size n, or of the bunny file for "bunny".
Model& model(const std::string& shape, int n = 128, bool curve = false) {
    static std::map<std::string, std::unique_ptr<Model>> cache;
    std::unique_ptr<Model>& m = cache[shape + std::to_string(n) + (curve ? "curve" : "")];
    if (m) return *m;
    m = std::make_unique<Model>();
    std::string folder;
    std::string path = shape == "bunny" ? std::string(bunnyPath(n)) : writeShape(shape, n, folder);
    fluxskel::pipeline::Model lm;
    std::string error;
    const bool loaded = fluxskel::pipeline::load(path, fluxskel::LoadOptions(), lm, error);
    if (!folder.empty()) {
        std::remove(path.c_str());
        rmdir(folder.c_str());
    }
    if (!loaded || !fluxskel::pipeline::surfaceIsValid(lm, m->surf)) return *m;
    fluxskel::pipeline::StageTimes times;
    fluxskel::pipeline::RunOptions& options = m->options;
    options.threshold = -1;
    options.thinning.curve = curve;
    options.branchStrength = 0;
    fluxskel::pipeline::run(lm, options, m->skel, times);
    if (curve) m->unpruned = m->skel.thin_img;
    m->max_depth = lm.input.maxDepth;
    m->loaded = true;
    return *m;
}

struct Counter : ViewSink {
    long cubes = 0;
    void color(const float*) override {}
    long faces = 0;
    void cube(int, int, int, unsigned f) override {
        ++cubes;
        faces += __builtin_popcount(f);
    }
    void arrow(const Arrow&) override {}
    void velocityMissing() override {}
};

// What one frame sends through the GL's vertex stage, as the GL counts it
// (pipeline statistics queries): the vertices it shades, the primitives
// (triangles) that reach clipping, and the triangles left after culling.
struct Submitted {
    double vertices = 0, primitives = 0, triangles = 0;
};

Submitted countFrame(const SceneVolumes& v, const FrameParams& f, SceneCache& cache) {
    const GLenum targets[3] = {GL_VERTEX_SHADER_INVOCATIONS_ARB, GL_CLIPPING_INPUT_PRIMITIVES_ARB,
                               GL_CLIPPING_OUTPUT_PRIMITIVES_ARB};
    GLuint queries[3];
    glGenQueries(3, queries);
    // One query of a target at a time: three frames.
    GLuint64 counts[3] = {0, 0, 0};
    for (int q = 0; q < 3; ++q) {
        glBeginQuery(targets[q], queries[q]);
        renderScene(v, f, &cache);
        glEndQuery(targets[q]);
        glGetQueryObjectui64v(queries[q], GL_QUERY_RESULT, &counts[q]);
    }
    glDeleteQueries(3, queries);
    return {double(counts[0]), double(counts[1]), double(counts[2])};
}

void frame(benchmark::State& state, const char* shape, unsigned char key, bool cached) {
    Model& m = model(shape);
    SceneVolumes v;
    v.thin_img = &m.skel.thin_img;
    v.imp = &m.skel.imp;
    v.dens0 = &m.skel.dens[0];
    v.dens1 = &m.skel.dens[1];
    v.vx = &m.skel.vx;
    v.vy = &m.skel.vy;
    v.vz = &m.skel.vz;
    int buttons[256] = {};
    buttons[key] = 1;
    FrameParams f;
    f.max_depth = m.max_depth;
    f.buttons = buttons;
    f.quad = gluNewQuadric();
    Counter c;
    visitView(chooseView(buttons), v, f.imp_thr, c);
    SceneCache cache;
    for (auto _ : state) {
        renderScene(v, f, cached ? &cache : nullptr);
        glutSwapBuffers();
        glFinish();
    }
    state.counters["cubes"] = static_cast<double>(c.cubes);
    state.counters["faces"] = static_cast<double>(c.faces);
    cache.release();
    gluDeleteQuadric(f.quad);
}

// Turns the camera by `degrees` about the vertical axis through the centre
// of a model of depth d, as a left drag in the window does.
void turnAboutCentre(float degrees, int d) {
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(0.0f, 0.0f, -1.7f * d);
    glRotatef(degrees, 0.0f, 1.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 1.7f * d);
}

// The skeleton view (cached) of a 256^3 model with the surface, and with
// the legend over the importance view, as the window draws them with 's'
// and 'l'. The surface's buffers are filled before the timed frames; the
// counters give the mesh and the time of that first upload.
void layered(benchmark::State& state, const char* shape, unsigned char key, bool surface, bool legend,
             int size = 800, int n = 256, float turn = 0.0f) {
    Model& m = model(shape, n);
    if (!m.loaded) {
        state.SkipWithError("model not found");
        return;
    }
    int buttons[256] = {};
    buttons[key] = 1;
    FrameParams f;
    f.win_x = f.win_y = size;
    f.max_depth = m.max_depth;
    f.buttons = buttons;
    SurfaceView view;
    LegendLayer legendLayer;
    LegendScale scale;
    if (surface) {
        view.set(surfaceMeshOf(m.surf), kSurfaceOpacity);
        f.layers.push_back(&view);
    }
    if (legend && legendFor(View::Importance, sceneVolumesOf(m.skel), f.imp_thr, scale)) {
        legendLayer.set(scale);
        f.layers.push_back(&legendLayer);
    }
    SceneCache cache;
    const SceneVolumes v = sceneVolumesOf(m.skel);
    const auto t0 = std::chrono::steady_clock::now();
    renderScene(v, f, &cache);  // fills the view's and the surface's buffers
    glFinish();
    const double first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const Submitted sent = countFrame(v, f, cache);  // of the start view
    for (auto _ : state) {
        if (turn != 0.0f) turnAboutCentre(turn, m.skel.thin_img.getDepth());
        renderScene(v, f, &cache);
        glutSwapBuffers();
        glFinish();
    }
    glLoadIdentity();
    Counter c;
    visitView(chooseView(buttons), v, f.imp_thr, c);
    state.counters["cubes"] = static_cast<double>(c.cubes);
    state.counters["faces"] = static_cast<double>(c.faces);
    state.counters["vertices"] = sent.vertices;
    state.counters["primitives"] = sent.primitives;
    state.counters["drawn"] = sent.triangles;
    state.counters["triangles"] = surface ? static_cast<double>(m.surf.m_triangleCount) : 0.0;
    state.counters["first_frame_ms"] = first;
    view.release();
    cache.release();
}

// The bunny at n^3, or null after skipping the benchmark without it.
Model* bunny(benchmark::State& state, int n, bool curve) {
    Model& m = model("bunny", n, curve);
    if (m.loaded) return &m;
    state.SkipWithError("model not found");
    return nullptr;
}

// The knob on the model's unpruned curves, at `strength`.
void startKnob(Model& m, double strength, fluxskel::StrengthKnob& knob) {
    m.skel.thin_img = m.unpruned;
    fluxskel::pipeline::RunOptions options = m.options;
    options.branchStrength = strength;
    knob.start(m.skel, options);
}

// The graph view of a model (the curves at strength 2, as the viewer's
// --curve starts, or the medial surface) with its legend, and with the
// surface; the graph and its geometry are built before the timed frames,
// and the counters give that time.
void graphView(benchmark::State& state, int n, bool curve, bool surface) {
    Model* found = bunny(state, n, curve);
    if (!found) return;
    Model& m = *found;
    fluxskel::StrengthKnob knob;
    if (curve) startKnob(m, fluxskel::kDefaultBranchStrength, knob);
    const double spacing[3] = {1, 1, 1};
    const auto t0 = std::chrono::steady_clock::now();
    const fluxskel::SkeletonGraph g = viewerGraph(m.skel, spacing);
    GraphGeometry geometry = graphGeometry(g, fluxskel::kReaderBorder, GraphColouring::Length);
    const double built = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    GraphLayer graph;
    LegendLayer legend(graphLegend(geometry, GraphColouring::Length));
    state.counters["segments"] = static_cast<double>(geometry.lines.size() / 6);
    state.counters["sheet_points"] = static_cast<double>(geometry.sheets.size() / 3);
    state.counters["graph_ms"] = built;
    graph.set(std::move(geometry));
    SurfaceView view;
    FrameParams f;
    f.max_depth = m.max_depth;
    f.view = View::Graph;
    f.layers.push_back(&graph);
    if (surface) {
        view.set(surfaceMeshOf(m.surf), kSurfaceOpacity);
        f.layers.push_back(&view);
    }
    f.layers.push_back(&legend);
    SceneCache cache;
    const SceneVolumes v = sceneVolumesOf(m.skel);
    renderScene(v, f, &cache);  // fills the surface's buffers
    glFinish();
    for (auto _ : state) {
        renderScene(v, f, &cache);
        glutSwapBuffers();
        glFinish();
    }
    view.release();
    cache.release();
}

// One press of ']' or '[' with --curve on the bunny, between the strength
// `from` and the next step up, as the window answers it: the kept curves
// pruned at the new strength, then the next frame with the skeleton view
// built again, or with the graph view (graph, geometry and frame).
void strengthKey(benchmark::State& state, int n, double from, bool graphOn) {
    Model* found = bunny(state, n, true);
    if (!found) return;
    Model& m = *found;
    fluxskel::StrengthKnob knob;
    startKnob(m, from, knob);
    int buttons[256] = {};
    buttons[int{'t'}] = 1;
    FrameParams f;
    f.max_depth = m.max_depth;
    f.buttons = buttons;
    GraphLayer graph;
    if (graphOn) {
        f.view = View::Graph;
        f.layers.push_back(&graph);
    }
    SceneCache cache;
    const SceneVolumes v = sceneVolumesOf(m.skel);
    const double spacing[3] = {1, 1, 1};
    bool up = true;
    for (auto _ : state) {
        if (up) knob.raise(m.skel);
        else knob.lower(m.skel);
        up = !up;
        cache.invalidate();
        if (graphOn)
            graph.set(graphGeometry(viewerGraph(m.skel, spacing), fluxskel::kReaderBorder, GraphColouring::Length));
        renderScene(v, f, &cache);
        glutSwapBuffers();
        glFinish();
    }
    state.counters["pruned"] = static_cast<double>(knob.removed());
    cache.release();
}

// The pruning alone: the kept curves copied and pruned at the strength.
void strengthPrune(benchmark::State& state, int n, double strength) {
    Model* found = bunny(state, n, true);
    if (!found) return;
    Model& m = *found;
    fluxskel::StrengthKnob knob;
    for (auto _ : state) startKnob(m, strength, knob);
    state.counters["pruned"] = static_cast<double>(knob.removed());
}

}  // namespace

BENCHMARK_CAPTURE(graphView, bunny128_curves, 128, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(graphView, bunny256_curves, 256, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(graphView, bunny256_curves_surface, 256, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(graphView, bunny128_medial, 128, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(graphView, bunny256_medial, 256, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strengthPrune, bunny256_s2, 256, 2.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strengthPrune, bunny256_s0_25, 256, 0.25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strengthKey, bunny256_2_to_2_25, 256, 2.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strengthKey, bunny256_0_to_0_25, 256, 0.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strengthKey, bunny256_2_to_2_25_graph, 256, 2.0, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(strengthKey, bunny128_2_to_2_25, 128, 2.0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, box_skeleton, "box", 't', false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, box_skeleton_cached, "box", 't', true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, box_importance, "box", 'i', false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, box_importance_cached, "box", 'i', true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, ball_skeleton, "ball", 't', false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, ball_skeleton_cached, "ball", 't', true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, ball_importance, "ball", 'i', false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, ball_importance_cached, "ball", 'i', true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, blobs_skeleton, "blobs", 't', false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, blobs_skeleton_cached, "blobs", 't', true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, blobs_importance, "blobs", 'i', false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(frame, blobs_importance_cached, "blobs", 'i', true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_skeleton, "bunny", 't', false, false)->Unit(benchmark::kMillisecond);
// The bunny at 128^3 (the plain flux leaves the density view empty).
BENCHMARK_CAPTURE(layered, bunny128_skeleton, "bunny", 't', false, false, 800, 128)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny128_importance, "bunny", 'i', false, false, 800, 128)->Unit(benchmark::kMillisecond);
// A viewport of 100 x 100 pixels: what the geometry costs without the fill.
BENCHMARK_CAPTURE(layered, bunny256_skeleton_100px, "bunny", 't', false, false, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_importance_100px, "bunny", 'i', false, false, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_skeleton_surface, "bunny", 't', true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_importance, "bunny", 'i', false, false)->Unit(benchmark::kMillisecond);
// Turning 2 degrees a frame, as a drag turns the model: the blocks seen change.
BENCHMARK_CAPTURE(layered, bunny256_skeleton_turning, "bunny", 't', false, false, 800, 256, 2.0f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_importance_turning, "bunny", 'i', false, false, 800, 256, 2.0f)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_importance_legend, "bunny", 'i', false, true)->Unit(benchmark::kMillisecond);
// No view (key 'x' chooses none): the cost of the layers alone.
BENCHMARK_CAPTURE(layered, bunny256_surface_only, "bunny", 'x', true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_legend_only, "bunny", 'x', false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, bunny256_nothing, "bunny", 'x', false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, blobs256_skeleton, "blobs", 't', false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(layered, blobs256_skeleton_surface, "blobs", 't', true, false)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowSize(800, 800);
    glutCreateWindow("frame bench");
    setFixedDrawingState();  // the window's own lighting and depth state
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
