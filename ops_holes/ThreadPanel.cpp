/*
 * Lets the user edit a thread operation on a working copy: the panel is itself a CMill_THREAD,
 * loaded from the edited operation and written back only by ApplyWorkingCopy. The part's round
 * faces are sorted into groups of equal size, and a group's index is also its row in the list of
 * recognized faces. The support faces in pRegion->listFaces are the real selection; group ticks
 * are worked out from them, so whatever changes that list has to refresh the ticks. Recognition
 * depends on isVnutr and must run again, before the list is filled, when the thread kind changes.
 * Feed is derived from starts, pitch and spindle speed.
 */
#include "ops_holes/ThreadPanel.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "core/LSC.h"
#include "operation/PanelControls.h"
#include "operation/Region3D.h"
#include "ops_holes/HoleRecognition.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"

using namespace zavek::host;
using panelcontrols::AddControl;
using panelcontrols::Hide;
using panelcontrols::Same;

namespace {

// The chamfer limit: cones narrower than this are chamfers, not threads.
constexpr double kChamferLimit = 5.0;
constexpr int kHelpTopicThread = 72000;

// Finds the choice by comparing the shown text with the items, so the first of two equal texts
// wins; -1 means the text matches no item.
int ChosenIndex(IPropertyCombo* combo) {
  const std::u16string text = combo->Value().ToBstr().Utf16();
  for (int i = 0; i < combo->ItemCount(); ++i)
    if (combo->ItemText(i) == text) return i;
  return -1;
}

// The format has to take two real numbers and then an integer, in that order.
std::u16string Text(const char* format, double a, double b, int count) {
  return zavek::os::Utf8ToUtf16(zavek::os::FormatC(format, a, b, count));
}

}  // namespace

std::u16string ThreadGroupText(const CThreadGroup& g) {
  if (g.kind == 0) return zavek::os::Utf8ToUtf16(zavek::os::FormatC(" Цилиндр d%g - %d шт.", g.diameter, g.count));
  const double half = std::fabs(g.coneAngle2) / 2;
  // The cone's radial run: a half-angle of 45 degrees and a height of 2 give 2, which is under the
  // limit of 5 and, at diameter 20, under the radius of 10, so the row reads as a chamfer 2*45.
  const double c = std::tan(half * M_PI / 180) * g.coneHeight;
  if (c < kChamferLimit && c < g.diameter / 2 - 1e-6) return Text(" Фаска %g*%g - %d шт.", c, half, g.count);
  return zavek::os::Utf8ToUtf16(zavek::os::FormatC(" Конус d%g - %d шт.", g.diameter, g.count));
}

