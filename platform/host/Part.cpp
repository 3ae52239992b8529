// The part model of a document: bodies with stable face ids, coordinate
// systems, variables and the variable table, properties.
#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"
#include "platform/host/ShapeMesh.h"
#include "platform/com/SafeArray.h"
#include "platform/os/NumberText.h"
#include "platform/os/TextCodec.h"

#include "platform/ui/UiDriver.h"

#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopAbs_ShapeEnum.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zavek::host {

// ---------------------------------------------------------------- coordinate systems

CoordinateSystemData& CoordinateSystemImpl::Data()
{
    // Checked first because everything below reads through the document. A null pointer and a
    // closed document end in the same error, so callers that get past Data() may use document_
    // without a check of their own.
    if (!document_ || !document_->IsOpen())
        throw ComError(E_FAIL, "the coordinate system's document is closed");
    // The record is looked up by id on each call and no pointer to it is kept, since adding or
    // removing coordinate systems can move the records in their container. The returned reference
    // is therefore good only until that list changes.
    for (auto& c : document_->Data().coordinateSystems)
        if (c.id == id_)
            return c;
    throw ComError(E_FAIL, "the coordinate system has been deleted");
}

// Unlike Data(), this gives null for a missing or closed document instead of throwing, so a caller
// can ask for the document without handling an error.
ComPtr<IDocument> CoordinateSystemImpl::Document()
{
    if (!document_ || !document_->IsOpen())
        return nullptr;
    return ComPtr<IDocument>(document_);
}

std::u16string CoordinateSystemImpl::Name()
{
    return Data().name;
}

void CoordinateSystemImpl::SetName(const std::u16string& name)
{
    // Data() runs first and throws when the document is closed or the record is gone, so
    // MarkModified is reached only after a real change and with a valid document_.
    Data().name = name;
    document_->MarkModified();
}

void CoordinateSystemImpl::GetPlacement(double origin[3], double axisX[3], double axisZ[3])
{
    // One lookup serves the three vectors, so they come from the same record. The arrays must have
    // room for three doubles; if Data() throws they are left untouched.
    const auto& d = Data();
    for (int k = 0; k < 3; ++k) {
        origin[k] = d.origin[k];
        axisX[k] = d.axisX[k];
        axisZ[k] = d.axisZ[k];
    }
}

namespace {

// Scales v to unit length in place, or returns false and leaves v as it was. Example: (0, 3, 4)
// has length 5 and becomes (0, 0.6, 0.8).
bool Normalize(double v[3])
{
    double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated comparison also catches NaN, for which n > 1e-12 is false. The second test
    // catches infinity, including components so large that their squares overflow, such as 1e200.
    if (!(n > 1e-12) || !std::isfinite(n))
        return false;
    for (int k = 0; k < 3; ++k)
        v[k] /= n;
    return true;
}

// Separate from CheckAxes because an origin may be zero and needs no scaling; NaN and infinity are
// refused so that they do not reach the stored placement.
void CheckOrigin(const double origin[3])
{
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(origin[k]))
            throw ComError(E_INVALIDARG, "the origin of a coordinate system takes finite numbers");
}

// Copies the axes into x and z, scales the copies to unit length and checks that they are
// perpendicular. The inputs stay unchanged. When it throws, x and z may hold half-finished values,
// so callers pass locals or a record that is not stored yet.
void CheckAxes(const double axisX[3], const double axisZ[3], double x[3], double z[3])
{
    for (int k = 0; k < 3; ++k) {
        x[k] = axisX[k];
        z[k] = axisZ[k];
    }
    // The dot product is taken after scaling, so it is the cosine of the angle and the 1e-9 limit
    // does not depend on the lengths given. Example: (2, 0, 0) and (0, 0, 5) become (1, 0, 0) and
    // (0, 0, 1) with product 0 and pass; (1, 0, 0) and (1, 0, 1) give about 0.707 and are refused.
    if (!Normalize(x) || !Normalize(z) || std::fabs(x[0] * z[0] + x[1] * z[1] + x[2] * z[2]) > 1e-9)
        throw ComError(E_INVALIDARG, "the axes of a coordinate system must be non-zero and perpendicular");
}

} // namespace

