// Frame time of the viewer's views on 128^3 samples, drawn by renderScene in
// a real GLUT window (run it under Xvfb for Mesa's software renderer):
//   viewer_frame_bench [--benchmark_filter=...]
// Each sample goes the viewer's road first: written as VTK, loaded with the
// border, init at level 150, hj3d with threshold -1 and the plain flux.
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/shapes.h"
#include "viewer/scene.h"

namespace {

struct Model {
    collapseSkel3d skel;
    float max_depth = 0;
};

Model& model(const std::string& shape) {
    static std::map<std::string, std::unique_ptr<Model>> cache;
    std::unique_ptr<Model>& m = cache[shape];
    if (m) return *m;
    m = std::make_unique<Model>();
    Volume<unsigned char> v;
    shapes::make(shape, 128, v);
    // A private folder (mode 0700, a fresh name): no other user can put a
    // file or a link where the model is written.
    const char* base = std::getenv("TMPDIR");
    std::string folder = std::string(base && *base ? base : "/tmp") + "/fluxskel-frame-bench-XXXXXX";
    if (!mkdtemp(&folder[0])) {
        std::perror("frame_bench: mkdtemp");
        std::exit(1);
    }
    const std::string path = folder + "/" + shape + ".vtk";
    shapes::writeVTK(path, v);
    std::string a0 = "bench", a1 = "-1", a2 = "0";
    char* args[] = {a0.data(), a1.data(), a2.data(), const_cast<char*>(path.c_str()), nullptr};
    fluxskel::pipeline::Model lm;
    fluxskel::pipeline::load(4, args, lm);
    std::remove(path.c_str());
    rmdir(folder.c_str());
    fluxskel::pipeline::StageTimes times;
    fluxskel::pipeline::run(lm, fluxskel::pipeline::RunOptions::of(lm), m->skel, times);
    m->max_depth = lm.input.maxDepth;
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

}  // namespace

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
