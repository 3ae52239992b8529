/*
 * Builds and runs two operation dialogs, one for the plunge along Z and one for the extra frames
 * at the start and end. Their templates are registered by the first constructor that runs. The
 * plunge dialog edits its own copy of the parameters, keeps dependent controls enabled to match
 * the check boxes, and writes the copy back only after OK has passed its checks. The extra-frames
 * dialog has no such copy: its exchange reads and writes the operation's flags directly.
 */
#include "operation/PlungeDialog.h"

#include "operation/Mill.h"
#include "platform/ui/Controls.h"
#include "shell/HostConnection.h"

namespace {

using zavek::ui::ControlTemplate;
using zavek::ui::DialogTemplate;

// Shared by labels and group boxes, which the dialogs do not look up by id.
constexpr int kStatic = -1;

ControlTemplate Label(const char16_t* text) { return {kStatic, ControlKind::Static, text}; }
ControlTemplate Edit(int id) { return {id, ControlKind::Edit, u""}; }
ControlTemplate Check(int id, const char16_t* text) { return {id, ControlKind::CheckBox, text}; }

}  // namespace

// Each template is registered only if its id is not found, so both constructors can call this. The
// control ids given here are the ones used again by the command map, the enabling rules and the
// data exchange, and must change together with them.
void RegisterPlungeDialogs() {
  if (!zavek::ui::FindDialogTemplate(kDialogPlungeZ)) {
    DialogTemplate t;
    t.id = kDialogPlungeZ;
    t.caption = u"Параметры врезания по Z";
    t.controls = {
        Check(100, u"Включить врезание по спирали"),
        Label(u" Угол врезания по спирали"),
        Edit(101),
        Label(u" Диаметр спирали"),
        Edit(102),
        Label(u" Направление спирали"),
        {103, ControlKind::ComboBox, u""},
        Check(104, u"Заменить спираль отрезками (маятниковая подача - 2 отрезка)"),
        Label(u" Число отрезков на виток спирали (не менее 2)"),
        Edit(105),
        Check(106, u"Подача при врезании, мм/мин"),
        Edit(107),
        {kStatic, ControlKind::Group, u"Дополнительное опускание инструмента:"},
        Label(u" Длина опускания"),
        Edit(108),
        Check(109, u"Подача, мм/мин"),
        Edit(110),
        {1, ControlKind::Button, u"ОК"},
        {2, ControlKind::Button, u"Отмена"},
    };
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
  if (!zavek::ui::FindDialogTemplate(kDialogDopParam)) {
    DialogTemplate t;
    t.id = kDialogDopParam;
    t.caption = u"Дополнительные параметры обработки";
    t.controls = {
        {kStatic, ControlKind::Group, u"Дополнительные кадры"},
        Check(101, u" Включить инструкцию BegOper в начале обработки"),
        Check(102, u" Включить инструкцию EndOper в конце обработки"),
        Label(u"Дополнительные кадры должны быть описаны в постпроцессоре в инструкциях CODE( 'BegOper' ) и "
              u"CODE( 'EndOper' )"),
        {1, ControlKind::Button, u"ОК"},
        {2, ControlKind::Button, u"Отмена"},
    };
    zavek::ui::RegisterDialogTemplate(std::move(t));
  }
}

// ---------------------------------------------------------------- plunge dialog

CDialog_PlungeZ::CDialog_PlungeZ(CParamPlungeZ* source)
    : CDialog(kDialogPlungeZ, &g_HostMainWindow), m_source(source) {
  RegisterPlungeDialogs();
  // Copies just the parameter part of the dialog object. The source pointer is kept for OnOK, so
  // the source has to outlive the dialog.
  if (source) static_cast<CParamPlungeZ&>(*this) = *source;
  MapCommand(100, [this] { OnHelixClicked(); });
  MapCommand(104, [this] { OnSegmentsClicked(); });
  MapCommand(106, [this] { OnOwnFeedClicked(); });
  MapCommand(109, [this] { OnLoweringFeedClicked(); });
}

void CDialog_PlungeZ::Enable(int id, bool enable) {
  // An id without a control is passed over.
  if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enable);
}

bool CDialog_PlungeZ::Checked(int id) const {
  auto* box = Control<CButton>(id);
  return box && box->GetCheck() != 0;
}

// Derives the enabled state from the members, so these must be updated before the call. The helix
// switch governs 101 to 104, while 105 needs the helix and the segments together: with isSegments
// 1 and isHelix 0 it stays disabled. The lowering length, 108, is not switched.
void CDialog_PlungeZ::UpdateEnabling() {
  for (int id = 101; id <= 104; ++id) Enable(id, isHelix != 0);
  Enable(105, isHelix && isSegments);
  Enable(107, isOwnFeed != 0);
  Enable(110, isLoweringFeed != 0);
}

