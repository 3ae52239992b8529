// The Z-level operation panel.
#include "ops_milling/ZLayersPanel.h"

#include <string>

#include "core/LSC.h"
#include "operation/FaceGroups.h"
#include "operation/PlungeDialog.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"
#include "shell/HostConnection.h"
#include "shell/HostSelection.h"

#include "operation/PanelControls.h"

using namespace zavek::host;

namespace {

// Runs the property panel for one Z-level operation on top of the common CMillPanel. The panel
// object is itself a CMill_Z_LAYERS, so the controls edit its own fields, and the edited operation
// changes only when ApplyWorkingCopy assigns them back. Handlers call the CMillPanel version
// first, then change the working copy or pRegion, recompute with RaschetRegion, and show and
// redraw the result. The lists listCandidateOps, listFeatureGroups and listGroupElements run
// parallel to the rows of their list controls: a row number is used directly as a node index, so
// lists and rows must be filled and emptied together.
constexpr int kVertexObjectType = 8;

bool Host17() { return g_HostMajorVersion >= 17; }

// The region holds every face of the list (an empty list is not held).
bool FacesHeld(const CRegion3D& region, const CNodeList& faces) {
  if (faces.IsEmpty()) return false;
  for (CNode* n = faces.Head(); n; n = n->next)
    if (!region.listFaces.FindComObject(ComPtr<IUnknown>(n->ComObject()))) return false;
  return true;
}

// CollectObjects fills a temporary list whose COM references belong to this call, so they are
// released before returning, whatever the answer. A group that yields no faces counts as not held,
// because FacesHeld refuses an empty list.
bool GroupHeld(const CRegion3D& region, const CFaceGroup& group) {
  CNodeList faces;
  group.CollectObjects(faces);
  const bool held = FacesHeld(region, faces);
  faces.ReleaseComObjects();
  return held;
}

std::u16string ElementLabel(const CFaceGroup& group) {
  std::u16string label = FeatureGroupLabel(group);
  // Only these two kinds carry their diameter in the label; a dDiameter of 8.5 adds " d8.5".
  if (group.nKind == 11 || group.nKind == 21)
    label += zavek::os::Utf8ToUtf16(zavek::os::FormatC(" d%g", group.dDiameter));
  return label;
}

using panelcontrols::AddControl;

using panelcontrols::Same;

// Finds the chosen item by comparing the combo's value with each item's text, so the result is the
// first match, or -1 when the text is no item. Callers treat -1 as no choice and leave their index
// unchanged. Two items with equal text could not be told apart.
int ChosenIndex(IPropertyCombo* combo) {
  const std::u16string text = combo->Value().ToBstr().Utf16();
  for (int i = 0; i < combo->ItemCount(); ++i)
    if (combo->ItemText(i) == text) return i;
  return -1;
}

}  // namespace

CMillPanel_Z_LAYERS::CMillPanel_Z_LAYERS(CMill_Z_LAYERS* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    // The qualified call assigns only the CMill_Z_LAYERS part and leaves the CMillPanel part of
    // this object alone. It comes before the default name is settled, so that the fallback below
    // sees the operation's own values.
    CMill_Z_LAYERS::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
  // The caption's kind name: the Z-level operation carries none of its own.
  if (sNameDefault.empty()) sNameDefault = Bstr(u"Фрезерование на Z-уровнях");
}

// The three lists differ in ownership. The candidates hold COM references to release, the feature
// groups are heap objects deleted here, and listGroupElements only points into those groups, so it
// is cleared without deleting anything.
CMillPanel_Z_LAYERS::~CMillPanel_Z_LAYERS() {
  listCandidateOps.ReleaseComObjects();
  for (CNode* n = listFeatureGroups.Head(); n; n = n->next) delete n->As<CFaceGroup>();
  listFeatureGroups.Clear();
  listGroupElements.Clear();
}

void CMillPanel_Z_LAYERS::LoadWorkingCopy() {
  if (pEditedMill) CMill_Z_LAYERS::operator=(*pEditedMill);
}

