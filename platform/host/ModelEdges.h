#pragma once
// The geometry of a part's edges as the host's edge objects hand it out.
#include <TopoDS_Edge.hxx>
#include <vector>

namespace zavek::host::edges {

// 0 line, 1 arc, 2 full circle, 3 other (IHostCurve::CurveKind).
int CurveKind(const TopoDS_Edge& edge);
void ParamRange(const TopoDS_Edge& edge, double& t0, double& t1);
void PointAt(const TopoDS_Edge& edge, double t, double point[3]);
bool Circle(const TopoDS_Edge& edge, double& radius, double centre[3], double axis[3]);
std::vector<double> Polyline(const TopoDS_Edge& edge, double accuracy);

} // namespace zavek::host::edges
