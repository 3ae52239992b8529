// Writes one catalogue model (a tool, a fixture, a machine part or a stock
// shape) as a host part document: the body is built by a parametric
// generator from the model's variables, and the variables (with their notes),
// an optional variable table and the part properties go into the document.
//
//   make_catalogue <source.model> <output.m3d>
//
// A source is a UTF-8 text, one statement a line, '#' starts a comment line:
//
//   kind       Tool | Device | Machine | Stock
//   generator  flat_end_mill | ball_end_mill | drill | vice | machine_table |
//              box_stock | cylinder_stock
//   property   <name> <text>        part property ("name", "designation", "material", ...)
//   var        <name> <value> [<note>]
//   table      <column> <column> ...   variable table: the variables of its columns
//   row        <designation> <value> ...
//
// A note ending in '*' marks a reference variable, one ending in '%' a hidden
// one, and a part between '{' and '}' is a formula (the setup reads them).
// The output's folder (TOOLS, DEVICES, MACHINES or STOCKS, possibly with one
// or two sub-folders) must belong to the kind. Any fault in the source stops
// the program with a message naming the file and line; nothing is written.
#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/HostApplication.h"
#include "platform/os/Folders.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

using namespace zavek::host;

namespace {

struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Variable {
    std::string name;
    double value = 0;
    std::string note;
};

struct Model {
    std::string kind;
    std::string generator;
    std::vector<std::pair<std::string, std::string>> properties;
    std::vector<Variable> variables;
    std::vector<std::string> columns;
    std::vector<std::string> designations;
    std::vector<std::vector<double>> rows;

    const Variable* Find(const std::string& name) const
    {
        for (const Variable& v : variables)
            if (v.name == name)
                return &v;
        return nullptr;
    }
};

// The host keeps at most this many variables of a model for the setup.
constexpr size_t kMaxVariables = 30;

std::string Trim(const std::string& text)
{
    const size_t a = text.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    const size_t b = text.find_last_not_of(" \t\r");
    return text.substr(a, b - a + 1);
}

// The first word of text and the rest after it (trimmed).
std::string TakeWord(std::string& text)
{
    text = Trim(text);
    const size_t end = text.find_first_of(" \t");
    std::string word = text.substr(0, end);
    text = end == std::string::npos ? std::string() : Trim(text.substr(end));
    return word;
}

double Number(const std::string& word, const std::string& what)
{
    double value = 0;
    size_t used = 0;
    if (!zavek::os::ParseDouble(word, value, &used) || used != word.size() || !std::isfinite(value))
        throw SourceError("'" + word + "' is not a number (" + what + ")");
    return value;
}

bool ValidName(const std::string& name)
{
    if (name.empty())
        return false;
    for (unsigned char c : name)
        if (!(std::isalnum(c) || c == '_'))
            return false;
    return !std::isdigit(static_cast<unsigned char>(name[0]));
}

Model Parse(const std::string& text)
{
    Model m;
    size_t pos = 0;
    int line = 0;
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string rest = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++line;
        if (rest.empty() || rest[0] == '#')
            continue;
        try {
            const std::string key = TakeWord(rest);
            if (key == "kind" || key == "generator") {
                std::string& field = key == "kind" ? m.kind : m.generator;
                if (!field.empty())
                    throw SourceError(key + " is given twice");
                field = TakeWord(rest);
                if (field.empty() || !rest.empty())
                    throw SourceError(key + " takes one word");
            } else if (key == "property") {
                const std::string name = TakeWord(rest);
                if (!ValidName(name) || rest.empty())
                    throw SourceError("property takes a name and a text");
                m.properties.emplace_back(name, rest);
            } else if (key == "var") {
                Variable v;
                v.name = TakeWord(rest);
                if (!ValidName(v.name))
                    throw SourceError("'" + v.name + "' is not a variable name");
                if (m.Find(v.name))
                    throw SourceError("the variable " + v.name + " is given twice");
                v.value = Number(TakeWord(rest), v.name);
                v.note = rest;
                m.variables.push_back(v);
                if (m.variables.size() > kMaxVariables)
                    throw SourceError("more than 30 variables");
            } else if (key == "table") {
                if (!m.columns.empty())
                    throw SourceError("table is given twice");
                while (!rest.empty()) {
                    std::string column = TakeWord(rest);
                    if (!m.Find(column))
                        throw SourceError("the table column " + column + " is no variable of the model");
                    m.columns.push_back(column);
                }
                if (m.columns.empty())
                    throw SourceError("table takes its column names");
            } else if (key == "row") {
                if (m.columns.empty())
                    throw SourceError("row before table");
                const std::string designation = TakeWord(rest);
                std::vector<double> values;
                while (!rest.empty())
                    values.push_back(Number(TakeWord(rest), designation));
                if (designation.empty() || values.size() != m.columns.size())
                    throw SourceError("row takes a designation and one value per column");
                m.designations.push_back(designation);
                m.rows.push_back(values);
            } else {
                throw SourceError("unknown statement '" + key + "'");
            }
        } catch (const SourceError& e) {
            throw SourceError("line " + std::to_string(line) + ": " + e.what());
        }
    }
    if (m.kind.empty() || m.generator.empty())
        throw SourceError("kind and generator are required");
    if (!m.columns.empty() && m.rows.empty())
        throw SourceError("a variable table needs at least one row");
    return m;
}