void CMillPanel_Z_LAYERS::ApplyWorkingCopy() {
  // The cast narrows the panel to its CMill_Z_LAYERS part, so only the operation's values reach
  // the edited object.
  if (pEditedMill) *pEditedMill = static_cast<const CMill_Z_LAYERS&>(*this);
}

// ---------------------------------------------------------------- controls

void CMillPanel_Z_LAYERS::AddRegionTabControls(IPropertyTab* tab) {
  pComboSposob = AddControl<IPropertyCombo>(tab, kControlCombo, Host17() ? u"Способ построения" : u"Способ",
                                     u"Способ построения области обработки");
  pComboSposob->SetListOnly(true);
  pComboSposob->AddItem(u"по граням модели");
  pComboSposob->AddItem(u"по операциям дерева");
  // The item order above fixes the meaning of indSposob: 0 is by model faces, 1 is by tree
  // operations. Anything else falls back to 0, so that the combo and the tests on indSposob agree.
  if (pRegion->indSposob < 0 || pRegion->indSposob > 1) pRegion->indSposob = 0;
  pComboSposob->SetCurrentIndex(pRegion->indSposob);

  pListOperations = AddControl<IPropertyList>(tab, kControlList, u"Опорные операции", u"Опорные операции дерева");
  pListOperations->SetCheckBoxes(true);
  // Starts disabled; UpdateRegionMethodStates sets the state that fits indSposob once the strategy
  // controls have been built.
  pListOperations->SetEnabled(false);
  FillCandidateOperations();
  pOperationsButtons = pListOperations->ButtonBar();
  if (!pOperationsButtons) throw ComError(E_POINTER, "the operation list has no button bar");
  // The image source depends on the host version, but the button id is the same in both cases, so
  // OnControlButton tests a single id.
  pOperationsButtons->AddButton(kButtonClearList, Host17() ? 57451 : kButtonClearList, u"Очистить список",
                                Host17() ? nullptr : g_ModuleHandle);
  pOperationsButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFeatures.IsEmpty());

  pCheckDifference = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Вычитать деталь", u"Вычитать деталь");
  pCheckDifference->SetChecked(pRegion->isDifferenceDetail);
}

void CMillPanel_Z_LAYERS::FillCandidateOperations() {
  // The old references are released and the rows removed together, before any early return, so
  // without an active part both are left empty rather than out of step.
  listCandidateOps.ReleaseComObjects();
  pListOperations->RemoveAll();
  ComPtr<IDocument> document = g_Api7Application ? g_Api7Application->ActiveDocument() : nullptr;
  ComPtr<IPart> part = document ? document->TopPart() : nullptr;
  if (!part) return;
  // The operations of the model tree that made bodies of the part.
  for (int i = 0; i < part->BodyCount(); ++i) {
    ComPtr<IModelEntity> operation = part->ModelObject(kObjectFeature, part->BodyId(i));
    ComPtr<IRegionHostFeature> feature = operation ? operation->Feature() : nullptr;
    // Bodies whose operation gives no feature, or a feature without bodies, get neither a node nor
    // a row. This is why the row number can differ from the body index i, and why the tick below
    // uses the row returned by AddRow.
    if (!feature || feature->BodyCount() <= 0) continue;
    listCandidateOps.AddComObject(operation);
    const int row = pListOperations->AddRow(zavek::os::Utf8ToUtf16(part->BodyName(i)));
    pListOperations->SetRowChecked(row, pRegion->listFeatures.FindComObject(operation) != nullptr);
  }
}

bool CMillPanel_Z_LAYERS::ToggleOperation(IUnknown* operation) { return pRegion->ToggleFeature(operation); }

// The region must be recomputed first, since both the display and the redraw show its result. The
// region is drawn only while the show-region box is ticked.
void CMillPanel_Z_LAYERS::OperationsChanged() {
  pRegion->RaschetRegion();
  if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
  Redraw();
  if (pOperationsButtons) pOperationsButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFeatures.IsEmpty());
}

