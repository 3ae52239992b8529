#include "display/VisualScene.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/LSC.h"
#include "core/MathFacade.h"
#include "core/VariantHelpers.h"
#include "display/HostView.h"
#include "shell/Settings.h"

namespace {

CVisualScene* s_scene = nullptr;
ScenePlanSource s_planSource;

void FreePoints(CCountedArray<MeshPoint>& points)
{
    points.Free();
}

// A frame's arrow is a handful of triangles: the model keeps storage for
// exactly those, not for the thousand points every new mesh reserves.
void CompactMeshes(CModelTess& model)
{
    for (std::uint32_t p = 0; p < model.parts.Count(); ++p) {
        CModelTessPart* part = model.parts[p];
        for (std::uint32_t f = 0; part && f < part->faces.Count(); ++f) {
            CTessellationObjectFace* face = part->faces[f];
            face->vertices.Compact();
            face->indices.Compact();
            face->normals.Compact();
            face->colors.Compact();
        }
        part->faces.Compact();
    }
    model.parts.Compact();
}

// The points of a run grow with the path: the array's growth step follows
// its size, so that a long path is copied a few times, not once per
// thousand points.
void KeepGrowthProportional(CCountedArray<MeshPoint>& points)
{
    const std::uint32_t step = std::min<std::uint32_t>(std::max<std::uint32_t>(points.Count(), 1000), 65535);
    points.SetGrowthStep(static_cast<std::uint16_t>(step));
}

// Two independent 64-bit hashes of a stream of 8-byte words.
class ContentHash {
public:
    void Add(std::uint64_t word)
    {
        a_ = Mix(a_ ^ word) + 0x9E3779B97F4A7C15ull;
        b_ = Mix(b_ + word * 0xD6E8FEB86659FD93ull) ^ 0x632BE59BD9B4E019ull;
    }
    void Add(double value)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        Add(word);
    }
    void Add(const void* pointer) { Add(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer))); }
    std::uint64_t A() const { return a_; }
    std::uint64_t B() const { return b_; }

private:
    static std::uint64_t Mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t a_ = 0x243F6A8885A308D3ull, b_ = 0x13198A2E03707344ull;
};

void HashPoints(ContentHash& hash, const CCountedArray<MeshPoint>& points, std::uint32_t from)
{
    for (std::uint32_t k = from; k < points.Count(); ++k) {
        hash.Add(points[k].x);
        hash.Add(points[k].y);
        hash.Add(points[k].z);
        hash.Add(static_cast<std::uint64_t>(static_cast<std::uint32_t>(points[k].tag)));
    }
}

// The NC system's place in the world and the settings the arrows are made
// with (colours, arrows of rapid moves): the same points show otherwise after
// any of them changes. The transparency of new display objects is not among
// them: a scene's polylines are drawn opaque and its models' faces take the
// transparency of their frames' meshes, so a scene made under another
// transparency shows the same.
void HashViewSettings(ContentHash& hash)
{
    const double probes[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& probe : probes) {
        double x = probe[0], y = probe[1], z = probe[2];
        g_LSC.LSCToWorld(x, y, z);
        hash.Add(x);
        hash.Add(y);
        hash.Add(z);
    }
    hash.Add(static_cast<std::uint64_t>(g_Settings.isNoRapidArrows));
    hash.Add(static_cast<std::uint64_t>(g_Settings.ColorRapidPath));
    hash.Add(static_cast<std::uint64_t>(g_Settings.ColorFeedPath));
    hash.Add(static_cast<std::uint64_t>(g_Settings.ColorPathMarked));
}

// A move given in the NC system as the world sees it.
struct WorldShift {
    explicit WorldShift(const double nc[3])
    {
        double o[3] = {0, 0, 0};
        g_LSC.LSCToWorld(o[0], o[1], o[2]);
        d[0] = nc[0];
        d[1] = nc[1];
        d[2] = nc[2];
        g_LSC.LSCToWorld(d[0], d[1], d[2]);
        for (int k = 0; k < 3; ++k)
            d[k] -= o[k];
    }
    double d[3];
};

