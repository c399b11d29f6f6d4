// fluxskel: skeleton of a voxel volume, computed and shown in a GLUT window.
// Usage: fluxskel threshold method model.{fld,vtk,dat}
#include "viewer/callbacks.h"

int main(int argc, char** argv) { return viewerMain(argc, argv); }