void CoordinateSystemImpl::SetPlacement(const double origin[3], const double axisX[3], const double axisZ[3])
{
    double x[3], z[3];
    CheckOrigin(origin);
    // Both checks come before the record is touched, so a refused placement leaves the old one
    // whole. The unit axes in x and z are what gets stored, not the caller's lengths.
    CheckAxes(axisX, axisZ, x, z);
    auto& d = Data();
    for (int k = 0; k < 3; ++k) {
        d.origin[k] = origin[k];
        d.axisX[k] = x[k];
        d.axisZ[k] = z[k];
    }
    document_->MarkModified();
}

ComPtr<ICoordinateSystem> MakeCoordinateSystem(DocumentImpl& document, int id)
{
    // The object comes from the document by id instead of being built here, so the methods of the
    // part that return coordinate systems share this one route.
    return ComPtr<ICoordinateSystem>(document.CoordinateSystemObject(id).Get());
}

// ---------------------------------------------------------------- variables

namespace {

// A handle to one variable that holds the document and the variable's name, not a pointer into the
// list, because AddVariable can reallocate that list. Consequences: Name() works even after the
// document is closed, the other methods throw once the variable is gone, and a new variable of the
// same name is picked up by an old handle.
class VariableImpl final : public ComObjectBase<IVariable> {
public:
    VariableImpl(DocumentImpl& document, std::u16string name) : document_(&document), name_(std::move(name)) {}

    std::u16string Name() override { return name_; }
    std::u16string Note() override { return Data().note; }
    void SetNote(const std::u16string& note) override
    {
        Data().note = note;
        document_->MarkModified();
    }
    double Value() override { return Data().value; }
    void SetValue(double value) override
    {
        // Checked before the lookup, so a NaN or infinite value changes nothing and does not mark
        // the document. The expression text is left as it is; only the number is replaced.
        if (!std::isfinite(value))
            throw ComError(E_INVALIDARG, "a variable takes a finite value");
        Data().value = value;
        document_->MarkModified();
    }
    std::u16string Expression() override { return Data().expression; }

private:
    VariableData& Data()
    {
        // The open check must come before document_->Data() is read. The pointer found below is
        // used at once and not kept.
        document_->CheckOpen();
        auto* v = document_->Data().FindVariable(name_);
        if (!v)
            throw ComError(E_FAIL, "the variable has been deleted");
        return *v;
    }
    ComPtr<DocumentImpl> document_;
    std::u16string name_;
};

// The host's row chooser, as a modal dialog the UI driver plays.
class RowChooser final : public ui::ModalTarget {
public:
    explicit RowChooser(int rows) : rows_(rows) {}
    Kind ModalKind() const override { return Kind::Dialog; }
    std::string ModalName() const override { return "VariableTable"; }
    std::u16string ModalCaption() const override { return u"Таблица переменных"; }
    void SetControl(const std::string& control, const std::u16string& value) override
    {
        if (control != "row")
            throw ui::UiError("the variable table dialog has no control '" + control + "'");
        std::string text(value.begin(), value.end());
        char* end = nullptr;
        // Base 10 is fixed, so a leading 0 does not switch to octal.
        long n = std::strtol(text.c_str(), &end, 10);
        // An empty text, trailing characters as in "3x", and numbers outside the table are
        // refused. With three rows, 0 to 2 pass. The range is tested on the long before the cast
        // to int, so a huge number cannot wrap into a valid row.
        if (text.empty() || *end || n < 0 || n >= rows_)
            throw ui::UiError("the variable table has no row '" + text + "'");
        row_ = static_cast<int>(n);
    }
    std::u16string GetControl(const std::string& control) const override
    {
        if (control != "row")
            throw ui::UiError("the variable table dialog has no control '" + control + "'");
        std::string s = std::to_string(row_);
        return std::u16string(s.begin(), s.end());
    }
    // Button "1" confirms the row set so far and button "2" cancels with -1. An unknown button
    // throws before finished_ is set, so the dialog stays open.
    void Press(const std::string& control) override
    {
        if (control == "1")
            result_ = row_;
        else if (control == "2")
            result_ = -1;
        else
            throw ui::UiError("the variable table dialog has no button '" + control + "'");
        finished_ = true;
    }
    bool IsFinished() const override { return finished_; }
    int Result() const { return result_; }

private:
    int rows_;
    int row_ = 0;
    // Kept apart from row_ so that a row that was set but not confirmed does not count; a dialog
    // left without a press reports -1, the same as a cancel.
    int result_ = -1;
    bool finished_ = false;
};

// A view of the document's one variable table. It keeps the document and reads the table afresh on
// each call, so after SetVariableTable an existing object shows the new contents. Row and column
// numbers are zero-based.
class VariableTableImpl final : public ComObjectBase<IVariableTable> {
public:
    explicit VariableTableImpl(DocumentImpl& document) : document_(&document) {}

