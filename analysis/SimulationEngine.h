#pragma once
// SimulationEngine: plays the NC frames of a program record back in the
// host's 3D view. Before a run every motion of the frames is sampled into
// points one timer period of motion apart (at the frame's feed or a quarter
// of the rapid speed, both times the speed factor); a 25 ms timer of the
// host's event loop then advances one sample per tick: the tool model moves,
// the stock loses the volume the tool sweeps, a cut at rapid speed, a shank
// meeting material and a touch of a fixture or machine part are reported,
// the program lines of the frame being played are selected. One engine runs
// at a time.
//
// The stock is a grid of material columns along NC Z (SimulationStock),
// made from the stock solid once when the stock is given; the tool lowers
// the columns it sweeps (and keeps the material above its body where it cuts
// from the side), and the display and the stock solid are made from the
// grid. The display follows the tiles of the grid changed since its last
// refresh, at most once a screen frame (kStockRefreshMs; less often when a
// refresh takes longer than half a frame) while a run cuts, and
// once more whenever a run stops or pauses, so the last state is always shown.
// Positioning at a program row gives the stock as the frames before that row
// left it: the grid as given is kept as runs of equal columns, and the frames
// before the row are cut into the grid made again from them (forwards from
// the last position only the frames between).
//
//   SimulationEngine.cpp   state, sampling, ticks, tool, positioning
//   SimulationCut.cpp      material removal on the column grid, its display
//   SimulationCollision.cpp the tool against fixtures and machine parts
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/SimulationStock.h"
#include "analysis/SimulationStockRuns.h"
#include "analysis/SimulationStockView.h"
#include "core/CountedArray.h"
#include "core/MathFacade.h"
#include "core/NodeList.h"
#include "ncout/Sampling.h"
#include "platform/host/HostApi.h"

// Shortest time between two refreshes of the stock's display during a run:
// a screen frame at 60 Hz (ms).
constexpr int kStockRefreshMs = 16;

class CCadreISO;
class CModelTess;
class CPROGRAM;
class CUnit;
class MbSolid;
class ParamTool;
class SimulationMessages;

// One sample: the point (NC), the tag of the sampling, the path element it
// lies on and the frame whose element it is (a child frame of a cycle or a
// subprogram call where the element is a child's).
struct SimulationSample {
    CountedPoint3D point;  // x, y, z, tag, value = the CUnit
    CUnit* unit = nullptr;
    CCadreISO* frame = nullptr;
};

// Module state shared with the timer callback and the host's frame events.
struct SimulationState {
    class SimulationEngine* runningEngine = nullptr;
    double timerPeriod = kSimulationStepMs;
    CCadreISO* currentFrame = nullptr;
    int subStepCount = 0;
    int subStepIndex = 0;
    int lineCount = 0;
    bool active = false;        // a run is on (tool changes and variable exchange read it)
    bool engineBusy = false;    // a step moves the tool model
    bool viewBusy = false;      // set by the document frame's events: steps skip the move
    bool intermediateMode = false;
    bool inTick = false;        // a tick runs: a tick entered meanwhile does nothing
};
extern SimulationState g_Simulation;

// The timer callback: a tick of the running engine unless it is stopped or
// paused. Exceptions never leave it: the program's Exception is shown and the
// run goes on (it stops when the failed tick made no progress, so one fault
// does not repeat every 25 ms); a host error (ComError) or any other failure
// is shown and stops the run.
void SimulationTimerProc(void* context, int timerId);

// The tool models the engine shows: a new model for the tool position (its
// mesh in world coordinates with the tool tip at the NC origin), or null.
using SimulationToolModelFactory = std::function<CModelTess*(int tool, ParamTool& position)>;

class SimulationEngine : public ISimulationEngine {
public:
    SimulationEngine();
    ~SimulationEngine() override;
    SimulationEngine(const SimulationEngine&) = delete;
    SimulationEngine& operator=(const SimulationEngine&) = delete;

