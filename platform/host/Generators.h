#pragma once
// The parametric generators of catalogue models (tools, fixtures, machine
// parts, stock shapes) and the host's rebuild of a part that has one.
//
// A catalogue part names its generator in the part property "generator"
// (kGeneratorProperty). Its rebuild first brings the formula variables up to
// date (a variable whose note holds '{=expr}' takes the value of expr over
// the part's other variables), then builds the body again from the
// variables. Parts without the property (imported parts, catalogue files
// written before the property existed) are left as they are.
#include <TopoDS_Shape.hxx>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zavek::host {

class DocumentImpl;
struct PartData;

// The part property that names a part's generator.
constexpr char kGeneratorProperty[] = "generator";

// What a generator makes: a body, or the reason it could not (shape null).
struct GeneratedBody {
    TopoDS_Shape shape;
    std::string error;

    bool Ok() const { return error.empty() && !shape.IsNull(); }
};

// The variables a generator reads, by name (UTF-8).
using GeneratorValues = std::map<std::string, double>;

// The names of the generators, sorted.
std::vector<std::string> GeneratorNames();
// The catalogue kind ("Tool", "Device", "Machine", "Stock") whose models a
// generator makes; empty for an unknown generator.
std::string GeneratorKind(const std::string& generator);
// Builds the body of a generator from the values. Never throws: an unknown
// generator, a missing or too small size, sizes that do not fit together,
// a failed kernel operation and an invalid result all give the error text
// ("the generator drill needs the variable l", "flat_end_mill: L must be
// longer than the cutting part", ...).
GeneratedBody GenerateBody(const std::string& generator, const GeneratorValues& values);

// ---------------------------------------------------------------- formulas

// The formula of a variable's note: the text between the last '{' and the
// last '}' after it, without a leading '=' and without surrounding blanks
// ("Радиус {=D/2}" gives "D/2"). False when the note has none.
bool FormulaOfNote(const std::u16string& note, std::string& formula);

// Evaluates a formula: numbers ("12", "0.5", "1e-3"; '.' is the decimal
// point whatever the locale), names, + - * /, unary signs and parentheses.
// lookup gives a name's value (false: unknown name, with its reason in
// error when it sets one). False with the reason in error for a malformed
// formula, an unknown name, a division by zero or a result that is not a
// finite number.
using FormulaLookup = std::function<bool(const std::string& name, double& value, std::string& error)>;
bool EvaluateFormula(const std::string& formula, const FormulaLookup& lookup, double& value, std::string& error);

// Brings the formula variables of a part up to date, each formula evaluated
// over the part's variables (formula variables it names first; a cycle is
// an error). A formula that fails leaves its variable's value. Returns the
// failures, one text each ("Rcorr: unknown name 'Q'"); changed is set when
// a value changed.
std::vector<std::string> EvaluateFormulaVariables(PartData& part, bool& changed);

// The rebuild of a part that has a generator: its formula variables are
// evaluated, then the body is generated from the variables and replaces the
// shape of the part's first body (a part without a body gets one). When the
// new body has as many faces (edges, vertices) as the old one, they keep
// their stable ids by position: a generator builds the same topology in the
// same order for every size, so an id keeps naming the same face. When the
// count differs, they all get fresh ids. A formula that fails or a generator
// that fails leaves the body as it was. Failures are reported, never thrown:
// the return value is empty on success or the failure text (also set as the
// host's lastError and written to its log). A part without a generator is
// left alone (empty result). Marks the document modified when it changed.
std::string RegeneratePart(DocumentImpl& document);

} // namespace zavek::host
