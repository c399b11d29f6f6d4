// The interactive program: window set-up, loading, run sequence, main loop.
#pragma once

/// Runs the viewer with the process's command line; returns the exit status
/// of a refused command line or model, otherwise ends in the GLUT main loop.
int viewerMain(int argc, char** argv);