    // ---- preparation (in this order by the panel)
    // The frame pointers of the record, in order (the engine never owns frames).
    void SetFrames(const CPROGRAM& program);
    void SetLineList(CNodeList* lines);  // ProgramLine records, owned by the caller
    // The speed factor, also written into every frame.
    void SetSpeedFactor(double k);
    // Stock transparency (percent): display objects made from now on take
    // the value 1 - t / 100.
    void SetTransparency(double t);
    void BindControls(ComPtr<zavek::host::IPropertyList> programList,
                      ComPtr<zavek::host::IPropertyButtonGroup> buttons, ComPtr<zavek::host::IPropertyControl> fDisplay,
                      ComPtr<zavek::host::IPropertyControl> sDisplay, ComPtr<zavek::host::IPropertyControl> tDisplay,
                      ComPtr<zavek::host::IPropertyControl> speedEdit,
                      ComPtr<zavek::host::IPropertyControl> transparencyEdit, SimulationMessages* messages);
    // The stock the run cuts: the solid (world coordinates) becomes the
    // column grid at the cell size of the settings. Without one, the start
    // takes the setup's stock.
    void SetStock(MbSolid* stock);
    // How tool models are made (default: a cylinder of the tool's diameter
    // and length). Null restores the default.
    void SetToolModelFactory(SimulationToolModelFactory factory);

    // ---- run
    // Positions the simulation at a program row (negative: row 0): the tool
    // at the row, the stock as the frames before the row's frame left it.
    void GoToFrame(int row);
    // Samples the frames from the start frame and starts the timer.
    void Start();
    void Pause();
    void Resume() { paused = false; }
    // Ends a running run: timer killed, controls idle, view refreshed.
    void Stop();
    // One timer tick.
    void Tick();

    // ---- what the frames call (ISimulationEngine)
    void ShowToolFeedSpeed(double feed, double speed, int tool) override;
    void ChangeTool(int tool) override;
    void SetSpindleRunning(bool running, int tool) override;
    // The tool positions whose spindle the run switched on and no frame
    // switched off again; a stopped run switches them off, so that no model
    // file stays turned.
    const std::vector<int>& SpindlesRunning() const { return spindlesOn_; }
    void ReportCycleNotSimulated() override;
    void HighlightProgramLines(IUnknown* listControl, int first, int count, bool highlight) override;

    // ---- collisions (SimulationCollision.cpp)
    // MeshesOverlap of the tool model and the model.
    bool ToolTouches(CModelTess* model);
    // True when the tool model touches a fixture (first) or a machine part of
    // the setup; the first touched row is reported for the frame number.
    bool CheckCollisions(int frameNumber);

    // ---- the result (SimulationResult.cpp)
    // The stock as a host file at the target (the host picks the format from
    // the extension: ".step"/".stp" STEP, ".m3d" a part). False when nothing
    // was written (no stock, or the host could not save: then reported).
    bool ExportResult(const std::u16string& target);
    // The stock against the setup's part: the stock is shown as far as it
    // lies within the part, the material left over in red and the part's
    // material cut away in blue; defects of the stock are reported. The
    // display stays until the next start or positioning.
    void CompareWithPart();
    // Removes the comparison display and shows the stock again.
    void DestroyComparisonModels();
    CModelTess* ExcessModel() const { return pExcessModel; }
    CModelTess* GougeModel() const { return pGougeModel; }
    // Volumes of the last comparison (mm^3).
    double ExcessVolume() const { return excessVolume; }
    double GougeVolume() const { return gougeVolume; }

