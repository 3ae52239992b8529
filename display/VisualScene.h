#pragma once
// The visualisation scene: the toolpaths of the plan in the host's 3D view,
// per shown operation its path as coloured polylines and its frames' display
// meshes as models. One scene, made on first use (GetVisualScene) and
// released with the plan (ReleaseVisualScene).
//
// The plan's own refreshes put the build of the whole plan off until the
// host paints the document's view (BuildWhenShown, ShowPendingVisualScene):
// a job that never looks at the view makes no scene, and a view that is
// painted shows what the build made at once would show.
//
// The scene reads operations through CSceneOperation, which the operation
// framework implements, and the plan through a source function the plan
// installs (SetScenePlanSource), so that the display objects need nothing of
// the layers above them.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/CountedArray.h"
#include "core/NodeList.h"
#include "display/ModelTess.h"
#include "display/TessellationObject.h"

// What the scene reads of an operation.
class CSceneOperation {
public:
    virtual ~CSceneOperation() = default;
    virtual bool SceneIsExcluded() = 0;   // excluded from calculation
    virtual bool SceneShowsPath() = 0;    // the path is shown in the scene
    virtual bool SceneIsQuiet() = 0;      // being recalculated quietly
    // When the operation keeps its path as a contour: the start and end
    // point of every element (NC, tagged with the rapid or feed
    // colour) and true; false otherwise.
    virtual bool SceneContourPoints(CCountedArray<MeshPoint>& points) = 0;
    // The frames in program order: their approach mark, their coloured
    // sample points (NC) and their display meshes (CFaceTRNG*,
    // registered; the scene frees them).
    virtual int SceneFrameCount() = 0;
    virtual unsigned char SceneFrameMark(int frame) = 0;
    virtual void SceneFramePoints(int frame, CCountedArray<MeshPoint>& points) = 0;
    virtual void SceneFrameMeshes(int frame, CNodeList& meshes) = 0;
    // When the frame repeats an earlier frame of the same operation moved by
    // (dx, dy, dz) in the NC system (a copy of a toolpath array at its
    // place): that frame's index and the move, and true. The scene then
    // shows the earlier frame's models moved instead of asking for meshes.
    virtual bool SceneFrameRepeats(int /*frame*/, int& /*earlier*/, double& /*dx*/, double& /*dy*/, double& /*dz*/)
    {
        return false;
    }
};

// The plan's operations in plan order (null entries are skipped).
using ScenePlanSource = std::function<std::vector<CSceneOperation*>()>;
void SetScenePlanSource(ScenePlanSource source);

struct ScenePolyline : CTessellationObjectEdge {
    CSceneOperation* owner = nullptr;  // not owned
    // Shown in another colour since the build: the view holds other colours
    // than the build sent.
    bool recolored = false;
};

struct SceneModel : CModelTess {
    std::int32_t baseColor = 0;
    CSceneOperation* owner = nullptr;  // not owned
    bool recolored = false;  // as for the polylines

    // The model in the view: visible or not, its colour (nothing sent),
    // shown where it stands; every non-empty face has its view object.
    virtual void SetShown(bool visible);
    virtual void Paint(std::int32_t c) { SetColor(c); }
    virtual void ShowModel() { ShowAt(0, 0, 0); }
    virtual bool InView() const;
};

class CVisualScene {
public:
    CVisualScene() = default;
    ~CVisualScene();
    CVisualScene(const CVisualScene&) = delete;
    CVisualScene& operator=(const CVisualScene&) = delete;

    // Clears the scene and shows one operation (null: every shown operation
    // of the plan).
    void Build(CSceneOperation* operation);
    // Build(null) put off until the active document's view is painted
    // (ShowPending) or the scene is asked to recolour an operation; made at
    // once when the active document has no 3D view. Hiding and showing meanwhile are
    // kept and done on the objects the build makes. Any other build or a
    // clear takes its place.
    void BuildWhenShown();
    // Makes the build put off for the document, when there is one.
    void ShowPending(int document);
    // A build is put off: the objects in the lists are those of an earlier
    // build, which it will replace.
    bool BuildPending() const { return pending_; }
    // The same for an operation known to have changed since the scene was
    // built (its path was just computed again): made anew without first
    // walking its frames to see whether it shows what the scene shows.
    void Rebuild(CSceneOperation* operation);
    // Deletes every polyline and model (their host objects go) and refreshes.
    void Clear();
    void ShowAll();
    void HideAll();
    void HideOperation(CSceneOperation* operation);
    void HighlightOperation(CSceneOperation* operation);
    void UnhighlightOperation(CSceneOperation* operation);
    void SetOperationColor(CSceneOperation* operation, std::int32_t color);

    CNodeList paths;   // ScenePolyline*, owned
    CNodeList models;  // SceneModel*, owned

    // What a build showed: the operations, every frame's approach mark and
    // sample points, the NC system and the arrow settings, as two hashes. A
    // build that finds the same shows the objects it has again instead of
    // making them anew (a panel that only looks at the plan, after the plan
    // was shown, costs no tessellation).
    struct Content {
        std::uint64_t a = 0, b = 0;
        int paths = -1, models = -1;
        bool operator==(const Content& o) const
        {
            return a == o.a && b == o.b && paths == o.paths && models == o.models;
        }
    };

private:
    // Walks the selected operations' frames: the hash and the number of runs
    // of what they show; with a scene to build into, each run is added to it
    // as a polyline as soon as it ends.
    Content Walk(const std::vector<CSceneOperation*>& selected, CVisualScene* into);
    // The operations of a build: the one given (null: every shown one).
    static std::vector<CSceneOperation*> Selected(CSceneOperation* operation);
    // Replaces the scene's paths and models by those of the operations.
    void Make(const std::vector<CSceneOperation*>& selected);
    void ShowAgain();
    void DeletePaths();
    void DeleteModels();
    void AddPath(CSceneOperation* owner, CCountedArray<MeshPoint>& points);
    void Recolor(CSceneOperation* operation, unsigned char single, std::int32_t lineColor, bool baseColors,
                 std::int32_t modelColor);

    // The build put off: made, then the hiding and showing asked for since
    // done on it.
    void MakePending();

    Content shown_;
    // Nothing was hidden, shown or recoloured since the last build: the
    // host objects are as that build left them.
    bool asBuilt_ = false;

    // What was asked of a scene whose build is put off.
    struct Deferred {
        enum class Kind { HideAll, ShowAll, HideOperation } kind;
        CSceneOperation* operation;  // for HideOperation; compared only
    };
    bool pending_ = false;
    int pendingDocument_ = 0;  // the active document's reference then
    std::vector<Deferred> deferred_;
};

CVisualScene* GetVisualScene();
// Destroys the scene (nothing when there is none); the next GetVisualScene
// makes a new, empty one.
void ReleaseVisualScene();
// The host paints the view of the document (its reference): the scene's
// build put off for it is made (nothing when there is no scene).
void ShowPendingVisualScene(int document);
void HideOperationInScene(CSceneOperation* operation);