void CMillPanel_Z_LAYERS::BuildStrategyControls(IPropertyTab* tab) {
  pListGroups = AddControl<IPropertyList>(tab, kControlList,
                                   Host17() ? u"Распознанные группы элементов" : u"Распознанные группы элементов на детали",
                                   u"Распознанные группы элементов на детали");
  pListGroups->SetCheckBoxes(true);
  pListElements = AddControl<IPropertyList>(tab, kControlList, Host17() ? u"Элементы группы" : u"Элементы внутри группы",
                                     u"Элементы внутри группы");
  pListElements->SetCheckBoxes(true);
  // Both lists must exist by now, because FillFeatureGroups does nothing while either one is
  // missing.
  FillFeatureGroups();

  pComboDepth = AddControl<IPropertyCombo>(tab, kControlCombo, Host17() ? u"Глубина обработки" : u"Глубина", u"Глубина обработки");
  pComboDepth->SetListOnly(true);
  pComboDepth->AddItem(u"По модели   ");
  pComboDepth->AddItem(u"На расстояние ");
  pComboDepth->AddItem(u"До вершины ");
  // The items above define indDepth: 0 follows the model, 1 limits by distance, 2 goes to a picked
  // vertex. The distance and vertex fields below are enabled only for their own index.
  if (indDepth < 0 || indDepth > 2) indDepth = 0;
  pComboDepth->SetCurrentIndex(indDepth);

  pEditDepth = AddControl<IPropertyEdit>(tab, kControlRealEdit, Host17() ? u"Значение глубины" : u"Значение глубины, мм",
                                  u"Значение глубины, мм");
  // A depth limit is a distance down from the top of the pieces.
  pEditDepth->SetRange(0, 100000);
  if (Depth < 0) Depth = 0;
  pEditDepth->SetValue(Variant(Depth));
  pEditDepth->SetEnabled(indDepth == 1);

  pEditVertex = AddControl<IPropertyEdit>(tab, kControlTextEdit, u"Вершина", u"Вершина");
  pEditVertex->SetReadOnly(true);
  pEditVertex->SetEnabled(indDepth == 2);
  ShowDepthVertex();

  pEditVrezanie = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Подвод по Z", u"Длина подвода инструмента по оси Z (_VREZ), мм");
  // The approach runs above the start of the passes.
  pEditVrezanie->SetRange(0, 10000);
  if (Vrezanie < 0) Vrezanie = 0;
  pEditVrezanie->SetValue(Variant(Vrezanie));

  pButtonPlunge = AddControl<IPropertyControl>(tab, kControlButton, u" Врезание по Z... ", u"Параметры врезания по Z");
  pButtonPlunge->SetEnabled(indShema != 1);
  // Comes last because it also sets controls created in this method, namely the group and element
  // lists.
  UpdateRegionMethodStates();
}

// Scheme 0 offers four built-in cycles whose order matches indCycleElementar 0 to 3, and an index
// outside that range becomes 0. Scheme 1 leaves the list to CMillPanel and disables the plunge
// button. Any other scheme leaves the combo and the button as they are.
void CMillPanel_Z_LAYERS::FillMachineCycleList() {
  if (!pComboCycles) return;
  if (indShema == 0) {
    pComboCycles->ClearItems();
    pComboCycles->SetEnabled(true);
    for (const char16_t* item : {u"Зигзаг  ", u"Эквидистантная", u"Построчная", u"HSM-траектория"})
      pComboCycles->AddItem(item);
    if (indCycleElementar < 0 || indCycleElementar > 3) indCycleElementar = 0;
    pComboCycles->SetCurrentIndex(indCycleElementar);
    pComboCycles->SetTip(u"Список циклов в элементарных движениях");
    pComboCycles->SetHint(u"Список циклов в элементарных движениях");
    if (pButtonPlunge) pButtonPlunge->SetEnabled(true);
  } else if (indShema == 1) {
    CMillPanel::FillMachineCycleList();
    if (pButtonPlunge) pButtonPlunge->SetEnabled(false);
  }
}

