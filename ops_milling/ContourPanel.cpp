// The contour operation panel.
#include "ops_milling/ContourPanel.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/LSC.h"
#include "core/VariantHelpers.h"
#include "operation/PanelControls.h"
#include "operation/PlungeDialog.h"
#include "operation/Region3D.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

using namespace zavek::host;

namespace {

using panelcontrols::AddControl;
using panelcontrols::Hide;
using panelcontrols::Same;

// The list-only mode makes the current index the whole answer, and the change handler stores that
// index in the operation as it is. The order of the items is therefore part of the saved data: an
// item inserted in the middle would give existing records another meaning.
ComPtr<IPropertyCombo> AddChoice(IPropertyTab* tab, const char16_t* caption, const char16_t* tip,
                                 std::initializer_list<const char16_t*> items) {
  ComPtr<IPropertyCombo> combo = AddControl<IPropertyCombo>(tab, kControlCombo, caption, tip);
  combo->SetListOnly(true);
  for (const char16_t* item : items) combo->AddItem(item);
  return combo;
}

// The limits belong to the control, not to the operation's field. A field that may hold a value
// outside them has to be brought into range before it is shown, as UpdateStrategyControls does
// with the angles.
ComPtr<IPropertyEdit> AddReal(IPropertyTab* tab, const char16_t* caption, const char16_t* tip, double lo,
                              double hi) {
  ComPtr<IPropertyEdit> edit = AddControl<IPropertyEdit>(tab, kControlRealEdit, caption, tip);
  edit->SetRange(lo, hi);
  return edit;
}

// An index with no matching item leaves the selection as it was, and a null combo is ignored.
void ShowIndex(IPropertyCombo* combo, int index) {
  if (combo && index >= 0 && index < combo->ItemCount()) combo->SetCurrentIndex(index);
}

}  // namespace

// The panel is itself a contour operation, and the assignment fills it with the edited one's
// values, so the controls work on a copy. With a null operation it keeps the defaults of a newly
// constructed one.
CMillPanel_CONTOUR::CMillPanel_CONTOUR(CMill_CONTOUR* edited) : pEditedMill(edited) {
  if (pEditedMill) {
    CMill_CONTOUR::operator=(*pEditedMill);
    sNameDefault = pEditedMill->sNameDefault;
  }
}

CMillPanel_CONTOUR::~CMillPanel_CONTOUR() = default;

void CMillPanel_CONTOUR::LoadWorkingCopy() {
  // Replaces the whole contour part of the panel again, including the picked objects, so changes
  // made in the panel before this call are lost.
  if (pEditedMill) CMill_CONTOUR::operator=(*pEditedMill);
}

void CMillPanel_CONTOUR::ApplyWorkingCopy() {
  // Only the CMill_CONTOUR part is assigned; the controls stay with the panel. The assignment also
  // points the copied cycle at the operation's own variables, so its rows do not depend on the
  // panel's scope once that is gone.
  if (pEditedMill) *pEditedMill = static_cast<const CMill_CONTOUR&>(*this);
}

// ---------------------------------------------------------------- controls

