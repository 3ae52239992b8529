// The NC text of a machine cycle: through the cycle body template of a
// version "18" postprocessor, or as the intermediate "CYCLE" text with the
// cycle's contours or hole positions.
#include <string>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/PlaneGeometry.h"
#include "ncout/ContourFrames.h"
#include "ncout/CycleAuto.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "ncout/NcFormat.h"
#include "ncout/TemplateOutput.h"
#include "postproc/FrameTemplates.h"
#include "platform/os/TextCodec.h"
#include "postproc/Alphabet.h"
#include "postproc/PostProcessor.h"
#include "postproc/PostServices.h"

namespace {

// NC text is assembled in byte strings, so the cycle's UTF-16 names and texts pass through here
// before they are joined to a line.
std::string To8(const std::u16string& text) { return zavek::os::Utf16ToCp1251(text); }

// The shared formatting buffer is copied at once.
void AddValue(std::string& text, const char* word, double value) { text += FormatAddressValue(word, value, true); }

// The contour must not be null. The order of the words is Xmin, Ymin, Xmax, Ymax, which differs
// from the order of GetBox's arguments.
void AddBox(std::string& text, CContour* contour) {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  contour->GetBox(minX, maxX, minY, maxY);
  AddValue(text, "_Xmin=", minX);
  AddValue(text, "_Ymin=", minY);
  AddValue(text, "_Xmax=", maxX);
  AddValue(text, "_Ymax=", maxY);
}

// The list holds plain pointers and Clear is called after each frame is deleted, so a frame must
// not be used, or deleted elsewhere, after this call.
void DeleteFrames(CNodeList& frames) {
  for (CNode* node = frames.Head(); node; node = node->next) delete node->As<CCadreISO>();
  frames.Clear();
}

// The frames ContourToFramesRapid makes of the contour, counted without
// changing the output state the frames' constructors update.
int CountRapidFrames(CContour* contour) {
  if (!contour) return 0;
  const double x = ModalState.X, y = ModalState.Y, z = ModalState.Z, f = ModalState.F, s = ModalState.S;
  CNodeList frames;
  ContourToFramesRapid(contour, frames);
  // The count is taken before DeleteFrames, which empties the list.
  const int count = frames.Count();
  DeleteFrames(frames);
  ModalState.X = x;
  ModalState.Y = y;
  ModalState.Z = z;
  ModalState.F = f;
  ModalState.S = s;
  return count;
}

// The contours of a milling cycle's default text: the border, then the
// islands; a single-contour CONTOUR_MILLING cycle machines its one island.
void MillingContours(const CCycle_Auto& cycle, CContour*& border, bool& withIslands) {
  // The cycle must have a profile. The border may come back null, so callers test it before
  // writing or counting. WriteDefaultText and GetLineCount both choose their contours here, which
  // keeps the count in step with the text.
  const CYCLE_PROFILE& profile = *cycle.pProfile;
  border = profile.outer;
  withIslands = true;
  if (cycle.sTrajectory == u"CONTOUR_MILLING" && profile.isSingleContour && profile.islands.Count() == 1) {
    border = profile.islands.Head()->As<CContour>();
    withIslands = false;
  }
}

bool IsDrillingType(const std::u16string& type) { return type == u"Drilling" || type == u"Threading_Tap_Die"; }

// The first element of the outer contour of a drilling cycle's profile.
const CElement* DrillingOrigin(const CYCLE_PROFILE& profile) {
  // A null result means there is no hole at an origin: the cycle line then gets no _Z0 and _Depth
  // words, and GetLineCount leaves out one line.
  if (!profile.outer || profile.outer->Count() == 0) return nullptr;
  return profile.outer->ElementAt(0);
}

// Writes every frame of the contour from number m on (m + 1 per frame) and
// deletes it; returns the number after the last.
int WriteContourFrames(CContour* contour, CNodeList& lines, int m) {
  // Both arguments must be valid. The caller has already used the number before m for the
  // contour's CONT line, and a contour that gives no frames returns m unchanged.
  CNodeList frames;
  ContourToFramesRapid(contour, frames);
  for (CNode* node = frames.Head(); node; node = node->next) {
    node->As<CCadreISO>()->Write(lines, m);
    ++m;
  }
  DeleteFrames(frames);
  return m;
}

} // namespace