    int RowCount() override { return static_cast<int>(Table().rows.size()); }
    int ColumnCount() override { return static_cast<int>(Table().columns.size()); }
    std::u16string ColumnName(int column) override
    {
        auto& t = Table();
        if (column < 0 || column >= static_cast<int>(t.columns.size()))
            throw ComError(DISP_E_BADINDEX, "no such column of the variable table");
        return t.columns[column];
    }
    std::u16string RowDesignation(int row) override
    {
        auto& t = Table();
        if (row < 0 || row >= static_cast<int>(t.rowDesignations.size()))
            throw ComError(DISP_E_BADINDEX, "no such row of the variable table");
        return t.rowDesignations[row];
    }
    std::vector<double> RowValues(int row) override
    {
        auto& t = Table();
        if (row < 0 || row >= static_cast<int>(t.rows.size()))
            throw ComError(DISP_E_BADINDEX, "no such row of the variable table");
        return t.rows[row];
    }
    int ChooseRow() override
    {
        // The row count is taken once, when the dialog opens, and bounds what SetControl accepts.
        // The chooser lives on the stack, so its result is read after RunModalTarget returns.
        RowChooser chooser(RowCount());
        ui::RunModalTarget(chooser);
        return chooser.Result();
    }
    // Copies one row of values into the part's variables, matching column names to variable names.
    // A bad index gives false instead of an error, so the -1 of a cancelled ChooseRow can be
    // passed straight in.
    bool ApplyRow(int row) override
    {
        auto& t = Table();
        if (row < 0 || row >= static_cast<int>(t.rows.size()))
            return false;
        auto& data = document_->Data();
        for (size_t c = 0; c < t.columns.size(); ++c) {
            // A column without a variable of that name is skipped and no variable is created.
            // Example: with columns Length and Width, a row of 100 and 20 and only Length in the
            // part, Length becomes 100 and 20 is not used. Indexing rows[row][c] relies on
            // SetVariableTable having checked that each row has one value per column.
            if (auto* v = data.FindVariable(t.columns[c]))
                v->value = t.rows[row][c];
        }
        document_->MarkModified();
        return true;
    }

private:
    VariableTableData& Table()
    {
        document_->CheckOpen();
        return document_->Data().variableTable;
    }
    ComPtr<DocumentImpl> document_;
};

// ---------------------------------------------------------------- part

class PartImpl final : public ComObjectBase<IPart> {
public:
    // Keeps a counted reference, so the document object outlives the part object; whether the
    // document is still open is checked separately on use.
    explicit PartImpl(DocumentImpl& document) : document_(&document) {}

    ComPtr<IDocument> Document() override { return ComPtr<IDocument>(document_.Get()); }