// A frame's model repeated at another place: per face of the model it
// repeats only that face, its own object in the view and its colour; the
// triangles sent are those of the face, moved. A copy costs its view
// objects and a few values, not a second mesh nor a model tree of its own.
// The model it repeats stays in the scene as long as the copy does (both
// go with the scene's models).
class MovedModel final : public SceneModel {
public:
    MovedModel(const SceneModel& from, const WorldShift& move)
    {
        color = from.color;
        transparency = from.transparency;
        lscFlag = from.lscFlag;
        double d[3] = {move.d[0], move.d[1], move.d[2]};
        const SceneModel* source = &from;
        if (const auto* moved = dynamic_cast<const MovedModel*>(&from)) {
            // A copy of a copy repeats the first model, moved the sum.
            for (const FaceCopy& c : moved->faces_)
                faces_.push_back({c.face, nullptr, c.color, {c.d[0] + d[0], c.d[1] + d[1], c.d[2] + d[2]}});
            faces_.shrink_to_fit();
            return;
        }
        for (std::int32_t p = 0; p < source->partCount && static_cast<std::uint32_t>(p) < source->parts.Count(); ++p) {
            const CModelTessPart* part = source->parts[static_cast<std::uint32_t>(p)];
            for (std::int32_t f = 0; part && f < part->faceCount && static_cast<std::uint32_t>(f) < part->faces.Count(); ++f) {
                const CTessellationObjectFace* face = part->faces[static_cast<std::uint32_t>(f)];
                faces_.push_back({face, nullptr, face->color, {d[0], d[1], d[2]}});
            }
        }
        faces_.shrink_to_fit();
    }
    ~MovedModel() override
    {
        for (FaceCopy& c : faces_) {
            try {
                if (c.host && DisplayActiveDocumentReference() != 0) {
                    c.host->SetVisible(0, 0);
                    c.host->Delete();
                }
            } catch (const ComError&) {
                // The view is gone: the object goes with it.
            }
            c.host.Reset();
        }
    }

    void SetShown(bool visible) override
    {
        for (FaceCopy& c : faces_)
            if (c.host)
                c.host->SetVisible(0, visible ? 1 : 0);
    }
    void Paint(std::int32_t c) override
    {
        color = c;
        for (FaceCopy& f : faces_)
            f.color = c;
    }
    void ShowModel() override
    {
        for (FaceCopy& c : faces_) {
            const CTessellationObjectFace& face = *c.face;
            if (face.vertexCount == 0)
                continue;
            if (!c.host) {
                auto factory = DisplayObjectFactory();
                if (!factory || !(c.host = factory->CreateMesh()))
                    throw ComError(E_POINTER, "no factory of temporary objects in the active 3D view");
            }
            CTessellationObjectFace::SendMesh(*c.host, MeshPointsVariant(face.vertices, c.d[0], c.d[1], c.d[2]),
                                              MakeIntArrayVariant(face.indices), MeshPointsVariant(face.normals),
                                              c.color, face);
        }
    }
    bool InView() const override
    {
        for (const FaceCopy& c : faces_)
            if (c.face->vertexCount > 0 && !c.host)
                return false;
        return true;
    }

private:
    struct FaceCopy {
        const CTessellationObjectFace* face;  // a face of an earlier model of the scene
        ComPtr<zavek::host::ITemporaryMesh> host;
        std::int32_t color;
        double d[3];  // the move, world
    };
    std::vector<FaceCopy> faces_;
};

// The active document's reference; 0 without a host application or an
// active document.
int ActiveDocumentReference()
{
    try {
        return DisplayActiveDocumentReference();
    } catch (const ComError&) {
        return 0;
    }
}

template <class T, class F>
void ForEach(CNodeList& list, F f)
{
    for (CNode* n = list.Head(); n; n = n->next)
        f(n->As<T>());
}

} // namespace

void SceneModel::SetShown(bool visible)
{
    if (visible)
        SetVisible();
    else
        SetInvisible();
}

bool SceneModel::InView() const
{
    for (std::uint32_t p = 0; p < parts.Count(); ++p) {
        const CModelTessPart* part = parts[p];
        for (std::uint32_t f = 0; part && f < part->faces.Count(); ++f)
            if (part->faces[f]->vertexCount > 0 && !part->faces[f]->hostObject)
                return false;
    }
    return true;
}

