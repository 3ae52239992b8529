// CMill as the visual scene reads it: the path contour of a contour-milling
// operation, or its frames with their approach marks, coloured sample points
// and display meshes.
#include <vector>

#include "core/Contour.h"
#include "core/CountedArray.h"
#include "core/Element.h"
#include "ncout/Cadre.h"
#include "ncout/Sampling.h"
#include "operation/Mill.h"

namespace {

// The frames of the operation the scene is walking, by index: the scene asks
// for the count and then for every frame in turn.
struct FrameIndex {
  const CMill* owner = nullptr;
  CNode* head = nullptr;
  int count = -1;
  std::vector<CCadreISO*> frames;
};
FrameIndex g_frameIndex;

const std::vector<CCadreISO*>& FramesOf(const CMill& mill) {
  FrameIndex& index = g_frameIndex;
  if (index.owner != &mill || index.head != mill.listCadres.Head() || index.count != mill.listCadres.Count()) {
    index.owner = &mill;
    index.head = mill.listCadres.Head();
    index.count = mill.listCadres.Count();
    index.frames.clear();
    for (CNode* n = mill.listCadres.Head(); n; n = n->next) index.frames.push_back(n->As<CCadreISO>());
  }
  return index.frames;
}

CCadreISO* FrameAt(const CMill& mill, int frame) {
  const std::vector<CCadreISO*>& frames = FramesOf(mill);
  return frame >= 0 && frame < static_cast<int>(frames.size()) ? frames[static_cast<size_t>(frame)] : nullptr;
}

void AppendPoint(CCountedArray<MeshPoint>& points, double x, double y, double z, std::int32_t colour) {
  points.Add(MeshPoint{x, y, z, colour});
}

}  // namespace

bool CMill::SceneContourPoints(CCountedArray<MeshPoint>& points) {
  if (nTypeMill != kMillContour || !pPath) return false;
  const NC_FRAME_SETTINGS& settings = NcFrameSettings();
  // In a toolpath contour isSour marks a rapid move.
  CNodeList coloured;
  pPath->ToColoredPoints(coloured, settings.ColorRapidPath, settings.ColorFeedPath);
  CNode* p = coloured.Head();
  for (CNode* n = pPath->elements.Head(); n && p && p->next; n = n->next, p = p->next->next) {
    const CElement* e = n->As<CElement>();
    if (!e || (e->type != 'L' && e->type != 'A' && e->type != 'C')) continue;
    for (const CountedPoint3D* q : {p->As<CountedPoint3D>(), p->next->As<CountedPoint3D>()})
      AppendPoint(points, q->x, q->y, q->z, q->tag);
  }
  for (CNode* q = coloured.Head(); q; q = q->next) delete q->As<CountedPoint3D>();
  coloured.Clear();
  return true;
}

int CMill::SceneFrameCount() {
  g_frameIndex.owner = nullptr;  // the frames are read afresh
  return static_cast<int>(FramesOf(*this).size());
}

unsigned char CMill::SceneFrameMark(int frame) {
  const CCadreISO* f = FrameAt(*this, frame);
  return f ? static_cast<unsigned char>(f->nMark) : 0;
}

void CMill::SceneFramePoints(int frame, CCountedArray<MeshPoint>& points) {
  CCadreISO* f = FrameAt(*this, frame);
  if (!f) return;
  CCountedArray<CountedPoint3D*> samples(100);
  f->SamplePoints(samples);
  for (std::uint32_t i = 0; i < samples.Count(); ++i)
    AppendPoint(points, samples[i]->x, samples[i]->y, samples[i]->z, samples[i]->tag);
  FreeSamples(samples);
}

void CMill::SceneFrameMeshes(int frame, CNodeList& meshes) {
  if (CCadreISO* f = FrameAt(*this, frame)) f->Tessellate(meshes);
}
