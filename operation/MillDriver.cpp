// The toolpath driver of an operation: the plan's recalculation of one
// operation, the header frames and the region, the cutting modes, the
// conversion of a path of elements into NC frames, the completion of the
// frames (owner, scopes, shift, tool-life stop) and the comment block of the
// program.
#include <cmath>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/PlaneGeometry.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/Sampling.h"
#include "ncout/SpiralFrame.h"
#include "ncout/SubProgram.h"
#include "ncout/WordFrames.h"
#include "operation/Mill.h"
#include "operation/PlanLink.h"
#include "operation/Region3D.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace {

// Two points this close count as one, in the units of the NC coordinates; a move between them
// makes no frame.
constexpr double kSamePointTol = 0.001;

// Restores a flag when the scope is left, also by an exception.
template <class T>
class RestoreOnExit {
 public:
  // saved_ is initialised from the target before the body overwrites it, so the destructor puts
  // back the value found on entry.
  RestoreOnExit(T& target, T value) : target_(target), saved_(target) { target_ = value; }
  ~RestoreOnExit() { target_ = saved_; }
  RestoreOnExit(const RestoreOnExit&) = delete;
  RestoreOnExit& operator=(const RestoreOnExit&) = delete;

 private:
  T& target_;
  T saved_;
};

// Either pointer may be null: the frame functions return null for a move they dropped or split up,
// and callers pass that result straight in.
void TakeElementMarks(CCadreISO* frame, const CElement* element) {
  if (frame && element) frame->nMark = element->lead;
}

}  // namespace

// ---------------------------------------------------------------- recalculation

void CMill::DiagnosticRaschetPath(int position) {
  nIndexInPlan = position;
  // Cleared before the exclusion test, so an operation that has just been excluded keeps no frames
  // from its earlier computation.
  ClearFrames();
  if (isExclude) return;

  // While this is set, a failing mode formula shows no message box, so recalculating a whole plan
  // is not halted by dialogs.
  RestoreOnExit<bool> quiet(isQuiet, true);
  // Kept for the comparison at the end: the tree items are redrawn only when the text has really
  // changed.
  const Bstr oldDiagnostic = sDiagnostic;
  sDiagnostic = Bstr(u"");

  // The radius must be current before CreateContourPath, since spindle mode 1 divides by Rcorrect.
  // With isAutoTool the virtual GetAutoRadius decides, so a derived kind can apply its own rule;
  // otherwise the common tool rule is used directly.
  if (isAutoTool) {
    GetAutoRadius();
  } else if (isAutoRadius) {
    if (ParamTool* tool = MillTool(nToolPosition)) Rcorrect = ToolCorrectionRadius(*tool);
  }
  if (Nshp < 1e-6 || Spod < 1e-6) sDiagnostic = Bstr(u"Не заданы режимы резания");

  // Invalid until the computation has ended, so an exception on the way cannot leave an old
  // snapshot marked valid. The entry state has to be taken before CreateContourPath changes
  // ModalState, and the exit state after it.
  pathSnapshot.valid = false;
  pathSnapshot.entry = MillPathState::Take();
  CreateContourPath();
  pathSnapshot.exit = MillPathState::Take();
  // Frames made with nothing reported and nothing but frames can be kept in
  // the document.
  pathSnapshot.valid = !isExclude && !HasDiagnostic() && listSubPrograms.IsEmpty() &&
                       listCycleProfiles.IsEmpty();

  if (sDiagnostic != oldDiagnostic) UpdateTreeItems();
}

bool CMill::RestoreStoredPath(int position) {
  nIndexInPlan = position;
  // An excluded operation counts as restored: having no frames is its correct result.
  if (isExclude) {
    ClearFrames();
    return true;
  }
  if (!MillPathStore::Restoring()) return false;
  if (isAutoTool) {
    GetAutoRadius();
  } else if (isAutoRadius) {
    if (ParamTool* tool = MillTool(nToolPosition)) Rcorrect = ToolCorrectionRadius(*tool);
  }
  if (!MillPathStore::Restore(*this, position)) return false;
  // A snapshot is marked valid only for a run that reported nothing, so a diagnostic still held
  // here belongs to an earlier state and is dropped.
  if (!sDiagnostic.empty()) {
    sDiagnostic = Bstr(u"");
    UpdateTreeItems();
  }
  return true;
}

