// The tool model against the display models of the setup's fixtures and
// machine parts.
#include "analysis/Collision.h"
#include "analysis/SimulationEngine.h"
#include "analysis/SimulationMessages.h"
#include "setup/SPID.h"

namespace {

// Tests the tool's mesh against the mesh of each row in the current setup's two tables and reports
// the first overlap as an error. The tool's triangles are gathered lazily, on the first test after
// they go stale, and serve the rows that follow.
std::u16string RowName(const ParamTool& row)
{
    if (!row.sPsevName.empty())
        return row.sPsevName.Utf16();
    return row.sToolName.Utf16();
}

} // namespace

bool SimulationEngine::ToolTouches(CModelTess* model)
{
    if (!pToolModel || !model)
        return false;
    if (toolTrianglesStale) {
        SettleToolModel();
        pToolModel->CollectTriangles();
        toolTrianglesStale = false;
    }
    return MeshesOverlap(pToolModel, model);
}

bool SimulationEngine::CheckCollisions(int frameNumber)
{
    // False also means that nothing could be checked, not just that the tool is clear.
    if (!pToolModel || frameNumber < 0)
        return false;
    CSPID* setup = CurrentSPID();
    if (!setup)
        return false;
    for (CTableObj* table : {static_cast<CTableObj*>(&setup->TableGadgets), static_cast<CTableObj*>(&setup->TableMachine)}) {
        for (int i = 0; i < table->nRows; ++i) {
            ParamTool* row = table->ObjectAt(i);
            // A row without a mesh counts as not touched.
            if (!row || !ToolTouches(row->pMesh))
                continue;
            if (messages)
                messages->AddError(frameNumber,
                                   SimulationRowPrefix(true, frameNumber) + u"соударение \"инструмент-" + RowName(*row) +
                                       u"\"",
                                   true);
            // One error a call at most: a tool touching rows 2 and 5 names row 2 alone. The result
            // is true even without a message list.
            return true;
        }
    }
    return false;
}
