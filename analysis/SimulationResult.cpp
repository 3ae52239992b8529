// What the simulation hands over once a run has cut its stock: the stock as a
// host file, and the stock compared with the part in the 3D view.
#include <string>

#include "analysis/ResultModel.h"
#include "analysis/SimulationEngine.h"
#include "core/MathFacade.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace {

constexpr std::int32_t kExcessColour = 0xFF6464;
constexpr std::int32_t kGougeColour = 0x6464FF;

// A display model of the solid's mesh at the origin; null without a solid or
// without a view to show it in.
CModelTess* SolidModel(CMathFacade& math, MbSolid* solid, std::int32_t colour, double opacity)
{
    if (!solid || !DisplayObjectFactory())
        return nullptr;
    CFaceTRNG* mesh = math.SolidMesh(solid);
    if (!mesh)
        return nullptr;
    auto* model = new CModelTess;
    model->SetTriangulation(mesh);
    math.FreeMesh(mesh);
    model->SetColor(colour);
    model->SetTransparency(opacity);
    model->ShowAt(0, 0, 0);
    return model;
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
    stockView.SetVisible(true);
}

void SimulationEngine::CompareWithPart()
{
    DestroyComparisonModels();
    CSPID* setup = CurrentSPID();
    MbSolid* part = setup ? setup->pPartSolid : nullptr;
    // The stock with the coplanar faces of its columns merged.
    MbSolid* stock = math.UnifySolidFaces(math.CopySolid(Stock()));
    StockComparison c = CompareStockWithPart(math, stock, part);
    excessVolume = c.excessVolume;
    gougeVolume = c.gougeVolume;
    // The stock shown is what remains once the excess is taken away.
    MbSolid* shown = nullptr;
    if (stock) {
        if (c.excess) {
            MbSolid* copy = math.CopySolid(stock);
            Bstr text(u"");
            shown = math.BooleanDifference(copy, c.excess, text, 1);
            if (!shown)
                math.DeleteSolid(copy);
        } else if (part) {
            shown = math.CopySolid(stock);
        }
    }
    const double opacity = 1.0 - transparency / 100.0;
    pShownStockModel = SolidModel(math, shown, static_cast<std::int32_t>(g_Settings.ColorStock), opacity);
    pExcessModel = SolidModel(math, c.excess, kExcessColour, opacity);
    pGougeModel = SolidModel(math, c.gouges, kGougeColour, opacity);
    if (pShownStockModel)
        stockView.SetVisible(false);

    Bstr defects(u" ");
    defects += kStockName;
    if (math.ReportSolidDefects(stock, defects) && g_Api7Application)
        g_Api7Application->MessageBox(g_Api7Application->MainWindow(), defects.Utf16(), u" ", MB_OK);

    math.DeleteSolid(c.excess);
    math.DeleteSolid(c.gouges);
    math.DeleteSolid(shown);
    math.DeleteSolid(stock);
    RefreshView();
}