void SetScenePlanSource(ScenePlanSource source)
{
    s_planSource = std::move(source);
}

CVisualScene* GetVisualScene()
{
    if (!s_scene)
        s_scene = new CVisualScene;
    return s_scene;
}

void ReleaseVisualScene()
{
    CVisualScene* scene = s_scene;
    s_scene = nullptr;
    delete scene;
}

void HideOperationInScene(CSceneOperation* operation)
{
    GetVisualScene()->HideOperation(operation);
}

void ShowPendingVisualScene(int document)
{
    if (s_scene)
        s_scene->ShowPending(document);
}

CVisualScene::~CVisualScene()
{
    try {
        Clear();
    } catch (const ComError&) {
        // The view cannot be refreshed any more; the objects are gone all the same.
    }
}

void CVisualScene::DeletePaths()
{
    ForEach<ScenePolyline>(paths, [](ScenePolyline* p) { delete p; });
    paths.Clear();
}

void CVisualScene::DeleteModels()
{
    ForEach<SceneModel>(models, [](SceneModel* m) { delete m; });
    models.Clear();
}

void CVisualScene::Clear()
{
    pending_ = false;
    deferred_.clear();
    shown_ = Content();
    asBuilt_ = false;
    DeletePaths();
    DeleteModels();
    RefreshDisplayView();
}

void CVisualScene::AddPath(CSceneOperation* owner, CCountedArray<MeshPoint>& points)
{
    auto* polyline = new ScenePolyline;
    polyline->owner = owner;
    paths.Append(polyline);
    // The polyline takes every point at once: its arrays grow in steps of
    // its size rather than a thousand points at a time.
    const auto step = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::max<std::uint32_t>(points.Count(), 1000), 65535));
    polyline->vertices.SetGrowthStep(step);
    polyline->indices.SetGrowthStep(step);
    polyline->colors.SetGrowthStep(step);
    polyline->BuildPath(points);
    FreePoints(points);
}

CVisualScene::Content CVisualScene::Walk(const std::vector<CSceneOperation*>& selected, CVisualScene* into)
{
    ContentHash hash;
    HashViewSettings(hash);
    int runs = 0;
    // A run of points ends: it is counted, and becomes a polyline of the
    // scene being built or is let go.
    auto endRun = [&](CSceneOperation* op, CCountedArray<MeshPoint>& points, bool any) {
        if (!any)
            return;
        ++runs;
        if (into) {
            into->AddPath(op, points);
            points = CCountedArray<MeshPoint>(1000);
        } else {
            points.Clear();
        }
    };
    for (CSceneOperation* op : selected) {
        hash.Add(static_cast<const void*>(op));
        CCountedArray<MeshPoint> points(1000);
        KeepGrowthProportional(points);
        if (op->SceneContourPoints(points)) {
            hash.Add(std::uint64_t{1});
            HashPoints(hash, points, 0);
            endRun(op, points, true);
            FreePoints(points);
            continue;
        }
        FreePoints(points);
        int frames = op->SceneFrameCount();
        hash.Add(static_cast<std::uint64_t>(frames));
        unsigned char runMark = 0;
        bool any = false;  // the run has points
        for (int i = 0; i < frames; ++i) {
            unsigned char mark = op->SceneFrameMark(i);
            if (i == 0)
                runMark = mark;
            if (mark != runMark) {
                endRun(op, points, any);
                any = false;
                runMark = mark;
            }
            KeepGrowthProportional(points);
            const std::uint32_t before = points.Count();
            op->SceneFramePoints(i, points);
            const std::uint32_t added = points.Count() - before;
            hash.Add(static_cast<std::uint64_t>(mark) << 32 | added);
            HashPoints(hash, points, before);
            any = any || added > 0;
            // Only a scene being built keeps the points.
            if (!into)
                points.Clear();
        }
        endRun(op, points, any);
        FreePoints(points);
    }
    Content content;
    content.a = hash.A();
    content.b = hash.B();
    content.paths = runs;
    return content;
}

