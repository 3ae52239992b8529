/*
 * Answers geometry questions about one edge: its kind, its parameter range, a point on it, its
 * circle and a polyline along it. Every query builds its own curve adaptor and keeps nothing
 * between calls. The kernel work runs inside Guard, which turns an Open CASCADE failure into a
 * ComError that names the query.
 */
#include "platform/host/ModelEdges.h"

#include "platform/com/ComError.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRep_Tool.hxx>
#include <GCPnts_QuasiUniformDeflection.hxx>
#include <Standard_Failure.hxx>
#include <gp_Circ.hxx>

#include <algorithm>
#include <cmath>
#include <string>

namespace zavek::host::edges {

namespace {

template <class F>
auto Guard(const char* what, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const Standard_Failure& e) {
        throw ComError(E_FAIL, std::string(what) + ": " + (e.GetMessageString() ? e.GetMessageString() : ""));
    }
}

} // namespace

int CurveKind(const TopoDS_Edge& edge)
{
    return Guard("the edge's curve", [&] {
        // A degenerated edge has no curve in space, so it is answered before an adaptor is built
        // on it.
        if (BRep_Tool::Degenerated(edge))
            return 3;
        BRepAdaptor_Curve c(edge);
        switch (c.GetType()) {
        case GeomAbs_Line:
            return 0;
        case GeomAbs_Circle: {
            const double sweep = c.LastParameter() - c.FirstParameter();
            // A sweep from 0 to 2 pi is a full circle, one from 0 to pi an arc; the tolerance
            // absorbs rounding in the parameters.
            return std::fabs(sweep - 2 * M_PI) < 1e-9 ? 2 : 1;
        }
        default:
            return 3;
        }
    });
}

void ParamRange(const TopoDS_Edge& edge, double& t0, double& t1)
{
    Guard("the edge's parameter range", [&] {
        BRepAdaptor_Curve c(edge);
        t0 = c.FirstParameter();
        t1 = c.LastParameter();
        return 0;
    });
}

void PointAt(const TopoDS_Edge& edge, double t, double point[3])
{
    gp_Pnt p = Guard("a point of the edge", [&] { return BRepAdaptor_Curve(edge).Value(t); });
    point[0] = p.X();
    point[1] = p.Y();
    point[2] = p.Z();
}

bool Circle(const TopoDS_Edge& edge, double& radius, double centre[3], double axis[3])
{
    return Guard("the edge's circle", [&] {
        BRepAdaptor_Curve c(edge);
        // On false the output arguments keep whatever the caller had in them.
        if (c.GetType() != GeomAbs_Circle)
            return false;
        const gp_Circ circle = c.Circle();
        radius = circle.Radius();
        const gp_Pnt o = circle.Location();
        const gp_Dir d = circle.Axis().Direction();
        centre[0] = o.X(), centre[1] = o.Y(), centre[2] = o.Z();
        axis[0] = d.X(), axis[1] = d.Y(), axis[2] = d.Z();
        return true;
    });
}

std::vector<double> Polyline(const TopoDS_Edge& edge, double accuracy)
{
    return Guard("the edge's points", [&] {
        std::vector<double> out;
        BRepAdaptor_Curve c(edge);
        // An accuracy of 0 or below becomes 0.001, since the deflection has to be positive.
        GCPnts_QuasiUniformDeflection points(c, std::max(accuracy, 0.001));
        if (!points.IsDone() || points.NbPoints() < 2) {
            for (double t : {c.FirstParameter(), c.LastParameter()}) {
                gp_Pnt p = c.Value(t);
                out.insert(out.end(), {p.X(), p.Y(), p.Z()});
            }
            return out;
        }
        // The points are numbered from 1 and go out as one flat x, y, z list: 5 points give 15
        // numbers.
        for (int i = 1; i <= points.NbPoints(); ++i) {
            gp_Pnt p = points.Value(i);
            out.insert(out.end(), {p.X(), p.Y(), p.Z()});
        }
        return out;
    });
}

} // namespace zavek::host::edges
