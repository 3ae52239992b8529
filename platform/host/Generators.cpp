// The parametric generators of catalogue models, the formula variables of a
// part and the rebuild of a part that has a generator.
#include "platform/host/Generators.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRepPrimAPI_MakeSphere.hxx>
#include <Standard_Failure.hxx>
#include <gp_Ax2.hxx>

#include <cctype>
#include <cmath>
#include <stdexcept>

#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

namespace zavek::host {

namespace {

// Carries a message meant for the user. GenerateBody and EvaluateFormula catch it and hand its
// text back as their error.
struct GeneratorError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The sizes a generator reads: each must be one of the values, and sizes
// must be positive (at least the minimum).
class Sizes {
public:
    // Keeps references, so the name and the values must outlive it; GenerateBody makes one as a
    // temporary for a single make call.
    Sizes(const std::string& generator, const GeneratorValues& values) : generator_(generator), values_(values) {}
    double operator()(const std::string& name, double minimum = 1e-3) const
    {
        const auto it = values_.find(name);
        if (it == values_.end())
            throw GeneratorError("the generator " + generator_ + " needs the variable " + name);
        // The finite test comes first because NaN compares false with the minimum and would pass
        // as a size. Callers pass a minimum of 0 where zero has a meaning, such as closed jaws or
        // no slots.
        if (!std::isfinite(it->second) || it->second < minimum)
            throw GeneratorError("the variable " + name + " must be at least " + os::FormatG(minimum));
        return it->second;
    }
    // For conditions between several sizes, which the check of a single value can't see. The text
    // is prefixed with the generator's name.
    void Require(bool condition, const std::string& what) const
    {
        if (!condition)
            throw GeneratorError(generator_ + ": " + what);
    }

private:
    const std::string& generator_;
    const GeneratorValues& values_;
};

// Common end of the kernel makers: a maker that is not done or yields a null shape becomes a
// GeneratorError naming the piece, so callers can nest the results without checking them.
TopoDS_Shape Done(BRepBuilderAPI_MakeShape& maker, const char* what)
{
    maker.Build();
    if (!maker.IsDone() || maker.Shape().IsNull())
        throw GeneratorError(std::string("the kernel failed to make the ") + what);
    return maker.Shape();
}

TopoDS_Shape Fuse(const TopoDS_Shape& a, const TopoDS_Shape& b)
{
    BRepAlgoAPI_Fuse fuse(a, b);
    if (fuse.HasErrors())
        throw GeneratorError("the kernel failed to fuse the body's parts");
    return Done(fuse, "fused body");
}

TopoDS_Shape Cut(const TopoDS_Shape& a, const TopoDS_Shape& b)
{
    BRepAlgoAPI_Cut cut(a, b);
    if (cut.HasErrors())
        throw GeneratorError("the kernel failed to cut the body");
    return Done(cut, "cut body");
}

// Stands on z0 and grows towards +Z. The height must be positive; the generators check their sizes
// before they subtract lengths to get it.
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
    // Keeps the shank's height above 1e-3, since a cylinder of no height can't be made. With l =
    // 20 and L = 50 the shank runs from z = 20 and is 30 high.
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
    // The centre lies one radius up, so the ball touches z = 0. For D = 10 and l = 30 the centre
    // is at 5 and the cylinder covers 5 to 30, swallowing the ball's upper half.
    BRepPrimAPI_MakeSphere ball(gp_Pnt(0, 0, D / 2), D / 2);
    TopoDS_Shape cutting = Fuse(Done(ball, "ball"), Cylinder(D / 2, D / 2, l - D / 2));
    return Fuse(cutting, Shank(s, l));
}

TopoDS_Shape Drill(const Sizes& s)
{
    const double D = s("__D"), l = s("l"), angle = s("angle");
    // Towards 180 degrees the tangent grows without bound and the point's height shrinks to
    // nothing.
    s.Require(angle < 179, "angle must be below 180 degrees");
    // The angle is the full point angle, so half of it gives the cone's height: D = 10 at 90
    // degrees gives 5 / tan(45) = 5.
    const double tip = D / 2 / std::tan(angle / 2 * M_PI / 180);
    s.Require(l > tip + 1e-3, "l must be longer than the drill's point");
    // Radius 0 at the origin widens to D / 2 at the tip height, where the cutting cylinder takes
    // over with the same radius.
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
    // With T = 30 and S = 100 the jaws span 160 along X, so A must be at least 160.
    s.Require(S + 2 * T <= A, "the jaws and the opening must fit on the base (S + 2 T <= A)");
    TopoDS_Shape body = Box(-A / 2, -B / 2, 0, A / 2, B / 2, H1);
    // The inner face lies at -S / 2 and the thickness extends outwards; the next box mirrors it.
    // With S = 0 the jaws meet at X = 0.
    body = Fuse(body, Box(-S / 2 - T, -B / 2, H1, -S / 2, B / 2, H1 + H2));
    return Fuse(body, Box(S / 2, -B / 2, H1, S / 2 + T, B / 2, H1 + H2));
}

// A machine table A x B x H with its top face at z = 0 and N T-slots of
// width W and depth E along X, at the step P, centred about Y = 0.
TopoDS_Shape MachineTable(const Sizes& s)
{
    const double A = s("A"), B = s("B"), H = s("H"), W = s("W"), E = s("E"), P = s("P"), N = s("N", 0);
    // The test precedes the cast, which would silently drop a fraction, and the limit bounds the
    // number of Boolean cuts below.
    s.Require(N <= 20 && N == std::floor(N), "N must be a whole number up to 20");
    const int slots = static_cast<int>(N);
    s.Require(E < H, "the slots must be shallower than the table (E < H)");
    // The slots span (N - 1) steps plus one width: 3 slots at step 50 and width 14 need B above
    // 114. Without slots there is nothing to fit.
    s.Require(slots == 0 || (slots - 1) * P + W < B, "the slots must fit on the table");
    TopoDS_Shape body = Box(-A / 2, -B / 2, -H, A / 2, B / 2, 0);
    for (int i = 0; i < slots; ++i) {
        // Centres the row about Y = 0: 3 slots at step 50 lie at -50, 0 and 50, and 2 slots at -25
        // and 25.
        const double y = (i - (slots - 1) / 2.0) * P;
        // The tool sticks out by 1 at both ends and above the top, so that its faces don't
        // coincide with the table's, a case in which Booleans are fragile.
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
    // Starts at -H and is H high, which puts the top face at z = 0.
    return Cylinder(D / 2, -H, H);
}

// The marker of a coordinate system: an arrow of length "L" along each of
// its axes from the origin (a shaft of diameter L/20 and a cone head of a
// fifth of the length).
TopoDS_Shape AxesMarker(const Sizes& s)
{
    // For L = 40 the shaft has radius 1 and length 32, and the head is 8 long with a base radius
    // of 2.5.
    const double L = s("L"), r = L / 40, head = L / 5;
    TopoDS_Shape marker;
    const gp_Dir axes[3] = {gp::DX(), gp::DY(), gp::DZ()};
    for (const gp_Dir& d : axes) {
        gp_Ax2 at(gp::Origin(), d);
        BRepPrimAPI_MakeCylinder shaft(at, r, L - head);
        gp_Ax2 tip(gp::Origin().Translated(gp_Vec(d) * (L - head)), d);
        BRepPrimAPI_MakeCone cone(tip, 2.5 * r, 0, head);
        TopoDS_Shape arrow = Fuse(Done(shaft, "marker shaft"), Done(cone, "marker head"));
        // The first arrow has nothing to fuse with, as the marker is still a null shape.
        marker = marker.IsNull() ? arrow : Fuse(marker, arrow);
    }
    return marker;
}

// Tells GenerateBody whether to run the kernel's validity check on the result. A generator that
// uses Fuse or Cut belongs under Combined.
enum class Made {
    Primitive,  // one primitive of the kernel from sizes checked positive: valid as made
    Combined,   // Booleans of primitives: the result is checked
};

// One row of the table below. GeneratorNames returns the rows in table order and promises sorted
// names, so a new row must go in at its place by name.
struct Generator {
    const char* name;
    const char* kind;
    TopoDS_Shape (*make)(const Sizes&);
    Made made;
};

// Sorted by name.
const Generator kGenerators[] = {
    {"axes_marker", "Marker", AxesMarker, Made::Combined},
    {"ball_end_mill", "Tool", BallEndMill, Made::Combined},
    {"box_stock", "Stock", BoxStock, Made::Primitive},
    {"cylinder_stock", "Stock", CylinderStock, Made::Primitive},
    {"drill", "Tool", Drill, Made::Combined},
    {"flat_end_mill", "Tool", FlatEndMill, Made::Combined},
    {"machine_table", "Machine", MachineTable, Made::Combined},
    {"vice", "Device", Vice, Made::Combined},
};

// Null for an unknown name. The pointer refers to the static table and stays valid.
const Generator* FindGenerator(const std::string& name)
{
    for (const Generator& g : kGenerators)
        if (name == g.name)
            return &g;
    return nullptr;
}

} // namespace

std::vector<std::string> GeneratorNames()
{
    std::vector<std::string> names;
    for (const Generator& g : kGenerators)
        names.push_back(g.name);
    return names;
}

std::string GeneratorKind(const std::string& generator)
{
    const Generator* g = FindGenerator(generator);
    return g ? g->kind : std::string();
}

// Turns the failures of a make function into text. The shape is stored last, after the validity
// check, so a result with an error has a null shape.
GeneratedBody GenerateBody(const std::string& generator, const GeneratorValues& values)
{
    GeneratedBody result;
    const Generator* g = FindGenerator(generator);
    if (!g) {
        result.error = "unknown generator '" + generator + "'";
        return result;
    }
    try {
        // The make function reads its sizes through this object, so a missing or too small
        // variable throws before the geometry that needs it is built.
        TopoDS_Shape shape = g->make(Sizes(generator, values));
        if (g->made == Made::Combined && !BRepCheck_Analyzer(shape).IsValid())
            throw GeneratorError("the generated body is not valid");
        result.shape = shape;
    } catch (const GeneratorError& e) {
        result.error = e.what();
    } catch (const Standard_Failure& e) {
        // The kernel's message may be null or empty; the exception's type name then stands in, so
        // the error text is never bare.
        const char* text = e.GetMessageString();
        result.error = std::string("geometry failed: ") + (text && *text ? text : e.DynamicType()->Name());
    } catch (const std::exception& e) {
        result.error = std::string("geometry failed: ") + e.what();
    }
    return result;
}

// ---------------------------------------------------------------- formulas

bool FormulaOfNote(const std::u16string& note, std::string& formula)
{
    // Searches for both braces from the end, so an earlier pair in the note is ignored. A '{'
    // after the last '}' means no formula.
    const size_t open = note.rfind(u'{');
    const size_t close = note.rfind(u'}');
    if (open == std::u16string::npos || close == std::u16string::npos || close < open)
        return false;
    std::string text = os::Utf16ToUtf8(note.substr(open + 1, close - open - 1));
    const size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first);
    // Blanks are trimmed before and after this step, so "{ = D/2 }" gives "D/2". One '=' is
    // removed; a second stays and the parser rejects it.
    if (!text.empty() && text[0] == '=')
        text.erase(0, 1);
    const size_t a = text.find_first_not_of(" \t");
    const size_t b = text.find_last_not_of(" \t");
    // Empty braces still count as a formula: the result is true with an empty text, which later
    // fails as an empty formula instead of passing for a plain variable.
    formula = a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
    return true;
}