void CMillPanel_CONTOUR::BuildStrategyControls(IPropertyTab* tab) {
  // The region tab's list shows the contour objects.
  if (pListFaces) {
    pListFaces->SetCaption(u"Опорные объекты");
    pListFaces->SetTip(u"Опорные объекты контура");
    // From here on the list is filled by FillObjectList from Edges. Without this pointer the
    // region has no access through it to the same control.
    pRegion->pFaceList = nullptr;
  }
  Hide(pEditPripusk.Get());
  Hide(pCheckShowRegion.Get());
  Hide(pCheckUseRegion.Get());
  // Takes the place of the base allowance control hidden above and edits Pripusk.
  pEditAllowance = AddControl<IPropertyEdit>(tab, kControlRealEdit, u"Припуск", u"Припуск для плоских контуров, мм");
  pCheckDirection = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Сменить направление",
                                                  u"Сменить направление контура");
  // Item 0, the straight segment, is the one that has an angle: UpdateStrategyControls shows the
  // angle controls for index 0 and hides them for the two arcs. The overrun list follows the same
  // rule.
  pComboLeadIn = AddChoice(tab, u" Подвод", u"Способ подвода инструмента",
                           {u"По отрезку", u"По дуге справа", u"По дуге слева"});
  pEditLeadIn = AddReal(tab, u"Длина подвода", u"Зазор между инструментом и заготовкой, мм", -100, 100);
  // The last item, index 4, is the free angle. UpdateStrategyControls compares with that number to
  // enable the value field, so the free angle must stay at index 4 here and in the overrun list.
  pComboLeadInAngle = AddChoice(tab, u"Угол подвода", u"Угол подвода инструмента, градусы",
                                {u"По касательной", u"Слева  (-90 гр.)", u"Справа (+90 гр.)", u"Против (180 гр.)",
                                 u"Произвольный угол"});
  pEditLeadInAngle = AddReal(tab, u"Значение угла подвода", u"Угол подвода инструмента, градусы", -180, 180);
  pComboOverrun = AddChoice(tab, u" Перебег", u"Способ перебега инструмента",
                            {u"По отрезку", u"По дуге влево", u"По дуге вправо"});
  pEditOverrun = AddReal(tab, u"Длина перебега", u"Зазор между инструментом и заготовкой, мм", -100, 100);
  pComboOverrunAngle = AddChoice(tab, u"Угол перебега", u"Угол перебега инструмента, градусы",
                                 {u"По касательной", u"Вправо (-90 гр.)", u"Влево  (+90 гр.)", u"Против (180 гр.)",
                                  u"Произвольный угол"});
  pEditOverrunAngle = AddReal(tab, u"Значение угла перебега", u"Угол перебега инструмента, градусы", -180, 180);
  pEditVertex = AddControl<IPropertyEdit>(tab, kControlTextEdit, u"Начало контура (вершина)",
                                          u"Начало контура (вершина модели)");
  // The field only displays the vertex; it is set by picking a vertex in the model, which goes
  // through OnObjectPicked.
  pEditVertex->SetReadOnly(true);
  pButtonPlunge = AddControl<IPropertyControl>(tab, kControlButton, u" Параметры врезания по Z ",
                                               u"Параметры врезания по Z");
  pCheckG42 = AddControl<IPropertyCheckBox>(tab, kControlCheckBox, u"Сменить направление коррекции",
                                            u"Сменить направление коррекции");
  // The Z repeats of the repeat cycle, as its rows name them.
  pEditRepeatsZ = AddControl<IPropertyEdit>(tab, kControlIntEdit, cycleG500.rows[kG500Nz].sCaption,
                                            cycleG500.rows[kG500Nz].sCaption);
  pEditRepeatsZ->SetRange(1, 1000);
  // The step is signed, and the cycle's own default is -5, so the range has to reach below zero.
  pEditStepZ = AddReal(tab, u" Шаг по оси Z", u" Шаг по оси Z", -1000, 1000);
  // These calls come last because they skip controls that do not exist yet: run any earlier, they
  // would leave the new fields blank.
  FillObjectList();
  ShowVertex();
  UpdateStrategyControls();
}

