// The parametric generators of catalogue models, the formula variables of a
// part and the rebuild of a part that names its generator.
#include <BRepBndLib.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Bnd_Box.hxx>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "platform/host/Generators.h"
#include "platform/os/TextCodec.h"

using namespace hosttest;

namespace {

// An axis-aligned box given by its lowest and highest corners.
struct Extent {
    double x0, y0, z0, x1, y1, z1;
    double Dx() const { return x1 - x0; }
    double Dy() const { return y1 - y0; }
    double Dz() const { return z1 - z0; }
};

Extent ExtentOf(const TopoDS_Shape& shape)
{
    Bnd_Box box;
    // The two false arguments leave out the triangulation and the shape tolerance. The box then
    // comes from the exact geometry, without the margin that tolerances add, and can be compared
    // to within 1e-6.
    BRepBndLib::AddOptimal(shape, box, false, false);
    Extent e{};
    box.Get(e.x0, e.y0, e.z0, e.x1, e.y1, e.z1);
    return e;
}

// One variable of a catalogue part. The note is free text that may carry a formula in braces, as
// in "{=C*2}"; the value is then only the starting value until a rebuild evaluates the formula.
struct Var {
    const char16_t* name;
    double value;
    const char16_t* note;
};

// A part document as make_catalogue writes one: the generated body, the
// variables and the generator's name.
ComPtr<IDocument> CatalogueDocument(const std::string& generator, const std::vector<Var>& vars)
{
    GeneratorValues values;
    for (const Var& v : vars)
        values[zavek::os::Utf16ToUtf8(v.name)] = v.value;
    const GeneratedBody body = GenerateBody(generator, values);
    // EXPECT is used because the fatal ASSERT macros need a function that returns void. After a
    // failure the document is still made, with whatever shape the generator returned.
    EXPECT_TRUE(body.Ok()) << body.error;
    ComPtr<IDocument> doc = Host().Documents()->Add(kDocumentPart, false);
    ComPtr<IPart> part = doc->TopPart();
    part->AddBody(body.shape, "body");
    // The variables are added in the order of the list, which lets a test place a formula before
    // the variable it reads.
    for (const Var& v : vars)
        part->AddVariable(v.name, v.value, v.note);
    part->SetProperty(kGeneratorProperty, zavek::os::Utf8ToUtf16(generator));
    return doc;
}

// Changes a variable without rebuilding, so several can be set before one Rebuild. A missing name
// fails the test, but the ASSERT ends only this helper and the caller runs on.
void Set(IPart* part, const char16_t* name, double value)
{
    ComPtr<IVariable> v = part->VariableByName(name);
    ASSERT_TRUE(v) << zavek::os::Utf16ToUtf8(name);
    v->SetValue(value);
}

// The name must exist, because the result of the lookup is used without a null check.
double Value(IPart* part, const char16_t* name)
{
    return part->VariableByName(name)->Value();
}

// A, B and C are the sizes along X, Y and Z. No note holds a formula, so a rebuild takes the three
// values as they were set.
const std::vector<Var> kBoxStock = {{u"A", 100, u"Длина"}, {u"B", 80, u"Ширина"}, {u"C", 30, u"Высота"}};

class Generators : public HostTest {};

} // namespace