bool CMill::CreateContourPath() {
  // Makes only the head of the program (name, begin, tool, modes, spindle) and computes the
  // region. True means that the moves can be added after the head; on the early refusals
  // listCadres is left empty.
  ClearFrames();
  if (isExclude) return false;

  IMillPlan* plan = GetMillPlan();
  CMill* prev = plan ? plan->PrevActiveTurn(nIndexInPlan - 1) : nullptr;

  // The modal position is where the operation starts from: the end point of the previous active
  // operation, written straight into ModalState through the references, or the setup's initial
  // point when there is no such operation or indPerehod is 2.
  if (prev && indPerehod != 2) {
    prev->GetEndPoint(ModalState.X, ModalState.Y, ModalState.Z);
  } else {
    CSPID* setup = GetSPID();
    ModalState.X = setup ? setup->InitialX : 0.0;
    ModalState.Y = setup ? setup->InitialY : 0.0;
    ModalState.Z = setup ? setup->SaftyZone.Z1 : 0.0;
  }

  ParamTool* tool = MillTool(nToolPosition);

  if (Spod < 0.01) {
    ReportMessage(Bstr(u"Не задана подача"), true);
    return false;
  }

  // 3 or 4, matching the M3 or M4 frame appended below. For a thread the direction comes from
  // indNapr, which overwrites isM04.
  int direction;
  if (nTypeMill == kMillThread) {
    isM04 = indNapr;
    direction = isM04 ? 4 : 3;
  } else {
    direction = isM04 ? 4 : 3;
  }

  if (ModalState.VERSION.compare("18") >= 0) listCadres.Append(new CCadre_NameOper());
  if (isBegOper) listCadres.Append(new CCadre_BegOper());

  // The tool frame is left out when the previous active operation used the same tool position and
  // its indShema is not 1. When it is written, indPerehod becomes 2 and keeps that value after
  // this computation.
  if (tool && (!prev || prev->nToolPosition != nToolPosition || prev->indShema == 1)) {
    listCadres.Append(new CCadre_T(nToolPosition, direction));
    indPerehod = 2;
  }

  // The order matters little for feed mode 1, which needs the spindle speed: ApplySpindleMode runs
  // ApplyFeedMode again once Nshp is known.
  ApplyFeedMode();
  ApplySpindleMode();
  // The spindle is started with the speed the modes give: without one the
  // program would turn it on with no S word and cut.
  if (!(Nshp >= 0.01)) {
    // The negated comparison also refuses a NaN speed. The name, begin and tool frames are already
    // in the list by now and are removed, so a refused operation leaves no half-made head.
    ClearFrames();
    ReportMessage(Bstr(u"Не задана частота вращения шпинделя"), true);
    return false;
  }

  listCadres.Append(new CCadre_S_F(Nshp, Spod));
  if (direction == 3)
    listCadres.Append(new CCadre_M3());
  else
    listCadres.Append(new CCadre_M4());

  // Counted before any move is added, so the value marks where the head ends in listCadres.
  nHeadCadres = listCadres.Count();
  // Gives the head frames access to the operation's variables at once; FinishFrames sets the
  // parent again, possibly to the feature of a built-in cycle.
  for (CNode* node = listCadres.Head(); node; node = node->next) node->As<CCadreISO>()->pScope->parent = pParameters;

  if (!pRegion) return false;
  // Set only around the region's computation and restored on return or exception, so a failure
  // there cannot leave the program marked busy.
  RestoreOnExit<uint8_t> busy(g_IsBusy, 1);
  pRegion->ReleaseSolids();
  pRegion->RaschetRegion();
  return true;
}

// ---------------------------------------------------------------- cutting modes

void CMill::ApplyFeedMode() {
  // Mode 0 takes the typed value, 1 a product, 2 a formula; another value leaves Spod as it was.
  switch (indSpod) {
    case 0:
      isSpod = false;
      Spod = SpodInput;
      break;
    case 1:
      isSpod = false;
      // With nzzz 4, Szzz 0.05 and Nshp 2000 the feed is 400.
      Spod = nzzz * Szzz * Nshp;
      break;
    case 2:
      isSpod = true;
      EvaluateFeedFormula();
      break;
    default:
      break;
  }
}

