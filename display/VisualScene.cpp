#include "display/VisualScene.h"

#include <algorithm>

#include "core/MathFacade.h"
#include "display/HostView.h"
#include "shell/Settings.h"

namespace {

CVisualScene* s_scene = nullptr;
ScenePlanSource s_planSource;

void FreePoints(CCountedArray<MeshPoint*>& points)
{
    for (std::uint32_t i = 0; i < points.Count(); ++i)
        delete points[i];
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
void KeepGrowthProportional(CCountedArray<MeshPoint*>& points)
{
    const std::uint32_t step = std::min<std::uint32_t>(std::max<std::uint32_t>(points.Count(), 1000), 65535);
    points.SetGrowthStep(static_cast<std::uint16_t>(step));
}

template <class T, class F>
void ForEach(CNodeList& list, F f)
{
    for (CNode* n = list.Head(); n; n = n->next)
        f(n->As<T>());
}

} // namespace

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
    DeletePaths();
    DeleteModels();
    RefreshDisplayView();
}

void CVisualScene::AddPath(CSceneOperation* owner, CCountedArray<MeshPoint*>& points)
{
    auto* polyline = new ScenePolyline;
    polyline->owner = owner;
    paths.Append(polyline);
    polyline->BuildPath(points);
    FreePoints(points);
}

void CVisualScene::Build(CSceneOperation* operation)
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

    DeletePaths();
    for (CSceneOperation* op : selected) {
        CCountedArray<MeshPoint*> points(1000);
        KeepGrowthProportional(points);
        if (op->SceneContourPoints(points)) {
            AddPath(op, points);
            continue;
        }
        FreePoints(points);
        int frames = op->SceneFrameCount();
        unsigned char runMark = 0;
        for (int i = 0; i < frames; ++i) {
            unsigned char mark = op->SceneFrameMark(i);
            if (i == 0)
                runMark = mark;
            if (mark != runMark) {
                if (points.Count() > 0)
                    AddPath(op, points);
                runMark = mark;
            }
            KeepGrowthProportional(points);
            op->SceneFramePoints(i, points);
        }
        if (points.Count() > 0)
            AddPath(op, points);
    }

    DeleteModels();
    CMathFacade facade;
    for (CSceneOperation* op : selected) {
        int frames = op->SceneFrameCount();
        for (int i = 0; i < frames; ++i) {
            CNodeList meshes;
            op->SceneFrameMeshes(i, meshes);
            for (CNode* n = meshes.Head(); n; n = n->next) {
                auto* mesh = n->As<CFaceTRNG>();
                auto* model = new SceneModel;
                model->owner = op;
                models.Append(model);
                model->SetTriangulation(mesh);
                CompactMeshes(*model);
                model->baseColor = model->color;
                facade.FreeMesh(mesh);
                model->ShowAt(0, 0, 0);
            }
        }
    }
    RefreshDisplayView();
}

void CVisualScene::ShowAll()
{
    ForEach<ScenePolyline>(paths, [](ScenePolyline* p) { p->SetAllVisible(); });
    ForEach<SceneModel>(models, [](SceneModel* m) { m->SetVisible(); });
}

void CVisualScene::HideAll()
{
    ForEach<ScenePolyline>(paths, [](ScenePolyline* p) { p->SetAllInvisible(); });
    ForEach<SceneModel>(models, [](SceneModel* m) { m->SetInvisible(); });
}

void CVisualScene::HideOperation(CSceneOperation* operation)
{
    if (!operation)
        return;
    ForEach<ScenePolyline>(paths, [&](ScenePolyline* p) {
        if (p->owner == operation)
            p->SetAllInvisible();
    });
    ForEach<SceneModel>(models, [&](SceneModel* m) {
        if (m->owner == operation)
            m->SetInvisible();
    });
}

void CVisualScene::Recolor(CSceneOperation* operation, unsigned char single, std::int32_t lineColor, bool baseColors,
                           std::int32_t modelColor)
{
    if (!operation)
        return;
    ForEach<ScenePolyline>(paths, [&](ScenePolyline* p) {
        if (p->owner != operation)
            return;
        p->singleColor = single;
        p->Show(lineColor);
    });
    ForEach<SceneModel>(models, [&](SceneModel* m) {
        if (m->owner != operation)
            return;
        m->SetColor(baseColors ? m->baseColor : modelColor);
        m->ShowAt(0, 0, 0);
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