// Builds the name from the tool's diameter, twice the correction radius: an Rcorrect of 5 gives
// "d10". Rework operations keep the name they have.
void CMillPanel_Z_LAYERS::GetDisplayName() {
  if (nTypeMill == kMillRework) return;
  sNameMill = Bstr(zavek::os::FormatC("Фрезерование d%g", 2 * Rcorrect));
  if (pComboName) pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_Z_LAYERS::FillPropertyRows() {
  if (pEditRcorrect) pEditRcorrect->SetCaption(u"Радиус коррекции (параметр Rcorr минус износ)");
  if (pComboName) {
    for (const char16_t* item : {u"Карман", u"Прямоугольный карман", u"Круглый карман", u"Паз", u"Z-уровни: Зигзаг",
                                 u"Z-уровни: Эквидистантная", u"Z-уровни: Построчная"})
      pComboName->AddItem(item);
    // Choosing an item also sets the combo's value, so the operation's own name has to be written
    // after this call.
    pComboName->SetCurrentIndex(0);
    // The name stays the operation's until the user chooses another.
    pComboName->SetValue(Variant(sNameMill));
  }
  SetHelpContext(kHelpTopicOperationPanel);
}

// Exactly one of the two region methods has its controls enabled. Each control is tested for null,
// so the method can be called before every tab has been built.
void CMillPanel_Z_LAYERS::UpdateRegionMethodStates() {
  const bool byOperations = pRegion->indSposob == 1;
  if (pListOperations) pListOperations->SetEnabled(byOperations);
  if (pCheckDifference) pCheckDifference->SetEnabled(byOperations);
  if (pListFaces) pListFaces->SetEnabled(!byOperations);
  if (pEditPripusk) pEditPripusk->SetEnabled(!byOperations);
  if (pListGroups) pListGroups->SetEnabled(!byOperations);
  if (pListElements) pListElements->SetEnabled(!byOperations);
}

void CMillPanel_Z_LAYERS::ShowDepthVertex() {
  if (!pEditVertex) return;
  // pPointDepth may be empty or hold an object without the point interface; both cases show the
  // "not defined" text.
  ComPtr<IRegionHostPoint> point = ComPtr<IRegionHostPoint>::QueryFrom(pPointDepth.Get());
  if (!point) {
    pEditVertex->SetValue(Variant(u"Объект не определен"));
    return;
  }
  double x = 0, y = 0, z = 0;
  point->GetPoint(x, y, z);
  // The point comes in world coordinates and is converted in place, so the z shown is the height
  // in the local system, with three decimals: 12.5 appears as "z=12.500".
  g_LSC.WorldToLSC(x, y, z);
  pEditVertex->SetValue(Variant(zavek::os::FormatC("Вершина (z=%1.3f)", z)));
}

// ---------------------------------------------------------------- events

int CMillPanel_Z_LAYERS::OnControlValueChanged(IPropertyControl* control) {
  CMillPanel::OnControlValueChanged(control);
  if (!control) return 1;
  bool showRegion = false;
  if (Same(control, pComboSposob.Get())) {
    const int index = ChosenIndex(pComboSposob.Get());
    // Choosing the current method again stops here, which spares the selection change and a
    // recomputation.
    if (index < 0 || index == pRegion->indSposob) return 1;
    pRegion->indSposob = index;
    UpdateRegionMethodStates();
    // Groups are not recognised while the region is built from operations, so a panel opened that
    // way reaches this point with an empty list. FillFeatureGroups reads indSposob, so the new
    // value must already be stored.
    if (index == 0 && listFeatureGroups.IsEmpty()) FillFeatureGroups();
    ClearHostSelection();
    if (index == 1)
      pRegion->HighlightFeatures();
    else
      pRegion->HighlightFaces();
    pRegion->RaschetRegion();
    showRegion = true;
  }
  if (Same(control, pComboDepth.Get())) {
    const int index = ChosenIndex(pComboDepth.Get());
    if (index < 0) return 1;
    indDepth = index;
    pEditDepth->SetEnabled(indDepth == 1);
    pEditVertex->SetEnabled(indDepth == 2);
    if (indDepth == 2) ShowDepthVertex();
    // Switching to a distance with practically no depth set starts from the largest extent of the
    // pieces, so the limit does not begin at zero. A depth of 0.001 or more is kept.
    if (indDepth == 1 && Depth < 0.001) {
      Depth = pRegion->GetMaxPieceExtent();
      pEditDepth->SetValue(Variant(Depth));
    }
    pRegion->RaschetRegion();
    showRegion = true;
  }
  if (Same(control, pEditDepth.Get())) {
    Depth = control->Value().ToDouble();
    pRegion->RaschetRegion();
    showRegion = true;
  }
  if (Same(control, pCheckDifference.Get())) {
    pRegion->isDifferenceDetail = control->Value().ToBool();
    pRegion->RaschetRegion();
    // Unlike the method and depth changes, this one draws the region only when the show-region box
    // is ticked.
    if (pCheckShowRegion && pCheckShowRegion->Checked()) pRegion->ShowRegion();
    Redraw();
    return 1;
  }
  if (Same(control, pEditVrezanie.Get())) {
    Vrezanie = control->Value().ToDouble();
    // The approach length affects the path alone, so the region is not recomputed.
    RecalculatePath();
    return 1;
  }
  if (showRegion) {
    pRegion->ShowRegion();
    Redraw();
  }
  return 1;
}

int CMillPanel_Z_LAYERS::OnControlButton(IPropertyControl* control, int buttonId) {
  CMillPanel::OnControlButton(control, buttonId);
  if (!control) return 1;
  if (Same(control, pListOperations.Get()) && buttonId == kButtonClearList) {
    // Clears the ticks, the button state and the region's references together, then recomputes, so
    // the list shows what the region holds.
    for (int r = 0; r < pListOperations->RowCount(); ++r) pListOperations->SetRowChecked(r, false);
    pOperationsButtons->SetButtonEnabled(kButtonClearList, false);
    pRegion->listFeatures.ReleaseComObjects();
    pRegion->RaschetRegion();
  }
  // The ticks are derived from the region's face list, so they are read again after the base class
  // has handled the button.
  if (Same(control, pListFaces.Get()) && buttonId == kButtonClearList) RefreshFeatureTicks();
  if (Same(control, pButtonPlunge.Get())) {
    // The dialog is given the working copy's plunge record by address; the path is recomputed only
    // when it is closed with OK.
    CDialog_PlungeZ dialog(&ParamPlungeZ);
    if (dialog.DoModal() == IDOK) RecalculatePath();
  }
  return 1;
}

int CMillPanel_Z_LAYERS::OnListSelect(IPropertyControl* control, int row, bool selected) {
  CMillPanel::OnListSelect(control, row, selected);
  // Deselection events and rows below zero are ignored, so the element list keeps showing the last
  // selected group.
  if (!control || !selected || row < 0) return 1;
  if (Same(control, pListGroups.Get())) {
    CNode* node = listFeatureGroups.FindNodeByIndex(row);
    if (!node) return 1;
    CFaceGroup* group = node->As<CFaceGroup>();
    CNodeList faces;
    group->CollectObjects(faces);
    SelectComObjects(faces);
    faces.ReleaseComObjects();
    FillGroupElements(group);
    // FillGroupElements has just created fresh rows without ticks, so the ticks must be set after
    // it.
    RefreshFeatureTicks();
  } else if (Same(control, pListElements.Get())) {
    CNode* node = listGroupElements.FindNodeByIndex(row);
    if (node) SelectComObjects(node->As<CFaceGroup>()->listFaces);
  }
  return 1;
}

void CMillPanel_Z_LAYERS::FillFeatureGroups() {
  if (!pListGroups || !pListElements) return;
  // The elements point into these groups, so both lists are emptied together; otherwise
  // listGroupElements would keep pointers to deleted objects.
  for (CNode* n = listFeatureGroups.Head(); n; n = n->next) delete n->As<CFaceGroup>();
  listFeatureGroups.Clear();
  listGroupElements.Clear();
  pListGroups->RemoveAll();
  pListElements->RemoveAll();
  // With the region built from operations, both lists stay empty and the recognition is skipped.
  if (pRegion->indSposob != 0) return;
  pRegion->RecognizeFeatureGroups(listFeatureGroups);
  for (CNode* n = listFeatureGroups.Head(); n; n = n->next) {
    const CFaceGroup* group = n->As<CFaceGroup>();
    pListGroups->AddRow(FeatureGroupLabel(*group) +
                        zavek::os::Utf8ToUtf16(zavek::os::FormatC(" - %d шт.", group->listNested.Count() + 1)));
  }
  // The first group held whole, or holding a held element, becomes current.
  int row = 0;
  for (CNode* n = listFeatureGroups.Head(); n; n = n->next, ++row) {
    CFaceGroup* group = n->As<CFaceGroup>();
    // Partial holding is enough here: the group's whole set, its own faces, or those of one nested
    // element. The tick is stricter, so the current row can be unticked.
    bool current = GroupHeld(*pRegion, *group) || FacesHeld(*pRegion, group->listFaces);
    for (CNode* e = group->listNested.Head(); e && !current; e = e->next)
      current = FacesHeld(*pRegion, e->As<CFaceGroup>()->listFaces);
    if (!current) continue;
    pListGroups->SetSelectedRow(row);
    FillGroupElements(group);
    break;
  }
  RefreshFeatureTicks();
}

void CMillPanel_Z_LAYERS::FillGroupElements(CFaceGroup* group) {
  if (!pListElements) return;
  listGroupElements.Clear();
  pListElements->RemoveAll();
  if (!group) return;
  // The group itself takes row 0 and its nested elements follow. The list borrows the pointers;
  // the groups in listFeatureGroups must outlive it.
  listGroupElements.Append(group);
  for (CNode* n = group->listNested.Head(); n; n = n->next) listGroupElements.Append(n->As<CFaceGroup>());
  for (CNode* n = listGroupElements.Head(); n; n = n->next)
    pListElements->AddRow(ElementLabel(*n->As<CFaceGroup>()));
}

// Recomputes the ticks from the region's face list instead of tracking changes. A group row needs
// all the faces CollectObjects gives, an element row only its own listFaces, so one element can be
// ticked while its group is not. The row limit guards against a list longer than its control.
void CMillPanel_Z_LAYERS::RefreshFeatureTicks() {
  int row = 0;
  if (pListGroups)
    for (CNode* n = listFeatureGroups.Head(); n && row < pListGroups->RowCount(); n = n->next, ++row)
      pListGroups->SetRowChecked(row, GroupHeld(*pRegion, *n->As<CFaceGroup>()));
  row = 0;
  if (pListElements)
    for (CNode* n = listGroupElements.Head(); n && row < pListElements->RowCount(); n = n->next, ++row)
      pListElements->SetRowChecked(row, FacesHeld(*pRegion, n->As<CFaceGroup>()->listFaces));
}

void CMillPanel_Z_LAYERS::TickFeatureFaces(const CNodeList& faces, bool in) {
  for (CNode* n = faces.Head(); n; n = n->next) {
    ComPtr<IUnknown> face(n->ComObject());
    // Testing first keeps a face from entering the region twice when features share it or it was
    // picked before, and avoids removing one that is absent.
    const bool held = pRegion->listFaces.FindComObject(face) != nullptr;
    SelectHostObject(face.Get(), in);
    if (in && !held) pRegion->listFaces.AddComObject(face);
    if (!in && held) pRegion->listFaces.RemoveComObject(face);
  }
  FillRegionFaceList(*pRegion);
  ScheduleRegionRefresh();
  if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, !pRegion->listFaces.IsEmpty());
  // Faces may belong to several rows, so all ticks are worked out again, not just the row that was
  // clicked.
  RefreshFeatureTicks();
}