void CMill::ApplySpindleMode() {
  switch (indNshp) {
    case 0:
      isNshp = false;
      Nshp = NshpInput;
      break;
    case 1:
      isNshp = false;
      // This is 1000 * Vcut / (pi * diameter) written with the radius: Vcut 100 and Rcorrect 5
      // give about 3183. A radius under 0.1 gives 0 instead of a huge speed or a division by zero,
      // and CreateContourPath then refuses the operation.
      Nshp = Rcorrect < 0.1 ? 0.0 : Vcut * 500.0 / M_PI / Rcorrect;
      break;
    case 2:
      isNshp = true;
      EvaluateSpindleFormula();
      break;
    default:
      break;
  }
  // Feed mode 1 multiplies by Nshp, which has just changed, so the feed is worked out anew.
  if (indSpod == 1) ApplyFeedMode();
}

namespace {

void EvaluateModeFormula(CMill& mill, double& value, const std::string& formula, const char16_t* lastLine) {
  // Zeroed before the evaluation so that the previous result is not carried into a new one.
  value = 0;
  if (EvaluateParameterExpression(mill.pParameters, &value, formula, true)) return;
  // A quiet run gets no message here. A spindle speed left at 0 is still caught by
  // CreateContourPath, which reports it.
  if (mill.isQuiet) return;
  std::u16string text = u"Ошибка вычисления формулы. ";
  if (mill.pParameters) text += mill.pParameters->sError;
  text += lastLine;
  ShowModuleMessage(text);
}

}  // namespace

void CMill::EvaluateFeedFormula() { EvaluateModeFormula(*this, Spod, sSpod, u"\nЗадайте подачу вручную"); }

void CMill::EvaluateSpindleFormula() { EvaluateModeFormula(*this, Nshp, sNshp, u"\nЗадайте частоту вручную"); }

// ---------------------------------------------------------------- frames of a path

CCadre_LineG01* CMill::AppendLineFrame(double x1, double y1, double z1, double x2, double y2, double z2,
                                       double feed, bool rapid, bool full, bool hidden, CNodeList* target) {
  // Callers must expect null for a move without length. The frame returned otherwise belongs to
  // the list it was appended to: target, or listCadres when target is null.
  if (SamePoint3DTol(x1, y1, z1, x2, y2, z2, kSamePointTol)) return nullptr;
  auto* frame = new CCadre_LineG01(x1, y1, z1, x2, y2, z2, feed, rapid, full, hidden);
  frame->BuildUnits();
  (target ? *target : listCadres).Append(frame);
  return frame;
}

CCadre_LineG01* CMill::InsertLineFrame(int index, double x1, double y1, double z1, double x2, double y2, double z2,
                                       double feed, bool rapid, bool full, bool hidden) {
  // With five frames, index 7 appends the new one and index -1 puts it in front.
  if (SamePoint3DTol(x1, y1, z1, x2, y2, z2, kSamePointTol)) return nullptr;
  auto* frame = new CCadre_LineG01(x1, y1, z1, x2, y2, z2, feed, rapid, full, hidden);
  frame->BuildUnits();
  // An index at or past the end appends, so that the frame is never lost.
  if (index >= listCadres.Count())
    listCadres.Append(frame);
  else
    listCadres.InsertBefore(index < 0 ? 0 : index, frame);
  return frame;
}