    // ---- state
    bool IsRunning() const { return running; }
    bool IsPaused() const { return paused; }
    bool IsStopped() const { return stopped; }
    int SampleCount() const { return sampleCount; }
    int SampleIndex() const { return sampleIndex; }
    const SimulationSample* SampleAt(int i) const;
    // The stock as a solid made from the column grid (world coordinates),
    // made when asked and kept until the grid changes; null without stock.
    // A surface shaped too finely for a solid of boxes is taken in squares
    // of cells, each from the lowest bottom to the highest top of its columns.
    MbSolid* Stock();
    const SimulationStock& StockGrid() const
    {
        CutHeldMoves();
        return grid;
    }
    bool HasStock() const { return !grid.IsEmpty(); }
    // Material taken away since the stock was given (mm^3).
    double RemovedVolume() const
    {
        CutHeldMoves();
        return removedVolume;
    }
    // The stock's display, a host mesh per tile of the grid.
    const SimulationStockView& StockView() const { return stockView; }
    // Shortest time between two refreshes of the stock's display while a
    // run cuts (ms; 0 refreshes after every cut, however long it takes). For tests.
    void SetStockRefreshInterval(int ms) { stockRefreshMs = stockRefreshGap = ms; }
    // The tool model, its vertices where it was last placed.
    CModelTess* ToolModel() const
    {
        SettleToolModel();
        return pToolModel;
    }
    // Cutting size of the current tool (diameter 0: no cut).
    double CutterDiameter() const { return 2 * cutter.radius; }
    double CutterLength() const { return cutter.length; }
    const CutterShape& Cutter() const { return cutter; }
    // A flat end of the diameter cutting over its whole length.
    void SetCutter(double diameter, double length);
    void SetCutter(const CutterShape& shape) { cutter = shape; }

    bool running = false, paused = false, stopped = true;
    double transparency = 0.5;
    double speedFactor = 5.0;
    int startFrameIndex = 0;
    int firstProgramLine = 0;
    int nextFrameIndex = 0;
    int playedFrameNumber = 0;
    int currentTool = -1;
    double toolRest[3] = {0, 0, 0};
    bool hasToolRest = false;

private:
    friend void SimulationTimerProc(void*, int);
    void BuildSamples();
    void AdvanceSample();
    void SetIdleControls(bool idle);
    // Cuts the motion of the sample from the previous point (SimulationCut.cpp).
    void CutStock(const SimulationSample& sample, const double from[3]);
    // Cuts one straight piece; false when the shank met material.
    bool CutPiece(const double from[3], const double to[3], bool& cut);
    // Holds the moves through the points (a sample's motion) back, to be cut
    // with those held before as one chain, where that leaves the grid as
    // cutting them now would and nothing but the grid needs them cut now: a
    // flat end's feed moves at one level that by the grid's bounds cannot
    // meet the shank (LevelCutClear). False, with the moves held before cut,
    // where the caller must cut them itself.
    // `arc`: the points are chords of that arc (its first and last point
    // those of the points).
    bool HoldLevelMoves(const std::array<double, 3>* points, std::size_t count, const ChainArc* arc = nullptr);
    // Cuts the moves held back (every reader of the grid asks for them
    // first; the grid's readers are const). Whether any column changed.
    bool CutHeldMoves() const;
    // Sends the tiles changed since the last refresh to the display; unless
    // `now`, only when kStockRefreshMs have passed since it ended, and twice
    // the time it took.
    void RefreshStockDisplay(bool now);
    // The stock as it stands when the frame at the index begins: the stock
    // as given (the setup's when none was given) cut by the motion of the
    // frames before it, each with its own tool; no messages.
    void RestoreStockAt(int frameIndex);
    void ReleaseStockSolid();
    void DeleteToolModel();
    // The tool model there; the view is sent the move at once when `now`,
    // else at most once a screen frame, and the last move when the run stops
    // or pauses. A move not sent leaves the vertices where they are until
    // they are read (the collision tests, ToolModel): one move of them, not
    // one a sample.
    void PlaceToolModel(double x, double y, double z, bool now = true);
    void ShowPlacedToolModel();
    // The vertices moved to the place not yet sent (nothing is sent).
    void SettleToolModel() const;
    void RefreshView();
    void SelectFrameRows(bool select);
    void AddError(const std::u16string& text);
    int FrameCount() const { return static_cast<int>(frames.Count()); }