int CMillPanel_Z_LAYERS::OnListItemCheck(IPropertyControl* control, int row, bool checked) {
  CMillPanel::OnListItemCheck(control, row, checked);
  if (control && Same(control, pListOperations.Get()) && row >= 0) {
    CNode* node = listCandidateOps.FindNodeByIndex(row);
    if (!node) return 1;
    const bool held = pRegion->listFeatures.FindComObject(ComPtr<IUnknown>(node->ComObject())) != nullptr;
    // ToggleOperation flips the state, so it is called only when the region disagrees with the
    // tick. An event that repeats the present state therefore changes nothing in the region's
    // list.
    if (held != checked) ToggleOperation(node->ComObject());
    OperationsChanged();
  }
  if (control && row >= 0 && (Same(control, pListGroups.Get()) || Same(control, pListElements.Get()))) {
    const bool isGroup = Same(control, pListGroups.Get());
    CNode* node = (isGroup ? listFeatureGroups : listGroupElements).FindNodeByIndex(row);
    if (!node) return 1;
    // Both branches fill a temporary list with its own references, released after use. A group row
    // brings what CollectObjects gathers, an element row just that element's faces.
    CNodeList faces;
    if (isGroup)
      node->As<CFaceGroup>()->CollectObjects(faces);
    else
      node->As<CFaceGroup>()->listFaces.CopyComObjectsTo(faces);
    TickFeatureFaces(faces, checked);
    faces.ReleaseComObjects();
  }
  return 1;
}