// ---------------------------------------------------------------- generators

// The sizes a generator reads: each must be a variable of the model, and
// sizes must be positive.
class Sizes {
public:
    explicit Sizes(const Model& m) : model_(m) {}
    double operator()(const std::string& name, double minimum = 1e-3) const
    {
        const Variable* v = model_.Find(name);
        if (!v)
            throw SourceError("the generator " + model_.generator + " needs the variable " + name);
        if (v->value < minimum)
            throw SourceError("the variable " + name + " must be at least " + zavek::os::FormatG(minimum));
        return v->value;
    }
    void Require(bool condition, const std::string& what) const
    {
        if (!condition)
            throw SourceError(model_.generator + ": " + what);
    }

private:
    const Model& model_;
};

TopoDS_Shape Done(BRepBuilderAPI_MakeShape& maker, const char* what)
{
    maker.Build();
    if (!maker.IsDone() || maker.Shape().IsNull())
        throw Standard_Failure(what);
    return maker.Shape();
}

TopoDS_Shape Fuse(const TopoDS_Shape& a, const TopoDS_Shape& b)
{
    BRepAlgoAPI_Fuse fuse(a, b);
    if (fuse.HasErrors())
        throw Standard_Failure("fuse");
    return Done(fuse, "fuse");
}

TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b)
{
    BRepAlgoAPI_Cut cut(a, b);
    if (cut.HasErrors())
        throw Standard_Failure("cut");
    return Done(cut, "cut");
}

TopoDS_Shape Cylinder(double radius, double z0, double height)
{
    BRepPrimAPI_MakeCylinder c(gp_Ax2(gp_Pnt(0, 0, z0), gp_Dir(0, 0, 1)), radius, height);
    return Done(c, "cylinder");
}

TopoDS_Shape Box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    BRepPrimAPI_MakeBox b(gp_Pnt(x0, y0, z0), gp_Pnt(x1, y1, z1));
    return Done(b, "box");
}

// Tools stand on their tip at the origin with their axis along +Z: a cutting
// part of length "l" and diameter "__D", and a shank of diameter "d" up to
// the overall length "L".
TopoDS_Shape Shank(const Sizes& s, double from)
{
    const double L = s("L"), d = s("d");
    s.Require(L > from + 1e-3, "L must be longer than the cutting part");
    return Cylinder(d / 2, from, L - from);
}

TopoDS_Shape FlatEndMill(const Sizes& s)
{
    const double D = s("__D"), l = s("l");
    return Fuse(Cylinder(D / 2, 0, l), Shank(s, l));
}

