// Material removal: the stock loses the volume the tool sweeps from one
// sample to the next.
//
// The tool is a flat-ended cylinder of the cutter's diameter and length
// standing on its tip along NC Z. A level move sweeps the extrusion of a
// slot outline (two half circles joined by lines) over the tool's length; a
// plunge or retract sweeps one longer cylinder; an inclined move sweeps the
// slot from the higher end plus the cylinder at the lower end, which leaves
// at most the height difference of one sample as a step on the slope.
#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/Collision.h"
#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "core/Contour.h"
#include "core/Element.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "display/Unit.h"
#include "shell/Settings.h"

namespace {

constexpr double kMoveTolerance = 1e-6;

CElement* NewLine(double x1, double y1, double x2, double y2, double z)
{
    CElement* e = new CElement;
    e->Init(x1, y1, z, x2, y2, z, 'L', 0);
    e->cz = z;
    return e;
}

// A counter-clockwise half circle about (cx, cy) from s to e.
CElement* NewHalfCircle(double cx, double cy, double r, double sx, double sy, double ex, double ey, double z)
{
    CElement* e = new CElement;
    e->Init(sx, sy, z, ex, ey, z, 'A', 0);
    e->cx = cx;
    e->cy = cy;
    e->cz = z;
    e->radius = r;
    e->direction = -1;
    return e;
}

// The slot outline of a tool of radius r moving from (x1, y1) to (x2, y2),
// extruded from level z over the length; a recorded solid, or null.
MbSolid* SlotSolid(CMathFacade& math, double x1, double y1, double x2, double y2, double r, double z, double length)
{
    const double len = std::hypot(x2 - x1, y2 - y1);
    if (!(len > kMoveTolerance)) {
        MbContour* circle = math.MakeCircleContour(x2, y2, r, -1);
        return math.ExtrudeContourLSC(circle, length, z, 0);
    }
    // Left normal of the direction of travel, times r.
    const double nx = -(y2 - y1) / len * r, ny = (x2 - x1) / len * r;
    CContour* c = (new CContour)->Init();
    c->elements.Append(NewLine(x1 - nx, y1 - ny, x2 - nx, y2 - ny, z));
    c->elements.Append(NewHalfCircle(x2, y2, r, x2 - nx, y2 - ny, x2 + nx, y2 + ny, z));
    c->elements.Append(NewLine(x2 + nx, y2 + ny, x1 + nx, y1 + ny, z));
    c->elements.Append(NewHalfCircle(x1, y1, r, x1 + nx, y1 + ny, x1 - nx, y1 - ny, z));
    MbContour* k = math.ToMbContour(c, 1);
    MbSolid* body = math.ExtrudeContourLSC(k, length, z, 0);
    c->kernelContour = nullptr;
    c->Free();
    delete c;
    return body;
}

} // namespace

MbSolid* SimulationEngine::SubtractFromStock(MbSolid* stock, MbSolid* cut, Bstr& text)
{
    return math.BooleanDifference(stock, cut, text, 1);
}

void SimulationEngine::RebuildStockModel()
{
    delete pStockModel;
    pStockModel = nullptr;
    if (!pStock || !DisplayObjectFactory())
        return;
    CFaceTRNG* mesh = math.SolidMesh(pStock);
    if (!mesh)
        return;
    pStockModel = new CModelTess;
    pStockModel->SetTriangulation(mesh);
    math.FreeMesh(mesh);
    pStockModel->SetColor(static_cast<std::int32_t>(g_Settings.ColorRegionStock));
    pStockModel->SetTransparency(1.0 - transparency / 100.0);
    pStockModel->ShowAt(0, 0, 0);
}

void SimulationEngine::CutStock(const SimulationSample& sample, const double from[3])
{
    if (!pStock || !(cutterDiameter > 0) || !(cutterLength > 0))
        return;
    const double to[3] = {sample.point.x, sample.point.y, sample.point.z};
    const double dx = to[0] - from[0], dy = to[1] - from[1], dz = to[2] - from[2];
    const double r = cutterDiameter / 2;
    const double zLow = std::min(from[2], to[2]), zHigh = std::max(from[2], to[2]);
    // What the move can reach, against the stock's box (NC).
    const double swept[6] = {std::min(from[0], to[0]) - r, std::min(from[1], to[1]) - r, zLow,
                             std::max(from[0], to[0]) + r, std::max(from[1], to[1]) + r, zHigh + cutterLength};
    if (!BoxesOverlap(swept, stockBox))
        return;

    std::vector<MbSolid*> cuts;
    const bool level = std::fabs(dz) < kMoveTolerance;
    const bool vertical = std::hypot(dx, dy) < kMoveTolerance;
    if (vertical) {
        cuts.push_back(SlotSolid(math, to[0], to[1], to[0], to[1], r, zLow, zHigh - zLow + cutterLength));
    } else {
        cuts.push_back(SlotSolid(math, from[0], from[1], to[0], to[1], r, zHigh, cutterLength));
        if (!level) {
            const double* lower = from[2] < to[2] ? from : to;
            cuts.push_back(SlotSolid(math, lower[0], lower[1], lower[0], lower[1], r, zLow, cutterLength));
        }
    }

    bool cutDone = false;
    for (MbSolid* cut : cuts) {
        if (!cut)
            continue;
        Bstr text(u"");
        MbSolid* result = SubtractFromStock(pStock, cut, text);
        math.DeleteSolid(cut);
        if (!result) {
            // The kernel failed: the stock stays as it was and the run goes on.
            AddError(u"Ошибка булевой операции (" + text.Utf16() + u")");
            continue;
        }
        if (result == pStock)
            continue;  // nothing of the stock in the tool's way
        pStock = math.UnifySolidFaces(result);
        cutDone = true;
    }
    if (!cutDone)
        return;

    math.SolidBoxLSC(pStock, stockBox[3], stockBox[4], stockBox[5], stockBox[0], stockBox[1], stockBox[2]);
    Bstr defects(u"");
    bool faulty = false;
    Bstr name(u" Заготовка");
    if (math.ReportSolidDefects(pStock, name)) {
        defects += name.c_str();
        faulty = true;
    }
    Bstr toolName(u" Инструмент");
    if (pToolSolid && math.ReportSolidDefects(pToolSolid, toolName)) {
        defects += toolName.c_str();
        faulty = true;
    }
    if (faulty)
        AddError(u"Ошибка булевой операции (" + defects.Utf16() + u")");
    RebuildStockModel();
    // A cut at rapid speed, unless the move is a straight retract upwards.
    const bool retract = std::fabs(dx) < 0.001 && std::fabs(dy) < 0.001 && dz > 0.001;
    if (sample.unit && sample.unit->Rapid && !retract)
        AddError(kRapidPlungeText);
}
