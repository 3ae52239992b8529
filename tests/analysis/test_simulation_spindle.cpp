// The spindle frames of a played program turn the tool position's model:
// its "isRotated" variable follows M3/M4 (on) and M5 (off).
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>

#include <string>
#include <vector>

#include "analysis/SimulationEngine.h"
#include "display/ModelTess.h"
#include "ncout/WordFrames.h"
#include "platform/os/TextCodec.h"
#include "platform/ui/UiDriver.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "tests/support/HostDocumentFixture.h"

namespace {

using namespace zavek::host;

// Each test starts from a cutter model saved to disk and entered as tool 1 of the setup. Spindle
// frames are then simulated directly on an engine, and the result is read back from the model
// file, so the checks cover what was saved and not just what an open document holds.
class SpindleTest : public testsupport::HostDocumentTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenHostDocument("spindle"));
        path = dir + "/cutter.m3d";
        ComPtr<IDocument> m = Host().Documents()->Add(kDocumentPart, false);
        ASSERT_TRUE(m);
        m->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 10, 40).Shape(), "body");
        m->TopPart()->AddVariable(u"D", 10, u"Диаметр");
        // Starts at 0, so a 1 read later can only come from a simulated frame.
        m->TopPart()->AddVariable(u"isRotated", 0, u"Вращение");
        ASSERT_TRUE(m->SaveAs(zavek::os::Utf8ToUtf16(path)));
        ASSERT_TRUE(m->Close(false));
        // Makes the fixture's document current again after the cutter part was added and closed,
        // since GetSPID is given no document to work on.
        doc->Activate();
        setup = GetSPID();
        ASSERT_TRUE(setup);
        // Two positions make 0 and 1 the valid indices; the first test relies on 7 lying outside
        // them.
        setup->Npositions = 2;
        ParamTool& tool = setup->Tools[1];
        tool.nIndex = 1;
        tool.sToolName = Bstr(u"cutter");
        tool.sFileName = Bstr(path);
        tool.isFromCatalog = false;
    }
    void TearDown() override
    {
        ReleaseSPID();
        CloseHostDocument();
    }
    // Reopens the file on each call and searches its variables by name. It returns -1 if the file
    // does not open or has no such variable, which can match neither expected state, 0 or 1.
    double Rotated()
    {
        ComPtr<IDocument> m = Host().Documents()->Open(zavek::os::Utf8ToUtf16(path), false, true);
        if (!m)
            return -1;
        double value = -1;
        ComPtr<IPart> part = m->TopPart();
        for (int i = 0; i < part->VariableCount(); ++i)
            if (part->Variable(i)->Name() == u"isRotated")
                value = part->Variable(i)->Value();
        m->Close(false);
        return value;
    }

    std::string path;
    CSPID* setup = nullptr;
};

TEST_F(SpindleTest, TheToolModelTurnsWhileTheSpindleRuns)
{
    SimulationEngine engine;
    CCadre_M3 on;
    CCadre_M4 reverse;
    CCadre_M5 off;
    // The casts give the list one element type; three different frame pointers would not deduce.
    for (CCadreISO* f : {static_cast<CCadreISO*>(&on), static_cast<CCadreISO*>(&reverse),
                         static_cast<CCadreISO*>(&off)})
        f->nTool = 1;

    on.BeginSimulation(&engine);
    EXPECT_EQ(Rotated(), 1.0);
    off.BeginSimulation(&engine);
    EXPECT_EQ(Rotated(), 0.0);
    reverse.BeginSimulation(&engine);
    EXPECT_EQ(Rotated(), 1.0);

    // Positions without a model file, or none at all, are left alone.
    off.nTool = 0;
    off.BeginSimulation(&engine);
    off.nTool = 7;
    off.BeginSimulation(&engine);
    // The M4 above left 1, so an M5 that wrongly reached tool 1 would show here as 0.
    EXPECT_EQ(Rotated(), 1.0);
    EXPECT_TRUE(zavek::ui::TranscriptMessages().empty());
}

// A run stopped (or its engine let go) while the spindle turns leaves no
// tool model turned in its file; the spindle a frame switched off is not
// switched again.
TEST_F(SpindleTest, AStoppedRunLeavesNoToolModelTurned)
{
    CCadre_M3 on;
    on.nTool = 1;
    {
        SimulationEngine engine;
        on.BeginSimulation(&engine);
        ASSERT_EQ(Rotated(), 1.0);
        EXPECT_EQ(engine.SpindlesRunning(), std::vector<int>{1});
        // Set by hand because the frame was simulated directly, with no run started.
        engine.running = true;
        engine.Stop();
        EXPECT_EQ(Rotated(), 0.0);
        EXPECT_TRUE(engine.SpindlesRunning().empty());
    }
    {
        // Stop is not called here: the engine's destruction at the end of this block must reset
        // the model, so the check follows the brace.
        SimulationEngine engine;
        on.BeginSimulation(&engine);
        ASSERT_EQ(Rotated(), 1.0);
    }
    EXPECT_EQ(Rotated(), 0.0);
    {
        SimulationEngine engine;
        CCadre_M5 off;
        off.nTool = 1;
        on.BeginSimulation(&engine);
        off.BeginSimulation(&engine);
        // M5 has already emptied the list, so Stop has no spindle left to switch off.
        EXPECT_TRUE(engine.SpindlesRunning().empty());
        engine.running = true;
        engine.Stop();
        EXPECT_EQ(Rotated(), 0.0);
    }
    EXPECT_TRUE(zavek::ui::TranscriptMessages().empty());
}

}  // namespace