TopoDS_Shape BallEndMill(const Sizes& s)
{
    const double D = s("__D"), l = s("l");
    s.Require(l > D / 2 + 1e-3, "l must be longer than the ball's radius");
    BRepPrimAPI_MakeSphere ball(gp_Pnt(0, 0, D / 2), D / 2);
    TopoDS_Shape cutting = Fuse(Done(ball, "ball"), Cylinder(D / 2, D / 2, l - D / 2));
    return Fuse(cutting, Shank(s, l));
}

TopoDS_Shape Drill(const Sizes& s)
{
    const double D = s("__D"), l = s("l"), angle = s("angle");
    s.Require(angle < 179, "angle must be below 180 degrees");
    const double tip = D / 2 / std::tan(angle / 2 * M_PI / 180);
    s.Require(l > tip + 1e-3, "l must be longer than the drill's point");
    BRepPrimAPI_MakeCone point(gp_Ax2(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), 0, D / 2, tip);
    TopoDS_Shape cutting = Fuse(Done(point, "point"), Cylinder(D / 2, tip, l - tip));
    return Fuse(cutting, Shank(s, l));
}

// A machine vice: base A x B x H1 centred on the origin, standing on z = 0,
// with a fixed and a moving jaw (width B, thickness T, height H2 above the
// base) at the opening S apart along X.
TopoDS_Shape Vice(const Sizes& s)
{
    const double A = s("A"), B = s("B"), H1 = s("H1"), H2 = s("H2"), T = s("T"), S = s("S", 0);
    s.Require(S + 2 * T <= A, "the jaws and the opening must fit on the base (S + 2 T <= A)");
    TopoDS_Shape body = Box(-A / 2, -B / 2, 0, A / 2, B / 2, H1);
    body = Fuse(body, Box(-S / 2 - T, -B / 2, H1, -S / 2, B / 2, H1 + H2));
    return Fuse(body, Box(S / 2, -B / 2, H1, S / 2 + T, B / 2, H1 + H2));
}

// A machine table A x B x H with its top face at z = 0 and N T-slots of
// width W and depth E along X, at the step P, centred about Y = 0.
TopoDS_Shape MachineTable(const Sizes& s)
{
    const double A = s("A"), B = s("B"), H = s("H"), W = s("W"), E = s("E"), P = s("P"), N = s("N", 0);
    const int slots = static_cast<int>(N);
    s.Require(slots == N && slots <= 20, "N must be a whole number up to 20");
    s.Require(E < H, "the slots must be shallower than the table (E < H)");
    s.Require(slots == 0 || (slots - 1) * P + W < B, "the slots must fit on the table");
    TopoDS_Shape body = Box(-A / 2, -B / 2, -H, A / 2, B / 2, 0);
    for (int i = 0; i < slots; ++i) {
        const double y = (i - (slots - 1) / 2.0) * P;
        body = Cut(body, Box(-A / 2 - 1, y - W / 2, -E, A / 2 + 1, y + W / 2, 1));
    }
    return body;
}

// Stock shapes have their origin at the centre of the top face.
TopoDS_Shape BoxStock(const Sizes& s)
{
    const double A = s("A"), B = s("B"), C = s("C");
    return Box(-A / 2, -B / 2, -C, A / 2, B / 2, 0);
}

TopoDS_Shape CylinderStock(const Sizes& s)
{
    const double D = s("D"), H = s("H");
    return Cylinder(D / 2, -H, H);
}

struct Generator {
    const char* kind;
    std::function<TopoDS_Shape(const Sizes&)> make;
};

const std::map<std::string, Generator>& Generators()
{
    static const std::map<std::string, Generator> generators = {
        {"flat_end_mill", {"Tool", FlatEndMill}},
        {"ball_end_mill", {"Tool", BallEndMill}},
        {"drill", {"Tool", Drill}},
        {"vice", {"Device", Vice}},
        {"machine_table", {"Machine", MachineTable}},
        {"box_stock", {"Stock", BoxStock}},
        {"cylinder_stock", {"Stock", CylinderStock}},
    };
    return generators;
}

// The catalogue folder of a kind.
const char* KindFolder(const std::string& kind)
{
    if (kind == "Tool")
        return "TOOLS";
    if (kind == "Device")
        return "DEVICES";
    if (kind == "Machine")
        return "MACHINES";
    if (kind == "Stock")
        return "STOCKS";
    return nullptr;
}

