// Writes the example part as STEP: a 100 x 80 x 20 plate with a 60 x 40 x 8
// pocket (corner radius 6), a 15 x 10 island standing in the pocket up to the
// top face, and two through holes of diameter 8.
//   make_example_part <output.step>
#include "platform/host/LeakCheck.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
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

namespace {

TopoDS_Shape Checked(BRepBuilderAPI_MakeShape& maker, const char* what)
{
    maker.Build();
    if (!maker.IsDone() || maker.Shape().IsNull())
        throw Standard_Failure(what);
    return maker.Shape();
}

TopoDS_Shape Plate()
{
    TopoDS_Shape plate = BRepPrimAPI_MakeBox(gp_Pnt(0, 0, 0), 100, 80, 20).Shape();

    // The pocket's tool with its vertical edges rounded.
    TopoDS_Shape pocket = BRepPrimAPI_MakeBox(gp_Pnt(20, 20, 12), 60, 40, 8.5).Shape();
    BRepFilletAPI_MakeFillet fillet(pocket);
    for (TopExp_Explorer e(pocket, TopAbs_EDGE); e.More(); e.Next()) {
        TopoDS_Vertex a, b;
        TopExp::Vertices(TopoDS::Edge(e.Current()), a, b);
        gp_Pnt p = BRep_Tool::Pnt(a), q = BRep_Tool::Pnt(b);
        if (std::fabs(p.X() - q.X()) < 1e-9 && std::fabs(p.Y() - q.Y()) < 1e-9)
            fillet.Add(6.0, TopoDS::Edge(e.Current()));
    }
    pocket = Checked(fillet, "pocket corners");

    BRepAlgoAPI_Cut cut(plate, pocket);
    plate = Checked(cut, "pocket");

    TopoDS_Shape island = BRepPrimAPI_MakeBox(gp_Pnt(42.5, 35, 12), 15, 10, 8).Shape();
    BRepAlgoAPI_Fuse fuse(plate, island);
    plate = Checked(fuse, "island");

    for (gp_Pnt at : {gp_Pnt(10, 10, -1), gp_Pnt(90, 70, -1)}) {
        TopoDS_Shape hole = BRepPrimAPI_MakeCylinder(gp_Ax2(at, gp_Dir(0, 0, 1)), 4.0, 22).Shape();
        BRepAlgoAPI_Cut drill(plate, hole);
        plate = Checked(drill, "hole");
    }
    return plate;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_part <output.step>\n");
        return 2;
    }
    Message::DefaultMessenger()->ChangePrinters().Clear();
    zavek::host::ScopedLeakCheckOff leaks;   // the STEP writer's own tables
    try {
        TopoDS_Shape plate = Plate();
        STEPControl_Writer writer;
        if (writer.Transfer(plate, STEPControl_AsIs) != IFSelect_RetDone || writer.Write(argv[1]) != IFSelect_RetDone) {
            std::fprintf(stderr, "make_example_part: cannot write %s\n", argv[1]);
            return 1;
        }
    } catch (const Standard_Failure& e) {
        std::fprintf(stderr, "make_example_part: %s\n", e.GetMessageString() ? e.GetMessageString() : "failure");
        return 1;
    }
    return 0;
}