CCadre_ArcG02* CMill::AppendArcFrame(int plane, double xc, double yc, double zc, double r, double x1, double y1,
                                     double z1, double x2, double y2, double z2, bool clockwise, double feed,
                                     bool rapid, bool full, bool hidden, CNodeList* target,
                                     const CElement* source) {
  (void)full;
  (void)hidden;
  // An arc that ends where it starts is dropped as having no length, so a full circle cannot be
  // passed as one arc; PathToFrames splits it into two halves for this reason.
  if (SamePoint3DTol(x1, y1, z1, x2, y2, z2, kSamePointTol) || std::fabs(r) < kSamePointTol) return nullptr;
  CCadre_ArcG02* arc = clockwise
                           ? new CCadre_ArcG02(plane, xc, yc, zc, r, x1, y1, z1, x2, y2, z2, feed, rapid)
                           : new CCadre_ArcG03(plane, xc, yc, zc, r, x1, y1, z1, x2, y2, z2, feed, rapid);
  arc->BuildUnits();
  if (!g_Settings.isAllArcsToLines) {
    (target ? *target : listCadres).Append(arc);
    return arc;
  }
  // With arcs turned into lines, the arc serves only to compute sample points and is never put in
  // a list. Its feed and rapid flag are copied before it is deleted because the lines still need
  // them.
  CCountedArray<CountedPoint3D*> points(16);
  ArcSamplePoints(arc, points, r);
  const double arcFeed = arc->F;
  const bool arcRapid = arc->isRapid;
  delete arc;
  // Each line joins two neighbouring samples, so nine points give at most eight lines; chords
  // below the tolerance are skipped.
  for (uint32_t i = 1; i < points.Count(); ++i) {
    const CountedPoint3D* a = points[i - 1];
    const CountedPoint3D* b = points[i];
    CCadre_LineG01* line =
        AppendLineFrame(a->x, a->y, a->z, b->x, b->y, b->z, arcFeed, arcRapid, false, false, target);
    // The marks are set here because the function returns null in this case, which leaves the
    // caller no frame to mark.
    TakeElementMarks(line, source);
  }
  FreeSamples(points);
  return nullptr;
}

void CMill::PathToFrames(CContour* contour, CNodeList& target) {
  if (!contour) return;
  // The end of the last move, tracked for circles only: lines and arcs carry their own start
  // points.
  bool havePrevious = false;
  double px = 0, py = 0, pz = 0;
  CCadre_BegCylinderSpiral* spiral = nullptr;
  CNodeList pending;  // moves of the pending helix

  // Hands the collected moves to the open helix as its children. Clearing pending drops only the
  // pointers, not the frames, and resetting spiral sends later moves to target again.
  auto closeSpiral = [&]() {
    if (!spiral) return;
    for (CNode* node = pending.Head(); node; node = node->next) spiral->AddChild(node->As<CCadreISO>());
    pending.Clear();
    spiral = nullptr;
  };

  for (CNode* node = contour->elements.Head(); node; node = node->next) {
    CElement* e = node->As<CElement>();
    if (!e) break;
    // Chosen anew for each element before the switch: moves after an open 'S' are held back in
    // pending, while the helix frame itself goes to target.
    CNodeList& out = spiral ? pending : target;
    switch (e->type) {
      case 'L': {
        CCadre_LineG01* line =
            AppendLineFrame(e->sx, e->sy, e->sz, e->ex, e->ey, e->ez, e->feed, e->isSour != 0, false, false, &out);
        TakeElementMarks(line, e);
        px = e->ex, py = e->ey, pz = e->ez;
        havePrevious = true;
        break;
      }
      case 'A': {
        CCadre_ArcG02* arc = AppendArcFrame(e->plane, e->cx, e->cy, e->cz, e->radius, e->sx, e->sy, e->sz, e->ex,
                                            e->ey, e->ez, e->direction > 0, e->feed, e->isSour != 0, false, false,
                                            &out, e);
        TakeElementMarks(arc, e);
        px = e->ex, py = e->ey, pz = e->ez;
        havePrevious = true;
        break;
      }
      case 'C': {
        // A circle at the very start of a path begins at its own start point.
        if (!havePrevious) px = e->sx, py = e->sy, pz = e->sz;
        // The circle starts at the end of the previous move, and the point opposite is found by
        // mirroring it through the centre: centre (10, 0) and start (15, 0) give (5, 0). Two half
        // arcs through that point close the circle.
        const double qx = 2 * e->cx - px, qy = 2 * e->cy - py, qz = 2 * e->cz - pz;
        const bool clockwise = e->direction > 0;
        CCadre_ArcG02* first = AppendArcFrame(e->plane, e->cx, e->cy, e->cz, e->radius, px, py, pz, qx, qy, qz,
                                              clockwise, e->feed, e->isSour != 0, false, false, &out, e);
        TakeElementMarks(first, e);
        CCadre_ArcG02* second = AppendArcFrame(e->plane, e->cx, e->cy, e->cz, e->radius, qx, qy, qz, px, py, pz,
                                               clockwise, e->feed, e->isSour != 0, false, false, &out, e);
        TakeElementMarks(second, e);
        px = e->ex, py = e->ey, pz = e->ez;
        havePrevious = true;
        break;
      }
      case 'M':
        out.Append(new CCadre_M1());
        break;
      case 'R':
        // A speed or feed below 0.001 means not given; the modal value is filled in and written
        // back into the element. A frame is made only if one of the two differs from the modal
        // state, which avoids repeating the same S and F.
        if (e->spindle < 0.001) e->spindle = ModalState.S;
        if (e->feed < 0.001) e->feed = ModalState.F;
        if (std::fabs(e->spindle - ModalState.S) > 0.001 || std::fabs(e->feed - ModalState.F) > 0.001)
          out.Append(new CCadre_S_F(e->spindle, e->feed));
        break;
      case 'S': {
        if (SpiralWrittenAsMoves()) break;  // the helix goes out as its moves
        // Ends a helix that had no end marker, so that its moves do not become children of the new
        // one.
        closeSpiral();
        spiral = new CCadre_BegCylinderSpiral(e->sx, e->sy, e->sz, 2 * e->radius, e->cz, e->cy,
                                              static_cast<double>(e->direction), e->cx, e->ex);
        target.Append(spiral);
        break;
      }
      default:
        break;
    }
    // The end marker makes no frame of its own; it only closes the helix, after the switch has
    // passed it by.
    if (e->type == '$') closeSpiral();
  }
  // A helix without its end marker keeps the moves that followed it.
  closeSpiral();
}