    int BodyCount() override { return static_cast<int>(Data().bodies.size()); }
    TopoDS_Shape Body(int index) override { return BodyAt(index).shape; }
    std::string BodyName(int index) override { return BodyAt(index).name; }
    // Returns the zero-based index of the new body, not its id; PartData::AddBody returns the id,
    // which is dropped here and can be read with BodyId. As bodies are appended, the index is the
    // count less one: the first body gets 0.
    int AddBody(const TopoDS_Shape& shape, const std::string& name) override
    {
        Writable();
        if (shape.IsNull())
            throw ComError(E_INVALIDARG, "a body must have a shape");
        Data().AddBody(shape, name);
        document_->MarkModified();
        return BodyCount() - 1;
    }
    void RemoveBody(int index) override
    {
        Writable();
        // Called only for its range check, which throws before erase is given an iterator outside
        // the list. Bodies behind the removed one move down by one index but keep their ids, so
        // ids and not indexes are what to hold on to.
        BodyAt(index);
        Data().bodies.erase(Data().bodies.begin() + index);
        document_->MarkModified();
    }
    std::vector<int> FaceIds(int index) override { return BodyAt(index).faceIds; }
    // Returns false and leaves the argument alone when no appearance was set for the face, so the
    // caller can fill in defaults beforehand.
    bool FaceAppearance(int faceId, FaceAppearanceData& appearance) override
    {
        const auto& all = Data().faceAppearance;
        auto it = all.find(faceId);
        if (it == all.end())
            return false;
        appearance = it->second;
        return true;
    }
    void SetFaceAppearance(int faceId, const FaceAppearanceData& appearance) override
    {
        Writable();
        // FindFace needs somewhere to write the position; here only whether it finds a body
        // matters. The check keeps appearances from being stored under ids that belong to no face.
        int position = 0;
        if (!Data().FindFace(faceId, position))
            throw ComError(E_INVALIDARG, "no face " + std::to_string(faceId) + " in the part");
        if (!IsValidFaceAppearance(appearance))
            throw ComError(E_INVALIDARG, "a face's material values lie in 0..1");
        Data().faceAppearance[faceId] = appearance;
        document_->MarkModified();
    }
    // Turns a stable id into the current shape by position: the id at place i of faceIds belongs
    // to key i + 1 of the face map, whose keys start at 1. Example: with faceIds 7, 8, 9, id 8
    // sits at i = 1 and gives key 2. An unknown id gives a null shape.
    TopoDS_Shape FaceById(int faceId) override
    {
        for (const auto& b : Data().bodies) {
            for (size_t i = 0; i < b.faceIds.size(); ++i) {
                if (b.faceIds[i] == faceId)
                    return SubShapeMap(b.shape, TopAbs_FACE)->FindKey(static_cast<int>(i) + 1);
            }
        }
        return TopoDS_Shape();
    }
    // Meshes one face and hands back flat arrays of doubles for vertices and normals and of 32-bit
    // integers for indices. Returns false, with the three variants empty, when the id is unknown
    // or the face cannot be meshed.
    bool FaceTessellation(int faceId, VARIANT& vertices, VARIANT& indices, VARIANT& normals) override
    {
        // Frees what the variants held before they are overwritten, so they must be initialized by
        // the caller. Doing it first also means a false return leaves no old arrays behind.
        VariantClear(&vertices);
        VariantClear(&indices);
        VariantClear(&normals);
        for (const auto& b : Data().bodies) {
            auto at = std::find(b.faceIds.begin(), b.faceIds.end(), faceId);
            if (at == b.faceIds.end())
                continue;
            // Holding the shared pointer keeps the map alive while the face is meshed, even if the
            // cache behind SubShapeMap drops it meanwhile.
            const auto faces = SubShapeMap(b.shape, TopAbs_FACE);
            ShapeMesh mesh;
            // The deflection of the whole body, so that faces of one body match.
            if (!MeshShape(faces->FindKey(static_cast<int>(at - b.faceIds.begin()) + 1), DisplayDeflection(b.shape),
                           mesh))
                return false;
            // Copies the mesh data into a new one-dimensional array with lower bound 0. The
            // variant takes ownership of the array, so the receiver frees it with VariantClear.
            // The size argument must match the element type: 8 bytes for VT_R8, 4 for VT_I4.
            auto put = [](VARIANT& target, VARTYPE type, const void* data, size_t count, size_t size) {
                SAFEARRAY* a = SafeArrayCreateVector(type, 0, static_cast<uint32_t>(count));
                void* raw = nullptr;
                SafeArrayAccessData(a, &raw);
                std::memcpy(raw, data, count * size);
                SafeArrayUnaccessData(a);
                target.vt = static_cast<VARTYPE>(VT_ARRAY | type);
                target.parray = a;
            };
            put(vertices, VT_R8, mesh.vertices.data(), mesh.vertices.size(), sizeof(double));
            put(indices, VT_I4, mesh.indices.data(), mesh.indices.size(), sizeof(int32_t));
            put(normals, VT_R8, mesh.normals.data(), mesh.normals.size(), sizeof(double));
            return true;
        }
        return false;
    }
    // The reverse of FaceById within one body. 0 means that the face is null or not part of this
    // body.
    int FaceId(int index, const TopoDS_Shape& face) override
    {
        const auto& b = BodyAt(index);
        if (face.IsNull())
            return 0;
        // FindIndex returns 0 for a face that is not in the map, which the lower bound below turns
        // into the result 0. The map compares shapes without regard to orientation, so a reversed
        // copy of a face still finds its id.
        int i = SubShapeMap(b.shape, TopAbs_FACE)->FindIndex(face);
        return i >= 1 && i <= static_cast<int>(b.faceIds.size()) ? b.faceIds[i - 1] : 0;
    }

    int BodyId(int index) override { return BodyAt(index).id; }
    std::vector<int> EdgeIds(int index) override { return BodyAt(index).edgeIds; }
    std::vector<int> VertexIds(int index) override { return BodyAt(index).vertexIds; }
    ComPtr<IModelEntity> ModelObject(int type, int id) override
    {
        document_->CheckOpen();
        return document_->ModelObject(type, id);
    }