// Copies the working values to the controls, never the other way. The change handler calls it
// after every event, so visibility and enabled states follow the latest choice.
void CMillPanel_CONTOUR::UpdateStrategyControls() {
  if (pComboCycles) pComboCycles->SetVisible(indShema != 0);
  if (pEditAllowance) pEditAllowance->SetValue(Variant(Pripusk));
  if (pCheckDirection) pCheckDirection->SetChecked(indNapr);
  if (pCheckG42) pCheckG42->SetChecked(isG42);
  ShowIndex(pComboLeadIn.Get(), VrezanieType);
  ShowIndex(pComboOverrun.Get(), PerebegType);
  ShowIndex(pComboLeadInAngle.Get(), VrezanieSegAngInd);
  ShowIndex(pComboOverrunAngle.Get(), PerebegSegAngInd);
  if (pEditLeadIn) pEditLeadIn->SetValue(Variant(VrezanieLength));
  if (pEditOverrun) pEditOverrun->SetValue(Variant(PerebegLength));
  if (pEditLeadInAngle) {
    // Angles show in the edit's range: 270 as -90.
    pEditLeadInAngle->SetValue(Variant(std::remainder(VrezanieSegAngle, 360.0)));
    // The value can be typed only for a segment with the free angle. With one of the fixed angles
    // the field stays visible but disabled, and with an arc the loop below hides it.
    pEditLeadInAngle->SetEnabled(VrezanieType == 0 && VrezanieSegAngInd == 4);
  }
  if (pEditOverrunAngle) {
    // The overrun's default of 270 is shown as 270 - 360 = -90. The result lies between -180 and
    // 180, the limits of the edit; a half turn goes to the even multiple, so 180 stays 180 and 540
    // gives -180. Only the display changes: PerebegSegAngle keeps 270 until the user enters
    // another value.
    pEditOverrunAngle->SetValue(Variant(std::remainder(PerebegSegAngle, 360.0)));
    pEditOverrunAngle->SetEnabled(PerebegType == 0 && PerebegSegAngInd == 4);
  }
  // The casts give the combo and the edit one common pointer type, without which the braced list
  // could not be deduced.
  for (IPropertyControl* c : {static_cast<IPropertyControl*>(pComboLeadInAngle.Get()),
                              static_cast<IPropertyControl*>(pEditLeadInAngle.Get())})
    if (c) c->SetVisible(VrezanieType == 0);
  for (IPropertyControl* c : {static_cast<IPropertyControl*>(pComboOverrunAngle.Get()),
                              static_cast<IPropertyControl*>(pEditOverrunAngle.Get())})
    if (c) c->SetVisible(PerebegType == 0);
  // The row's text is the source here, because the change handler writes there. The cast cuts off
  // the fraction, so a text of "2.7" is shown as 2.
  if (pEditRepeatsZ) pEditRepeatsZ->SetValue(Variant(static_cast<int32_t>(zavek::os::AtoF(zavek::os::Utf16ToUtf8(cycleG500.rows[kG500Nz].sText)))));
  if (pEditStepZ) pEditStepZ->SetValue(Variant(zavek::os::AtoF(zavek::os::Utf16ToUtf8(cycleG500.rows[kG500dz].sText))));
}

// Rebuilds the whole list from Edges, so the rows keep the order of the picks. It has to run after
// each change to Edges, as nothing else here brings the rows or the clear button up to date.
void CMillPanel_CONTOUR::FillObjectList() {
  if (pListFaces) {
    pListFaces->RemoveAll();
    std::vector<Bstr> rows;
    for (CNode* node = Edges.Head(); node; node = node->next) {
      ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(node->ComObject());
      const int type = entity ? entity->Type() : 0;
      std::u16string owner;
      // Only an object that answers as a face gets an owner name; the name is added in brackets to
      // the face rows.
      if (ComPtr<IRegionHostFace> face = ComPtr<IRegionHostFace>::QueryFrom(node->ComObject()))
        owner = face->FeatureName();
      const std::u16string id = zavek::os::Utf8ToUtf16(std::to_string(entity ? entity->Id() : 0));
      if (type == kObjectSketch) {
        // A sketch shows its own name.
        ComPtr<IDocument> document = entity->Document();
        ComPtr<IPart> part = document ? document->TopPart() : nullptr;
        // The name is reached through the document's top part. If the document, the part or the
        // name is missing, the row falls back to the word for a sketch and the object's id.
        const std::u16string name = part ? part->SketchName(entity->Id()) : std::u16string();
        rows.push_back(Bstr(u" " + (name.empty() ? u"Эскиз " + id : name)));
        continue;
      }
      rows.push_back(Bstr(type == kObjectFace ? u" Грань " + id + (owner.empty() ? u"" : u" (" + owner + u")")
                                              : u" Ребро " + id));
    }
    // With no objects there is nothing to send, since RemoveAll has already emptied the list.
    if (!rows.empty()) pListFaces->SetValue(MakeStringVectorVariant(rows));
  }
  if (pFacesButtons) pFacesButtons->SetButtonEnabled(kButtonClearList, !Edges.IsEmpty());
}