// ---------------------------------------------------------------- completion

void CMill::FinishFrames() {
  // Appended before the passes below so that this frame also gets its owner and scope.
  // FinishFrames must run once per computation: a second call would add another stop and shift the
  // frames again.
  if (isM01end) listCadres.Append(new CCadre_M1());

  PARAMETERS* parent = pParameters;
  // When a built-in cycle with a feature is in use, the frames read their variables through that
  // feature instead of the operation's own scope.
  if (pCycleElementar && pCycleElementar->pFeature) parent = pCycleElementar->pFeature.get();
  // Also used further down for the tool-life stop, which is created after the loop over the frames
  // has run.
  auto adopt = [&](CCadreISO* frame) {
    frame->pOwner = this;
    frame->pScope->parent = parent;
    frame->ShareScopeWithChildren();
  };
  for (CNode* node = listCadres.Head(); node; node = node->next) adopt(node->As<CCadreISO>());
  for (CNode* node = listSubPrograms.Head(); node; node = node->next)
    for (CNode* inner = node->As<CSubProgram>()->output.Head(); inner; inner = inner->next) {
      inner->As<CCadreISO>()->pScope->parent = parent;
      inner->As<CCadreISO>()->ShareScopeWithChildren();
    }

  ParamTool* tool = MillTool(nToolPosition);
  const double dx = CorrectLx, dy = CorrectLy;
  // The tool's own CorrectZ is added only when isCorrectLz is set: CorrectLz 0.5 and CorrectZ -0.2
  // then give a shift of 0.3.
  const double dz = CorrectLz + ((tool && isCorrectLz) ? tool->CorrectZ : 0.0);
  if (std::fabs(dx) > 1e-4 || std::fabs(dy) > 1e-4 || std::fabs(dz) > 1e-4)
    for (CNode* node = listCadres.Head(); node; node = node->next) node->As<CCadreISO>()->Move(dx, dy, dz);

  Tstop = 0;
  Trab = 0;

  IMillPlan* plan = GetMillPlan();
  // Without the tool-life check, or with a diagnostic, both times stay 0.
  if (!plan || !plan->IsToolLifeCheck() || HasDiagnostic() || isExclude) return;

  // The share of the tool's life already spent, 1.0 being all of it. Earlier operations at the
  // same tool position add Trab / TT: 45 of 60 gives 0.75. A stop in one of them starts the count
  // afresh with the work done after it: Trab 50, Tstop 20 and TT 60 give 0.5. A TT near zero is
  // skipped, as it cannot be divided by.
  double used = 0;
  for (int i = 0; i < nIndexInPlan; ++i) {
    CMill* other = plan->GetTurn(i);
    if (!other || other == this || other->nToolPosition != nToolPosition || other->TT <= 1e-6) continue;
    if (other->Tstop > 1e-6)
      used = (other->Trab - other->Tstop) / other->TT;  // the tool was changed at that stop
    else
      used += other->Trab / other->TT;
  }
  if (!tool) return;

  ModalState.F = Spod;
  double feed = Spod;  // the feed in force, as in the totals
  bool stopped = false;
  for (CNode* node = listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    // A frame without a feed of its own runs at the last one given.
    if (frame->F > 1e-6) feed = frame->F;
    // The record is new for each frame and is deleted here. A work length of 200 at feed 400 adds
    // 0.5 to Trab.
    PATH_TOTALS* totals = frame->NewStatistics();
    const double t = (totals && feed > 1e-6) ? totals->workLength / feed : 0.0;
    delete totals;
    Trab += t;
    if (TT > 1e-6) used += t / TT;
    if (!stopped && used > 1.0) {
      stopped = true;
      // The stop goes before the frame that exceeds the life, so its time is left out. With 0.75
      // spent, TT 60 and 16 worked after a frame of 2, the share is about 1.017 and Tstop is 14.
      Tstop = Trab - t;
      auto* stop = new CCadre_SP(Tstop);
      adopt(stop);
      // Before this frame: a new node in front of the current one.
      int index = 0;
      // InsertBefore takes an index, so the node's position is counted. The new node lies behind
      // the walk and is not visited; only one stop is made per operation.
      for (CNode* n = listCadres.Head(); n != node; n = n->next) ++index;
      listCadres.InsertBefore(index, stop);
    }
  }
  if (used > 1.0 && Tstop < 1e-6) Tstop = Trab;
}