// The values are copied into the CMill_THREAD part only; the default name is taken over by a
// separate assignment. A null operation leaves the defaults in place.
CMillPanel_THREAD::CMillPanel_THREAD(CMill_THREAD* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    CMill_THREAD::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

CMillPanel_THREAD::~CMillPanel_THREAD() = default;

void CMillPanel_THREAD::LoadWorkingCopy() {
  if (pEditedMill) CMill_THREAD::operator=(*pEditedMill);
}

void CMillPanel_THREAD::ApplyWorkingCopy() {
  // The cast picks the operation part out of the panel, so none of the controls or groups take
  // part in the assignment.
  if (pEditedMill) *pEditedMill = static_cast<const CMill_THREAD&>(*this);
}

// ---------------------------------------------------------------- recognition

void CMillPanel_THREAD::RecognizeThreads() {
  // Emptied before the early returns, so without an open part the list shows nothing instead of
  // the groups of an earlier recognition.
  groups.clear();
  if (!g_Api7Application) return;
  ComPtr<IDocument> document = g_Api7Application->ActiveDocument();
  ComPtr<IPart> part = document ? document->TopPart() : nullptr;
  if (!part) return;
  for (const RoundFaceData& face : PartRoundFaces(part.Get())) {
    if (!IsSupportFace(face)) continue;
    int kind = 0;
    double diameter = 2 * face.radius, angle2 = 0, height = 0;
    if (face.kind == RoundSurfaceKind::Cone) {
      const double r = std::max(face.radiusLow, face.radiusHigh);
      height = face.axisHigh - face.axisLow;
      const double radial = height * std::tan(std::fabs(face.halfAngle) * M_PI / 180);
      // A cone with radii 10 and 20 and height 10 has a radial run of 10: above 5 and below 20, so
      // it is kept with diameter 40. A cone that runs to a point has a run equal to its radius and
      // is dropped.
      if (!(radial > kChamferLimit - 1e-6 && radial < r - 1e-6)) continue;
      kind = 1;
      diameter = 2 * r;
      // The sign is kept, so cones that open in opposite directions land in different groups even
      // when their sizes agree.
      angle2 = 2 * face.halfAngle;
    }
    ComPtr<IModelEntity> object = part->ModelObject(kObjectFace, face.faceId);
    // Checked before a group is made, so no group can exist without a face.
    if (!object) continue;
    // Searched anew for each face, because adding a group may move the vector's elements and leave
    // an older pointer dangling. Sizes are compared with those of the group's first face.
    CThreadGroup* group = nullptr;
    for (CThreadGroup& g : groups)
      if (g.kind == kind && std::fabs(g.diameter - diameter) < g_Tolerance &&
          std::fabs(g.coneAngle2 - angle2) < g_Tolerance && std::fabs(g.coneHeight - height) < g_Tolerance) {
        group = &g;
        break;
      }
    if (!group) {
      groups.push_back({diameter, angle2, height, 0, kind, false, {}});
      group = &groups.back();
    }
    ++group->count;
    group->faces.push_back(ComPtr<IUnknown>(static_cast<IUnknown*>(object.Get())));
  }
}

void CMillPanel_THREAD::FillRecognizedList() {
  if (!pListRecognized) return;
  // Rows are added in the order of groups, which OnListItemCheck relies on when it uses the row
  // number as an index.
  pListRecognized->RemoveAll();
  for (const CThreadGroup& g : groups) pListRecognized->AddRow(ThreadGroupText(g));
  UpdateGroupChecks();
}

void CMillPanel_THREAD::UpdateGroupChecks() {
  for (size_t i = 0; i < groups.size(); ++i) {
    CThreadGroup& g = groups[i];
    g.isChecked = false;
    for (const ComPtr<IUnknown>& face : g.faces)
      g.isChecked = g.isChecked || (pRegion && pRegion->listFaces.FindComObject(face));
    // The row count is tested because groups can hold entries before the list has rows for them.
    if (pListRecognized && static_cast<int>(i) < pListRecognized->RowCount())
      pListRecognized->SetRowChecked(static_cast<int>(i), g.isChecked);
  }
}

// ---------------------------------------------------------------- controls

void CMillPanel_THREAD::BuildStrategyControls(IPropertyTab*) {
  // The thread controls go on the region tab, whatever tab the caller passes.
  IPropertyTab* tab = pTabRegion.Get();
  if (!tab) return;
  tab->SetCaption(u"Опорные объекты");
  Hide(pEditPripusk.Get());
  Hide(pCheckShowRegion.Get());
  Hide(pCheckUseRegion.Get());
  if (pListFaces) {
    pListFaces->SetCaption(u"Опорные поверхности (выбранные)");
    pListFaces->SetTip(u"Опорные поверхности резьбы (выбранные)");
    pListFaces->SetHint(u"Опорные поверхности резьбы (выбранные)");
  }
  pCheckExternal = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Внешняя резьба", u"Внешняя резьба");
  // The box asks for an external thread while the field says internal, hence the negation here and
  // when the value is read back.
  pCheckExternal->SetChecked(!isVnutr);
  pListRecognized = AddControl<IPropertyList>(tab, kControlList, u"Распознанные поверхности на детали",
                                              u"Распознанные поверхности на детали");
  pListRecognized->SetCheckBoxes(true);
  pEditDiametr = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Диаметр резьбы", u"Диаметр резьбы , мм",
                                           u"Диаметр резьбы, мм");
  pEditDiametr->SetRange(0.01, 500.0);
  // Only the displayed value is limited: a Diametr of 0 shows as 0.01 while the field keeps 0
  // until the controls are read back.
  pEditDiametr->SetValue(Variant(std::clamp(Diametr, 0.01, 500.0)));
  pComboNapr = AddControl<IPropertyCombo>(tab, kControlCombo, u"Направление", u"Направление витков резьбы");
  pComboNapr->SetListOnly(true);
  // Item order carries the meaning: index 0 is right-hand and index 1 left-hand, as indNapr is set
  // from the index.
  pComboNapr->AddItem(u"правое");
  pComboNapr->AddItem(u"левое");
  pComboNapr->SetCurrentIndex(indNapr ? 1 : 0);
  pEditStep = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Шаг", u"Шаг резьбы , мм", u"Шаг резьбы, мм");
  pEditStep->SetRange(0.01, 50.0);
  pEditStep->SetValue(Variant(std::clamp(Step, 0.01, 50.0)));
  pEditNzahod = AddControl<IPropertyEdit>(tab, kControlIntEdit, u"Число заходов", u"Число заходов");
  pEditNzahod->SetRange(1, 10);
  pEditNzahod->SetValue(Variant(std::clamp(Nzahod, 1, 10)));
  pEditVrezanie = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод", u"Длина подвода инструмента, мм");
  pEditVrezanie->SetRange(-100.0, 100.0);
  pEditVrezanie->SetValue(Variant(std::clamp(Vrezanie, -100.0, 100.0)));
  pEditPerebeg = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Перебег", u"Длина перебега инструмента, мм");
  pEditPerebeg->SetRange(-100.0, 100.0);
  pEditPerebeg->SetValue(Variant(std::clamp(Perebeg, -100.0, 100.0)));
  // Feed per minute is the lead times the spindle speed: 1 start, pitch 1.5 and 500 turns give
  // 750.
  Spod = SpodInput = Nzahod * Step * Nshp;
  RecognizeThreads();
  FillRecognizedList();
}