    int AddSketch(const std::u16string& name, const std::vector<double>& points, bool closed,
                  const std::vector<int>& arcs) override
    {
        Writable();
        // Points come as one flat list, so 9 numbers are three points. An empty list passes this
        // test but yields no edges, so the result is 0 and not an error.
        if (points.size() % 3 != 0)
            throw ComError(E_INVALIDARG, "a sketch takes x, y, z per point");
        for (double v : points)
            if (!std::isfinite(v))
                throw ComError(E_INVALIDARG, "a sketch point is not a finite number");
        // An id of 0 means that no edge could be built and nothing was added, which is why the
        // document is marked modified only for a non-zero id.
        const int id = Data().AddSketch(name, points, closed, arcs);
        if (id)
            document_->MarkModified();
        return id;
    }
    std::vector<int> SketchIds() override
    {
        std::vector<int> ids;
        for (const auto& sketch : Data().sketches)
            ids.push_back(sketch.id);
        return ids;
    }
    std::u16string SketchName(int id) override
    {
        const SketchData* sketch = Data().FindSketch(id);
        return sketch ? sketch->name : std::u16string();
    }

    int CoordinateSystemCount() override { return static_cast<int>(Data().coordinateSystems.size()); }
    ComPtr<ICoordinateSystem> CoordinateSystem(int index) override
    {
        auto& list = Data().coordinateSystems;
        if (index < 0 || index >= static_cast<int>(list.size()))
            return nullptr;
        // The index is turned into an id here, so the returned object keeps meaning the same
        // coordinate system when others are added or removed. An index out of range gives null,
        // whereas BodyAt throws.
        return MakeCoordinateSystem(*document_, list[index].id);
    }
    ComPtr<ICoordinateSystem> CoordinateSystemById(int id) override
    {
        for (const auto& c : Data().coordinateSystems)
            if (c.id == id)
                return MakeCoordinateSystem(*document_, id);
        return nullptr;
    }
    ComPtr<ICoordinateSystem> AddCoordinateSystem(const std::u16string& name, const double origin[3],
                                                  const double axisX[3], const double axisZ[3]) override
    {
        Writable();
        // Built as a local record and added only after both checks, so a refused axis leaves no
        // partial entry. CheckAxes writes the unit axes straight into it, and the id is set by
        // PartData::AddCoordinateSystem.
        CoordinateSystemData cs;
        cs.name = name;
        CheckOrigin(origin);
        CheckAxes(axisX, axisZ, cs.axisX, cs.axisZ);
        for (int k = 0; k < 3; ++k)
            cs.origin[k] = origin[k];
        int id = Data().AddCoordinateSystem(cs);
        document_->MarkModified();
        return MakeCoordinateSystem(*document_, id);
    }

    int VariableCount() override { return static_cast<int>(Data().variables.size()); }
    ComPtr<IVariable> Variable(int index) override
    {
        auto& list = Data().variables;
        if (index < 0 || index >= static_cast<int>(list.size()))
            return nullptr;
        return ComPtr<IVariable>(MakeComObject<VariableImpl>(*document_, list[index].name).Get());
    }
    ComPtr<IVariable> VariableByName(const std::u16string& name) override
    {
        if (!Data().FindVariable(name))
            return nullptr;
        return ComPtr<IVariable>(MakeComObject<VariableImpl>(*document_, name).Get());
    }
    ComPtr<IVariable> AddVariable(const std::u16string& name, double value, const std::u16string& note) override
    {
        Writable();
        if (name.empty())
            throw ComError(E_INVALIDARG, "a variable needs a name");
        // Names must stay unique because VariableImpl and ApplyRow find variables by name alone;
        // with a duplicate, only the first would be reachable.
        if (Data().FindVariable(name))
            throw ComError(E_INVALIDARG, "the part already has a variable of that name");
        if (!std::isfinite(value))
            throw ComError(E_INVALIDARG, "a variable takes a finite value");
        // The values are given by position, so they depend on the order of the fields in
        // VariableData. The last one is left empty.
        Data().variables.push_back({name, note, value, {}});
        document_->MarkModified();
        return VariableByName(name);
    }
    ComPtr<IVariableTable> VariableTable() override
    {
        // An empty table is reported as null, so callers test the pointer before asking for rows.
        if (Data().variableTable.Empty())
            return nullptr;
        return ComPtr<IVariableTable>(MakeComObject<VariableTableImpl>(*document_).Get());
    }
    void SetVariableTable(const std::vector<std::u16string>& columns, const std::vector<std::u16string>& designations,
                          const std::vector<std::vector<double>>& rows) override
    {
        Writable();
        // The whole input is checked before anything is assigned, so a refused table leaves the
        // old one in place. Two columns and three rows need three designations and three lists of
        // two numbers; RowDesignation and ApplyRow index on the strength of this.
        if (designations.size() != rows.size())
            throw ComError(E_INVALIDARG, "one designation per row");
        for (const auto& r : rows)
            if (r.size() != columns.size())
                throw ComError(E_INVALIDARG, "one value per column in every row");
        for (const auto& r : rows)
            for (double v : r)
                if (!std::isfinite(v))
                    throw ComError(E_INVALIDARG, "a variable table takes finite values");
        auto& t = Data().variableTable;
        t.columns = columns;
        t.rowDesignations = designations;
        t.rows = rows;
        document_->MarkModified();
    }

