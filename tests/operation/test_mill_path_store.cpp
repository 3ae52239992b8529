// The frames of an operation as the document keeps them: every kind that may
// be kept comes back as it was; what cannot be kept, or bytes that are cut
// short, change nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "OperationTestSupport.h"
#include "ncout/MotionFrames.h"
#include "ncout/WordFrames.h"
#include "operation/MillPathStore.h"

using namespace optest;

namespace {

// One frame of every kind the document keeps, with values no constructor
// gives by default.
void AppendEveryKind(CMill& m) {
  // Units are built before the frame joins the list, because the round-trip test compares
  // units.Count of these frames with that of the decoded ones.
  auto add = [&m](CCadreISO* f) {
    f->BuildUnits();
    m.listCadres.Append(f);
  };
  add(new CCadre_NameOper());
  add(new CCadre_BegOper());
  add(new CCadre_T(2, 3));
  add(new CCadre_S_F(1200, 300));
  add(new CCadre_M3());
  add(new CCadre_M8());
  add(new CCadre_LineG01(0, 0, 30, 10, 5, 30, 0, true, true, false));
  // Starts where the move before it ended, at 10, 5, 30, and drops to -2.5. The first two flags
  // are turned over against that move, so both values of each pass through the store.
  add(new CCadre_LineG01(10, 5, 30, 10, 5, -2.5, 150, false, false, false));
  auto* cw = new CCadre_ArcG02(17, 20, 5, -2.5, 10, 10, 5, -2.5, 30, 5, -2.5, 250, false);
  cw->I = 10, cw->J = 0;
  add(cw);
  auto* ccw = new CCadre_ArcG03(17, 20, 15, -2.5, 10, 30, 5, -2.5, 20, 25, -2.5, 250, false);
  ccw->I = -10, ccw->J = 10;
  add(ccw);
  add(new CCadre_Point2D(3, 4));
  add(new CCadre_F(90));
  add(new CCadre_S(800));
  add(new CCadre_G04(1.5));
  add(new CCadre_SP(12.25));
  add(new CCadre_M1());
  add(new CCadre_M4());
  add(new CCadre_M9());
  add(new CCadre_M5());
  add(new CCadre_Comment(Bstr(u"Проход 2")));
  add(new CCadre_EndOper());
  int mark = 0;
  // Gives each frame a mark of its own, 1 for the first, 2 for the next and so on, so a mark that
  // is lost or swapped between two frames shows up in the comparison.
  for (CNode* node = m.listCadres.Head(); node; node = node->next) node->As<CCadreISO>()->nMark = ++mark;
}

struct Totals {
  double work = 0, idle = 0;
};

// NewStatistics hands over an object that the caller must delete, hence the unique_ptr. A null
// result counts as zero work and zero idle length.
Totals TotalsOf(CCadreISO& f) {
  std::unique_ptr<PATH_TOTALS> t(f.NewStatistics());
  return t ? Totals{t->workLength, t->idleLength} : Totals{};
}

std::string Frames(const CMill& m) {
  std::string bytes;
  // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns a
  // value. After a failure the caller still gets whatever is in bytes.
  EXPECT_TRUE(MillPathStore::EncodeFrames(m, bytes));
  return bytes;
}

TEST_F(OperationTest, EveryKeptFrameKindComesBackAsItWas) {
  TestMill a;
  AppendEveryKind(a);
  TestMill b;
  ASSERT_TRUE(MillPathStore::DecodeFrames(b, Frames(a)));
  ASSERT_EQ(b.listCadres.Count(), a.listCadres.Count());
  for (int i = 0; i < a.listCadres.Count(); ++i) {
    CCadreISO& x = *a.listCadres.NodeAt(i)->As<CCadreISO>();
    CCadreISO& y = *b.listCadres.NodeAt(i)->As<CCadreISO>();
    SCOPED_TRACE(std::string("frame ") + std::to_string(i) + " " + typeid(x).name());
    // typeid on a reference to a polymorphic object gives the frame's real class, so a frame
    // decoded as another kind fails here even if its coordinates agree.
    EXPECT_EQ(typeid(x), typeid(y));
    // Compared for exact equality, with no tolerance: stored numbers must not lose digits.
    for (auto [p, q] : {std::pair{x.X1, y.X1}, {x.Y1, y.Y1}, {x.Z1, y.Z1}, {x.X2, y.X2}, {x.Y2, y.Y2},
                        {x.Z2, y.Z2}, {x.F, y.F}, {x.S, y.S}})
      EXPECT_EQ(p, q);
    EXPECT_EQ(x.isRapid, y.isRapid);
    EXPECT_EQ(x.nTool, y.nTool);
    EXPECT_EQ(x.nMark, y.nMark);
    EXPECT_EQ(x.kind, y.kind);
    // The path the frame stands for: its lengths and its path elements.
    const Totals tx = TotalsOf(x), ty = TotalsOf(y);
    EXPECT_DOUBLE_EQ(tx.work, ty.work);
    EXPECT_DOUBLE_EQ(tx.idle, ty.idle);
    EXPECT_EQ(x.units.Count, y.units.Count);
    // Decoded frames must belong to the operation that received them, b, and not to the one they
    // were encoded from.
    EXPECT_EQ(y.pOwner, &b);
    // The pointer cast on x picks the frames this check is for. The reference cast on y throws if
    // y is of another class, which ends the test instead of reading through a null pointer; the
    // blocks below work the same way.
    if (auto* arc = dynamic_cast<CCadre_ArcG02*>(&x)) {
      auto& other = dynamic_cast<CCadre_ArcG02&>(y);
      EXPECT_EQ(arc->IsCounterClockwise(), other.IsCounterClockwise());
      EXPECT_EQ(arc->XC, other.XC);
      EXPECT_EQ(arc->YC, other.YC);
      EXPECT_EQ(arc->I, other.I);
      EXPECT_EQ(arc->J, other.J);
    }
    if (auto* t = dynamic_cast<CCadre_T*>(&x)) {
      EXPECT_EQ(t->dT0, dynamic_cast<CCadre_T&>(y).dT0);
    }
    if (auto* c = dynamic_cast<CCadre_Comment*>(&x)) {
      EXPECT_EQ(c->sText, dynamic_cast<CCadre_Comment&>(y).sText);
    }
    if (auto* s = dynamic_cast<CCadre_SP*>(&x)) {
      EXPECT_EQ(s->dStop, dynamic_cast<CCadre_SP&>(y).dStop);
    }
    if (auto* d = dynamic_cast<CCadre_G04*>(&x)) {
      EXPECT_EQ(d->dwell, dynamic_cast<CCadre_G04&>(y).dwell);
    }
  }
}

TEST_F(OperationTest, FramesThatCannotBeKeptAreNotWritten) {
  // A program head is no operation's frame, and a frame with frames under
  // it keeps more than its own values.
  TestMill head;
  // An ordinary line goes first, so the refusal comes after a frame that could be kept. Output
  // written frame by frame straight into out would show as a changed string.
  head.listCadres.Append(new CCadre_LineG01(0, 0, 0, 1, 0, 0, 100, false, false, false));
  head.listCadres.Append(new CCadre_Head());
  std::string out = "kept";
  EXPECT_FALSE(MillPathStore::EncodeFrames(head, out));
  EXPECT_EQ(out, "kept");

  TestMill parent;
  auto* line = new CCadre_LineG01(0, 0, 0, 1, 0, 0, 100, false, false, false);
  auto* child = new CCadre_LineG01(1, 0, 0, 2, 0, 0, 100, false, false, false);
  line->children.AddPtr(child);
  parent.listCadres.Append(line);
  EXPECT_FALSE(MillPathStore::EncodeFrames(parent, out));
  EXPECT_EQ(out, "kept");
  // The line stays in the parent's list, so the child is taken off it before being deleted;
  // otherwise the line would be left with a pointer to a freed frame.
  line->children.Free();
  delete child;
}

TEST_F(OperationTest, FramesCutShortOrDamagedChangeNothing) {
  TestMill a;
  AppendEveryKind(a);
  const std::string bytes = Frames(a);
  TestMill b;
  b.listCadres.Append(new CCadre_M1());
  // Tries each proper prefix, from the empty string to one byte short of the whole. The M1 frame
  // put into b beforehand must still be its single frame after each refusal, so nothing may be
  // appended or cleared before the bytes are known to be complete.
  for (size_t n = 0; n < bytes.size(); ++n) {
    ASSERT_FALSE(MillPathStore::DecodeFrames(b, bytes.substr(0, n))) << "cut at " << n;
    ASSERT_EQ(b.listCadres.Count(), 1);
  }
  // One byte too many is refused as well. std::string carries its own length, so the added zero is
  // a real byte and not a terminator.
  std::string longer = bytes + '\0';
  EXPECT_FALSE(MillPathStore::DecodeFrames(b, longer));
  std::string unknown = bytes;
  // Ties the test to the byte layout: if the data before the first frame changes length, this
  // index must move too, or another byte gets damaged.
  unknown[4] = static_cast<char>(200);  // the first frame's kind
  EXPECT_FALSE(MillPathStore::DecodeFrames(b, unknown));
  EXPECT_EQ(b.listCadres.Count(), 1);
}

}  // namespace