void CMillPanel_CONTOUR::ShowVertex() {
  if (!pEditVertex) return;
  std::u16string text = u"не задано";
  // With no vertex, or an object that gives no point, the text stays at "не задано".
  if (ComPtr<IRegionHostPoint> vertex = ComPtr<IRegionHostPoint>::QueryFrom(pVertex.Get())) {
    double x = 0, y = 0, z = 0;
    vertex->GetPoint(x, y, z);
    // The point is converted in place before it is formatted, so the panel shows it in the g_LSC
    // system and not in world coordinates. The picked vertex itself is not changed.
    g_LSC.WorldToLSC(x, y, z);
    text = zavek::os::Utf8ToUtf16(zavek::os::FormatC("вершина (%1.3f;%1.3f;%1.3f)", x, y, z));
  }
  pEditVertex->SetValue(Variant(Bstr(text)));
}

// Sets the name instead of returning it: the name copied from the edited operation is replaced in
// the working copy and in the name box.
void CMillPanel_CONTOUR::GetDisplayName() {
  sNameMill = Bstr(u"3D-Контур");
  if (pComboName) pComboName->SetValue(Variant(sNameMill));
}

void CMillPanel_CONTOUR::FillPropertyRows() {
  if (pComboName) {
    pComboName->AddItem(u"3D-Контур");
    pComboName->AddItem(u"Фрезерование по контуру");
    // Selects the first item, the same name that GetDisplayName sets; the two strings have to stay
    // equal.
    pComboName->SetCurrentIndex(0);
  }
  if (pEditRcorrect) pEditRcorrect->SetCaption(u"Радиус коррекции");
  SetHelpContext(72000);
}

// ---------------------------------------------------------------- events

int CMillPanel_CONTOUR::OnControlValueChanged(IPropertyControl* control) {
  // The base class sees every event first; the chain below then picks out the contour's own
  // controls.
  CMillPanel::OnControlValueChanged(control);
  if (!control) return 1;
  // Reads the position of the selected item; a control that is not a combo gives 0, which means
  // the first item.
  auto index = [](IPropertyControl* c) {
    ComPtr<IPropertyCombo> combo = ComPtr<IPropertyCombo>::QueryFrom(c);
    return combo ? combo->CurrentIndex() : 0;
  };
  // Each branch for a contour control leaves this true, and the final else clears it, so a new
  // branch triggers a recalculation without further code.
  bool recompute = true;
  if (Same(control, pEditAllowance.Get())) {
    Pripusk = control->Value().ToDouble();
  } else if (Same(control, pCheckDirection.Get())) {
    indNapr = pCheckDirection->Checked();
    // Reversing the contour turns its old end into the new start, so the settings change ends with
    // it: a lead-in of 2 and an overrun of 5 become 5 and 2. Clearing the box swaps them back.
    // This relies on getting one event for each change of the box.
    std::swap(VrezanieLength, PerebegLength);
    std::swap(VrezanieType, PerebegType);
    std::swap(VrezanieSegAngle, PerebegSegAngle);
    std::swap(VrezanieSegAngInd, PerebegSegAngInd);
  } else if (Same(control, pComboLeadIn.Get())) {
    VrezanieType = index(control);
  } else if (Same(control, pEditLeadIn.Get())) {
    VrezanieLength = control->Value().ToDouble();
  } else if (Same(control, pComboLeadInAngle.Get())) {
    VrezanieSegAngInd = index(control);
  } else if (Same(control, pEditLeadInAngle.Get())) {
    VrezanieSegAngle = control->Value().ToDouble();
  } else if (Same(control, pComboOverrun.Get())) {
    PerebegType = index(control);
  } else if (Same(control, pEditOverrun.Get())) {
    PerebegLength = control->Value().ToDouble();
  } else if (Same(control, pComboOverrunAngle.Get())) {
    PerebegSegAngInd = index(control);
  } else if (Same(control, pEditOverrunAngle.Get())) {
    PerebegSegAngle = control->Value().ToDouble();
  } else if (Same(control, pCheckG42.Get())) {
    isG42 = pCheckG42->Checked();
  } else if (Same(control, pEditRepeatsZ.Get())) {
    // The count goes into the row as text, the form in which UpdateStrategyControls reads it back;
    // the Z step below is handled the same way.
    cycleG500.rows[kG500Nz].sText = zavek::os::Utf8ToUtf16(std::to_string(control->Value().ToInt()));
  } else if (Same(control, pEditStepZ.Get())) {
    cycleG500.rows[kG500dz].sText = zavek::os::Utf8ToUtf16(zavek::os::FormatG(control->Value().ToDouble()));
  } else {
    recompute = false;
  }
  if (recompute) RecalculatePath();
  // Runs even when no contour control matched, because the base handler may have changed a value
  // that the visibility rules depend on.
  UpdateStrategyControls();
  return 1;
}

