// The cycle parameter dialog: edits reach the cycle only through OK, a
// failing formula keeps the dialog open, Cancel leaves the cycle as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ncout/CycleBuiltin.h"
#include "ncout/DialogParam.h"
#include "NcTestSupport.h"
#include "platform/ui/UiDriver.h"

namespace {

using zavek::ui::ModalTarget;
using zavek::ui::UiError;

// A scope that knows the tool diameter, as an operation's scope does.
class ToolScope : public PARAMETERS {
 public:
  double* FindVariable(const std::string& name) override { return name == "_DIAM" ? &diameter : nullptr; }
  std::string* FindText(const std::string&) override { return nullptr; }
  double diameter = 10;
};

// Plays the user on the dialog through a function that also sees the dialog.
class FunctionDriver : public zavek::ui::UiDriver {
 public:
  std::function<void(CDialogParam&)> play;
  int MessageBox(const zavek::ui::MessageBoxRequest&) override { return IDOK; }
  std::optional<std::u16string> FileDialog(const zavek::ui::FileDialogRequest&) override { return std::nullopt; }
  UINT TrackMenu(const zavek::ui::MenuRequest&) override { return 0; }
  void RunModal(ModalTarget& target) override {
    ++runs;
    auto* dialog = dynamic_cast<CDialogParam*>(&target);
    ASSERT_NE(dialog, nullptr);
    play(*dialog);
  }
  int runs = 0;
};

struct DialogParamTest : ::testing::Test {
  void SetUp() override {
    ResetOutputWorld();
    cycle.AttachFeatureScope(&scope);
  }
  int Edit(std::function<void(CDialogParam&)> play) {
    driver.play = std::move(play);
    zavek::ui::ScopedUiDriver use(driver);
    return cycle.EditParams();
  }
  std::u16string Cell(CDialogParam& d, int row, int column) { return d.List()->GetItemText(row, column); }

