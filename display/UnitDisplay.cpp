// Display of path elements: the polyline in the 3D view, the band revolved
// about the NC Z axis and the host macro line.
#include <cstdint>

#include "display/RevolvedBand.h"
#include "display/Unit.h"
#include "core/PlaneGeometry.h"
#include "platform/os/NumberText.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace {

// COLORREF is unsigned while elements take signed colours; converting here lets both be compared
// as the same type.
std::int32_t SettingsColor(COLORREF c)
{
    return static_cast<std::int32_t>(c);
}

} // namespace

void CUnit::CreateHostObject(std::int16_t style)
{
    // HostObjectId keeps its earlier value on this return. An arc that closes on its own start
    // gets no host object either.
    if (SamePoint2D(Start.U(), Start.V(), End.U(), End.V()) || !g_Api7Application)
        return;
    if (Rapid && style < 4)
        style = 3;
    // Tested after the rapid rule so that highlighting wins: a highlighted rapid element asked for
    // in style 2 goes to 3, then 7. A rapid element in style 5 keeps 5 unless highlighted.
    if (Highlighted)
        style = 7;
    if (Kind == 'A') {
        const auto* arc = static_cast<const CArcUnit*>(this);
        HostObjectId = g_Api7Application->Draw2DArc(Centre.U(), Centre.V(), arc->Radius, Start.U(), Start.V(), End.U(),
                                                    End.V(), -Direction, style);
    } else {
        HostObjectId = g_Api7Application->Draw2DSegment(Start.U(), Start.V(), End.U(), End.V(), style);
    }
}

void CUnit::SetColor(std::int32_t) {}

void CUnit::Tessellate(std::int32_t) {}

void CUnit::HidePolyline()
{
    if (Polyline)
        Polyline->Hide();
}

void CUnit::HideFace()
{
    if (RevolvedFace)
        RevolvedFace->Hide();
}

// Acts only on objects already made; an element never drawn stays undrawn until SetColor or
// Tessellate.
void CUnit::ShowDisplay()
{
    if (Polyline)
        Polyline->SetAllVisible();
    if (RevolvedFace)
        RevolvedFace->SetVisible();
}

void CUnit::HideDisplay()
{
    if (Polyline)
        Polyline->SetAllInvisible();
    if (RevolvedFace)
        RevolvedFace->SetInvisible();
}

// ---------------------------------------------------------------- arc

void CArcUnit::SetColor(std::int32_t c)
{
    if (!Polyline)
        Polyline = std::make_unique<CTessellationObjectEdge>();
    Polyline->lineWidth = 1;
    // A call with ColorPath keeps that colour and width 1 even on a highlighted or rapid arc.
    // Otherwise highlight is tested first and wins over rapid.
    if (c != SettingsColor(g_Settings.ColorPath)) {
        if (Highlighted) {
            c = SettingsColor(g_Settings.ColorHighlight);
            Polyline->lineWidth = 2;
        } else if (Rapid) {
            c = SettingsColor(g_Settings.ColorRapidPath);
        }
    }
    CCountedArray<CountedPoint3D> points(100);
    // The step follows the radius, with a larger share for small arcs: radius 10 gives 2, radius 1
    // gives 0.5.
    Discretize3D(points, Radius > 1 ? 0.2 * Radius : 0.5 * Radius, true);
    Polyline->BuildArc(points, c);
}

void CArcUnit::Tessellate(std::int32_t c)
{
    // Unlike SetColor, this makes no exception for ColorPath, and Rapid has no effect on the band.
    if (Highlighted)
        c = SettingsColor(g_Settings.ColorHighlight);
    if (!RevolvedFace)
        RevolvedFace = std::make_unique<CTessellationObjectFace>();
    // The direction goes out with its sign reversed, as in CreateHostObject and GetMacroText.
    // Negation promotes it to int, hence the cast back.
    TessellateArcUnit(*RevolvedFace, Centre.U(), Centre.V(), Radius, Start.U(), Start.V(), End.U(), End.V(),
                      static_cast<std::int16_t>(-Direction), c);
}

std::string CArcUnit::GetMacroText() const
{
    // %g keeps six significant digits, so 1234.567 is written as 1234.57.
    return zavek::os::FormatC("ArcByPoint( %g,%g, %g, %g,%g, %g,%g, %d, 1 );\n", Centre.U(), Centre.V(), Radius,
                              Start.U(), Start.V(), End.U(), End.V(), -Direction);
}

// ---------------------------------------------------------------- segment

void CLineUnit::SetColor(std::int32_t c)
{
    if (!Polyline)
        Polyline = std::make_unique<CTessellationObjectEdge>();
    Polyline->lineWidth = 1;
    // The second test lets a caller paint a rapid line in the highlight colour without Highlighted
    // being set; otherwise it would turn back to the rapid colour.
    if (c != SettingsColor(g_Settings.ColorPath) && c != SettingsColor(g_Settings.ColorHighlight)) {
        if (Highlighted)
            c = SettingsColor(g_Settings.ColorHighlight);
        else if (Rapid)
            c = SettingsColor(g_Settings.ColorRapidPath);
    }
    Polyline->BuildLine(Start.x, Start.y, Start.z, End.x, End.y, End.z, c);
}

void CLineUnit::Tessellate(std::int32_t c)
{
    if (Highlighted)
        c = SettingsColor(g_Settings.ColorHighlight);
    if (!RevolvedFace)
        RevolvedFace = std::make_unique<CTessellationObjectFace>();
    // Only plane coordinates are passed, so y plays no part in the band, while the polyline uses
    // all three.
    TessellateLineUnit(*RevolvedFace, Start.U(), Start.V(), End.U(), End.V(), c);
}

std::string CLineUnit::GetMacroText() const
{
    return zavek::os::FormatC("LineSeg( %g,%g, %g,%g, 1 );\n", Start.U(), Start.V(), End.U(), End.V());
}

namespace {
// One maker serves all elements; a later SetUnitFrameMaker replaces it, and null removes it.
UnitFrameMaker g_unitFrameMaker = nullptr;
} // namespace

void SetUnitFrameMaker(UnitFrameMaker maker)
{
    g_unitFrameMaker = maker;
}

CCadreISO* CUnit::CreateCadre() const
{
    // Kind stays 0 unless an element sets it, so such an element yields null even with a maker
    // installed.
    if (!g_unitFrameMaker || (Kind != 'A' && Kind != 'L'))
        return nullptr;
    return g_unitFrameMaker(*this);
}