bool CDialog_PlungeZ::OnInitDialog() {
  // the list gets its items before the first exchange selects one
  if (auto* list = Control<CComboBox>(103)) {
    // The order of the items gives Direction its meaning: index 0 is left, 1 is right. Clearing
    // the list first prevents doubled items.
    list->ResetContent();
    list->AddString(u" левое");
    list->AddString(u" правое");
  }
  CDialog::OnInitDialog();
  UpdateEnabling();
  return true;
}

// Serves both directions: it fills the controls from the members when the dialog opens and reads
// them back on OK.
void CDialog_PlungeZ::DoDataExchange(CDataExchange* pDX) {
  DDX_Check(pDX, 100, isHelix);
  DDX_Text(pDX, 101, Angle);
  DDX_Text(pDX, 102, Diameter);
  DDX_CBIndex(pDX, 103, Direction);
  DDX_Check(pDX, 104, isSegments);
  DDX_Text(pDX, 105, SegmentsPerTurn);
  DDX_Check(pDX, 106, isOwnFeed);
  DDX_Text(pDX, 107, Feed);
  DDX_Text(pDX, 108, LoweringLength);
  DDX_Check(pDX, 109, isLoweringFeed);
  DDX_Text(pDX, 110, LoweringFeed);
}

void CDialog_PlungeZ::OnHelixClicked() {
  // Reads only the clicked box instead of running the whole exchange, so a half-typed number in an
  // edit field is not parsed at this moment. The other click handlers do the same.
  isHelix = Checked(100) ? 1 : 0;
  UpdateEnabling();
}

void CDialog_PlungeZ::OnSegmentsClicked() {
  isSegments = Checked(104) ? 1 : 0;
  UpdateEnabling();
}

void CDialog_PlungeZ::OnOwnFeedClicked() {
  isOwnFeed = Checked(106) ? 1 : 0;
  UpdateEnabling();
}

void CDialog_PlungeZ::OnLoweringFeedClicked() {
  isLoweringFeed = Checked(109) ? 1 : 0;
  UpdateEnabling();
}

void CDialog_PlungeZ::OnOK() {
  // When the exchange fails, the dialog stays open and no rule is tested.
  if (!UpdateData(true)) return;
  struct Rule {
    bool failed;
    const char16_t* message;
  };
  // A limit counts only while its option is on: an angle of 0.4 is refused with the helix enabled
  // and accepted without it. Writing !(x >= limit) also refuses a NaN, which x < limit would let
  // through. The first failed rule in this order is the one reported, and the dialog stays open.
  const Rule rules[] = {
      {isHelix && !(Angle >= 0.5), u"Угол спирали должен быть не менее 0.5"},
      {isHelix && !(Diameter >= 0.1), u"Диаметр спирали должен быть не менее 0.1"},
      {isHelix && isSegments && (SegmentsPerTurn < 2 || SegmentsPerTurn > 100),
       u"Число отрезков на витке спирали должно быть от 2 до 100"},
      {isOwnFeed && !(Feed >= 0.1), u"Подача должна быть не менее 0.1"},
      {LoweringLength > 0.001 && isLoweringFeed && !(LoweringFeed >= 0.1),
       u"Подача доп. опускания должна быть не менее 0.1"},
  };
  for (const Rule& rule : rules)
    if (rule.failed) {
      ShowHostError(rule.message);
      return;
    }
  EndDialog(IDOK);
  // The caller's parameters change only here, after all rules have passed, so cancelling leaves
  // them as they were.
  if (m_source) *m_source = static_cast<const CParamPlungeZ&>(*this);
}

// ---------------------------------------------------------------- additional frames

CDialog_DopParam::CDialog_DopParam(CMill* operation)
    : CDialog(kDialogDopParam, &g_HostMainWindow), m_operation(operation) {
  RegisterPlungeDialogs();
}

// The check boxes exchange int values while the operation keeps bool flags, hence the two locals.
// The flags are written only in the saving direction; without an operation nothing is exchanged.
void CDialog_DopParam::DoDataExchange(CDataExchange* pDX) {
  if (!m_operation) return;
  int begin = m_operation->isBegOper ? 1 : 0;
  int end = m_operation->isEndOper ? 1 : 0;
  DDX_Check(pDX, 101, begin);
  DDX_Check(pDX, 102, end);
  if (pDX->m_bSaveAndValidate) {
    m_operation->isBegOper = begin != 0;
    m_operation->isEndOper = end != 0;
  }
}
