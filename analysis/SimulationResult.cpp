// What the simulation hands over once a run has cut its stock: the stock as a
// host file, and the stock compared with the part in the 3D view.
#include <string>

#include "analysis/ColumnComparison.h"
#include "analysis/ResultModel.h"
#include "analysis/SimulationEngine.h"
#include "core/MathFacade.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "platform/kernel/MbColumnCast.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace {

constexpr std::int32_t kExcessColour = 0xFF6464;
constexpr std::int32_t kGougeColour = 0x6464FF;

// Within this of the part's faces the part is cast through its mesh (mm):
// under the thinnest difference the comparison counts.
constexpr double kComparisonDeflection = kComparisonTolerance / 2;

// A display model of the field's material at the origin; null without
// material or without a view to show it in.
CModelTess* SpansModel(const MbColumnSpans& field, std::int32_t colour, double opacity)
{
    if (field.TotalSpans() == 0 || !DisplayObjectFactory())
        return nullptr;
    auto* model = new CModelTess;
    auto* part = new CModelTessPart;
    model->parts.AddPtr(part);
    model->partCount = 1;
    part->color = colour;
    CTessellationObjectFace* face = part->AddFace();
    face->color = colour;
    ColumnSpansModel(field, *face);
    model->SetColor(colour);
    model->SetTransparency(opacity);
    model->ShowAt(0, 0, 0);
    return model;
}

struct GridComparisonModels {
    CModelTess *shown = nullptr, *excess = nullptr, *gouges = nullptr;
    double excessVolume = 0, gougeVolume = 0;
};

// The grid against the part: the part's material on the stock's grid (grown
// over the part where it reaches beyond the stock), cast through the same
// cell centres as the stock's columns, and the three display models of the
// comparison (none when the part cannot be cast).
GridComparisonModels CompareGridWithPart(CMathFacade& math, const SimulationStock& grid, MbSolid* part,
                                         double opacity)
{
    GridComparisonModels out;
    double box[6] = {0, 0, 0, 0, 0, 0};
    math.SolidBoxLSC(part, box[3], box[4], box[5], box[0], box[1], box[2]);
    const double outline[4] = {box[0], box[1], box[3], box[4]};
    const MbColumnGrid over = ColumnComparison::GridOver(grid, outline);
    MbColumnSpans partSpans;
    ColumnComparison compare;
    if (!math.SolidColumnSpansLSC(part, over.x0, over.y0, over.nx, over.ny, over.cell, kComparisonDeflection,
                                  partSpans) ||
        !compare.Run(ColumnComparison::StockSpans(grid, over), partSpans))
        return out;
    partSpans = MbColumnSpans();
    out.excessVolume = compare.ExcessVolume();
    out.gougeVolume = compare.GougeVolume();
    out.shown = SpansModel(compare.Shown(), static_cast<std::int32_t>(g_Settings.ColorStock), opacity);
    out.excess = SpansModel(compare.Excess(), kExcessColour, opacity);
    out.gouges = SpansModel(compare.Gouges(), kGougeColour, opacity);
    return out;
}

} // namespace

bool SimulationEngine::ExportResult(const std::u16string& target)
{
    CSPID* setup = GetSPID();
    return SaveSolidAsHostPart(math, setup ? setup->sSessionFolder : Bstr(u""), target, Stock());
}

void SimulationEngine::DestroyComparisonModels()
{
    delete pShownStockModel;
    delete pExcessModel;
    delete pGougeModel;
    pShownStockModel = pExcessModel = pGougeModel = nullptr;
    excessVolume = gougeVolume = 0;
    // Only a comparison hides the stock's meshes: shown, they are left as
    // they are (a message each to the host otherwise, thousands of them).
    if (!stockView.IsVisible())
        stockView.SetVisible(true);
}

void SimulationEngine::CompareWithPart()
{
    DestroyComparisonModels();
    CutHeldMoves();
    CSPID* setup = CurrentSPID();
    MbSolid* part = setup ? setup->pPartSolid : nullptr;
    if (!grid.IsEmpty() && part) {
        const GridComparisonModels c = CompareGridWithPart(math, grid, part, 1.0 - transparency / 100.0);
        pShownStockModel = c.shown;
        pExcessModel = c.excess;
        pGougeModel = c.gouges;
        excessVolume = c.excessVolume;
        gougeVolume = c.gougeVolume;
        if (pShownStockModel)
            stockView.SetVisible(false);
    }
    // A stock that is not a sound solid is reported (the grid's own solid,
    // made when asked).
    Bstr defects(u" ");
    defects += kStockName;
    if (math.ReportSolidDefects(Stock(), defects) && g_Api7Application)
        g_Api7Application->MessageBox(g_Api7Application->MainWindow(), defects.Utf16(), u" ", MB_OK);
    RefreshView();
}