// Returns the number the next frame should take. A group writes no text of its own but passes the
// running number through its enabled children. A single cycle needs a definition under its code in
// the postprocessor; without one an error is shown and the number comes back unchanged.
int CCycle_Auto::Write(CNodeList& lines, int number) {
  if (ModalState.isExport) return number;
  // A cycle writes its positions itself (its motions through their own frames).
  if (!isGroup) TakeLostAxes();
  if (isGroup) {
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) number = child->Write(lines, number);
    }
    return number;
  }
  CPostProcessor* post = GetSetupPostProcessor();
  CYCLE_DEFINITION* definition = post ? post->FindCycleByName(sCode) : nullptr;
  if (!definition) {
    ShowPostError(u"Неверный код цикла в постпроцессоре");
    return number;
  }
  // The template is kept in the cycle because WriteByTemplate takes its body from it and
  // GetLineCount later uses it to choose how to count. The definition still owns it.
  pTemplate = definition->pBodyTemplate.get();
  if (ModalState.VERSION == "18") {
    if (pTemplate) return WriteByTemplate(lines, number);
    // A version "18" postprocessor without a body template for this cycle falls back to the
    // default text, and the modal state records that.
    ModalState.isDefaultText = true;
  }
  return WriteDefaultText(lines, number);
}

// Builds the CYCLE line from the rows first, then lets the cycle type decide what follows it:
// contours closed by G80 for milling, positions for drilling types.
int CCycle_Auto::WriteDefaultText(CNodeList& lines, int number) {
  std::string first = FrameNumberText(number);
  first += "CYCLE ";
  first += To8(sCode);
  first += ' ';
  const int n = nRows < kCycleMaxRows ? nRows : kCycleMaxRows;
  for (int i = 0; i < n; ++i) {
    const CycleParamSlot& row = rows[i];
    // Rows of kind 'A' are left out of the line altogether, not written as zero.
    if (row.cKind == 'A') continue;
    first += ' ';
    first += To8(row.sName);
    // A row with no text is written as 0 whatever its dValue holds. A choice row writes its text,
    // which ReadDialogValues sets to the selected index plus one, so picking the second choice
    // writes "=2". Other rows write the number in dValue.
    if (row.sText.empty()) {
      first += "=0";
    } else if (row.nChoices > 0) {
      first += '=';
      first += To8(row.sText);
    } else {
      AddValue(first, "=", row.dValue);
    }
  }
  first += "  ";
  first += To8(sOperationVars);

  // With -1 as the number the cycle line is the whole output: no contours or positions follow, and
  // -1 is handed back so the caller's numbering stays off.
  if (number == -1) {
    AppendOutputLine(this, lines, first);
    return -1;
  }

  if (sType == u"Milling") {
    AppendOutputLine(this, lines, first);
    if (!pProfile || isPrepare) return number + 1;
    // The arcs of the block are written with the R word.
    NC_FRAME_SETTINGS& settings = NcFrameSettings();
    // The setting is shared by all frames, so it is saved here and put back before the return
    // below. An early return added in between would leave the changed format in force.
    const std::int32_t arcFormat = settings.ArcFormat;
    settings.ArcFormat = 0;
    CContour* border = nullptr;
    bool withIslands = true;
    MillingContours(*this, border, withIslands);
    int next = number + 1;
    int m = number + 2;
    if (border) {
      std::string line = FrameNumberText(next);
      line += "CONT=Border ";
      AddBox(line, border);
      AppendOutputLine(this, lines, line);
      m = WriteContourFrames(border, lines, m);
      next = m;
    }
    if (withIslands) {
      for (CNode* node = pProfile->islands.Head(); node; node = node->next) {
        CContour* island = node->As<CContour>();
        if (!island) continue;
        m = next + 1;
        std::string line = FrameNumberText(next);
        line += "CONT=Island ";
        AddBox(line, island);
        AppendOutputLine(this, lines, line);
        m = WriteContourFrames(island, lines, m);
        next = m;
      }
    }
    std::string end = FrameNumberText(next);
    end += "G80";
    AppendOutputLine(this, lines, end);
    settings.ArcFormat = arcFormat;
    return next + 1;
  }

  if (IsDrillingType(sType)) {
    if (!pProfile) return number + 1;
    const CElement* e = DrillingOrigin(*pProfile);
    // The _Z0 and _Depth words belong to the cycle line, so they are added before it is appended
    // below.
    if (e) {
      const double z = pProfile->outer->zLevel;
      AddValue(first, "_Z0=", z + e->cz);
      AddValue(first, "_Depth=", z);
    }
    AppendOutputLine(this, lines, first);
    int next = number + 1;
    // Each position takes one number. The lambda advances next by reference, so the value returned
    // after the loop is already the next free one.
    auto addPoint = [&](double x, double y) {
      std::string line = FrameNumberText(next);
      line += "G00 ";
      AddValue(line, "X", x);
      AddValue(line, "Y", y);
      line += "G79";
      AppendOutputLine(this, lines, line);
      ++next;
    };
    if (e) addPoint(e->cx, e->cy);
    for (CNode* node = pProfile->points.Head(); node; node = node->next)
      if (const PROFILE_POINT* p = node->As<PROFILE_POINT>()) addPoint(p->x, p->y);
    return next;
  }
  return number + 1;
}

