// Writes example parts as STEP, shaped like machined parts, each with its
// top face at the top of its box:
//   plate     100 x 80 x 20 plate with a 60 x 40 x 8 pocket (corner radius 6),
//             a 15 x 10 island standing in the pocket up to the top face, and
//             two through holes of diameter 8 (the default part)
//   steps     a block with two steps down one end and a round boss on a step
//   islands   a pocket with rounded corners holding a large island, an island
//             smaller than a 10 mm tool and a low square boss
//   drafted   a pocket with drafted walls and rounded floor edges around a
//             drafted round boss
//   slots     an open slot across the plate, a closed slot with round ends,
//             through holes and a blind hole
//   features  pockets, a slot, a step and a boss with a hole cut into each
//             other, with rounded floor edges and corners
//   plate6    a 260 x 160 plate with a large pocket around six islands
//   arched    a plate carrying a flat-topped boss with rounded corners and a
//             ridge whose top face is part of a cylinder along Y
//   make_example_part [--part <name>] <output.step>
//   make_example_part --list
#include "platform/host/LeakCheck.h"

#include <BRepAlgoAPI_Common.hxx>
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Tool.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPControl_Writer.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace {

TopoDS_Shape Checked(BRepBuilderAPI_MakeShape& maker, const char* what)
{
    maker.Build();
    if (!maker.IsDone() || maker.Shape().IsNull())
        throw Standard_Failure(what);
    return maker.Shape();
}

TopoDS_Shape Box(double x1, double y1, double z1, double x2, double y2, double z2)
{
    return BRepPrimAPI_MakeBox(gp_Pnt(x1, y1, z1), gp_Pnt(x2, y2, z2)).Shape();
}

TopoDS_Shape Cylinder(double x, double y, double z1, double z2, double r)
{
    return BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(x, y, z1), gp_Dir(0, 0, 1)), r, z2 - z1).Shape();
}

TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b, const char* what)
{
    BRepAlgoAPI_Cut cut(a, b);
    return Checked(cut, what);
}

TopoDS_Shape Fuse(const TopoDS_Shape& a, const TopoDS_Shape& b, const char* what)
{
    BRepAlgoAPI_Fuse fuse(a, b);
    return Checked(fuse, what);
}

// Rounds the edges of a shape that the test picks, with one radius.
TopoDS_Shape Round(const TopoDS_Shape& shape, double radius, const std::function<bool(const gp_Pnt&, const gp_Pnt&)>& pick,
                   const char* what)
{
    BRepFilletAPI_MakeFillet fillet(shape);
    int edges = 0;
    for (TopExp_Explorer e(shape, TopAbs_EDGE); e.More(); e.Next()) {
        TopoDS_Vertex a, b;
        TopExp::Vertices(TopoDS::Edge(e.Current()), a, b);
        if (a.IsNull() || b.IsNull())
            continue;
        if (pick(BRep_Tool::Pnt(a), BRep_Tool::Pnt(b))) {
            fillet.Add(radius, TopoDS::Edge(e.Current()));
            ++edges;
        }
    }
    if (edges == 0)
        throw Standard_Failure(what);
    return Checked(fillet, what);
}

bool Vertical(const gp_Pnt& p, const gp_Pnt& q)
{
    return std::fabs(p.X() - q.X()) < 1e-9 && std::fabs(p.Y() - q.Y()) < 1e-9;
}

// A box-shaped cutter for a pocket with its vertical edges rounded.
TopoDS_Shape RoundedPocket(double x1, double y1, double z1, double x2, double y2, double z2, double corner)
{
    return Round(Box(x1, y1, z1, x2, y2, z2), corner, Vertical, "pocket corners");
}

// A drafted pocket's cutter: a loft from the rectangle at the bottom to the
// one at the top, each wall leaning out by the angle.
TopoDS_Shape DraftedCutter(double x1, double y1, double x2, double y2, double bottom, double top, double degrees)
{
    const double d = (top - bottom) * std::tan(degrees * M_PI / 180);
    BRepOffsetAPI_ThruSections loft(true, true);
    for (const auto& [z, grow] : {std::pair<double, double>{bottom, 0.0}, {top, d}}) {
        BRepBuilderAPI_MakePolygon poly(gp_Pnt(x1 - grow, y1 - grow, z), gp_Pnt(x2 + grow, y1 - grow, z),
                                        gp_Pnt(x2 + grow, y2 + grow, z), gp_Pnt(x1 - grow, y2 + grow, z), true);
        loft.AddWire(poly.Wire());
    }
    return Checked(loft, "drafted pocket");
}