void CMillPanel_THREAD::FillMachineCycleList() {
  if (!pComboCycles) return;
  if (indShema == 1) {
    CMillPanel::FillMachineCycleList();
    return;
  }
  if (indShema != 0) return;
  pComboCycles->ClearItems();
  pComboCycles->SetEnabled(true);
  // The order must match indCycleElementar: 0 is single-pass tapping, 1 multi-pass tapping, 2
  // helical milling.
  for (const char16_t* item : {u"Однопроходное нарезания резьбы метчиком",
                               u"Цикл многопроходного нарезания резьбы метчиком", u"Цикл фрезерования резьбы по спирали"})
    pComboCycles->AddItem(item);
  if (indCycleElementar >= 0 && indCycleElementar <= 2) pComboCycles->SetCurrentIndex(indCycleElementar);
  pComboCycles->SetTip(u"Схема нарезания резьбы");
  pComboCycles->SetHint(u"Список циклов в элементарных движениях");
}

void CMillPanel_THREAD::GetDisplayName() {
  sNameMill = Bstr(zavek::os::Utf8ToUtf16(zavek::os::FormatC("Резьба M%g-%g", Diametr, Step)));
  if (pComboName) {
    pComboName->AddItem(sNameMill.Utf16());
    pComboName->SetValue(Variant(sNameMill));
  }
}

void CMillPanel_THREAD::FillPropertyRows() {
  if (pCheckCorrectRadius) pCheckCorrectRadius->SetVisible(false);
  if (pComboName) {
    pComboName->AddItem(u"Нарезание резьбы");
    pComboName->SetCurrentIndex(0);
  }
  SetHelpContext(kHelpTopicThread);
}

// ---------------------------------------------------------------- notifications