// The output must lie in the kind's catalogue folder, at most two folders
// below it (the catalogue dialog shows no deeper ones; stock shapes lie in
// the folder itself).
void CheckOutputPlace(const Model& m, const std::string& output)
{
    const char* folder = KindFolder(m.kind);
    if (!folder)
        throw SourceError("unknown kind '" + m.kind + "'");
    std::vector<std::string> parts;
    std::string dir = zavek::os::FolderOf(output);
    for (int depth = 0; depth < 4 && !dir.empty(); ++depth) {
        const std::string name = zavek::os::FileNameOf(dir);
        if (name == folder) {
            const int allowed = m.kind == "Stock" ? 0 : 2;
            if (depth > allowed)
                throw SourceError(std::string("the model lies too deep below ") + folder);
            return;
        }
        dir = zavek::os::FolderOf(dir);
    }
    throw SourceError(std::string("a model of the kind ") + m.kind + " belongs in the folder " + folder);
}

void Write(const Model& m, const TopoDS_Shape& body, const std::string& output)
{
    ComPtr<IDocument> doc = Host().Documents()->Add(kDocumentPart, false);
    if (!doc)
        throw std::runtime_error("the host makes no part document");
    ComPtr<IPart> part = doc->TopPart();
    part->AddBody(body, zavek::os::FileNameOf(output));
    for (const Variable& v : m.variables)
        part->AddVariable(zavek::os::Utf8ToUtf16(v.name), v.value, zavek::os::Utf8ToUtf16(v.note));
    if (!m.columns.empty()) {
        std::vector<std::u16string> columns, designations;
        for (const std::string& c : m.columns)
            columns.push_back(zavek::os::Utf8ToUtf16(c));
        for (const std::string& d : m.designations)
            designations.push_back(zavek::os::Utf8ToUtf16(d));
        part->SetVariableTable(columns, designations, m.rows);
    }
    for (const auto& [name, value] : m.properties)
        part->SetProperty(name, zavek::os::Utf8ToUtf16(value));
    part->Rebuild();
    // A stale output of an earlier build must not outlive a failed save.
    zavek::os::RemoveFile(output);
    const bool saved = doc->SaveAs(zavek::os::Utf8ToUtf16(output));
    const std::u16string error = Host().lastError;
    doc->Close(false);
    if (!saved)
        throw std::runtime_error("cannot write " + output + ": " + zavek::os::Utf16ToUtf8(error));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_catalogue <source.model> <output.m3d>\n");
        return 2;
    }
    Message::DefaultMessenger()->ChangePrinters().Clear();
    const std::string source = argv[1], output = argv[2];
    int result = 0;
    try {
        std::string text, error;
        if (!zavek::os::ReadFile(source, text, &error))
            throw std::runtime_error("cannot read " + source + ": " + error);
        if (!zavek::os::IsValidUtf8(text))
            throw SourceError("the source is not UTF-8 text");
        const Model model = Parse(text);
        const auto generator = Generators().find(model.generator);
        if (generator == Generators().end())
            throw SourceError("unknown generator '" + model.generator + "'");
        if (model.kind != generator->second.kind)
            throw SourceError("the generator " + model.generator + " makes models of the kind " +
                              generator->second.kind);
        CheckOutputPlace(model, output);
        const TopoDS_Shape body = generator->second.make(Sizes(model));
        if (!BRepCheck_Analyzer(body).IsValid())
            throw std::runtime_error("the generated body is not valid");
        if (!zavek::os::MakeFolders(zavek::os::FolderOf(output), 0755, &error))
            throw std::runtime_error("cannot make the folder of " + output + ": " + error);
        Write(model, body, output);
    } catch (const Standard_Failure& e) {
        std::fprintf(stderr, "make_catalogue: %s: geometry failed: %s\n", source.c_str(),
                     e.GetMessageString() ? e.GetMessageString() : "failure");
        result = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_catalogue: %s: %s\n", source.c_str(), e.what());
        result = 1;
    }
    Host().Shutdown();
    return result;
}