TopoDS_Shape Plate()
{
    TopoDS_Shape plate = Box(0, 0, 0, 100, 80, 20);
    TopoDS_Shape pocket = RoundedPocket(20, 20, 12, 80, 60, 20.5, 6.0);
    plate = Cut(plate, pocket, "pocket");
    plate = Fuse(plate, Box(42.5, 35, 12, 57.5, 45, 20), "island");
    for (gp_Pnt at : {gp_Pnt(10, 10, -1), gp_Pnt(90, 70, -1)})
        plate = Cut(plate, Cylinder(at.X(), at.Y(), -1, 21, 4.0), "hole");
    return plate;
}

TopoDS_Shape Steps()
{
    TopoDS_Shape block = Box(0, 0, 0, 100, 60, 30);
    block = Cut(block, Box(60, -1, 20, 101, 61, 31), "upper step");
    block = Cut(block, Box(80, -1, 10, 101, 61, 31), "lower step");
    return Fuse(block, Cylinder(70, 30, 20, 27, 6), "boss");
}

TopoDS_Shape Islands()
{
    TopoDS_Shape plate = Box(0, 0, 0, 120, 90, 25);
    plate = Cut(plate, RoundedPocket(15, 15, 13, 105, 75, 26, 8), "pocket");
    TopoDS_Shape island = Round(Box(30, 30, 13, 60, 50, 25), 4, Vertical, "island corners");
    plate = Fuse(plate, island, "large island");
    plate = Fuse(plate, Cylinder(80, 55, 13, 25, 3), "pin");
    return Fuse(plate, Box(78, 22, 13, 93, 37, 19), "low boss");
}

TopoDS_Shape Drafted()
{
    TopoDS_Shape plate = Box(0, 0, 0, 100, 80, 20);
    TopoDS_Shape cutter = DraftedCutter(22, 22, 78, 58, 10, 21, 8);
    // The cutter's bottom edges rounded: the pocket's floor meets its walls in fillets.
    cutter = Round(cutter, 2, [](const gp_Pnt& p, const gp_Pnt& q) {
        return std::fabs(p.Z() - 10) < 1e-9 && std::fabs(q.Z() - 10) < 1e-9; }, "floor fillets");
    plate = Cut(plate, cutter, "drafted pocket");
    TopoDS_Shape boss = BRepPrimAPI_MakeCone(gp_Ax2(gp_Pnt(50, 40, 10), gp_Dir(0, 0, 1)), 9, 7, 8).Shape();
    return Fuse(plate, boss, "drafted boss");
}

TopoDS_Shape Slots()
{
    TopoDS_Shape plate = Box(0, 0, 0, 100, 80, 15);
    plate = Cut(plate, Box(-1, 8, 10, 101, 20, 16), "open slot");
    TopoDS_Shape slot = Fuse(Box(25, 43, 7, 75, 57, 16), Cylinder(25, 50, 7, 16, 7), "slot end");
    slot = Fuse(slot, Cylinder(75, 50, 7, 16, 7), "slot end");
    plate = Cut(plate, slot, "closed slot");
    for (double x : {15.0, 50.0, 85.0})
        plate = Cut(plate, Cylinder(x, 70, -1, 16, 4), "hole");
    return Cut(plate, Cylinder(50, 30, 9, 16, 6), "blind hole");
}

TopoDS_Shape Features()
{
    TopoDS_Shape plate = Box(0, 0, 0, 120, 100, 30);
    // Pocket A with rounded corners and floor edges, pocket B deeper across
    // its corner, a slot across A, a step along the front cutting A's wall,
    // a boss in A below the top with a hole through it.
    TopoDS_Shape a = RoundedPocket(20, 25, 20, 80, 75, 31, 5);
    a = Round(a, 2, [](const gp_Pnt& p, const gp_Pnt& q) {
        return std::fabs(p.Z() - 20) < 1e-9 && std::fabs(q.Z() - 20) < 1e-9; }, "pocket floor fillets");
    plate = Cut(plate, a, "pocket A");
    plate = Cut(plate, RoundedPocket(65, 55, 12, 105, 90, 31, 6), "pocket B");
    plate = Cut(plate, Box(10, 44, 16, 95, 56, 31), "slot");
    plate = Cut(plate, Box(-1, -1, 22, 121, 30, 31), "front step");
    plate = Fuse(plate, Cylinder(38, 62, 20, 26, 8), "boss");
    return Cut(plate, Cylinder(38, 62, 10, 31, 3), "hole in the boss");
}