TEST_F(Generators, EveryBodyIsSizedByItsVariables)
{
    // The expected box is worked out by hand for each row. A mill is as wide as the larger of __D
    // and d: __D 6 with d 10 gives 10, and __D 12 with d 10 gives 12. The vice is H1 + H2 high, 60
    // + 40 = 100. Tools and vices stand on z = 0 and rise from it, while tables and stocks hang
    // below it with their top at 0.
    struct Case {
        const char* generator;
        GeneratorValues values;
        double dx, dy, dz;   // the body's box
        double z0, z1;       // where it stands
    } cases[] = {
        {"flat_end_mill", {{"__D", 10}, {"l", 22}, {"L", 72}, {"d", 8}}, 10, 10, 72, 0, 72},
        {"flat_end_mill", {{"__D", 6}, {"l", 13}, {"L", 57}, {"d", 10}}, 10, 10, 57, 0, 57},
        {"ball_end_mill", {{"__D", 8}, {"l", 19}, {"L", 63}, {"d", 8}}, 8, 8, 63, 0, 63},
        {"ball_end_mill", {{"__D", 12}, {"l", 30}, {"L", 80}, {"d", 10}}, 12, 12, 80, 0, 80},
        {"drill", {{"__D", 8}, {"angle", 118}, {"l", 75}, {"L", 117}, {"d", 8}}, 8, 8, 117, 0, 117},
        {"drill", {{"__D", 5}, {"angle", 140}, {"l", 52}, {"L", 86}, {"d", 5}}, 5, 5, 86, 0, 86},
        {"vice", {{"A", 250}, {"B", 125}, {"H1", 60}, {"H2", 40}, {"T", 25}, {"S", 80}}, 250, 125, 100, 0, 100},
        {"vice", {{"A", 160}, {"B", 100}, {"H1", 50}, {"H2", 30}, {"T", 20}, {"S", 0}}, 160, 100, 80, 0, 80},
        {"machine_table", {{"A", 630}, {"B", 400}, {"H", 80}, {"N", 3}, {"W", 18}, {"E", 30}, {"P", 100}},
         630, 400, 80, -80, 0},
        {"machine_table", {{"A", 500}, {"B", 200}, {"H", 60}, {"N", 0}, {"W", 18}, {"E", 30}, {"P", 100}},
         500, 200, 60, -60, 0},
        {"box_stock", {{"A", 100}, {"B", 80}, {"C", 30}}, 100, 80, 30, -30, 0},
        {"box_stock", {{"A", 7}, {"B", 250}, {"C", 0.5}}, 7, 250, 0.5, -0.5, 0},
        {"cylinder_stock", {{"D", 100}, {"H", 50}}, 100, 100, 50, -50, 0},
        {"cylinder_stock", {{"D", 20}, {"H", 140}}, 20, 20, 140, -140, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.generator) + " " + std::to_string(c.dz));
        const GeneratedBody body = GenerateBody(c.generator, c.values);
        ASSERT_TRUE(body.Ok()) << body.error;
        // The extent alone would not reveal a broken solid, so the topology and geometry are
        // checked as well.
        EXPECT_TRUE(BRepCheck_Analyzer(body.shape).IsValid());
        const Extent e = ExtentOf(body.shape);
        EXPECT_NEAR(e.Dx(), c.dx, 1e-6);
        EXPECT_NEAR(e.Dy(), c.dy, 1e-6);
        EXPECT_NEAR(e.Dz(), c.dz, 1e-6);
        EXPECT_NEAR(e.z0, c.z0, 1e-6);
        EXPECT_NEAR(e.z1, c.z1, 1e-6);
        // Centred on the Z axis.
        EXPECT_NEAR(e.x0 + e.x1, 0, 1e-6);
        EXPECT_NEAR(e.y0 + e.y1, 0, 1e-6);
    }
    // Every generator knows its catalogue kind.
    for (const std::string& name : GeneratorNames())
        EXPECT_FALSE(GeneratorKind(name).empty()) << name;
    EXPECT_EQ(GeneratorKind("box_stock"), "Stock");
    EXPECT_EQ(GeneratorKind("vice"), "Device");
    // An unknown name gives an empty kind and no error, which is why the loop above can test for
    // emptiness.
    EXPECT_EQ(GeneratorKind("nosuch"), "");
}