    CMathFacade math;
    SimulationStock grid;
    // The grid as the stock was given, and the frame whose start the grid
    // stands at (-1: a run has cut it since).
    SimulationStockRuns initialGrid;
    int stockFrame = -1;
    bool replaying = false;  // RestoreStockAt cuts: no messages, one display update at the end
    bool stockCollision = false;  // the last cut ran the shank into the stock
    double removedVolume = 0;
    MbSolid* pStock = nullptr;          // the grid as a solid, made when asked; recorded, owned
    bool stockSolidCurrent = false;
    MbSolid* pToolSolid = nullptr;      // the current tool at the NC origin, owned
    SimulationStockView stockView;
    int stockRefreshMs = kStockRefreshMs;
    std::int64_t lastStockRefresh = 0;   // when the last refresh ended
    std::int64_t stockRefreshGap = kStockRefreshMs;  // the least time from it to the next
    CModelTess* pToolModel = nullptr;
    std::int64_t lastToolShown = INT64_MIN / 2;  // when the tool model's move was last sent (long ago: never)
    bool toolMovePending = false;    // placed since, not sent
    double toolPlace[3] = {0, 0, 0};
    // The tool model moved since its triangles were gathered: CheckCollisions
    // gathers them again before it tests them (a run without fixtures or
    // machine parts never does).
    bool toolTrianglesStale = true;
    // The comparison display: the stock within the part, the excess, the gouges.
    CModelTess* pShownStockModel = nullptr;
    CModelTess* pExcessModel = nullptr;
    CModelTess* pGougeModel = nullptr;
    double excessVolume = 0, gougeVolume = 0;
    CutterShape cutter;
    // The feed moves a run holds back (HoldLevelMoves): the points of one
    // chain, cut with heldTool at the next refresh of the display or before
    // anything else cuts or reads the grid. A level cut of a flat end lowers
    // a column to its level however often it passes, so the chain leaves
    // the grid its moves cut one by one leave, and a row's reach of a move
    // shared by the next ones is cut once instead of once a sample.
    std::vector<std::array<double, 3>> heldMoves;
    std::vector<ChainArc> heldArcs;  // the runs of heldMoves that are chords of arcs
    CutterShape heldTool;
    // The arc the last cut followed, divided finely (NC points).
    const CUnit* arcUnit = nullptr;
    std::vector<std::array<double, 3>> arcPoints;
    size_t arcIndex = 0;  // the arc point the last sample reached
    std::vector<std::array<double, 3>> arcPiece;  // the points of the arc a sample cuts
    // The circle of arcPoints where they lie on one in a plane of constant Z
    // (radius 0 where not).
    ChainArc arcCircle;
    CCountedArray<CCadreISO*> frames{1};
    CNodeList* lineList = nullptr;
    int sampleCount = 0, sampleIndex = 0;
    std::vector<SimulationSample*> samples;
    int timerId = 0;
    std::vector<int> spindlesOn_;
    void StopSpindles();
    SimulationToolModelFactory toolModelFactory;
    ComPtr<zavek::host::IPropertyList> programList;
    ComPtr<zavek::host::IPropertyButtonGroup> buttonGroup;
    ComPtr<zavek::host::IPropertyControl> fDisplay, sDisplay, tDisplay, speedEdit, transparencyEdit;
    // The feed, speed and tool the displays show (since they were bound).
    bool feedSpeedShown = false;
    double shownFeed = 0, shownSpeed = 0;
    int shownTool = 0;
    SimulationMessages* messages = nullptr;
};

// The texts of the run.
inline constexpr char16_t kSimulationDoneText[] = u"Обработка завершена";
inline constexpr char16_t kRapidPlungeText[] = u"Врезание на ускоренной подаче";
inline constexpr char16_t kCycleNotSimulatedText[] = u"Цикл не визуализируется";
inline constexpr char16_t kStockName[] = u"Заготовка";
// Tool length when the tool has no length variable ("L", "l").
constexpr double kDefaultToolLength = 50.0;
// Cell size of the stock grid when the settings give none (mm).
constexpr double kDefaultStockCell = 0.1;