    // "mass" not set by hand is the bodies' volume times the density
    // (kg from mm3 and g/cm3), as the host's mass-inertia calculation gives
    // it; empty without a density. "volume" is the bodies' volume in mm3.
    std::u16string Property(const std::string& name) override
    {
        auto& props = Data().properties;
        auto it = props.find(name);
        // A stored value wins over a calculated one, even if it is empty, so setting "mass" or
        // "volume" by hand switches the calculation off for that name.
        if (it != props.end())
            return it->second;
        if (name == "volume")
            return os::Utf8ToUtf16(os::FormatC("%.9g", BodiesVolume()));
        if (name == "mass") {
            // This calls Property again, which ends after one step because "density" is not one of
            // the calculated names.
            const double density = os::AtoF(os::Utf16ToUtf8(Property("density")));
            if (!(density > 0) || !std::isfinite(density))
                return {};
            // One g/cm3 is 0.000001 kg/mm3, hence the division. Example: 1000000 mm3 at density
            // 7.85 gives 7.85. The volume used is the calculated one, not a "volume" set by hand.
            return os::Utf8ToUtf16(os::FormatC("%.6g", BodiesVolume() * density / 1000000.0));
        }
        return {};
    }
    // Adds up the volumes of the separate bodies, so where bodies overlap the shared space counts
    // twice. Null shapes are passed over.
    double BodiesVolume()
    {
        double volume = 0;
        for (const BodyData& body : Data().bodies) {
            if (body.shape.IsNull())
                continue;
            try {
                GProp_GProps props;
                BRepGProp::VolumeProperties(body.shape, props);
                // Mass() is the plain volume here, as no density is given to the calculation. A
                // body with reversed orientation yields a negative volume; the absolute value
                // keeps it from cancelling out the others.
                volume += std::fabs(props.Mass());
            } catch (const Standard_Failure&) {
            }
        }
        return volume;
    }
    void SetProperty(const std::string& name, const std::u16string& value) override
    {
        Writable();
        Data().properties[name] = value;
        document_->MarkModified();
    }
    void Rebuild() override { document_->Rebuild(); }

private:
    PartData& Data()
    {
        document_->CheckOpen();
        return document_->Data();
    }
    // The common bounds check for the methods that take a body index. The reference points into
    // the list and must not be used after a body is added or removed.
    BodyData& BodyAt(int index)
    {
        auto& bodies = Data().bodies;
        if (index < 0 || index >= static_cast<int>(bodies.size()))
            throw ComError(DISP_E_BADINDEX, "no such body");
        return bodies[index];
    }
    // The editing methods call this before they look at their arguments, so on a closed document
    // the error is about the document and nothing has been changed.
    void Writable()
    {
        document_->CheckOpen();
    }
    ComPtr<DocumentImpl> document_;
};

} // namespace

ComPtr<IPart> MakePart(DocumentImpl& document)
{
    return ComPtr<IPart>(MakeComObject<PartImpl>(document).Get());
}

bool IsValidFaceAppearance(const FaceAppearanceData& a)
{
    // Written as a negated range test so that NaN fails too. Both ends are allowed: 0 and 1 pass,
    // 1.01 does not.
    for (double v : {a.ambient, a.diffuse, a.specularity, a.shininess, a.transparency, a.emission})
        if (!(v >= 0 && v <= 1))
            return false;
    return true;
}

} // namespace zavek::host
