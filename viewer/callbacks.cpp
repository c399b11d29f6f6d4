// The window: GLUT callbacks, window set-up and the run sequence.
#include "viewer/callbacks.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pipeline/command_line.h"
#include "pipeline/pipeline.h"
#include "process/atomic_file.h"
#include "skeleton/prune_levels.h"
#include "viewer/graph_view.h"
#include "viewer/scene.h"
#include "viewer/strength_knob.h"
#include "viewer/window_layers.h"
#include "viewer/startup.h"
#include "viewer/viewer_state.h"
#include "viewer/zpr.h"

namespace {

constexpr int kWindowX = 1680;
constexpr int kWindowY = 0;
const char* const kWindowTitle = "Ruzir | avededazo";

// The skeletonizer's volumes change only when '[' or ']' prune the skeleton,
// so a cube view is built once per view and threshold and then replayed.
SceneCache cache;
// '[' and ']': the pruning level of the skeleton, or with --curve the
// branch strength.
fluxskel::PruneLevels pruneLevels;
bool curveRoad = false;
fluxskel::StrengthKnob strengthKnob;
// The run's voxel size, for the graph's lengths and radii.
double runSpacing[3] = {1.0, 1.0, 1.0};

// 'g': the graph view, off (0), by length (1) or by radius (2). The graph is
// built again only when the skeleton has changed since it was built.
int graphMode = 0;
bool graphStale = true;
fluxskel::SkeletonGraph graph;
GraphLayer graphLayer;
LegendScale graphScale;

void showGraph() {
    if (graphMode == 0) return;
    if (graphStale) graph = viewerGraph(skel, runSpacing);
    graphStale = false;
    const GraphColouring by = graphMode == 1 ? GraphColouring::Length : GraphColouring::Radius;
    GraphGeometry geometry = graphGeometry(graph, fluxskel::kReaderBorder, by);
    graphScale = graphLegend(geometry, by);
    graphLayer.set(std::move(geometry));
    long long ends = 0, junctions = 0;
    for (const fluxskel::GraphNode& n : graph.nodes) {
        ends += n.kind == fluxskel::NodeKind::End;
        junctions += n.kind == fluxskel::NodeKind::Junction;
    }
    std::printf("Graph: branches by %s, %zu branches, %lld ends, %lld junctions\n",
                by == GraphColouring::Length ? "length" : "mean radius", graph.branches.size(), ends, junctions);
}

// The skeleton's marks have changed: the views are built again.
void skeletonChanged() {
    cache.invalidate();
    graphStale = true;
    showGraph();
}

// The pruning level's importance with six significant digits: it is a
// quantile of the model's values, whose further digits say nothing.
void printPruning(float value) {
    std::printf("Pruning thr: %g (level %d of %d)\n", static_cast<double>(value), pruneLevels.level(),
                fluxskel::PruneLevels::kLevels);
    skeletonChanged();
}

// The strength is a multiple of the keys' step or the one given: %g shows
// it as written.
void printStrength(double strength) {
    std::printf("Branch strength: %g (%lld voxels pruned)\n", strength, strengthKnob.removed());
    skeletonChanged();
}

// The frame as the window draws it now.
FrameParams windowFrame(const SceneVolumes& vols) {
    FrameParams f;
    f.win_x = win_x;
    f.win_y = win_y;
    f.max_depth = max_depth;
    f.buttons = buttons;
    f.imp_thr = imp_thr;
    f.quad = quad;
    if (graphMode != 0) {
        f.view = View::Graph;
        f.layers = windowLayers(buttons, surf, vols, imp_thr, &graphLayer, &graphScale);
    } else {
        f.layers = windowLayers(buttons, surf, vols, imp_thr);
    }
    return f;
}

void display_func() {
    const SceneVolumes vols = sceneVolumesOf(skel);
    renderScene(vols, windowFrame(vols), &cache);
    glutSwapBuffers();
}

// 'f': the camera moved so that the model fills the view, turned as it is;
// the camera's centre of turns and zoom stays the model's centre.
void fitView() {
    static const std::vector<float> boundary = boundaryPoints(sceneVolumesOf(skel));
    const SceneVolumes vols = sceneVolumesOf(skel);
    const FrameParams f = windowFrame(vols);
    glMatrixMode(GL_MODELVIEW);
    fitCamera(boundary, vols, static_cast<double>(viewWidth(f)) / static_cast<double>(win_y > 0 ? win_y : 1));
    zprInit(0.0f, 0.0f, static_cast<float>(-1.2 * skel.thin_img.getDepth()));
}

void key_func(unsigned char key, int /*x*/, int /*y*/) {
    buttons[key] = buttons[key] == 0 ? 1 : 0;
    switch (key) {
        case '+':
        case '=':
            imp_thr += imp_step;
            std::printf("Importance thr: %.7e\n", imp_thr);
            break;
        case '-':
        case '_':
            imp_thr -= imp_step;
            if (imp_thr < imp_step) imp_thr = imp_step;
            std::printf("Importance thr: %.7e\n", imp_thr);
            break;
        case ']':
            if (curveRoad) printStrength(strengthKnob.raise(skel));
            else printPruning(pruneLevels.raise(skel));
            break;
        case '[':
            if (curveRoad) printStrength(strengthKnob.lower(skel));
            else printPruning(pruneLevels.lower(skel));
            break;
        case 'g':
            graphMode = (graphMode + 1) % 3;
            if (graphMode == 0) std::puts("Graph: off");
            showGraph();
            break;
        case 'f':
            fitView();
            break;
        case 'q':
        case 'Q':
            std::exit(0);
        case 'e':
            std::puts("\nExporting importance to out.fld");
            // A file that cannot be written is reported by the writer; the
            // viewer goes on either way.
            skel.imp.exportAVSField("out.fld");
            break;
        default: break;
    }
    std::fflush(stdout);
    glutPostRedisplay();
}

void mouse_func(int button, int state, int x, int y) {
    if (button >= 0 && button <= 2) mouse_down[button] = state == GLUT_DOWN ? 1 : 0;
    const int mods = glutGetModifiers();
    if (mods & GLUT_ACTIVE_SHIFT)
        button = GLUT_RIGHT_BUTTON;  // pan
    else if (mods & GLUT_ACTIVE_CTRL)
        button = GLUT_MIDDLE_BUTTON;  // zoom
    zprMouse(button, state, x, y);
    mx = x;
    my = y;
}

void motion_func(int x, int y) {
    zprMotion(x, y);
    mx = x;
    my = y;
    glutPostRedisplay();
}

void reshape_func(int width, int height) {
    glutSetWindow(win_id);
    glutReshapeWindow(width, height);
    win_x = width;
    win_y = height;
}

void windowSetup(int* argc, char** argv) {
    glutInit(argc, argv);
    for (int& b : buttons) b = 0;
    win_x = win_y = 800;

    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    // Keep the whole window on the screen: a narrow screen would otherwise
    // leave most of it outside.
    int x = kWindowX, y = kWindowY;
    keepWindowOnScreen(glutGet(GLUT_SCREEN_WIDTH), glutGet(GLUT_SCREEN_HEIGHT), win_x, win_y, x,
                       y);
    glutInitWindowPosition(x, y);
    glutInitWindowSize(win_x, win_y);
    win_id = glutCreateWindow(kWindowTitle);

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    for (int i = 0; i < 2; ++i) {
        glClear(GL_COLOR_BUFFER_BIT);
        glutSwapBuffers();
    }

    setFixedDrawingState();

    glPushMatrix();
    glViewport(0, 0, win_x, win_y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, static_cast<double>(win_x) / static_cast<double>(win_y), 1.0, max_depth);

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);