int CMillPanel_THREAD::OnControlValueChanged(IPropertyControl* control) {
  // The base handles its own controls first, and also gets the call when control is null.
  CMillPanel::OnControlValueChanged(control);
  if (!control) return 1;
  bool path = false;
  if (Same(control, pCheckExternal.Get())) {
    // isVnutr still holds the old kind here, so the present faces are stored under the kind being
    // left. This has to come before the flag changes.
    std::vector<ComPtr<IUnknown>>& current = isVnutr ? innerFaces : outerFaces;
    current.clear();
    for (CNode* n = pRegion->listFaces.Head(); n; n = n->next) current.emplace_back(n->ComObject());
    isVnutr = !control->Value().ToBool();
    ClearRegionFaces(*pRegion);
    // Remembered faces are tested again under the new kind before they return to the selection.
    for (const ComPtr<IUnknown>& face : isVnutr ? innerFaces : outerFaces)
      if (IsSupportFace(face.Get())) pRegion->listFaces.AddComObject(face);
    // Needs the new isVnutr and the restored face list: the first decides which faces are
    // recognized, the second which groups are ticked.
    RecognizeThreads();
    FillRecognizedList();
    FillRegionFaceList(*pRegion);
    if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());
    path = true;
  } else if (Same(control, pComboNapr.Get())) {
    const int index = ChosenIndex(pComboNapr.Get());
    // Text that matches no item gives -1 and leaves the hand as it was.
    if (index >= 0) indNapr = index != 0;
    path = true;
  } else if (Same(control, pEditDiametr.Get()) || Same(control, pEditStep.Get()) ||
             Same(control, pEditNzahod.Get()) || Same(control, pEditNshp.Get())) {
    // A change to one of these controls reads them all, so limited display values also reach the
    // fields.
    Diametr = pEditDiametr->Value().ToDouble();
    Step = pEditStep->Value().ToDouble();
    Nzahod = std::clamp(pEditNzahod->Value().ToInt(), 1, 10);
    dNzahod = Nzahod;
    if (pEditNshp) Nshp = NshpInput = pEditNshp->Value().ToDouble();
    Spod = SpodInput = Nzahod * Step * Nshp;
    if (pEditSpod) pEditSpod->SetValue(Variant(Spod));
    if (isAutoName) GetDisplayName();
  } else if (Same(control, pEditVrezanie.Get())) {
    Vrezanie = control->Value().ToDouble();
    path = true;
  } else if (Same(control, pEditPerebeg.Get())) {
    Perebeg = control->Value().ToDouble();
    path = true;
  }
  if (path) RecalculatePath();
  Redraw();
  return 1;
}

int CMillPanel_THREAD::OnControlButton(IPropertyControl* control, int buttonId) {
  const int result = CMillPanel::OnControlButton(control, buttonId);
  // The base may have changed the support faces, so the ticks are worked out again after it.
  UpdateGroupChecks();
  return result;
}

int CMillPanel_THREAD::OnListItemCheck(IPropertyControl* control, int row, bool checked) {
  const int result = CMillPanel::OnListItemCheck(control, row, checked);
  if (!control || !Same(control, pListRecognized.Get()) || row < 0 || row >= static_cast<int>(groups.size()))
    return result;
  CThreadGroup& group = groups[static_cast<size_t>(row)];
  group.isChecked = checked;
  for (const ComPtr<IUnknown>& face : group.faces) {
    // A group is ticked as soon as one face is selected, so it may be partly selected; the test
    // keeps faces from being added twice or removed when absent.
    const bool listed = pRegion->listFaces.FindComObject(face) != nullptr;
    if (checked && !listed) pRegion->listFaces.AddComObject(face);
    if (!checked && listed) pRegion->listFaces.RemoveComObject(face);
  }
  FillRegionFaceList(*pRegion);
  if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());
  RecalculatePath();
  Redraw();
  return 1;
}

int CMillPanel_THREAD::RefreshControls(int tab) {
  const int result = CMillPanel::RefreshControls(tab);
  if (tab == kTabRegion) FillRecognizedList();
  if (tab == kTabModes && pEditSpod) pEditSpod->SetValue(Variant(Spod));
  return result;
}

void CMillPanel_THREAD::NotifyPlan() {
  CMillPanel::NotifyPlan();
  // Drops the references held on the model's faces.
  groups.clear();
}

bool CMillPanel_THREAD::FilterSelection(IUnknown* candidate) {
  // Faces are filtered only while nResult is 0; after that every candidate passes.
  if (nResult != 0) return true;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(candidate);
  if (!entity || entity->Type() != kObjectFace) return false;
  return IsSupportFace(candidate);
}

int CMillPanel_THREAD::OnObjectPicked(IUnknown* picked) {
  const int result = CMillPanel::OnObjectPicked(picked);
  if (nResult == 0) UpdateGroupChecks();
  return result;
}

int EditThreadOperation(CMill_THREAD* operation) {
  if (!operation) return 0;
  CMillPanel_THREAD panel(operation);
  // Repeats the copy made by the constructor, so the panel starts from the operation's current
  // values.
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