// Writes the body at the base point, then the further points, the contours and the end lines. The
// number is carried through each step, and a cycle without a template or an outer contour leaves
// it unchanged.
int CCycle_Auto::WriteByTemplate(CNodeList& lines, int number) {
  FRAME_TEMPLATE* body = pTemplate;
  if (!body || !pProfile || !pProfile->outer) return number;
  const int countBefore = lines.Count();
  if (!pFeature) AttachFeatureScope(pParentScope);
  if (!pFeature->feature) pFeature->feature = new FEATURE_GEOMETRY;
  // The hole position is put into the feature words before CalculateParams, so that parameters are
  // worked out for the place about to be written. The loop over the points keeps the same order.
  pFeature->feature->words[FW_FX] = pProfile->baseX;
  pFeature->feature->words[FW_FY] = pProfile->baseY;
  CalculateParams(false);
  OutputFrameByTemplate(body, this, lines, number, '0');
  if (!body->linesPoint.empty()) OutputFrameByTemplate(body, this, lines, number, '1');

  // A pattern cycle writes its base place only. For others, a point that coincides with the base
  // point is skipped, since the lines above have already written it.
  if (!isPattern) {
    for (CNode* node = pProfile->points.Head(); node; node = node->next) {
      const PROFILE_POINT* p = node->As<PROFILE_POINT>();
      if (!p || SamePoint2D(p->x, p->y, pProfile->baseX, pProfile->baseY)) continue;
      pFeature->feature->words[FW_FX] = p->x;
      pFeature->feature->words[FW_FY] = p->y;
      CalculateParams(false);
      // A further point writes the point lines, or the whole body when the
      // postprocessor gives none: no hole is left out.
      OutputFrameByTemplate(body, this, lines, number, body->linesPoint.empty() ? '0' : '1');
    }
  }

  if (!body->linesContour.empty()) {
    const TEMPLATE_LINE& contourLine = *body->linesContour.front();
    // The numbering flag and the alphabet state are changed for the contour lines only. Both are
    // put back after the loop, so the end lines are written with the state that held before.
    const bool prevNumbered = ModalState.isPrevNumbered;
    ModalState.isPrevNumbered = contourLine.isNumbered;
    g_Alphabet.SaveAndReset();
    std::vector<CContour*> contours;
    // The outer contour is used unless AllIsSour() holds for it; in that case the islands are
    // written instead, and null nodes are passed over.
    if (!pProfile->outer->AllIsSour()) {
      contours.push_back(pProfile->outer);
    } else {
      for (CNode* node = pProfile->islands.Head(); node; node = node->next)
        if (CContour* island = node->As<CContour>()) contours.push_back(island);
    }
    for (CContour* contour : contours) {
      CNodeList frames;
      ContourToFramesFeed(contour, frames);
      for (CNode* node = frames.Head(); node; node = node->next) {
        CCadreISO* frame = node->As<CCadreISO>();
        // The modal values are filled in first, and feed, speed and Z are then blanked with
        // kNoPosition. Blanking them earlier would let the fill overwrite it, and SetOutputValues
        // has to come after both.
        frame->FillModalValues();
        frame->F = frame->S = kNoPosition;
        frame->nTool = nTool;
        frame->nSpindle = nSpindle;
        frame->isInheritNumber = true;
        frame->Z1 = frame->Z2 = kNoPosition;
        if (auto* arc = dynamic_cast<CCadre_ArcG02*>(frame)) arc->ZC = kNoPosition;
        frame->SetOutputValues();
        frame->OverrideTemplateLines(contourLine);
        // An arc written as straight blocks writes them through the straight
        // move's template: the contour line too.
        FRAME_TEMPLATE* straight = dynamic_cast<CCadre_ArcG02*>(frame) ? g_FrameTemplates[FK_G01].get() : nullptr;
        // The straight template is shared through g_FrameTemplates, so its lines are replaced just
        // for this one Write and restored straight after. It may be null, hence the test on both
        // sides.
        if (straight) TemplateSaveAndOverrideLines(*straight, contourLine);
        number = frame->Write(lines, number);
        if (straight) TemplateRestoreLines(*straight);
        frame->RestoreTemplateLines();
      }
      DeleteFrames(frames);
    }
    ModalState.isPrevNumbered = prevNumbered;
    g_Alphabet.Restore();
  }

  if (!body->linesEnd.empty()) OutputFrameByTemplate(body, this, lines, number, '2');
  pTemplate = body;
  // The count is the growth of the list, so it takes in point, contour and end lines alike: from
  // 40 to 52 lines gives 12. In "end" mode the earlier count is kept.
  if (ModalState.sMode != "end") nLines = lines.Count() - countBefore;
  return number;
}