namespace {

// Recursive descent over one formula:
//   sum     := product (('+' | '-') product)*
//   product := unary (('*' | '/') unary)*
//   unary   := ('+' | '-') unary | primary
//   primary := number | name | '(' sum ')'
class FormulaParser {
public:
    FormulaParser(const std::string& text, const FormulaLookup& lookup) : text_(text), lookup_(lookup) {}

    // The whole text must be used up. Sum has already skipped trailing blanks when it returns, so
    // for "2 3" it stops at the 3, reported as unexpected at position 3.
    double Evaluate()
    {
        Blanks();
        if (pos_ == text_.size())
            throw GeneratorError("the formula is empty");
        const double v = Sum();
        if (pos_ != text_.size())
            throw GeneratorError(Unexpected());
        return v;
    }

private:
    // Nesting of parentheses and signs that keeps the recursion shallow.
    static constexpr int kMaxDepth = 200;

    void Blanks()
    {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }
    // Skips blanks even when the character doesn't match; the callers rely on that to stand at the
    // next sign or at the end of the text.
    bool Take(char c)
    {
        Blanks();
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    std::string Unexpected() const
    {
        if (pos_ >= text_.size())
            return "the formula ends too early";
        return "unexpected '" + text_.substr(pos_, 1) + "' at position " + std::to_string(pos_ + 1);
    }
    // Applied to every sum, product and quotient, so an overflow is caught where it happens.
    // Otherwise 1/(1e308*10) would quietly give 0.
    static double Checked(double v)
    {
        if (!std::isfinite(v))
            throw GeneratorError("the result is not a finite number");
        return v;
    }
    // The loop makes the signs work from left to right: 10-4-3 is (10-4)-3 = 3. Product does the
    // same for its level, which binds tighter.
    double Sum()
    {
        double v = Product();
        for (;;) {
            if (Take('+'))
                v = Checked(v + Product());
            else if (Take('-'))
                v = Checked(v - Product());
            else
                return v;
        }
    }
    double Product()
    {
        double v = Unary();
        for (;;) {
            if (Take('*')) {
                v = Checked(v * Unary());
            } else if (Take('/')) {
                const double d = Unary();
                // The comparison also catches a divisor of -0.
                if (d == 0)
                    throw GeneratorError("division by zero");
                v = Checked(v / d);
            } else {
                return v;
            }
        }
    }
    // Signs and parentheses both recurse through here, so one counter limits them together. A
    // number inside k parentheses is at depth k + 1: 199 of them pass and 200 fail.
    double Unary()
    {
        Nest nest(*this);
        if (Take('+'))
            return Unary();
        if (Take('-'))
            return -Unary();
        return Primary();
    }
    // Bytes from 0x80 up belong to non-ASCII UTF-8 letters, so such names work. The parameter is
    // unsigned because isalpha is undefined for negative values.
    static bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
    static bool IsNameChar(unsigned char c) { return IsNameStart(c) || std::isdigit(c); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    double Primary()
    {
        Blanks();
        if (Take('(')) {
            const double v = Sum();
            if (!Take(')'))
                throw GeneratorError(pos_ >= text_.size() ? "a ')' is missing" : Unexpected());
            return v;
        }
        if (pos_ >= text_.size())
            throw GeneratorError(Unexpected());
        const char c = text_[pos_];
        if (IsDigit(c) || c == '.')
            return Number();
        if (IsNameStart(static_cast<unsigned char>(c))) {
            const size_t start = pos_;
            while (pos_ < text_.size() && IsNameChar(static_cast<unsigned char>(text_[pos_])))
                ++pos_;
            const std::string name = text_.substr(start, pos_ - start);
            double value = 0;
            std::string error;
            // The lookup may give its own reason, such as a cycle; without one the name is
            // reported as unknown.
            if (!lookup_ || !lookup_(name, value, error))
                throw GeneratorError(error.empty() ? "unknown name '" + name + "'" : error);
            return Checked(value);
        }
        throw GeneratorError(Unexpected());
    }
    // digits ['.' digits] [('e' | 'E') [sign] digits], at least one digit
    // before the exponent; the text is read locale-free.
    double Number()
    {
        const size_t start = pos_;
        size_t digits = 0;
        while (pos_ < text_.size() && IsDigit(text_[pos_]))
            ++pos_, ++digits;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            while (pos_ < text_.size() && IsDigit(text_[pos_]))
                ++pos_, ++digits;
        }
        // Digits on either side of the point are enough: "5." and ".5" are numbers, a lone "." is
        // not.
        if (digits == 0)
            throw GeneratorError("'.' is not a number");
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            // Looks ahead with a separate position and moves the parser only when a digit follows.
            // In "2e" the number is 2 and the 'e' is left over, to be reported as unexpected.
            size_t p = pos_ + 1;
            if (p < text_.size() && (text_[p] == '+' || text_[p] == '-'))
                ++p;
            if (p < text_.size() && IsDigit(text_[p])) {
                while (p < text_.size() && IsDigit(text_[p]))
                    ++p;
                pos_ = p;
            }
        }
        const std::string word = text_.substr(start, pos_ - start);
        double value = 0;
        size_t used = 0;
        if (!os::ParseDouble(word, value, &used) || used != word.size())
            throw GeneratorError("'" + word + "' is not a number");
        return Checked(value);
    }