void CMill::MakeFramesFromPath() {
  if (!pPath) return;
  // The moves are appended after whatever listCadres already holds, normally the head made by
  // CreateContourPath.
  PathToFrames(pPath, listCadres);
  FinishFrames();
}

void CMill::ClearFrames() {
  for (CNode* node = listCadres.Head(); node; node = node->next) delete node->As<CCadreISO>();
  listCadres.Clear();
  for (CNode* node = listSubPrograms.Head(); node; node = node->next) delete node->As<CSubProgram>();
  listSubPrograms.Clear();
  // Matches the raw allocation in NewWorkRecord; no destructor runs.
  for (CNode* node = listWorkRecords.Head(); node; node = node->next) ::operator delete(node->Ptr());
  listWorkRecords.Clear();
  for (CNode* node = listCycleProfiles.Head(); node; node = node->next) {
    CYCLE_PROFILE* profile = node->As<CYCLE_PROFILE>();
    if (!profile) continue;
    profile->Clear();
    delete profile;
  }
  listCycleProfiles.Clear();
}

void CMill::CollectFrames(CNodeList& output) {
  for (CNode* node = listCadres.Head(); node; node = node->next) {
    CCadreISO* frame = node->As<CCadreISO>();
    frame->FillModalValues();
    frame->SetOutputValues();
    frame->pOwner = this;
    // The output gets the same frame objects, which this operation still owns, so the list must
    // not be used after the next ClearFrames.
    output.Append(frame);
  }
}

void CMill::AppendTitleComments(CNodeList& output) {
  // The modal position follows the last frame already in the output; with an empty output it stays
  // as it is.
  if (CNode* last = output.Tail()) {
    const CCadreISO* frame = last->As<CCadreISO>();
    ModalState.X = frame->X2;
    ModalState.Y = frame->Y2;
    ModalState.Z = frame->Z2;
  }
  const Bstr line(u"==================================");
  // These frames go only into the output and not into listCadres, so ClearFrames does not delete
  // them.
  output.Append(new CCadre_Comment(Bstr(u"")));
  output.Append(new CCadre_Comment(line));
  output.Append(new CCadre_Comment(Bstr(u" ") + sNameMill));
  output.Append(new CCadre_Comment(line));
  output.Append(new CCadre_Comment(Bstr(u"")));
  if (isExclude)
    output.Append(new CCadre_Comment(Bstr(u"Исключена из расчета")));
  else if (!FailureText().empty())  // a warning leaves the moves as they are: no error mark
    output.Append(new CCadre_Comment(Bstr(u"Ошибка")));
}

void CMill::AppendEndOperationFrame() {
  if (!isEndOper) return;
  auto* end = new CCadre_EndOper();
  // Set by hand because FinishFrames has already made its pass over the frames. The scope is the
  // operation's own, even when a cycle feature served the others.
  end->pOwner = this;
  end->pScope->parent = pParameters;
  listCadres.Append(end);
}