// For a cycle written by template this returns the count WriteByTemplate recorded, so it is
// meaningful only after Write. Otherwise the lines are worked out from the type and profile.
int CCycle_Auto::GetLineCount() {
  if (ModalState.VERSION == "18") {
    if (pTemplate) return nLines;
    ModalState.isDefaultText = true;
  }
  if (isGroup) {
    int count = 0;
    for (size_t i = 0; i < childCycles.size(); ++i) {
      CCycle_Auto* child = ChildCycle(i);
      if (child && child->isEnabled) count += child->GetLineCount();
    }
    return count;
  }
  // The count follows what the default text writes, line for line.
  if (sType == u"Milling") {
    // Matches the early return in WriteDefaultText, where only the CYCLE line is written.
    if (isPrepare || !pProfile) return 1;
    CContour* border = nullptr;
    bool withIslands = true;
    MillingContours(*this, border, withIslands);
    int count = 2;  // the CYCLE line and "G80"
    // Each contour adds its CONT line plus its frames. A border of three frames and no islands
    // gives 2 + 1 + 3 = 6 lines.
    if (border) count += 1 + CountRapidFrames(border);
    if (withIslands)
      for (CNode* node = pProfile->islands.Head(); node; node = node->next)
        if (CContour* island = node->As<CContour>()) count += 1 + CountRapidFrames(island);
    return count;
  }
  if (IsDrillingType(sType)) {
    if (!pProfile) return 0;
    // One line per point, plus the cycle line, plus the origin's position if there is one: three
    // points with an origin make 5.
    return pProfile->points.Count() + (DrillingOrigin(*pProfile) ? 2 : 1);
  }
  return 1;
}