  ToolScope scope;
  CCycle_G400EL cycle;
  FunctionDriver driver;
};

TEST_F(DialogParamTest, OkWritesStepAllowanceAndChoicesIntoTheCycle) {
  const int result = Edit([this](CDialogParam& d) {
    EXPECT_EQ(d.GetDlgItem(kCycleParamEditBase + 3), nullptr);  // a choice row has a list instead
    EXPECT_EQ(Cell(d, 1, 0), u"_DEPZ");
    EXPECT_EQ(Cell(d, 14, 3), u"20 ");  // 2*_DIAM in the tool's scope
    d.SetControl("201", u"2");
    d.SetControl("208", u"0,5");       // a decimal comma is read as a point
    d.SetControl("214", u"3*_DIAM");   // a formula stays as typed
    d.SetControl("306", u"параллельно оси Y");
    EXPECT_EQ(Cell(d, 14, 3), u"30 ");  // shown as soon as the box is left
    d.Press("1");
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(cycle.rows[1].sText, u"2");
  EXPECT_DOUBLE_EQ(cycle.rows[1].dValue, 2);
  EXPECT_EQ(cycle.rows[8].sText, u"0.5");
  EXPECT_EQ(cycle.rows[14].sText, u"3*_DIAM");
  EXPECT_EQ(cycle.rows[6].nValue, 1);
  EXPECT_EQ(cycle.rows[6].sText, u"2");
  // The cycle still evaluates in its own scope.
  cycle.CalculateParams(false);
  EXPECT_DOUBLE_EQ(cycle.rows[14].dValue, 30);
}

TEST_F(DialogParamTest, CancelAndAFailedFormulaChangeNothing) {
  CCycle_G400EL before;
  before = cycle;
  // Cancel after edits.
  EXPECT_EQ(Edit([](CDialogParam& d) {
              d.SetControl("201", u"2");
              d.SetControl("306", u"1");
              d.Press("2");
            }),
            0);
  // A formula that cannot be evaluated: OK keeps the dialog open with
  // "Error" in the line and the reason under the note; Cancel then ends it.
  EXPECT_EQ(Edit([this](CDialogParam& d) {
              d.SetControl("201", u"2*_NOSUCH");
              d.Press("1");
              EXPECT_FALSE(d.IsFinished());
              EXPECT_TRUE(d.HasError());
              EXPECT_EQ(Cell(d, 1, 3), u"Error");
              EXPECT_NE(d.GetControl("601").find(u"_DEPZ"), std::u16string::npos);
              d.Press("2");
            }),
            0);
  for (int i = 0; i < cycle.nRows; ++i) {
    EXPECT_EQ(cycle.rows[i].sText, before.rows[i].sText) << i;
    EXPECT_EQ(cycle.rows[i].nValue, before.rows[i].nValue) << i;
  }
  // Mended, the formula is taken.
  EXPECT_EQ(Edit([](CDialogParam& d) {
              d.SetControl("201", u"2*_NOSUCH");
              d.SetControl("201", u"0.2*_DIAM");
              d.Press("1");
            }),
            1);
  EXPECT_EQ(cycle.rows[1].sText, u"0.2*_DIAM");
}

TEST_F(DialogParamTest, AutomaticAndObligatoryRowsAndTheNote) {
  CCycle_Auto own;
  own.SetTitle(u"Сверление");
  own.SetCode(u"G81");
  own.sPostProcessorName = u"ISO";
  own.AddParamDouble(u"_DEPT", 5, u"Глубина");
  own.rows[0].cKind = 'O';
  own.AddParamDouble(u"_FEED", 1e20, u"Подача*");  // automatic
  own.rows[1].sFormula = u"100";
  own.AddParamInt(u"_MODE", 0, u"Режим");
  own.AddParamChoice(u"первый");
  own.AddParamChoice(u"второй");
  own.rows[2].cKind = 'A';
  driver.play = [](CDialogParam& d) {
    EXPECT_EQ(d.GetWindowText(), u"G81 - Сверление");
    EXPECT_EQ(d.List()->GetItemText(0, 1), u"Глубина*");
    EXPECT_EQ(d.List()->GetItemText(1, 1), u"Подача*");
    EXPECT_EQ(d.GetControl("201"), u"auto");
    EXPECT_EQ(d.List()->GetItemText(1, 3), u"");
    EXPECT_THROW(d.SetControl("201", u"5"), UiError);   // read-only
    EXPECT_THROW(d.SetControl("302", u"1"), UiError);   // disabled list
    const std::u16string note = d.GetControl("601");
    EXPECT_NE(note.find(u"auto - параметр определяется автоматически; * - обязательный параметр"),
              std::u16string::npos);
    d.Press("1");
  };
  zavek::ui::ScopedUiDriver use(driver);
  EXPECT_EQ(own.EditParams(), 1);
  EXPECT_EQ(own.rows[0].sCaption, u"Глубина*");
  EXPECT_EQ(own.rows[1].cKind, 'A');
}

}  // namespace

namespace {

// A cycle group: its lines are its child cycles, two of them a choice of
// one ('R'), each child with a depth row of its own.
void MakeGroup(CCycle_Auto& group) {
  group.isGroup = true;
  group.SetTitle(u"Группа");
  for (int i = 0; i < 3; ++i) {
    group.AddParamInt(u"_C" + std::u16string(1, u'0' + i), i == 0 ? 1 : 0, u"Цикл");
    group.rows[i].cKind = i < 2 ? 'R' : 'i';
    auto child = std::make_unique<CCycle_Auto>();
    child->AddParamDouble(u"_DEPT", 5, u"Глубина");
    group.childCycles.push_back(std::move(child));
  }
}

TEST_F(DialogParamTest, GroupChoosesOneOfItsRowsAndEditsAChildInItsOwnDialog) {
  CCycle_Auto group;
  MakeGroup(group);
  int depth = 0;
  driver.play = [&depth](CDialogParam& d) {
    if (++depth == 2) {  // the child's own dialog
      d.SetControl("200", u"7");
      d.Press("1");
      return;
    }
    EXPECT_TRUE(d.List()->GetCheck(0));
    d.SetControl("100", u"1,1");  // the other choice: the first is unticked
    EXPECT_FALSE(d.List()->GetCheck(0));
    d.SetControl("100", u"2,1");  // a free line
    EXPECT_TRUE(d.List()->GetCheck(1));
    d.SetControl("100", u"0");
    d.Press("100");  // double click: the child of line 0
    d.Press("1");
  };
  {
    zavek::ui::ScopedUiDriver use(driver);
    EXPECT_EQ(group.EditParams(), 1);
  }
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(group.rows[0].nValue, 0);
  EXPECT_EQ(group.rows[1].nValue, 1);
  EXPECT_EQ(group.rows[2].nValue, 1);
  EXPECT_EQ(group.ChildCycle(0)->rows[0].sText, u"7");

  // The child's OK reaches the group only through the group's OK.
  depth = 0;
  driver.play = [&depth](CDialogParam& d) {
    if (++depth == 2) {
      d.SetControl("200", u"9");
      d.Press("1");
      return;
    }
    d.SetControl("100", u"0,1");
    d.SetControl("100", u"0");
    d.Press("100");
    d.Press("2");
  };
  {
    zavek::ui::ScopedUiDriver use(driver);
    EXPECT_EQ(group.EditParams(), 0);
  }
  EXPECT_EQ(group.ChildCycle(0)->rows[0].sText, u"7");
  EXPECT_EQ(group.rows[0].nValue, 0);
}

}  // namespace
