// Writes one catalogue model (a tool, a fixture, a machine part or a stock
// shape) as a host part document: the body is built by a parametric
// generator from the model's variables, and the variables (with their notes),
// an optional variable table and the part properties go into the document.
//
//   make_catalogue <source.model> <output.m3d>
//
// A source is a UTF-8 text, one statement a line, '#' starts a comment line:
//
//   kind       Tool | Device | Machine | Stock | Marker
//   generator  flat_end_mill | ball_end_mill | drill | vice | machine_table |
//              box_stock | cylinder_stock | axes_marker
//   property   <name> <text>        part property ("name", "designation", "material", ...)
//   var        <name> <value> [<note>]
//   table      <column> <column> ...   variable table: the variables of its columns
//   row        <designation> <value> ...
//
// A note ending in '*' marks a reference variable, one ending in '%' a hidden
// one, and a part between '{' and '}' is a formula ("Радиус {=D/2}"): the
// variable takes the formula's value over the other variables.
// The generators live in the host library (platform/host/Generators.h); the
// document names its generator in the part property "generator", so that the
// host builds the body again whenever the model's variables change.
// The output's folder (TOOLS, DEVICES, MACHINES or STOCKS, possibly with one
// or two sub-folders; XML for the display markers) must belong to the kind. Any fault in the source stops
// the program with a message naming the file and line; nothing is written.
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Standard_Failure.hxx>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/Generators.h"
#include "platform/host/HostApplication.h"
#include "platform/host/PartData.h"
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
                if (name == kGeneratorProperty)
                    throw SourceError("the generator is named by the generator statement");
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

// The values the generator reads: formula variables evaluated over the
// others (as the host's rebuild does), then every variable by name. The
// model keeps the evaluated values.
GeneratorValues Values(Model& m)
{
    PartData data;
    for (const Variable& v : m.variables)
        data.variables.push_back({zavek::os::Utf8ToUtf16(v.name), zavek::os::Utf8ToUtf16(v.note), v.value, {}});
    bool changed = false;
    const std::vector<std::string> failures = EvaluateFormulaVariables(data, changed);
    if (!failures.empty())
        throw SourceError("a formula fails: " + failures.front());
    GeneratorValues values;
    for (size_t i = 0; i < m.variables.size(); ++i) {
        m.variables[i].value = data.variables[i].value;
        values[m.variables[i].name] = m.variables[i].value;
    }
    return values;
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
    if (kind == "Marker")
        return "XML";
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
            const int allowed = m.kind == "Stock" || m.kind == "Marker" ? 0 : 2;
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
    // The host builds the body again from the variables on every rebuild.
    part->SetProperty(kGeneratorProperty, zavek::os::Utf8ToUtf16(m.generator));
    Host().lastError.clear();
    part->Rebuild();
    if (!Host().lastError.empty())
        throw std::runtime_error(zavek::os::Utf16ToUtf8(Host().lastError));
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
        Model model = Parse(text);
        const std::string kind = GeneratorKind(model.generator);
        if (kind.empty())
            throw SourceError("unknown generator '" + model.generator + "'");
        if (model.kind != kind)
            throw SourceError("the generator " + model.generator + " makes models of the kind " + kind);
        CheckOutputPlace(model, output);
        const GeneratedBody body = GenerateBody(model.generator, Values(model));
        if (!body.Ok())
            throw std::runtime_error(body.error);
        if (!zavek::os::MakeFolders(zavek::os::FolderOf(output), 0755, &error))
            throw std::runtime_error("cannot make the folder of " + output + ": " + error);
        Write(model, body.shape, output);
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