    quad = gluNewQuadric();

    glutKeyboardFunc(key_func);
    glutMouseFunc(mouse_func);
    glutMotionFunc(motion_func);
    glutReshapeFunc(reshape_func);
    glutDisplayFunc(display_func);

    buttons[int{'t'}] = 1;
    buttons[int{'i'}] = 1;
}

// With --curve the curves are kept unpruned and pruned at the start
// strength, as the keys will prune them again.
void runCurves(fluxskel::pipeline::Model& model, fluxskel::pipeline::RunOptions options, double strength) {
    options.branchStrength = 0;
    fluxskel::pipeline::StageTimes times;
    fluxskel::pipeline::run(model, options, skel, times);
    options.branchStrength = strength;
    strengthKnob.start(skel, options);
    printStrength(strength);
}

[[noreturn]] void runSequence(fluxskel::pipeline::Model& model, const fluxskel::pipeline::RunOptions& options,
                              const ViewerOptions& viewer) {
    namespace pipeline = fluxskel::pipeline;
    if (!pipeline::surfaceIsValid(model, surf)) {
        std::puts(pipeline::kInvalidSurfaceMessage);
        std::exit(0);
    }
    runSpacing[0] = options.spacing.x;
    runSpacing[1] = options.spacing.y;
    runSpacing[2] = options.spacing.z;
    curveRoad = viewer.curve;
    if (curveRoad) {
        runCurves(model, options, viewer.strength);
    } else {
        pipeline::StageTimes times;
        pipeline::run(model, options, skel, times);
    }

    fluxskel::LoadedModel& m = model.input;
    zprInit(0.0f, 0.0f, static_cast<float>(-1.2 * m.depth));

    // The skeletonizer keeps its own volumes; the input goes.
    m.releaseInput();
    m.seedpos.reset();
    m.seedvec.reset();

    // The keys once the start-up lines are out; on standard error, so that
    // standard output stays the run's own.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", keySummary(curveRoad));
    glutMainLoop();
    std::exit(0);
}

}  // namespace

int viewerMain(int argc, char** argv) {
    // A refused command line is reported before GLUT starts, so that it
    // works without a display too.
    ViewerOptions viewer;
    if (const int status = takeViewerOptions(argc, argv, viewer)) return status;
    if (const int status = refuseCommandLine(argc, argv)) return status;

    windowSetup(&argc, argv);
    // 'e' writes out.fld through a temporary file; an interrupt removes it.
    fluxskel::removeTemporariesOnSignals();

    fluxskel::pipeline::Model model;
    fluxskel::pipeline::RunOptions options;
    if (const int status = fluxskel::loadCommandLine(argc, argv, fluxskel::ThresholdForms::Number,
                                                     fluxskel::LoadOptions(), model, options))
        return status;
    max_depth = model.input.maxDepth;
    fluxskel::pipeline::RunOptions run = options;
    run.thinning.curve = viewer.curve;
    runSequence(model, run, viewer);
}