TEST_F(Generators, SizesThatCannotMakeABodyAreRefusedWithTheReason)
{
    // NaN makes every ordered comparison false, so a check written as "value < minimum" would let
    // it through. It has to be refused with the same message as a size that is too small.
    const double nan = std::nan("");
    // The error is a part of the message that must appear. Each row breaks one relation: the flat
    // mill has L 20 under its l 22, and the ball mill has l 4 under the radius 10 / 2 = 5. The
    // count 1e12 is a whole number, yet it is refused with the same text as 2.5.
    struct Case {
        const char* generator;
        GeneratorValues values;
        const char* error;
    } cases[] = {
        {"nosuch", {}, "unknown generator 'nosuch'"},
        {"drill", {{"__D", 8}}, "the generator drill needs the variable l"},
        {"box_stock", {{"A", 100}, {"B", 0}, {"C", 30}}, "the variable B must be at least"},
        {"box_stock", {{"A", -100}, {"B", 80}, {"C", 30}}, "the variable A must be at least"},
        {"box_stock", {{"A", nan}, {"B", 80}, {"C", 30}}, "the variable A must be at least"},
        {"flat_end_mill", {{"__D", 10}, {"l", 22}, {"L", 20}, {"d", 8}}, "L must be longer than the cutting part"},
        {"ball_end_mill", {{"__D", 10}, {"l", 4}, {"L", 60}, {"d", 8}}, "l must be longer than the ball's radius"},
        {"drill", {{"__D", 8}, {"angle", 180}, {"l", 75}, {"L", 117}, {"d", 8}}, "angle must be below 180"},
        {"vice", {{"A", 100}, {"B", 125}, {"H1", 60}, {"H2", 40}, {"T", 25}, {"S", 80}}, "the jaws and the opening"},
        {"machine_table", {{"A", 630}, {"B", 400}, {"H", 80}, {"N", 2.5}, {"W", 18}, {"E", 30}, {"P", 100}},
         "N must be a whole number"},
        {"machine_table", {{"A", 630}, {"B", 400}, {"H", 80}, {"N", 1e12}, {"W", 18}, {"E", 30}, {"P", 100}},
         "N must be a whole number"},
        {"machine_table", {{"A", 630}, {"B", 400}, {"H", 80}, {"N", 5}, {"W", 18}, {"E", 30}, {"P", 100}},
         "the slots must fit on the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const GeneratedBody body = GenerateBody(c.generator, c.values);
        EXPECT_FALSE(body.Ok());
        // A refusal must leave no shape behind, so a caller that looks only at the shape cannot
        // pick up a partial body.
        EXPECT_TRUE(body.shape.IsNull());
        EXPECT_NE(body.error.find(c.error), std::string::npos) << body.error;
    }
}

TEST_F(Generators, FormulasEvaluateOverNamesWithoutTheLocale)
{
    // Knows three names and returns false for the rest without filling in the error text, so the
    // evaluator has to word "unknown name" itself. The value 1e308 is near the top of the double
    // range, and big*big overflows to infinity.
    const FormulaLookup lookup = [](const std::string& name, double& value, std::string&) {
        if (name == "A")
            value = 10;
        else if (name == "__D")
            value = 8;
        else if (name == "big")
            value = 1e308;
        else
            return false;
        return true;
    };
    // The rows fix precedence, signs and number forms. "8/4/2" must group from the left, (8/4)/2 =
    // 1, where grouping from the right would give 4. "2*-3" has a sign directly after an operator.
    struct Good {
        const char* formula;
        double value;
    } good[] = {
        {"1+2*3", 7},  {"(1+2)*3", 9},     {"-A/2", -5},    {"2*-3", -6},      {"1e2+0.5", 100.5},
        {".5*4", 2},   {" A * __D ", 80},  {"A-__D-1", 1},  {"8/4/2", 1},      {"+(-(A))", -10},
        {"2.5E-1", 0.25}, {"((A))", 10},
    };
    for (const Good& g : good) {
        double v = 0;
        std::string error;
        EXPECT_TRUE(EvaluateFormula(g.formula, lookup, v, error)) << g.formula << ": " << error;
        EXPECT_DOUBLE_EQ(v, g.value) << g.formula;
    }
    // The formula is a std::string here because the last two rows build 100000 opening brackets or
    // signs, which must meet a depth limit before they can exhaust the stack. "inf" and "0x10" are
    // forms that strtod would accept as numbers; here the first is an unknown name and the second
    // stops at the x. "1,5" must fail even where the locale writes decimals with a comma.
    struct Bad {
        std::string formula;
        const char* error;
    } bad[] = {
        {"1/0", "division by zero"},
        {"A/(__D-8)", "division by zero"},
        {"1+", "ends too early"},
        {"(1", "')' is missing"},
        {"A B", "unexpected 'B'"},
        {"Q+1", "unknown name 'Q'"},
        {"", "empty"},
        {"1,5", "unexpected ','"},
        {"inf", "unknown name 'inf'"},
        {"0x10", "unexpected 'x'"},
        {".", "not a number"},
        {"big*big", "not a finite number"},
        {std::string(100000, '(') + "1", "nested too deeply"},
        {std::string(100000, '-') + "1", "nested too deeply"},
    };
    for (const Bad& b : bad) {
        // A start value that no formula here yields, so the check below shows that a failed
        // evaluation leaves the output alone.
        double v = 42;
        std::string error;
        // Only the first 20 characters are printed, since the nested formulas are over 100000
        // characters long.
        EXPECT_FALSE(EvaluateFormula(b.formula, lookup, v, error)) << b.formula.substr(0, 20);
        EXPECT_NE(error.find(b.error), std::string::npos) << b.formula.substr(0, 20) << ": " << error;
        EXPECT_EQ(v, 42);
    }

    // The equals sign is optional and the spaces around the formula are dropped. With two pairs of
    // braces the last one counts, so "a {=1} b {=2}" gives "2". In "}{" the braces are in the
    // wrong order and there is no formula.
    struct Note {
        const char16_t* note;
        bool has;
        const char* formula;
    } notes[] = {
        {u"Радиус {=D/2}", true, "D/2"}, {u"{ = x*2 }", true, "x*2"}, {u"{A+1}", true, "A+1"},
        {u"Длина", false, ""},           {u"}{", false, ""},          {u"a {=1} b {=2}", true, "2"},
    };
    for (const Note& n : notes) {
        std::string formula;
        EXPECT_EQ(FormulaOfNote(n.note, formula), n.has) << zavek::os::Utf16ToUtf8(n.note);
        // The text is compared only when a formula was found; what the output holds otherwise is
        // not part of the check.
        if (n.has) {
            EXPECT_EQ(formula, n.formula);
        }
    }
}

TEST_F(Generators, RebuildBuildsTheBodyAgainFromTheVariables)
{
    ComPtr<IDocument> doc = CatalogueDocument("box_stock", kBoxStock);
    ComPtr<IPart> part = doc->TopPart();
    // Taken before any rebuild, as the reference for the ids that must survive it.
    const std::vector<int> faces = part->FaceIds(0), edges = part->EdgeIds(0);
    const int bodyId = part->BodyId(0);
    ASSERT_TRUE(doc->SaveAs(zavek::os::Utf8ToUtf16(Path("stock.m3d"))));
    // Saving clears the mark, so the Modified check further down can only be answered by the
    // changes made after this point.
    EXPECT_FALSE(doc->Modified());

    // The setup fits the stock around a part: A, B, C change.
    Set(part.Get(), u"A", 160);
    Set(part.Get(), u"B", 120);
    Set(part.Get(), u"C", 45);
    part->Rebuild();
    Extent e = ExtentOf(part->Body(0));
    EXPECT_NEAR(e.Dx(), 160, 1e-6);
    EXPECT_NEAR(e.Dy(), 120, 1e-6);
    EXPECT_NEAR(e.Dz(), 45, 1e-6);
    // The stock grows downwards: with C = 45 it reaches from z = -45 to 0, and the top face stays
    // where it was.
    EXPECT_NEAR(e.z1, 0, 1e-6);
    EXPECT_TRUE(BRepCheck_Analyzer(part->Body(0)).IsValid());
    // Same topology: the body, its faces and edges keep their ids, and an id
    // still names a face of the new body.
    EXPECT_EQ(part->BodyCount(), 1);
    EXPECT_EQ(part->BodyId(0), bodyId);
    EXPECT_EQ(part->FaceIds(0), faces);
    EXPECT_EQ(part->EdgeIds(0), edges);
    // Goes from the id to the face and back to the id, which would fail if the list were kept but
    // still pointed at faces of the old body.
    EXPECT_EQ(part->FaceId(0, part->FaceById(faces[0])), faces[0]);
    EXPECT_TRUE(Host().lastError.empty());

    // The document's own rebuild does the same (the setup rebuilds the stock
    // document), and the new body is what the file keeps.
    Set(part.Get(), u"C", 12);
    doc->Rebuild();
    EXPECT_NEAR(ExtentOf(part->Body(0)).Dz(), 12, 1e-6);
    EXPECT_TRUE(doc->Modified());
    ASSERT_TRUE(doc->Save());
    doc->Close(false);
    doc = Open(Path("stock.m3d"));
    ASSERT_TRUE(doc) << lastError;
    part = doc->TopPart();
    // The size is read before this test calls Rebuild on the reopened part. The 12 was built after
    // the first save, so it could reach the file only through Save.
    e = ExtentOf(part->Body(0));
    EXPECT_NEAR(e.Dx(), 160, 1e-6);
    EXPECT_NEAR(e.Dz(), 12, 1e-6);
    EXPECT_EQ(part->Property(kGeneratorProperty), u"box_stock");
    doc->Close(false);
}

// The part rebuilt and then its document, the variables untouched between:
// the second finds nothing to build; a variable changed since, or the
// document opened again, builds anew.
TEST_F(Generators, ARebuildOfWhatWasJustBuiltKeepsTheBody)
{
    ComPtr<IDocument> doc = CatalogueDocument("box_stock", kBoxStock);
    ComPtr<IPart> part = doc->TopPart();
    Set(part.Get(), u"A", 160);
    part->Rebuild();
    // A TopoDS_Shape is a light handle on shared data. IsSame compares that data and the location,
    // not the geometry, so a new box of equal size would not be the same. Keeping this copy also
    // keeps the old data alive for the comparison.
    const TopoDS_Shape built = part->Body(0);
    doc->Rebuild();
    EXPECT_TRUE(part->Body(0).IsSame(built));
    EXPECT_NEAR(ExtentOf(part->Body(0)).Dx(), 160, 1e-6);

    Set(part.Get(), u"A", 170);
    doc->Rebuild();
    // The body must be replaced as soon as one variable differs from the values it was built with.
    EXPECT_FALSE(part->Body(0).IsSame(built));
    EXPECT_NEAR(ExtentOf(part->Body(0)).Dx(), 170, 1e-6);

    // Saved and opened again: built anew from the file's variables.
    ASSERT_TRUE(doc->SaveAs(zavek::os::Utf8ToUtf16(Path("again.m3d"))));
    doc->Close(false);
    doc = Open(Path("again.m3d"));
    ASSERT_TRUE(doc) << lastError;
    part = doc->TopPart();
    const TopoDS_Shape stored = part->Body(0);
    part->Rebuild();
    // The variables are the ones the stored body was made from and the size stays 170, yet the
    // shape is a new one. What was last built is therefore not carried over from the file, and the
    // first rebuild after opening does the work.
    EXPECT_FALSE(part->Body(0).IsSame(stored));
    EXPECT_NEAR(ExtentOf(part->Body(0)).Dx(), 170, 1e-6);
    doc->Close(false);
}

TEST_F(Generators, AChangedFaceCountGivesFreshIds)
{
    ComPtr<IDocument> doc = CatalogueDocument(
        "machine_table", {{u"A", 630, u""}, {u"B", 400, u""}, {u"H", 80, u""}, {u"N", 3, u""}, {u"W", 18, u""},
                          {u"E", 30, u""}, {u"P", 100, u""}});
    ComPtr<IPart> part = doc->TopPart();
    const std::vector<int> before = part->FaceIds(0);
    // Going from three slots to one removes faces, so the old ids can no longer be matched to the
    // new body.
    Set(part.Get(), u"N", 1);
    part->Rebuild();
    const std::vector<int> after = part->FaceIds(0);
    // Checks the premise of the test: without a smaller face count the checks below would prove
    // nothing.
    ASSERT_LT(after.size(), before.size());
    EXPECT_EQ(static_cast<int>(after.size()), CountFaces(part->Body(0)));
    // An old id that named a different face would silently mislead whoever stored it. None of the
    // old numbers may come back, and looking one up must give a null face.
    for (int id : after)
        EXPECT_EQ(std::count(before.begin(), before.end(), id), 0) << id;
    EXPECT_TRUE(part->FaceById(before[0]).IsNull());
    EXPECT_EQ(part->FaceIds(0).size(), static_cast<size_t>(CountFaces(part->Body(0))));
    // Edges and vertices are numbered like the faces, so their id lists must also match the new
    // body one for one.
    EXPECT_EQ(part->EdgeIds(0).size(), static_cast<size_t>(CountEdges(part->Body(0))));
    EXPECT_EQ(part->VertexIds(0).size(), static_cast<size_t>(CountVertices(part->Body(0))));
    doc->Close(false);
}

TEST_F(Generators, FormulaVariablesFollowTheirInputs)
{
    // X comes before the C it reads: the order of the variables does not matter.
    ComPtr<IDocument> doc = CatalogueDocument(
        "box_stock", {{u"X", 0, u"Двойная высота {=C*2}"}, {u"A", 100, u"Длина"}, {u"B", 80, u"Ширина {=A-20}"},
                      {u"C", 25, u"Высота { = A/4 }"}});
    ComPtr<IPart> part = doc->TopPart();
    // With A = 200 the rebuild gives B = 200 - 20 = 180, C = 200 / 4 = 50 and X = 50 * 2 = 100. X
    // is right only if C is evaluated first; the old C of 25 would give 50.
    Set(part.Get(), u"A", 200);
    part->Rebuild();
    EXPECT_EQ(Value(part.Get(), u"B"), 180);
    EXPECT_EQ(Value(part.Get(), u"C"), 50);
    EXPECT_EQ(Value(part.Get(), u"X"), 100);
    // The body must be built from the evaluated values and not from the 80 and 25 the variables
    // held before.
    const Extent e = ExtentOf(part->Body(0));
    EXPECT_NEAR(e.Dx(), 200, 1e-6);
    EXPECT_NEAR(e.Dy(), 180, 1e-6);
    EXPECT_NEAR(e.Dz(), 50, 1e-6);
    // A formula variable's own value is overwritten by its formula.
    Set(part.Get(), u"C", 7);
    part->Rebuild();
    EXPECT_EQ(Value(part.Get(), u"C"), 50);
    EXPECT_TRUE(Host().lastError.empty());
    doc->Close(false);
}

TEST_F(Generators, AFailingFormulaOrGeneratorKeepsTheOldBody)
{
    // The starting values of each row make a good body, so the failure comes only with the
    // rebuild. The first row divides by B - 80 = 0. In the third, B = C + 1 and C = B - 1 read
    // each other, which is an error however well the stored numbers might agree.
    struct Case {
        std::vector<Var> vars;
        const char16_t* change;   // the variable set to value before the rebuild
        double value;
        const char* error;
    } cases[] = {
        {{{u"A", 100, u""}, {u"B", 80, u""}, {u"C", 30, u"{=A/(B-80)}"}}, u"A", 150, "division by zero"},
        {{{u"A", 100, u""}, {u"B", 80, u""}, {u"C", 30, u"{=Q*2}"}}, u"A", 150, "unknown name 'Q'"},
        {{{u"A", 100, u""}, {u"B", 80, u"{=C+1}"}, {u"C", 30, u"{=B-1}"}}, u"A", 150, "cyclic dependency"},
        {{{u"A", 100, u""}, {u"B", 80, u""}, {u"C", 30, u"{=A+}"}}, u"A", 150, "ends too early"},
        {kBoxStock, u"A", -5, "the variable A must be at least"},
        {kBoxStock, u"C", 0, "the variable C must be at least"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ComPtr<IDocument> doc = CatalogueDocument("box_stock", c.vars);
        ComPtr<IPart> part = doc->TopPart();
        const TopoDS_Shape old = part->Body(0);
        const std::vector<int> faces = part->FaceIds(0);
        // Copied by index before the change, to compare with the same index after the failed
        // rebuild.
        std::vector<double> values;
        for (int i = 0; i < part->VariableCount(); ++i)
            values.push_back(part->Variable(i)->Value());
        Set(part.Get(), c.change, c.value);
        // The text and the log length are taken afresh for each row, so what is checked below
        // comes from this rebuild alone.
        Host().lastError.clear();
        const size_t logged = Host().Log().size();
        part->Rebuild();
        // The very same shape must remain, not an equal one built again, and so its face ids stay
        // valid.
        EXPECT_TRUE(part->Body(0).IsSame(old));
        EXPECT_EQ(part->FaceIds(0), faces);
        // Formula variables keep their values.
        for (int i = 0; i < part->VariableCount(); ++i) {
            ComPtr<IVariable> v = part->Variable(i);
            // The variable that the test itself has just set is left out, as it no longer holds
            // its old value.
            if (v->Name() != c.change) {
                EXPECT_EQ(v->Value(), values[i]) << zavek::os::Utf16ToUtf8(v->Name());
            }
        }
        const std::string error = zavek::os::Utf16ToUtf8(Host().lastError);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_NE(error.find("kept the old body"), std::string::npos) << error;
        // One failure gives exactly one log entry, with the same text as lastError. The ASSERT
        // also makes sure that there is an entry before back() is read.
        ASSERT_EQ(Host().Log().size(), logged + 1);
        EXPECT_EQ(Host().Log().back(), error);
        doc->Close(false);
    }

    // An unknown generator (a file of a newer catalogue) is reported too.
    ComPtr<IDocument> doc = CatalogueDocument("box_stock", kBoxStock);
    ComPtr<IPart> part = doc->TopPart();
    const TopoDS_Shape old = part->Body(0);
    // Changed only after the document was made, because CatalogueDocument itself expects a
    // generator that works.
    part->SetProperty(kGeneratorProperty, u"spindle");
    part->Rebuild();
    EXPECT_TRUE(part->Body(0).IsSame(old));
    EXPECT_NE(Host().lastError.find(u"unknown generator 'spindle'"), std::u16string::npos);
    doc->Close(false);
}

TEST_F(Generators, PartsWithoutAGeneratorAreLeftAsTheyAre)
{
    // An imported part, or a catalogue file written before parts named their
    // generator: variables and formulas stay as they are, the body too.
    ComPtr<IDocument> doc = NewPart();
    ComPtr<IPart> part = doc->TopPart();
    part->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "part");
    const TopoDS_Shape old = part->Body(0);
    part->AddVariable(u"A", 100, u"Длина");
    // The formula divides by zero on purpose: if a rebuild evaluated it, an error and a log entry
    // would appear, and the checks below look for both.
    part->AddVariable(u"C", 30, u"Высота {=A/0}");
    // A changed variable rules out the other reason for keeping a body, namely that nothing
    // differs since the last build.
    Set(part.Get(), u"A", 60);
    Host().lastError.clear();
    const size_t logged = Host().Log().size();
    part->Rebuild();
    // Both ways to start a rebuild are tried, as the rule must hold for the document as well as
    // for the part.
    doc->Rebuild();
    EXPECT_TRUE(part->Body(0).IsSame(old));
    EXPECT_EQ(Value(part.Get(), u"C"), 30);
    EXPECT_TRUE(Host().lastError.empty());
    EXPECT_EQ(Host().Log().size(), logged);
    doc->Close(false);
}