int CMillPanel_Z_LAYERS::RefreshControls(int tab) { return CMillPanel::RefreshControls(tab); }

void CMillPanel_Z_LAYERS::NotifyPlan() {
  CMillPanel::NotifyPlan();
  // Emptying the groups also lets a later switch to the face method recognise them afresh, since
  // that switch fills the list only when it is empty. Until then a row event finds no node and
  // returns.
  for (CNode* n = listFeatureGroups.Head(); n; n = n->next) delete n->As<CFaceGroup>();
  listFeatureGroups.Clear();
  listGroupElements.Clear();
}

// Decides what may be selected from the current modes: a vertex only while the depth goes to a
// vertex, a face only for a region from faces and if the base class agrees, a feature only for a
// region from operations. Once nResult is set, nothing is filtered.
bool CMillPanel_Z_LAYERS::FilterSelection(IUnknown* candidate) {
  if (nResult != 0) return true;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(candidate);
  if (!entity) return false;
  if (entity->Type() == kVertexObjectType) return indDepth == 2;
  if (entity->Type() == kObjectFace) return pRegion->indSposob == 0 && CMillPanel::FilterSelection(candidate);
  if (entity->Type() == kObjectFeature) return pRegion->indSposob == 1;
  return false;
}

int CMillPanel_Z_LAYERS::OnObjectPicked(IUnknown* picked) {
  if (nResult != 0) return 1;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(picked);
  // Vertices are handled before the region method is looked at, so a depth vertex can be picked
  // with either method. Returning 0 means the pick was not used, 3 that it was taken.
  if (entity && entity->Type() == kVertexObjectType) {
    if (indDepth != 2) return 0;
    pPointDepth = ComPtr<IUnknown>(picked);
    ShowDepthVertex();
    pRegion->RaschetRegion();
    pRegion->ShowRegion();
    Redraw();
    return 3;
  }
  if (pRegion->indSposob == 1) {
    // One of the offered operations of the model tree: in or out of the region.
    int row = 0;
    // Only operations offered in the list can be picked; others end in 0. The row counter moves
    // with the nodes, so the tick lands on the matching row, with the state ToggleOperation
    // returned.
    for (CNode* n = listCandidateOps.Head(); n; n = n->next, ++row)
      if (IsSameComObject(n->ComObject(), picked)) {
        const bool added = ToggleOperation(n->ComObject());
        OperationsChanged();
        pListOperations->SetRowChecked(row, added);
        return 3;
      }
    return 0;
  }
  if (pRegion->indSposob != 0) return 0;
  const int result = CMillPanel::OnObjectPicked(picked);
  // The base class may have changed the region's faces, so the group and element ticks are brought
  // up to date after it.
  RefreshFeatureTicks();
  return result;
}

// ---------------------------------------------------------------- the edit

int EditZLayersOperation(CMill_Z_LAYERS* operation) {
  if (!operation) return 0;
  CMillPanel_Z_LAYERS panel(operation);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}