TopoDS_Shape Plate6()
{
    TopoDS_Shape plate = Box(0, 0, 0, 260, 160, 30);
    plate = Cut(plate, RoundedPocket(10, 10, 15, 250, 150, 31, 10), "pocket");
    plate = Fuse(plate, Cylinder(50, 50, 15, 30, 12), "round island");
    plate = Fuse(plate, Cylinder(50, 110, 15, 30, 18), "large round island");
    plate = Fuse(plate, Box(100, 35, 15, 140, 60, 30), "square island");
    plate = Fuse(plate, Round(Box(100, 95, 15, 150, 125, 30), 6, Vertical, "island corners"), "rounded island");
    plate = Fuse(plate, Cylinder(190, 80, 15, 30, 4), "pin");
    return Fuse(plate, Box(200, 30, 15, 230, 130, 24), "low rib");
}

// Holes of every kind on a block 120 x 80 x 20: a row of four through holes
// d10, a ring of six blind holes d8 (10 deep) about (85, 45), a blind hole d12
// (12 deep), a counterbored hole (d8.5 through, d14 6 deep) and a through
// hole d20.
TopoDS_Shape Holes()
{
    TopoDS_Shape block = Box(0, 0, 0, 120, 80, 20);
    for (double x : {20.0, 35.0, 50.0, 65.0})
        block = Cut(block, Cylinder(x, 12, -1, 21, 5), "row hole");
    for (int i = 0; i < 6; ++i) {
        const double a = i * M_PI / 3.0;
        block = Cut(block, Cylinder(85 + 20 * std::cos(a), 45 + 20 * std::sin(a), 10, 21, 4), "ring hole");
    }
    block = Cut(block, Cylinder(20, 60, 8, 21, 6), "blind hole");
    block = Cut(block, Cylinder(45, 60, -1, 21, 4.25), "counterbored hole");
    block = Cut(block, Cylinder(45, 60, 14, 21, 7), "counterbore");
    return Cut(block, Cylinder(45, 35, -1, 21, 10), "large hole");
}

TopoDS_Shape Arched()
{
    TopoDS_Shape plate = Box(0, 0, 0, 120, 80, 10);
    plate = Fuse(plate, Round(Box(15, 20, 10, 65, 60, 25), 8, Vertical, "boss corners"), "boss");
    // The ridge: a block cut down to a cylinder of radius 22 about a line
    // along Y at X 95, Z 0 (top 22 in the middle, about 16 at its sides).
    TopoDS_Shape drum =
        BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(95, 10, 0), gp_Dir(0, 1, 0)), 22, 60).Shape();
    BRepAlgoAPI_Common ridge(Box(80, 15, 5, 110, 65, 30), drum);
    return Fuse(plate, Checked(ridge, "ridge"), "ridge on the plate");
}

struct Part {
    const char* name;
    TopoDS_Shape (*make)();
};

const Part kParts[] = {{"plate", Plate},       {"steps", Steps},       {"islands", Islands}, {"drafted", Drafted},
                       {"slots", Slots},       {"features", Features}, {"plate6", Plate6},
                       {"holes", Holes},       {"arched", Arched}};

} // namespace

int main(int argc, char** argv)
{
    std::string name = "plate";
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--list")) {
            for (const Part& p : kParts)
                std::printf("%s\n", p.name);
            return 0;
        }
        if (!std::strcmp(argv[i], "--part") && i + 1 < argc)
            name = argv[++i];
        else if (!output && argv[i][0] != '-')
            output = argv[i];
        else
            output = nullptr, i = argc;
    }
    const Part* part = nullptr;
    for (const Part& p : kParts)
        if (name == p.name)
            part = &p;
    if (!output || !part) {
        std::fprintf(stderr, "usage: make_example_part [--part <name>] <output.step> | --list\n");
        return 2;
    }
    Message::DefaultMessenger()->ChangePrinters().Clear();
    zavek::host::ScopedLeakCheckOff leaks;   // the STEP writer's own tables
    try {
        TopoDS_Shape shape = part->make();
        STEPControl_Writer writer;
        if (writer.Transfer(shape, STEPControl_AsIs) != IFSelect_RetDone || writer.Write(output) != IFSelect_RetDone) {
            std::fprintf(stderr, "make_example_part: cannot write %s\n", output);
            return 1;
        }
    } catch (const Standard_Failure& e) {
        std::fprintf(stderr, "make_example_part: %s: %s\n", name.c_str(),
                     e.GetMessageString() ? e.GetMessageString() : "failure");
        return 1;
    }
    return 0;
}
