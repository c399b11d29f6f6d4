# Draws the branches of a skeleton graph file (.vtp of fluxskel-batch --graph) as
# tubes coloured by branch length into a PNG, with VTK offscreen.
#   xvfb-run -a /usr/bin/python3 tools/render_graph.py graph.vtp picture.png
import sys, vtk
src, out = sys.argv[1], sys.argv[2]
r = vtk.vtkXMLPolyDataReader(); r.SetFileName(src); r.Update()
pd = r.GetOutput()
pd.GetCellData().SetActiveScalars("length")
tube = vtk.vtkTubeFilter(); tube.SetInputData(pd); tube.SetRadius(0.8); tube.SetNumberOfSides(12)
lo, hi = pd.GetCellData().GetArray("length").GetRange()
m = vtk.vtkPolyDataMapper(); m.SetInputConnection(tube.GetOutputPort()); m.SetScalarModeToUseCellData()
m.SetScalarRange(lo, hi)
lut = vtk.vtkLookupTable(); lut.SetHueRange(0.667, 0.0); lut.Build(); m.SetLookupTable(lut)
a = vtk.vtkActor(); a.SetMapper(m)
bar = vtk.vtkScalarBarActor(); bar.SetLookupTable(lut); bar.SetTitle("length"); bar.SetNumberOfLabels(4)
bar.SetWidth(0.12); bar.SetHeight(0.5)
ren = vtk.vtkRenderer(); ren.AddActor(a); ren.AddActor2D(bar); ren.SetBackground(1, 1, 1)
bar.GetTitleTextProperty().SetColor(0, 0, 0); bar.GetLabelTextProperty().SetColor(0, 0, 0)
win = vtk.vtkRenderWindow(); win.SetOffScreenRendering(1); win.AddRenderer(ren); win.SetSize(480, 400)
ren.ResetCamera(); ren.GetActiveCamera().Azimuth(30); ren.GetActiveCamera().Elevation(25); ren.ResetCamera()
win.Render()
w2i = vtk.vtkWindowToImageFilter(); w2i.SetInput(win); w2i.Update()
wr = vtk.vtkPNGWriter(); wr.SetFileName(out); wr.SetInputConnection(w2i.GetOutputPort()); wr.Write()
