/*
 * Plays an NC program's motion on a host timer, cutting the stock and moving a tool model as it
 * goes. GoToFrame picks the starting frame, rebuilds the stock as it stands before that frame and
 * places the tool. Start then flattens the remaining frames into a list of samples and sets the
 * timer. Each timer call runs one Tick, which either opens the next frame or plays one sample
 * through AdvanceSample, where the stock is cut before the tool is moved and tested for
 * collisions. The engine shares g_Simulation with the timer procedure, so one engine runs at a
 * time, and Stop or a failed step must leave that record idle.
 */
#include "analysis/SimulationEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "analysis/SimulationMessages.h"
#include "core/Exception.h"
#include "core/FaceTRNG.h"
#include "core/LSC.h"
#include "display/HostView.h"
#include "display/ModelTess.h"
#include "display/TessellationObject.h"
#include "display/Unit.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/Program.h"
#include "platform/com/ComError.h"
#include "platform/os/Clock.h"
#include "platform/os/NumberText.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"

// Run state for the whole process rather than per engine. The timer procedure finds its engine
// through runningEngine, so that pointer must be cleared before the engine goes away.
SimulationState g_Simulation;

namespace {

// Reads the global record and no engine, so it can still be called after the engine that
// registered it is destroyed.
bool PlayingNow() { return g_Simulation.active; }

// The frame among the frame and its children (depth first) whose path
// elements hold the element; the frame itself when none does.
CCadreISO* FrameOfUnit(CCadreISO* frame, const CUnit* unit, int depth = 0)
{
    // With no unit to look for, the outer frame counts as the owner.
    if (!frame || !unit)
        return frame;
    for (int i = 0; i < frame->units.Count; ++i)
        if (frame->units.GetUnit(i) == unit)
            return frame;
    // The depth limit ends the descent eight levels below the first frame. An element nested
    // deeper is credited to an ancestor.
    if (depth < 8)
        for (std::uint32_t i = 0; i < frame->children.Count(); ++i) {
            CCadreISO* child = frame->children[i];
            CCadreISO* found = FrameOfUnit(child, unit, depth + 1);
            if (found && found != child)
                return found;
            // Getting the child back is ambiguous: it either holds the element or is the fallback
            // for not found. Its own elements are checked again before it is accepted, otherwise
            // the first child would win every search.
            if (found == child) {
                for (int k = 0; k < child->units.Count; ++k)
                    if (child->units.GetUnit(k) == unit)
                        return child;
            }
        }
    return frame;
}

// The mesh of the engine's own tool body, kept for the process: a cylinder of
// the radius and the length at the NC origin, as the NC system lies in the
// world when it was made (its origin and axes' ends, where the body is
// built). A later tool change to the same cylinder in the same system takes
// it instead of making and meshing the body again.
struct KeptToolMesh {
    // Radius and length take 2 entries and three transformed points take 3 each: 2 + 3 * 3 = 11.
    static constexpr int kKey = 11;
    double key[kKey] = {};
    bool set = false;
    // Both arrays are flat and must have the same length, because they are handed on together with
    // one vertex count.
    std::vector<double> vertices, normals;  // x, y, z per vertex
    std::int32_t colour = 0;
};
KeptToolMesh g_keptToolMesh;

void ToolMeshKey(double radius, double length, double key[KeptToolMesh::kKey])
{
    key[0] = radius;
    key[1] = length;
    // The origin and the ends of the Z and X axes. Two axes fix the orientation of the system, so
    // a moved or turned NC system gives another key.
    const double ends[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    for (int k = 0; k < 3; ++k) {
        double x = ends[k][0], y = ends[k][1], z = ends[k][2];
        g_LSC.LSCToWorld(x, y, z);
        // The points fill entries 2 to 4, 5 to 7 and 8 to 10.
        key[2 + 3 * k] = x, key[3 + 3 * k] = y, key[4 + 3 * k] = z;
    }
}

// The tool's length: its model variable "L" or "l", else the default.
double ToolLength(ParamTool& tool)
{
    // The first positive value wins, so "L" = 0 with "l" = 40 gives 40.
    for (const char* name : {"L", "l"})
        if (double* v = tool.FindVariable(name))
            if (*v > 0)
                return *v;
    return kDefaultToolLength;
}

// A record without a positive diameter falls back to the correction radius: 4 gives a diameter of
// 8.
double ToolDiameter(const ParamTool& tool)
{
    if (tool.Diameter > 0)
        return tool.Diameter;
    return 2 * tool.CorrectionRadius();
}

// The cutting shape of the tool record: the diameter, the corner radius "r"
// (flat, bull-nose or ball end), the cutting length "l" below the whole
// length and the shank diameter "d" above it.
CutterShape ToolShape(ParamTool& tool)
{
    CutterShape shape;
    shape.radius = ToolDiameter(tool) / 2;
    // Written as a negated comparison so that a NaN radius becomes 0 as well as a negative one.
    // Radius 0 means that no body is built and no chain is cut.
    if (!(shape.radius > 0))
        shape.radius = 0;
    double corner = tool.CornerR;
    if (double* r = tool.FindVariable("r"))
        corner = *r;
    // The corner can't exceed the tool radius. A diameter of 10 with "r" = 8 gives min(8, 5) = 5,
    // a ball end, and a corner of 0 or less gives a flat end.
    shape.cornerRadius = corner > 0 ? std::min(corner, shape.radius) : 0;
    shape.length = ToolLength(tool);
    shape.cuttingLength = shape.length;
    // Accepted only when shorter than the whole length. If "l" alone is set to 30, ToolLength has
    // already returned 30, so the whole tool cuts.
    if (double* l = tool.FindVariable("l"))
        if (*l > 0 && *l < shape.length)
            shape.cuttingLength = *l;
    // Without a positive "d" the shank is as thick as the cutter. With "d" = 12 its radius is 6.
    shape.shankRadius = shape.radius;
    if (double* d = tool.FindVariable("d"))
        if (*d > 0)
            shape.shankRadius = *d / 2;
    return shape;
}

// Without a host application there is no window to own a message box, so the text goes to the
// debug output.
void ShowTextThroughHost(const std::u16string& text)
{
    if (g_Api7Application)
        g_Api7Application->MessageBox(g_Api7Application->MainWindow(), text, u" ", MB_OK);
    else
        ShowDebugText(text);
}

} // namespace

// ---------------------------------------------------------------- life

SimulationEngine::SimulationEngine()
{
    // The display code asks through this function whether a run is on. It holds no pointer to the
    // engine.
    SetSimulationPlayingProvider(PlayingNow);
}

SimulationEngine::~SimulationEngine()
{
    // Only the engine that owns the run may clear the pointer and kill the timer. Destroying an
    // idle engine must not end another engine's run.
    if (g_Simulation.runningEngine == this) {
        g_Simulation.runningEngine = nullptr;
        if (timerId)
            zavek::host::HostTimers()->KillTimer(timerId);
    }
    g_Simulation.active = false;
    // These steps reach the host and may throw ComError, which must not leave a destructor. The
    // samples and solids below are released either way.
    try {
        StopSpindles();
        DestroyComparisonModels();
        DeleteToolModel();
        stockView.Clear();
    } catch (const ComError&) {
        // The host's view is gone: the models are let go with it.
    }
    for (SimulationSample* s : samples)
        delete s;
    samples.clear();
    math.DeleteSolid(pStock);
    math.DeleteSolid(pToolSolid);
    frames.Free();
}

// ---------------------------------------------------------------- preparation

void SimulationEngine::SetFrames(const CPROGRAM& program)
{
    frames.Free();
    // All at once: grown a frame at a time, the list was copied once per frame.
    frames.Reserve(program.arCadres.Count());
    // The list takes the program's own frame pointers, so index i here is the frame's index in the
    // program, as long as the program's list is not changed.
    for (std::uint32_t i = 0; i < program.arCadres.Count(); ++i)
        frames.AddPtr(program.arCadres[i]);
}

void SimulationEngine::SetLineList(CNodeList* lines) { lineList = lines; }

void SimulationEngine::SetSpeedFactor(double k)
{
    speedFactor = k;
    // The factor is also written into the frames listed at this moment. Empty entries are passed
    // over.
    for (std::uint32_t i = 0; i < frames.Count(); ++i)
        if (frames[i])
            frames[i]->speedFactor = k;
}

void SimulationEngine::SetTransparency(double t)
{
    transparency = t;
    // Despite its name the global holds opacity: a transparency of 25 percent stores 1 - 25 / 100
    // = 0.75, the same number the stock view gets.
    g_DisplayTransparency = 1.0 - t / 100.0;
    stockView.SetOpacity(1.0 - t / 100.0);
}

void SimulationEngine::BindControls(ComPtr<zavek::host::IPropertyList> list,
                                    ComPtr<zavek::host::IPropertyButtonGroup> buttons,
                                    ComPtr<zavek::host::IPropertyControl> f, ComPtr<zavek::host::IPropertyControl> s,
                                    ComPtr<zavek::host::IPropertyControl> t,
                                    ComPtr<zavek::host::IPropertyControl> speed,
                                    ComPtr<zavek::host::IPropertyControl> transparencyControl,
                                    SimulationMessages* messageRecord)
{
    programList = list;
    buttonGroup = buttons;
    // The new controls hold no values yet. Without this reset ShowToolFeedSpeed would skip them
    // whenever the values equal those last shown.
    feedSpeedShown = false;
    fDisplay = f;
    sDisplay = s;
    tDisplay = t;
    speedEdit = speed;
    transparencyEdit = transparencyControl;
    messages = messageRecord;
}

void SimulationEngine::SetToolModelFactory(SimulationToolModelFactory factory)
{
    toolModelFactory = std::move(factory);
}

// Gives null outside the list. The sample stays owned by the engine and dies with the next
// BuildSamples, so callers must not keep the pointer across a start.
const SimulationSample* SimulationEngine::SampleAt(int i) const
{
    return i >= 0 && i < static_cast<int>(samples.size()) ? samples[static_cast<size_t>(i)] : nullptr;
}

// ---------------------------------------------------------------- display helpers

void SimulationEngine::RefreshView() { RefreshDisplayView(); }

// Draws the position that PlaceToolModel held back, so that a paused or stopped run shows the tool
// at its last sample. Does nothing when no move is pending.
void SimulationEngine::ShowPlacedToolModel()
{
    if (toolMovePending && pToolModel && DisplayObjectFactory()) {
        pToolModel->ShowAt(toolPlace[0], toolPlace[1], toolPlace[2]);
        lastToolShown = zavek::os::MonotonicMs();
    }
    toolMovePending = false;
}

// Moves the vertices without drawing. The pending flag stays set, so ShowPlacedToolModel still has
// to draw this position later.
void SimulationEngine::SettleToolModel() const
{
    if (toolMovePending && pToolModel)
        pToolModel->PlaceAt(toolPlace[0], toolPlace[1], toolPlace[2]);
}

void SimulationEngine::DeleteToolModel()
{
    delete pToolModel;
    pToolModel = nullptr;
    // A pending move belongs to the deleted model and must not be applied to the next one. The
    // gathered triangles are out of date for the same reason.
    toolMovePending = false;
    toolTrianglesStale = true;
}

void SimulationEngine::PlaceToolModel(double x, double y, double z, bool now)
{
    if (!pToolModel)
        return;
    if (DisplayObjectFactory()) {
        const std::int64_t time = zavek::os::MonotonicMs();
        // Drawing is limited to once per stockRefreshMs unless the caller asks for it now. Samples
        // in between only overwrite toolPlace, so the latest position is the one drawn.
        if (now || time - lastToolShown >= stockRefreshMs) {
            pToolModel->ShowAt(x, y, z);
            lastToolShown = time;
            toolMovePending = false;
        } else {
            // Its vertices follow where they are next read (SettleToolModel).
            toolPlace[0] = x;
            toolPlace[1] = y;
            toolPlace[2] = z;
            toolMovePending = true;
        }
        return;
    }
    // No 3D view: the meshes are moved all the same, so that the collision
    // test sees the tool where it is.
    for (std::int32_t pi = 0; pi < pToolModel->partCount && static_cast<std::uint32_t>(pi) < pToolModel->parts.Count();
         ++pi) {
        CModelTessPart* part = pToolModel->parts[static_cast<std::uint32_t>(pi)];
        for (std::int32_t fi = 0; fi < part->faceCount && static_cast<std::uint32_t>(fi) < part->faces.Count(); ++fi) {
            CTessellationObjectFace* face = part->faces[static_cast<std::uint32_t>(fi)];
            // The face's position is converted from world to NC coordinates, because the target is
            // given in NC coordinates.
            double p[3] = {face->position[0], face->position[1], face->position[2]};
            g_LSC.WorldToLSC(p[0], p[1], p[2]);
            // The shift is target plus offset minus current position. A face at x 10 with offset
            // -2 and target 50 moves by 50 - 2 - 10 = 38 and ends at 48.
            face->MoveBy(x + face->offset[0] - p[0], y + face->offset[1] - p[1], z + face->offset[2] - p[2]);
        }
    }
}

void SimulationEngine::SelectFrameRows(bool select)
{
    // A frame without program lines has no row to mark, so the selection is left as it is.
    if (!programList || g_Simulation.lineCount <= 0)
        return;
    if (select)
        programList->SetSelectedRow(firstProgramLine);
    else
        programList->SetSelectedRow(-1);
}

// The third argument is not used: only the first row of the range is selected, and clearing
// removes the selection whatever the range was.
void SimulationEngine::HighlightProgramLines(IUnknown* listControl, int first, int, bool highlight)
{
    auto list = ComPtr<zavek::host::IPropertyList>::QueryFrom(listControl);
    if (!list)
        return;
    list->SetSelectedRow(highlight ? first : -1);
}

void SimulationEngine::AddError(const std::u16string& text)
{
    if (messages)
        messages->AddError(playedFrameNumber, text);
}

// Called with false when a run starts and true when it ends. Speed and transparency can be edited
// only while idle, and the two checked buttons are always set to opposite states.
void SimulationEngine::SetIdleControls(bool idle)
{
    if (speedEdit)
        speedEdit->SetEnabled(idle);
    if (transparencyEdit)
        transparencyEdit->SetEnabled(idle);
    if (programList)
        programList->SetSelectedRow(-1);
    if (buttonGroup) {
        buttonGroup->SetButtonChecked(10053, idle);
        buttonGroup->SetButtonChecked(10051, !idle);
        // The export and the comparison of the stock work between runs.
        for (int i = 0; i < buttonGroup->ButtonCount(); ++i) {
            const int id = buttonGroup->ButtonId(i);
            if (id == 10160 || id == 10161)
                buttonGroup->SetButtonEnabled(id, idle);
        }
    }
}

// ---------------------------------------------------------------- modal values, tools

void SimulationEngine::ShowToolFeedSpeed(double feed, double speed, int tool)
{
    // Most frames show the values the frame before them showed: the controls
    // already hold them.
    if (feedSpeedShown && shownFeed == feed && shownSpeed == speed && shownTool == tool)
        return;
    feedSpeedShown = true;
    shownFeed = feed;
    shownSpeed = speed;
    shownTool = tool;
    if (sDisplay)
        sDisplay->SetValue(Variant(speed));
    if (fDisplay)
        fDisplay->SetValue(Variant(feed));
    // Tool positions count from 0 in the code and from 1 on screen, so position 2 is shown as 3.
    if (tDisplay)
        tDisplay->SetValue(Variant(tool + 1));
    // From this host version on, the S control carries all three values in one line and its plain
    // speed value set above is replaced.
    if (g_HostMajorVersion >= 17 && sDisplay) {
        const std::string text = zavek::os::FormatInt(tool + 1) + "    F " + zavek::os::FormatFixed(feed, 3) +
                                 "    S " + zavek::os::FormatFixed(speed, 0);
        sDisplay->SetValue(Variant("T " + text));
    }
}

void SimulationEngine::ChangeTool(int tool)
{
    // During a run a repeated tool costs nothing. Between runs the model is rebuilt even for the
    // same tool, since the tool data or the NC system may have changed.
    if (g_Simulation.active && tool == currentTool)
        return;
    currentTool = tool;
    CSPID* setup = CurrentSPID();
    ParamTool* position = setup ? setup->GetToolPosition(tool) : nullptr;
    if (!position)
        return;
    if (!position->sFileName.empty() && !position->isModelLoaded)
        position->LoadModel();
    // The cutting shape follows the tool even where its model is missing
    // and the model already shown stays.
    SetCutter(ToolShape(*position));
    // The early return comes after SetCutter, so the stock is cut with the new shape while the old
    // model stays visible.
    if (position->isModelMissing && pToolModel)
        return;
    // The tool at the NC origin, tip down, along NC Z (its mesh the one kept
    // when that is of the same cylinder in the same NC system, bit for bit).
    math.DeleteSolid(pToolSolid);
    // Cleared at once because the kept-mesh and zero-radius paths below make no new solid, and the
    // destructor would otherwise delete the old one again.
    pToolSolid = nullptr;
    double key[KeptToolMesh::kKey];
    ToolMeshKey(cutter.radius, cutter.length, key);
    // A factory supplies its own model, so the kept cylinder is used only without one. The key
    // must match in all 11 numbers.
    const bool kept = !toolModelFactory && g_keptToolMesh.set &&
                      std::equal(key, key + KeptToolMesh::kKey, g_keptToolMesh.key);
    if (cutter.radius > 0 && !kept) {
        MbContour* circle = math.MakeCircleContour(0, 0, cutter.radius, -1);
        pToolSolid = math.ExtrudeContourLSC(circle, cutter.length, 0, 0);
    }
    DeleteToolModel();
    if (toolModelFactory) {
        // The engine owns what the factory returns and deletes it in DeleteToolModel.
        pToolModel = toolModelFactory(tool, *position);
    } else if (kept) {
        CFaceTRNG* mesh = math.NewMesh();
        // The count is in vertices while the array holds single coordinates: 36 numbers are 12
        // vertices.
        math.MeshAddTriangles(mesh, g_keptToolMesh.vertices.data(), g_keptToolMesh.normals.data(),
                              static_cast<int>(g_keptToolMesh.vertices.size() / 3), &g_keptToolMesh.colour);
        mesh->colour = g_keptToolMesh.colour;
        pToolModel = new CModelTess;
        pToolModel->SetTriangulation(mesh);
        math.FreeMesh(mesh);
    } else if (pToolSolid) {
        CFaceTRNG* mesh = math.SolidMesh(pToolSolid);
        // Marked unset before it is refilled, so an exception while copying can't leave a
        // half-filled mesh that a later key match would accept.
        g_keptToolMesh.set = false;
        g_keptToolMesh.vertices.clear();
        g_keptToolMesh.normals.clear();
        for (const CPointTRNG* v : mesh->vertices)
            g_keptToolMesh.vertices.insert(g_keptToolMesh.vertices.end(), {v->x, v->y, v->z});
        for (const CNormlTRNG* n : mesh->normals)
            g_keptToolMesh.normals.insert(g_keptToolMesh.normals.end(), {n->x, n->y, n->z});
        // The mesh is kept only with one normal per vertex, because reuse reads both arrays with
        // the same count. Otherwise the next tool change meshes the body again.
        if (g_keptToolMesh.normals.size() == g_keptToolMesh.vertices.size()) {
            g_keptToolMesh.colour = mesh->colour;
            std::copy(key, key + KeptToolMesh::kKey, g_keptToolMesh.key);
            g_keptToolMesh.set = true;
        }
        pToolModel = new CModelTess;
        pToolModel->SetTriangulation(mesh);
        math.FreeMesh(mesh);
    }
    // The tool's corrections are applied with reversed sign, as an offset that every later
    // placement adds to the target.
    if (pToolModel)
        pToolModel->SetOffset(-position->CorrectX, -position->CorrectY, -position->CorrectZ);
}

void SimulationEngine::SetSpindleRunning(bool running, int tool)
{
    // The tool position's model turns with the spindle (its "isRotated"
    // variable). The model shown here is the engine's own body of the cutting
    // shape, placed by the engine, so it is not handed over to be replaced.
    CSPID* setup = CurrentSPID();
    ParamTool* position = setup ? setup->GetToolPosition(tool) : nullptr;
    if (position && !position->sFileName.empty()) {
        CModelTess* noMesh = nullptr;
        setup->SetToolsRotated(noMesh, tool, running ? 1 : 0);
    }
    const auto at = std::find(spindlesOn_.begin(), spindlesOn_.end(), tool);
    // Each tool is listed once however often its spindle is started, so one stop is enough to
    // remove it.
    if (running && at == spindlesOn_.end())
        spindlesOn_.push_back(tool);
    if (!running && at != spindlesOn_.end())
        spindlesOn_.erase(at);
    RefreshView();
}

void SimulationEngine::StopSpindles()
{
    // The list is emptied before the setup is touched. A failing host call can't leave entries
    // behind, and a second call finds nothing to stop.
    const std::vector<int> on = std::move(spindlesOn_);
    spindlesOn_.clear();
    CSPID* setup = CurrentSPID();
    if (!setup)
        return;
    for (int tool : on) {
        ParamTool* position = setup->GetToolPosition(tool);
        if (!position || position->sFileName.empty())
            continue;
        CModelTess* noMesh = nullptr;
        setup->SetToolsRotated(noMesh, tool, 0);
    }
}

void SimulationEngine::ReportCycleNotSimulated()
{
    if (!g_Simulation.intermediateMode && messages)
        messages->AddWarning(playedFrameNumber + 1, kCycleNotSimulatedText);
}

// ---------------------------------------------------------------- positioning

void SimulationEngine::GoToFrame(int row)
{
    if (row < 0)
        row = 0;
    // Comparison models belong to the stock as it was, so they go before the stock is rebuilt.
    DestroyComparisonModels();
    std::u16string text;
    bool haveText = false;
    if (programList) {
        text = programList->RowText(row);
        haveText = true;
    }
    ProgramLine* line = nullptr;
    if (lineList) {
        int index = 0;
        for (CNode* n = lineList->Head(); n; n = n->next, ++index) {
            ProgramLine* candidate = n->As<ProgramLine>();
            if (!candidate)
                continue;
            // With a list control the row's text identifies the program line. Without one the
            // position in the list does, and entries that are not program lines count towards it.
            if (haveText ? candidate->text.View() == text : index == row) {
                line = candidate;
                break;
            }
        }
    }
    int frameIndex = -1;
    if (line)
        for (int i = 0; i < FrameCount(); ++i)
            if (frames[static_cast<std::uint32_t>(i)] == line->pFrame) {
                frameIndex = i;
                break;
            }
    // No matching line, or a line whose frame is not in the list, falls back to the first frame.
    // The line is dropped too, so that the tool rests at that frame's end point and not at the
    // line's.
    if (frameIndex < 0) {
        frameIndex = 0;
        line = nullptr;
    }
    if (frameIndex >= FrameCount())
        return;
    CCadreISO* frame = frames[static_cast<std::uint32_t>(frameIndex)];
    startFrameIndex = frameIndex;
    firstProgramLine = frame->nFirstLine;
    if (line) {
        toolRest[0] = line->X;
        toolRest[1] = line->Y;
        toolRest[2] = line->Z;
    } else {
        toolRest[0] = frame->X2;
        toolRest[1] = frame->Y2;
        toolRest[2] = frame->Z2;
    }
    hasToolRest = true;
    RestoreStockAt(frameIndex);
    // Deleting the model first also keeps ChangeTool from returning early with the previous tool's
    // model when the new one is missing. A frame without a tool leaves none shown.
    DeleteToolModel();
    if (frame->nTool >= 0) {
        ChangeTool(frame->nTool);
        PlaceToolModel(toolRest[0], toolRest[1], toolRest[2]);
    }
    ShowToolFeedSpeed(frame->F, frame->S, frame->nTool);
    toolTrianglesStale = true;
    CheckCollisions(frame->nFrame);
    RefreshView();
}

// Brings the grid to the state before the given frame by cutting the frames in front of it.
// Nothing is done when the grid already stands there or when there is no stock.
void SimulationEngine::RestoreStockAt(int frameIndex)
{
    // Moves still held back are part of the current stock, so they must be cut before stockFrame
    // is relied on.
    CutHeldMoves();
    if (initialGrid.IsEmpty() && grid.IsEmpty()) {
        CSPID* setup = CurrentSPID();
        if (setup && setup->pStockSolid)
            SetStock(setup->pStockSolid);
    }
    if (initialGrid.IsEmpty() || stockFrame == frameIndex)
        return;
    int from = 0;
    // Going forward continues from the present grid, going back starts over. With the stock at
    // frame 5, going to 8 cuts frames 5, 6 and 7, while going to 3 restores the uncut grid and
    // cuts 0, 1 and 2.
    if (stockFrame >= 0 && stockFrame < frameIndex) {
        from = stockFrame;
    } else {
        initialGrid.Restore(grid);
        removedVolume = 0;
    }
    int end = std::min(frameIndex, FrameCount());
    // A frame of kind 'e' ends the program: neither it nor what follows is cut. BuildSamples stops
    // at the same frame.
    for (int i = 0; i < end; ++i)
        if (frames[static_cast<std::uint32_t>(i)] && frames[static_cast<std::uint32_t>(i)]->kind == 'e') {
            end = i;
            break;
        }
    // The motion of the frames as a run samples it, each sample cut from
    // the one before with the tool of its frame.
    CSPID* setup = CurrentSPID();
    // The replay switches through the tools of the earlier frames, so the caller's cutter is saved
    // here and put back at the end.
    const CutterShape kept = cutter;
    arcUnit = nullptr;
    replaying = true;
    ModalState.X = ModalState.Y = ModalState.Z = 0;
    CCountedArray<CountedPoint3D*> points(64);
    // No real tool position is negative, so the first frame with a tool is always seen as a
    // change. Until then samples are followed but not cut.
    int tool = -2;
    bool havePrevious = false;
    double previous[3] = {0, 0, 0};
    // Samples on straight elements are cut as chains (the same grid as one
    // by one, a ball-end pass along the rows row by row).
    std::vector<std::array<double, 3>> chain;
    // A chain needs at least two points to sweep anything. It is cut with the cutter in force now,
    // so it must be flushed before the cutter changes.
    auto flush = [&] {
        if (chain.size() >= 2 && cutter.radius > 0) {
            const StockCutResult r = grid.CutChain(cutter, reinterpret_cast<const double(*)[3]>(chain.data()),
                                                   static_cast<int>(chain.size()));
            removedVolume += r.removedVolume;
        }
        chain.clear();
    };
    for (int i = from; i < end; ++i) {
        CCadreISO* frame = frames[static_cast<std::uint32_t>(i)];
        if (!frame)
            continue;
        // SampleMotion3D appends to the list, so the points from this count on belong to the
        // current frame.
        const std::uint32_t before = points.Count();
        frame->SampleMotion3D(points);
        for (std::uint32_t k = before; k < points.Count(); ++k) {
            SimulationSample sample;
            sample.point = *points[k];
            // The point carries the address of its path element as a number. The element is
            // borrowed from the frame and is not freed with the sample.
            sample.unit = reinterpret_cast<CUnit*>(static_cast<std::uintptr_t>(sample.point.value));
            sample.frame = FrameOfUnit(frame, sample.unit);
            // A child frame's own tool takes precedence, and the outer frame's tool is used when
            // the child names none.
            const int sampleTool = sample.frame && sample.frame->nTool >= 0 ? sample.frame->nTool : frame->nTool;
            if (sampleTool >= 0 && sampleTool != tool) {
                flush();
                tool = sampleTool;
                ParamTool* position = setup ? setup->GetToolPosition(tool) : nullptr;
                if (position) {
                    if (!position->sFileName.empty() && !position->isModelLoaded)
                        position->LoadModel();
                    SetCutter(ToolShape(*position));
                }
            }
            double at[3];
            if (havePrevious) {
                std::copy(previous, previous + 3, at);
            } else if (sample.unit) {
                // The first sample has no predecessor, so its sweep begins at the start of its
                // element, or at the point itself when there is no element.
                at[0] = sample.unit->Start.x;
                at[1] = sample.unit->Start.y;
                at[2] = sample.unit->Start.z;
            } else {
                at[0] = sample.point.x;
                at[1] = sample.point.y;
                at[2] = sample.point.z;
            }
            if (tool >= 0 && sample.unit && sample.unit->Kind == 'A') {
                // The straight moves before an arc are cut first to keep the order of cuts. The
                // arc sample goes through CutStock one at a time.
                flush();
                CutStock(sample, at);
            } else if (tool >= 0) {
                // A new chain begins with the point before its first sample. From x 0, samples at
                // 1, 2 and 3 give the chain 0, 1, 2, 3 and so three sweeps.
                if (chain.empty())
                    chain.push_back({at[0], at[1], at[2]});
                chain.push_back({sample.point.x, sample.point.y, sample.point.z});
            }
            // Updated even when no tool is set, so the first cut after a tool appears starts where
            // the motion really was.
            previous[0] = sample.point.x;
            previous[1] = sample.point.y;
            previous[2] = sample.point.z;
            havePrevious = true;
        }
    }
    flush();
    FreeSamples(points);
    replaying = false;
    cutter = kept;
    // The arc data gathered during the replay must not be taken up by the first arc of a run.
    arcUnit = nullptr;
    arcPoints.clear();
    arcIndex = 0;
    stockFrame = frameIndex;
    // The grid has changed, so a solid made from it earlier no longer matches. All of it is marked
    // dirty because a restore can alter any part.
    stockSolidCurrent = false;
    grid.MarkAllDirty();
    RefreshStockDisplay(true);
}

// ---------------------------------------------------------------- run

void SimulationEngine::BuildSamples()
{
    // The list owns its samples. They are freed before the new ones are made, which ends the life
    // of pointers given out by SampleAt.
    for (SimulationSample* s : samples)
        delete s;
    samples.clear();
    int end = FrameCount();
    for (int i = 0; i < FrameCount(); ++i)
        if (frames[static_cast<std::uint32_t>(i)] && frames[static_cast<std::uint32_t>(i)]->kind == 'e') {
            end = i;
            break;
        }
    ModalState.X = ModalState.Y = ModalState.Z = 0;
    CCountedArray<CountedPoint3D*> points(64);
    // Sampling begins at the frame chosen by GoToFrame. If that is at or past the end frame, the
    // list stays empty and the first Tick finishes the run.
    for (int i = startFrameIndex; i < end; ++i) {
        CCadreISO* frame = frames[static_cast<std::uint32_t>(i)];
        if (!frame)
            continue;
        const std::uint32_t before = points.Count();
        frame->SampleMotion3D(points);
        for (std::uint32_t k = before; k < points.Count(); ++k) {
            auto* s = new SimulationSample;
            s->point = *points[k];
            s->unit = reinterpret_cast<CUnit*>(static_cast<std::uintptr_t>(s->point.value));
            s->frame = FrameOfUnit(frame, s->unit);
            samples.push_back(s);
        }
    }
    // Each sample holds its own copy of the point, so the sampled points can go.
    FreeSamples(points);
    sampleCount = static_cast<int>(samples.size());
    sampleIndex = 0;
}

void SimulationEngine::Start()
{
    DestroyComparisonModels();
    running = true;
    paused = false;
    stopped = false;
    // Zero sub-steps and no current frame make the first Tick open a frame instead of playing a
    // sample.
    g_Simulation.subStepCount = g_Simulation.subStepIndex = g_Simulation.lineCount = 0;
    g_Simulation.currentFrame = nullptr;
    nextFrameIndex = startFrameIndex;
    g_Simulation.active = true;
    g_Simulation.timerPeriod = kSimulationStepMs;
    if (grid.IsEmpty()) {
        CSPID* setup = CurrentSPID();
        if (setup && setup->pStockSolid)
            SetStock(setup->pStockSolid);
    }
    // The samples, runningEngine and the cleared stopped and paused flags must be in place before
    // the timer is set, since the timer procedure depends on all of them.
    BuildSamples();
    g_Simulation.runningEngine = this;
    SetIdleControls(false);
    if (messages)
        messages->Clear();
    timerId = zavek::host::HostTimers()->SetTimer(static_cast<int>(g_Simulation.timerPeriod), SimulationTimerProc,
                                                  this);
}

void SimulationEngine::Stop()
{
    // Lets Stop be called more than once: from a collision, from the end of the samples and from
    // the timer's error handling.
    if (!running)
        return;
    stopped = true;
    if (g_Simulation.runningEngine == this)
        g_Simulation.runningEngine = nullptr;
    if (timerId) {
        zavek::host::HostTimers()->KillTimer(timerId);
        timerId = 0;
    }
    g_Simulation.engineBusy = false;
    g_Simulation.active = false;
    // Cleared before the calls that may reach the host. If one of those throws, a second Stop
    // returns at once instead of failing the same way.
    running = false;
    StopSpindles();
    // What the run cut since the last refresh, the tool where it stopped.
    RefreshStockDisplay(true);
    ShowPlacedToolModel();
    RefreshView();
    SetIdleControls(true);
}

// Only the flag holds the run. The timer goes on firing and its procedure returns early while
// paused is set, so the sample and frame positions stay as they are.
void SimulationEngine::Pause()
{
    paused = true;
    RefreshStockDisplay(true);
    ShowPlacedToolModel();
    RefreshView();
}

// One call does one thing: finish the run, play one sample or open one frame. A frame with 3
// sub-steps therefore takes four calls, one to open it and three to play it.
void SimulationEngine::Tick()
{
    if (sampleIndex >= sampleCount) {
        // The run is stopped before the message box opens, so timer calls arriving while the box
        // is up find no running engine.
        Stop();
        if (g_Api7Application)
            g_Api7Application->MessageBox(g_Api7Application->MainWindow(), kSimulationDoneText, kModuleCaption,
                                          MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (g_Simulation.subStepIndex < g_Simulation.subStepCount && g_Simulation.currentFrame) {
        SimulationSample* sample = samples[static_cast<size_t>(sampleIndex)];
        CCadreISO* current = g_Simulation.currentFrame;
        current->pListControl = programList;
        current->SimulateStep(&sample->point, g_Simulation.subStepIndex);
        // A sample from a child frame shows that frame's own feed, speed and tool instead of those
        // of the frame being played.
        if (sample->frame && sample->frame != current)
            ShowToolFeedSpeed(sample->frame->F, sample->frame->S, sample->frame->nTool);
        AdvanceSample();
        ++g_Simulation.subStepIndex;
        return;
    }
    // The current frame is done.
    SelectFrameRows(false);
    if (nextFrameIndex >= FrameCount()) {
        // The frames ran out before the samples: the rest is played as part
        // of the last frame.
        g_Simulation.subStepCount = sampleCount - sampleIndex;
        g_Simulation.subStepIndex = 0;
        if (!g_Simulation.currentFrame && FrameCount() > 0)
            g_Simulation.currentFrame = frames[static_cast<std::uint32_t>(FrameCount() - 1)];
        if (!g_Simulation.currentFrame) {
            // No frame at all to play the samples in: they are consumed.
            while (sampleIndex < sampleCount)
                AdvanceSample();
        }
        return;
    }
    CCadreISO* frame = frames[static_cast<std::uint32_t>(nextFrameIndex)];
    g_Simulation.currentFrame = frame;
    // The frame itself decides how many sub-steps it plays. An empty entry has none and is passed
    // over by the next call.
    g_Simulation.subStepCount = frame ? frame->BeginSimulation(this) : 0;
    if (frame) {
        playedFrameNumber = frame->nFrame;
        firstProgramLine = frame->nFirstLine;
        g_Simulation.lineCount = frame->GetLineCount();
    }
    SelectFrameRows(true);
    g_Simulation.subStepIndex = 0;
    // Advanced last, so an exception while opening the frame leaves it unchanged and the timer
    // procedure sees that no progress was made.
    ++nextFrameIndex;
}

void SimulationEngine::AdvanceSample()
{
    if (sampleIndex >= sampleCount || stopped)
        return;
    const SimulationSample& sample = *samples[static_cast<size_t>(sampleIndex)];
    double from[3];
    // The sweep runs from the previous sample to this one. The first sample follows the same rule
    // as the replay in RestoreStockAt.
    if (sampleIndex > 0) {
        const CountedPoint3D& p = samples[static_cast<size_t>(sampleIndex - 1)]->point;
        from[0] = p.x;
        from[1] = p.y;
        from[2] = p.z;
    } else if (sample.unit) {
        from[0] = sample.unit->Start.x;
        from[1] = sample.unit->Start.y;
        from[2] = sample.unit->Start.z;
    } else {
        from[0] = sample.point.x;
        from[1] = sample.point.y;
        from[2] = sample.point.z;
    }
    // The stock loses what the tool sweeps on every sample, also when the
    // view is busy and the tool model stays where it is.
    stockCollision = false;
    CutStock(sample, from);
    if (stockCollision) {
        // The colliding sample is counted as played before Stop, because its cut is already in the
        // stock.
        ++sampleIndex;
        Stop();
        return;
    }
    // The first sample is cut, but the tool is not moved or tested for it.
    if (!g_Simulation.viewBusy && sampleIndex > 0) {
        // Set only around the placing of the model. An exception there skips the reset below,
        // which is why the timer procedure clears the flag itself.
        g_Simulation.engineBusy = true;
        if (pToolModel) {
            PlaceToolModel(sample.point.x, sample.point.y, sample.point.z, false);
            // Its triangles are gathered where a collision test needs them.
            toolTrianglesStale = true;
        }
        g_Simulation.engineBusy = false;
        if (CheckCollisions(playedFrameNumber)) {
            ++sampleIndex;
            Stop();
            return;
        }
        RefreshView();
    }
    ++sampleIndex;
}

// ---------------------------------------------------------------- timer

void SimulationTimerProc(void*, int)
{
    SimulationEngine* engine = g_Simulation.runningEngine;
    if (!engine || engine->stopped || engine->paused)
        return;
    // A tick entered while another runs (a host call inside the step that
    // dispatched the timer) does nothing: steps never overlap.
    if (g_Simulation.inTick)
        return;
    g_Simulation.inTick = true;
    // The position before the step shows afterwards whether a failed step had moved anything
    // forward.
    const int sampleBefore = engine->sampleIndex;
    const int frameBefore = engine->nextFrameIndex;
    const int subStepBefore = g_Simulation.subStepIndex;
    try {
        engine->Tick();
        g_Simulation.inTick = false;
        return;
    } catch (const Exception& e) {
        g_Simulation.inTick = false;
        g_Simulation.engineBusy = false;
        // After an Exception the run goes on if the step advanced. If it did not, the next call
        // would fail in the same place and show the same message each period, so the run is
        // stopped.
        const bool progress = engine->sampleIndex != sampleBefore || engine->nextFrameIndex != frameBefore ||
                              g_Simulation.subStepIndex != subStepBefore;
        // Showing the message can fail as well, and that must not escape into the host's timer
        // call.
        try {
            ShowTextThroughHost(e.Text());
        } catch (...) {
        }
        if (!progress)
            engine->Stop();
        return;
    } catch (const ComError& e) {
        g_Simulation.inTick = false;
        g_Simulation.engineBusy = false;
        try {
            ShowTextThroughHost(Exception(e.what()).TextString());
        } catch (...) {
        }
    } catch (const std::exception& e) {
        g_Simulation.inTick = false;
        g_Simulation.engineBusy = false;
        try {
            ShowTextThroughHost(Exception(e.what()).TextString());
        } catch (...) {
        }
    }
    // A host failure inside the step: the run ends (without further host calls
    // that may fail the same way).
    try {
        engine->Stop();
    } catch (...) {
        // Stop itself failed, so the state that matters is set by hand. With runningEngine
        // cleared, a timer that is still alive finds nothing to run.
        engine->running = false;
        engine->stopped = true;
        g_Simulation.active = false;
        if (g_Simulation.runningEngine == engine)
            g_Simulation.runningEngine = nullptr;
    }
}