    // Counts one level of Unary for as long as it is on the stack. When the constructor throws,
    // its destructor doesn't run, which is harmless because the error ends this parser's
    // evaluation.
    struct Nest {
        explicit Nest(FormulaParser& p) : parser(p)
        {
            if (++parser.depth_ > kMaxDepth)
                throw GeneratorError("the formula is nested too deeply");
        }
        ~Nest() { --parser.depth_; }
        FormulaParser& parser;
    };

    const std::string& text_;
    const FormulaLookup& lookup_;
    size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace

// The value is assigned after the whole formula has been read, so a failure leaves it untouched.
bool EvaluateFormula(const std::string& formula, const FormulaLookup& lookup, double& value, std::string& error)
{
    try {
        FormulaParser parser(formula, lookup);
        value = parser.Evaluate();
        return true;
    } catch (const GeneratorError& e) {
        error = e.what();
        return false;
    }
}

// Evaluates depth first: a formula that names another formula variable has that one evaluated
// before it reads the value. With D = 10, H {=R*3} and R {=D/2}, asking for H first sets R to 5
// and then H to 15.
std::vector<std::string> EvaluateFormulaVariables(PartData& part, bool& changed)
{
    changed = false;
    enum State { kPlain, kPending, kEvaluating, kDone, kFailed };
    struct Entry {
        std::string name;
        std::string formula;
        State state = kPlain;
        std::string error;
    };
    std::vector<Entry> entries(part.variables.size());
    std::map<std::string, size_t> byName;
    bool any = false;
    for (size_t i = 0; i < part.variables.size(); ++i) {
        entries[i].name = os::Utf16ToUtf8(part.variables[i].name);
        // With duplicate names emplace keeps the first, so that is the variable a formula reads by
        // this name.
        byName.emplace(entries[i].name, i);
        if (FormulaOfNote(part.variables[i].note, entries[i].formula)) {
            entries[i].state = kPending;
            any = true;
        }
    }
    std::vector<std::string> failures;
    if (!any)
        return failures;

    // Evaluates entry i (its formula variables first); false when it failed.
    std::function<bool(size_t)> evaluate = [&](size_t i) -> bool {
        // The reference survives the recursion below because entries got its full size up front
        // and never grows.
        Entry& e = entries[i];
        if (e.state == kDone || e.state == kPlain)
            return true;
        if (e.state == kFailed)
            return false;
        // Set before the formula is read, so that a lookup leading back here sees the cycle
        // instead of recursing forever.
        e.state = kEvaluating;
        FormulaLookup lookup = [&](const std::string& name, double& value, std::string& error) {
            const auto it = byName.find(name);
            if (it == byName.end())
                return false;
            Entry& other = entries[it->second];
            // For A {=B} and B {=A}, starting at A, the lookup from B finds A still evaluating. B
            // fails with the cycle, and A then fails because of B.
            if (other.state == kEvaluating) {
                error = "cyclic dependency through " + name;
                return false;
            }
            if (!evaluate(it->second)) {
                error = "the formula of " + name + " fails";
                return false;
            }
            // Read after the evaluation above, which has stored the fresh value in the part.
            value = part.variables[it->second].value;
            return true;
        };
        double value = 0;
        std::string error;
        if (!EvaluateFormula(e.formula, lookup, value, error)) {
            e.state = kFailed;
            e.error = error;
            return false;
        }
        e.state = kDone;
        // An equal value is not written, so a rebuild without any real change doesn't mark the
        // document as modified.
        if (part.variables[i].value != value) {
            part.variables[i].value = value;
            changed = true;
        }
        return true;
    };
    // Entries already settled through a dependency return their stored state, so each failure is
    // listed once, in the order of the variables.
    for (size_t i = 0; i < entries.size(); ++i)
        if (!evaluate(i))
            failures.push_back(entries[i].name + ": " + entries[i].error + " in '" + entries[i].formula + "'");
    return failures;
}

// ---------------------------------------------------------------- rebuild

namespace {

// New ids for a sub-shape list when the count changed; the old ones otherwise.
void Renumber(std::vector<int>& ids, int count, int& next)
{
    // An unchanged count keeps the ids by position. Otherwise numbers are drawn from the part's
    // counter, which moves on: 8 faces with next at 20 get 20 to 27 and leave next at 28.
    if (static_cast<int>(ids.size()) == count)
        return;
    ids.clear();
    for (int i = 0; i < count; ++i)
        ids.push_back(next++);
}

} // namespace

// Works in three stages: evaluate the formulas, build the body from all variables, swap it into
// the part. An error in the first two leaves the old shape and its ids in place.
std::string RegeneratePart(DocumentImpl& document)
{
    PartData& data = document.Data();
    const auto property = data.properties.find(kGeneratorProperty);
    if (property == data.properties.end() || property->second.empty())
        return std::string();
    const std::string generator = os::Utf16ToUtf8(property->second);

    std::string error;
    bool changed = false;
    const std::vector<std::string> failures = EvaluateFormulaVariables(data, changed);
    // Comes before the check for failures, because some formulas may have stored new values
    // although another one failed.
    if (changed)
        document.MarkModified();
    if (!failures.empty()) {
        error = "a formula fails: ";
        for (size_t i = 0; i < failures.size(); ++i)
            error += (i ? "; " : "") + failures[i];
    } else {
        GeneratorValues values;
        for (const VariableData& v : data.variables)
            values[os::Utf16ToUtf8(v.name)] = v.value;
        // The shortcut below needs the same generator, the same values and the very shape made
        // last time, so a body exchanged in between is built again.
        DocumentImpl::Regeneration& last = document.LastRegeneration();
        // The part rebuilt and then its document (as the add-in does): the
        // body of the first is what the second would build.
        if (last.made && data.bodies.size() == 1 && data.bodies.front().shape.IsEqual(last.body) &&
            last.generator == generator && last.values == values)
            return std::string();
        // Cleared before the attempt, so that a failed build can't leave a record that a later
        // rebuild would trust.
        last.made = false;
        const GeneratedBody body = GenerateBody(generator, values);
        if (!body.Ok()) {
            error = body.error;
        } else if (data.bodies.empty()) {
            data.AddBody(body.shape, generator);
            document.MarkModified();
        } else {
            // The first body alone is replaced; its name and any further bodies stay.
            BodyData& b = data.bodies.front();
            b.shape = body.shape;
            // The ids must be adjusted after the new shape is in place, since the counts are taken
            // from it.
            Renumber(b.faceIds, CountFaces(b.shape), data.nextFaceId);
            Renumber(b.edgeIds, CountEdges(b.shape), data.nextEdgeId);
            Renumber(b.vertexIds, CountVertices(b.shape), data.nextVertexId);
            document.MarkModified();
        }
        // Remembered for a part with a single body, the same condition the shortcut tests. The
        // values can be moved because nothing reads them afterwards.
        if (body.Ok() && data.bodies.size() == 1) {
            last.made = true;
            last.generator = generator;
            last.values = std::move(values);
            last.body = data.bodies.front().shape;
        }
    }
    // Both kinds of failure meet here. A success returns the empty text and leaves the host's
    // lastError as it was.
    if (!error.empty()) {
        error = "rebuild of " + os::Utf16ToUtf8(document.Name()) + " kept the old body: " + error;
        document.Host().lastError = os::Utf8ToUtf16(error);
        document.Host().AddLog(error);
    }
    return error;
}

} // namespace zavek::host