std::vector<CSceneOperation*> CVisualScene::Selected(CSceneOperation* operation)
{
    std::vector<CSceneOperation*> selected;
    if (operation) {
        if (!operation->SceneIsExcluded() && (operation->SceneShowsPath() || !operation->SceneIsQuiet()))
            selected.push_back(operation);
    } else if (s_planSource) {
        for (CSceneOperation* op : s_planSource())
            if (op && op->SceneShowsPath() && !op->SceneIsExcluded())
                selected.push_back(op);
    }
    return selected;
}

void CVisualScene::Rebuild(CSceneOperation* operation)
{
    pending_ = false;
    deferred_.clear();
    Make(Selected(operation));
}

void CVisualScene::BuildWhenShown()
{
    // Without a 3D view to paint there is nothing to wait for.
    const int document = ActiveDocumentReference();
    if (document == 0 || !DisplayView()) {
        Build(nullptr);
        return;
    }
    pending_ = true;
    pendingDocument_ = document;
    deferred_.clear();
}

void CVisualScene::ShowPending(int document)
{
    // Only the active document's view takes the objects of a build.
    if (pending_ && document == pendingDocument_ && document == ActiveDocumentReference())
        MakePending();
}

void CVisualScene::MakePending()
{
    std::vector<Deferred> deferred;
    deferred.swap(deferred_);
    pending_ = false;
    Build(nullptr);
    for (const Deferred& d : deferred) {
        switch (d.kind) {
        case Deferred::Kind::HideAll:
            HideAll();
            break;
        case Deferred::Kind::ShowAll:
            ShowAll();
            break;
        case Deferred::Kind::HideOperation:
            HideOperation(d.operation);
            break;
        }
    }
}

void CVisualScene::Build(CSceneOperation* operation)
{
    pending_ = false;
    deferred_.clear();
    const std::vector<CSceneOperation*> selected = Selected(operation);

    // What the scene would show, hashed frame by frame without keeping the
    // points: a scene that shows it already is only shown again. A scene
    // that holds other objects than its last build made (none built yet,
    // or cleared since) is made without that walk.
    const bool asMade = !selected.empty() && shown_.paths == paths.Count() && shown_.models == models.Count();
    if (asMade) {
        const Content content = Walk(selected, nullptr);
        if (shown_.a != content.a || shown_.b != content.b || shown_.paths != content.paths) {
            Make(selected);
            return;
        }
        // A scene left as built is not sent to the view a second time.
        if (!asBuilt_)
            ShowAgain();
        asBuilt_ = true;
        RefreshDisplayView();
        return;
    }

    Make(selected);
}

void CVisualScene::Make(const std::vector<CSceneOperation*>& selected)
{
    // The old paths go first and each new run becomes its polyline as soon
    // as it ends.
    shown_ = Content();
    DeletePaths();
    Content content = Walk(selected, this);

    DeleteModels();
    CMathFacade facade;
    std::vector<SceneModel*> opModels;  // the operation's models in frame order
    std::vector<std::uint32_t> firstModel;  // per frame, its first model in opModels
    for (CSceneOperation* op : selected) {
        int frames = op->SceneFrameCount();
        opModels.clear();
        firstModel.assign(static_cast<size_t>(std::max(frames, 0)) + 1, 0);
        for (int i = 0; i < frames; ++i) {
            firstModel[static_cast<size_t>(i)] = static_cast<std::uint32_t>(opModels.size());
            int earlier = -1;
            double shift[3] = {0, 0, 0};
            if (op->SceneFrameRepeats(i, earlier, shift[0], shift[1], shift[2]) && earlier >= 0 && earlier < i) {
                const std::uint32_t from = firstModel[static_cast<size_t>(earlier)];
                const std::uint32_t to = firstModel[static_cast<size_t>(earlier) + 1];
                const WorldShift move(shift);
                for (std::uint32_t k = from; k < to; ++k) {
                    auto* model = new MovedModel(*opModels[k], move);
                    model->owner = op;
                    models.Append(model);
                    opModels.push_back(model);
                    model->baseColor = model->color;
                    model->ShowModel();
                }
            } else {
                CNodeList meshes;
                op->SceneFrameMeshes(i, meshes);
                for (CNode* n = meshes.Head(); n; n = n->next) {
                    auto* mesh = n->As<CFaceTRNG>();
                    auto* model = new SceneModel;
                    model->owner = op;
                    models.Append(model);
                    opModels.push_back(model);
                    model->SetTriangulation(mesh);
                    CompactMeshes(*model);
                    model->baseColor = model->color;
                    facade.FreeMesh(mesh);
                    model->ShowAt(0, 0, 0);
                }
            }
            firstModel[static_cast<size_t>(i) + 1] = static_cast<std::uint32_t>(opModels.size());
        }
    }
    content.models = models.Count();
    shown_ = content;
    asBuilt_ = true;
    RefreshDisplayView();
}