int CMillPanel_CONTOUR::OnControlButton(IPropertyControl* control, int buttonId) {
  // The clear button is dealt with before the base class and returns at once, so the base handler
  // does not see it. The list is refilled first, which also disables the button, and then the path
  // is recalculated.
  if (control && Same(control, pListFaces.Get()) && buttonId == kButtonClearList) {
    Edges.ReleaseComObjects();
    FillObjectList();
    RecalculatePath();
    return 1;
  }
  CMillPanel::OnControlButton(control, buttonId);
  if (control && Same(control, pButtonPlunge.Get())) {
    CDialog_PlungeZ dialog(&plungeZ);
    // The dialog works on the panel's copy of the plunge record, so the edited operation is not
    // touched at this point. Leaving it without OK skips the recalculation.
    if (dialog.DoModal() == IDOK) RecalculatePath();
  }
  return 1;
}

bool CMillPanel_CONTOUR::FilterSelection(IUnknown* candidate) {
  // A non-zero nResult lets every candidate through, but OnObjectPicked returns early in the same
  // state, so such a pick changes nothing.
  if (nResult != 0) return true;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(candidate);
  if (!entity) return false;
  const int type = entity->Type();
  // These are the four kinds OnObjectPicked can handle; a new kind has to be added in both places.
  return type == kObjectEdge || type == kObjectFace || type == kObjectVertex || type == kObjectSketch;
}

void CMillPanel_CONTOUR::ToggleObject(IUnknown* object) {
  // This reference keeps the object alive while the list gives up its own. Picking A, B and then A
  // again leaves only B; a further pick of A adds it anew, so its place in the order is not
  // remembered.
  ComPtr<IUnknown> held(object);
  if (Edges.FindComObject(held))
    Edges.RemoveComObject(held);
  else
    Edges.AddComObject(held);
  FillObjectList();
}

int CMillPanel_CONTOUR::OnObjectPicked(IUnknown* picked) {
  if (nResult != 0) return 1;
  ComPtr<IModelEntity> entity = ComPtr<IModelEntity>::QueryFrom(picked);
  if (!entity) return 0;
  const int type = entity->Type();
  // A vertex does not enter Edges: there is at most one start vertex, and picking another replaces
  // it.
  if (type == kObjectVertex) {
    // The start vertex picked again is cleared.
    if (pVertex && IsSameComObject(pVertex.Get(), picked))
      pVertex = nullptr;
    else
      pVertex = ComPtr<IUnknown>(static_cast<IUnknown*>(entity.Get()));
    ShowVertex();
    RecalculatePath();
    return 1;
  }
  // Checks the kind again, so an object of another kind returns 0 and leaves Edges unchanged.
  if (type != kObjectEdge && type != kObjectFace && type != kObjectSketch) return 0;
  ToggleObject(static_cast<IUnknown*>(entity.Get()));
  RecalculatePath();
  Redraw();
  return 3;
}

// ---------------------------------------------------------------- the edit

int EditContourOperation(CMill_CONTOUR* operation) {
  if (!operation) return 0;
  // The panel lives for this one call, and its working copy with its references ends with it.
  // Values get back to the operation through ApplyWorkingCopy.
  CMillPanel_CONTOUR panel(operation);
  panel.LoadWorkingCopy();
  return panel.RunPanel();
}

int CMill_CONTOUR::Edit() { return EditContourOperation(this); }