void CVisualScene::ShowAgain()
{
    // As a new build leaves them: visible, in their own colours. An object
    // only hidden since the build holds in the view what the build sent: it
    // is made visible, not sent again (a whole program's path is tens of
    // megabytes on its way to the view).
    ForEach<ScenePolyline>(paths, [](ScenePolyline* p) {
        p->SetAllVisible();
        if (!p->recolored && p->singleColor == 0)
            return;
        p->singleColor = 0;
        p->Show(p->color);
        p->recolored = false;
    });
    ForEach<SceneModel>(models, [](SceneModel* m) {
        m->SetShown(true);
        if (!m->recolored && m->InView())
            return;
        m->Paint(m->baseColor);
        m->ShowModel();
        m->recolored = false;
    });
}

void CVisualScene::ShowAll()
{
    if (pending_) {
        // whatever was hidden before shows again
        deferred_.assign(1, {Deferred::Kind::ShowAll, nullptr});
        return;
    }
    asBuilt_ = false;
    ForEach<ScenePolyline>(paths, [](ScenePolyline* p) { p->SetAllVisible(); });
    ForEach<SceneModel>(models, [](SceneModel* m) { m->SetShown(true); });
}

void CVisualScene::HideAll()
{
    if (pending_) {
        deferred_.assign(1, {Deferred::Kind::HideAll, nullptr});
        return;
    }
    asBuilt_ = false;
    ForEach<ScenePolyline>(paths, [](ScenePolyline* p) { p->SetAllInvisible(); });
    ForEach<SceneModel>(models, [](SceneModel* m) { m->SetShown(false); });
}

void CVisualScene::HideOperation(CSceneOperation* operation)
{
    if (!operation)
        return;
    if (pending_) {
        const bool kept = std::any_of(deferred_.begin(), deferred_.end(), [&](const Deferred& d) {
            return d.kind == Deferred::Kind::HideOperation && d.operation == operation;
        });
        if (!kept)
            deferred_.push_back({Deferred::Kind::HideOperation, operation});
        return;
    }
    asBuilt_ = false;
    ForEach<ScenePolyline>(paths, [&](ScenePolyline* p) {
        if (p->owner == operation)
            p->SetAllInvisible();
    });
    ForEach<SceneModel>(models, [&](SceneModel* m) {
        if (m->owner == operation)
            m->SetShown(false);
    });
}

void CVisualScene::Recolor(CSceneOperation* operation, unsigned char single, std::int32_t lineColor, bool baseColors,
                           std::int32_t modelColor)
{
    if (!operation)
        return;
    // Colours are sent to the view at once: the build is made first.
    if (pending_)
        MakePending();
    asBuilt_ = false;
    ForEach<ScenePolyline>(paths, [&](ScenePolyline* p) {
        if (p->owner != operation)
            return;
        p->singleColor = single;
        p->Show(lineColor);
        p->recolored = true;
    });
    ForEach<SceneModel>(models, [&](SceneModel* m) {
        if (m->owner != operation)
            return;
        m->Paint(baseColors ? m->baseColor : modelColor);
        m->ShowModel();
        m->recolored = true;
    });
    RefreshDisplayView();
}

void CVisualScene::HighlightOperation(CSceneOperation* operation)
{
    auto c = static_cast<std::int32_t>(g_Settings.ColorHighlight);
    Recolor(operation, 1, c, false, c);
}

void CVisualScene::UnhighlightOperation(CSceneOperation* operation)
{
    Recolor(operation, 0, static_cast<std::int32_t>(g_Settings.ColorHighlight), true, 0);
}

void CVisualScene::SetOperationColor(CSceneOperation* operation, std::int32_t color)
{
    Recolor(operation, 1, color, false, color);
}
