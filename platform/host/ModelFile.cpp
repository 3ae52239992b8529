/*
 * Saves a part as a single SQLite file and loads it back. A save locks the document, builds the
 * database in memory, reads it back with the loader's own ReadContent, writes the image to a
 * locked temporary file beside the document, compares the two and renames it into place. A load
 * checks the header, application id, format version and integrity before ReadContent fills a fresh
 * part, which replaces the caller's only on success. Inner failures travel as exceptions, mostly
 * FileError, and become false and a message in the public functions. WriteContent, ReadContent and
 * the schema have to agree on tables, column order and numbering.
 */
#include "platform/host/ModelFile.h"
#include "platform/host/StepImport.h"
#include "platform/os/FileLock.h"
#include "platform/os/Folders.h"

#include <BinTools.hxx>
#include <Standard_Failure.hxx>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zavek::host {

namespace {

// One hook for the whole process, made on first use. It starts empty, and Stage then does nothing.
std::function<bool(const char*)>& FaultHook()
{
    static std::function<bool(const char*)> hook;
    return hook;
}

// How long a save waits for another process's save of the same document.
std::chrono::milliseconds& SaveLockWait()
{
    // 30 seconds, unless SetSaveLockWait sets another value.
    static std::chrono::milliseconds wait{30000};
    return wait;
}

// A failure inside a save or a load; its text becomes the error message.
struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lets the hook stop a save at a named point. A hook that returns false raises the same FileError
// as a real failure, so the save takes its usual way out: the temporary file is removed and the
// old document stays.
void Stage(const char* stage)
{
    auto& hook = FaultHook();
    if (hook && !hook(stage))
        throw FileError(std::string("interrupted at ") + stage);
}

// sqlite3_close refuses a connection that still has prepared statements, so each Statement has to
// be destroyed before the Db it was made on. A null handle is accepted and does nothing.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// For memory that SQLite itself allocated, such as the image from sqlite3_serialize; delete or
// free would be wrong for it.
struct SqliteFree {
    void operator()(unsigned char* p) const { sqlite3_free(p); }
};

struct StmtFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// A prepared statement that is finalized with the object. Parameters are numbered from 1 and
// result columns from 0, as in SQLite. The Bind calls return the statement so that they can be
// chained up to Run. Failures of binding and stepping are thrown as FileError with the
// connection's own message.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db)
    {
        sqlite3_stmt* s = nullptr;
        // On an error SQLite leaves s null, so there is nothing to finalize when this throws.
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw FileError(sqlite3_errmsg(db));
        stmt_.reset(s);
    }
    Statement& Bind(int i, int64_t v) { Check(sqlite3_bind_int64(stmt_.get(), i, v)); return *this; }
    // Without this overload an int argument would be ambiguous between the int64_t and the double
    // form.
    Statement& Bind(int i, int v) { return Bind(i, static_cast<int64_t>(v)); }
    // The database would keep a NaN as NULL and an infinity as a number out
    // of range: neither is a measure, so neither is saved.
    Statement& Bind(int i, double v)
    {
        if (!std::isfinite(v))
            throw FileError("a number to be saved is not finite");
        Check(sqlite3_bind_double(stmt_.get(), i, v));
        return *this;
    }
    Statement& Bind(int i, const std::string& v)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text during the call, so a temporary string may
        // be passed, as WriteContent does with its keys.
        Check(sqlite3_bind_text(stmt_.get(), i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // UTF-16 texts are kept as their exact code units (little-endian bytes),
    // so that whatever the add-in stores comes back unchanged.
    Statement& BindU16(int i, const std::u16string& v)
    {
        // The low byte goes first: the unit 0x0041 becomes the bytes 41 00, and 0x20AC becomes AC
        // 20. U16 puts them together again in the same order.
        std::string bytes;
        bytes.reserve(v.size() * 2);
        for (char16_t c : v) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>((c >> 8) & 0xFF));
        }
        return BindBlob(i, bytes);
    }
    Statement& BindBlob(int i, const std::string& bytes)
    {
        // data() of an empty string is not null, so an empty value is bound as a blob of length
        // zero and not as NULL, which the NOT NULL columns would refuse.
        Check(sqlite3_bind_blob(stmt_.get(), i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // Runs a statement that returns no rows, then resets it for reuse.
    void Run()
    {
        int rc = sqlite3_step(stmt_.get());
        if (rc != SQLITE_DONE)
            throw FileError(sqlite3_errmsg(db_));
        // SQLite takes no new bindings on a statement that has been stepped until it is reset.
        sqlite3_reset(stmt_.get());
        // The old values are dropped, so a caller binds every parameter again for each row. One
        // left out is NULL, not the value of the row before.
        sqlite3_clear_bindings(stmt_.get());
    }
    // Readies a query for its next key. After Next has been called, even when it returned false,
    // the statement has to be reset before Bind works on it again.
    void Reset()
    {
        sqlite3_reset(stmt_.get());
        sqlite3_clear_bindings(stmt_.get());
    }
    // Steps to the next row. The column getters may be used only after this has returned true;
    // anything but a row or the end of the rows is thrown.
    bool Next()
    {
        int rc = sqlite3_step(stmt_.get());
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        throw FileError(sqlite3_errmsg(db_));
    }
    // SQLite reads a NULL as 0 here; where that matters the caller asks IsNull first.
    int64_t Int(int col) const { return sqlite3_column_int64(stmt_.get(), col); }
    bool IsNull(int col) const { return sqlite3_column_type(stmt_.get(), col) == SQLITE_NULL; }
    // A number column: a finite number, or the document is damaged.
    double Real(int col) const
    {
        // The type is asked for before the value, because SQLite does not define it after a
        // conversion. The test also catches NULL, which would otherwise pass as 0.0.
        int type = sqlite3_column_type(stmt_.get(), col);
        double v = sqlite3_column_double(stmt_.get(), col);
        if ((type != SQLITE_FLOAT && type != SQLITE_INTEGER) || !std::isfinite(v))
            throw FileError("a stored number is missing or not finite");
        return v;
    }
    std::string Text(int col) const
    {
        // The text has to be fetched before its length: fetching may convert the value to UTF-8,
        // and sqlite3_column_bytes then counts the converted form.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
        int n = sqlite3_column_bytes(stmt_.get(), col);
        return p ? std::string(p, n) : std::string();
    }
    std::string Blob(int col) const
    {
        // SQLite returns a null pointer for a blob of length zero as well as for NULL; both become
        // an empty string.
        auto p = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), col));
        int n = sqlite3_column_bytes(stmt_.get(), col);
        return p ? std::string(p, n) : std::string();
    }
    std::u16string U16(int col) const
    {
        // A value stored as text or as a number is refused, because its bytes would not be UTF-16
        // code units. NULL passes and reads as an empty text.
        if (sqlite3_column_type(stmt_.get(), col) != SQLITE_BLOB && sqlite3_column_type(stmt_.get(), col) != SQLITE_NULL)
            throw FileError("a text column holds a value of the wrong kind");
        std::string b = Blob(col);
        if (b.size() % 2)
            throw FileError("a text of odd length");
        // Four bytes 41 00 AC 20 give the two units 0x0041 and 0x20AC. Going through unsigned char
        // matters where char is signed: AC would otherwise be widened with ones and spoil the high
        // byte.
        std::u16string s(b.size() / 2, u'\0');
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<char16_t>(static_cast<unsigned char>(b[2 * i]) |
                                         (static_cast<unsigned char>(b[2 * i + 1]) << 8));
        return s;
    }

private:
    // For the bind calls, where anything but SQLITE_OK is a failure. Stepping has success codes of
    // its own and is judged in Run and Next.
    void Check(int rc)
    {
        if (rc != SQLITE_OK)
            throw FileError(sqlite3_errmsg(db_));
    }
    // Borrowed, and used for error texts; the connection has to outlive the statement.
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, StmtFinalizer> stmt_;
};

void Exec(sqlite3* db, const char* sql)
{
    // SQLite allocates the message, so it is copied into text before it is freed and the copy is
    // thrown. One call may run several statements, as the schema does.
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
        std::string text = msg ? msg : sqlite3_errmsg(db);
        sqlite3_free(msg);
        throw FileError(text);
    }
}

int64_t PragmaInt(sqlite3* db, const char* pragma)
{
    Statement s(db, pragma);
    if (!s.Next())
        throw FileError(std::string("no answer to ") + pragma);
    return s.Int(0);
}

// Column order is part of the contract: many INSERTs in WriteContent name no columns, and
// coordinate_systems is read with SELECT *, so moving or adding a column means changing both
// sides. Columns bound with BindU16 are BLOB, as U16 accepts no other stored type besides NULL. A
// table or column that ReadContent looks up with HasTable or HasColumn may be absent from a
// document; the others have to be there.
const char* const kSchema = R"SQL(
CREATE TABLE document(key TEXT PRIMARY KEY, value NOT NULL);
CREATE TABLE bodies(id INTEGER PRIMARY KEY, ord INTEGER NOT NULL, name TEXT NOT NULL, brep BLOB NOT NULL,
                   brep_check INTEGER);
CREATE TABLE faces(body_id INTEGER NOT NULL, face_index INTEGER NOT NULL, face_id INTEGER NOT NULL,
                   PRIMARY KEY(body_id, face_index));
CREATE TABLE edges(body_id INTEGER NOT NULL, edge_index INTEGER NOT NULL, edge_id INTEGER NOT NULL,
                   PRIMARY KEY(body_id, edge_index));
CREATE TABLE vertices(body_id INTEGER NOT NULL, vertex_index INTEGER NOT NULL, vertex_id INTEGER NOT NULL,
                   PRIMARY KEY(body_id, vertex_index));
CREATE TABLE coordinate_systems(id INTEGER PRIMARY KEY, ord INTEGER NOT NULL, name BLOB NOT NULL,
                   ox REAL, oy REAL, oz REAL, xx REAL, xy REAL, xz REAL, zx REAL, zy REAL, zz REAL);
CREATE TABLE sketches(id INTEGER PRIMARY KEY, ord INTEGER NOT NULL, name BLOB NOT NULL, closed INTEGER NOT NULL);
CREATE TABLE sketch_points(sketch_id INTEGER NOT NULL, ord INTEGER NOT NULL, x REAL, y REAL, z REAL,
                   PRIMARY KEY(sketch_id, ord));
CREATE TABLE sketch_edges(sketch_id INTEGER NOT NULL, edge_index INTEGER NOT NULL, edge_id INTEGER NOT NULL,
                   PRIMARY KEY(sketch_id, edge_index));
CREATE TABLE sketch_arcs(sketch_id INTEGER NOT NULL, point INTEGER NOT NULL, PRIMARY KEY(sketch_id, point));
CREATE TABLE variables(ord INTEGER PRIMARY KEY, name BLOB NOT NULL, note BLOB NOT NULL, value REAL NOT NULL,
                   expression BLOB NOT NULL);
CREATE TABLE variable_table_columns(col INTEGER PRIMARY KEY, name BLOB NOT NULL);
CREATE TABLE variable_table_rows(row INTEGER PRIMARY KEY, designation BLOB NOT NULL);
CREATE TABLE variable_table_cells(row INTEGER NOT NULL, col INTEGER NOT NULL, value REAL NOT NULL,
                   PRIMARY KEY(row, col));
CREATE TABLE properties(name TEXT PRIMARY KEY, value BLOB NOT NULL);
CREATE TABLE face_appearance(face_id INTEGER PRIMARY KEY, color INTEGER NOT NULL, ambient REAL NOT NULL,
                   diffuse REAL NOT NULL, specularity REAL NOT NULL, shininess REAL NOT NULL,
                   transparency REAL NOT NULL, emission REAL NOT NULL);
CREATE TABLE storage_items(item INTEGER PRIMARY KEY);
CREATE TABLE storage_records(item INTEGER NOT NULL, record INTEGER NOT NULL, key BLOB NOT NULL,
                   section BLOB NOT NULL, PRIMARY KEY(item, record));
CREATE TABLE storage_values(item INTEGER NOT NULL, record INTEGER NOT NULL, ord INTEGER NOT NULL,
                   name BLOB NOT NULL, type INTEGER NOT NULL, integer INTEGER NOT NULL, real REAL NOT NULL,
                   text BLOB NOT NULL, PRIMARY KEY(item, record, ord));
)SQL";

// The check value of a body's shape bytes (64-bit FNV-1a). The shape reader
// trusts its bytes (a damaged orientation byte crashes whatever walks the
// shape), so damaged bytes must be caught before they reach it: any one
// changed byte changes this value.
int64_t ShapeCheck(const std::string& bytes)
{
    // These two constants belong to the file format: with others, the values already stored in
    // documents would no longer match. The unsigned multiplication is meant to wrap, and empty
    // input gives the start value itself.
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    // SQLite integers are signed, so a value with the top bit set is stored as a negative number.
    // The load compares after the same cast, so the two still agree.
    return static_cast<int64_t>(h);
}

std::string ShapeToBytes(const TopoDS_Shape& shape)
{
    std::ostringstream out(std::ios::binary);
    // The writer can fail in two ways, by an exception or by a stream left in a failed state; both
    // become a FileError.
    try {
        BinTools::Write(shape, out);
    } catch (const Standard_Failure& e) {
        throw FileError(std::string("a body cannot be written: ") + (e.GetMessageString() ? e.GetMessageString() : ""));
    }
    if (!out)
        throw FileError("a body cannot be written");
    return out.str();
}

// Reads a shape in this process, so ReadContent calls it only for bytes whose check value has
// matched; others go through ReadUncheckedShape.
TopoDS_Shape BytesToShape(const std::string& bytes)
{
    std::istringstream in(bytes, std::ios::binary);
    TopoDS_Shape shape;
    try {
        BinTools::Read(shape, in);
    } catch (const Standard_Failure& e) {
        throw FileError(std::string("a body cannot be read: ") + (e.GetMessageString() ? e.GetMessageString() : ""));
    } catch (const std::exception& e) {
        throw FileError(std::string("a body cannot be read: ") + e.what());
    }
    // Having run to the end of the bytes is not counted as a failure. ReadContent compares the
    // number of faces with the stored ids afterwards.
    if (!in && !in.eof())
        throw FileError("a body cannot be read");
    return shape;
}

// Fills an empty database; SavePartFile calls it inside an open transaction. It throws at the
// first value that cannot be stored and leaves the rows before it in place, so after a failure the
// whole database has to be dropped.
void WriteContent(sqlite3* db, const PartData& part)
{
    Exec(db, kSchema);
    Stage("schema");
    {
        // The value column has no declared type, so SQLite keeps texts and integers side by side
        // without converting them. The counters are saved beside the ids, so that a reopened part
        // has the same ones again.
        Statement s(db, "INSERT INTO document(key, value) VALUES(?, ?)");
        s.Bind(1, std::string("format")).Bind(2, std::string("zavek part document")).Run();
        s.Bind(1, std::string("type")).Bind(2, part.documentType).Run();
        s.Bind(1, std::string("next_body_id")).Bind(2, part.nextBodyId).Run();
        s.Bind(1, std::string("next_face_id")).Bind(2, part.nextFaceId).Run();
        s.Bind(1, std::string("next_cs_id")).Bind(2, part.nextCoordinateSystemId).Run();
        s.Bind(1, std::string("next_edge_id")).Bind(2, part.nextEdgeId).Run();
        s.Bind(1, std::string("next_vertex_id")).Bind(2, part.nextVertexId).Run();
        s.Bind(1, std::string("next_sketch_id")).Bind(2, part.nextSketchId).Run();
    }
    {
        Statement b(db, "INSERT INTO bodies(id, ord, name, brep, brep_check) VALUES(?, ?, ?, ?, ?)");
        Statement f(db, "INSERT INTO faces(body_id, face_index, face_id) VALUES(?, ?, ?)");
        Statement e(db, "INSERT INTO edges(body_id, edge_index, edge_id) VALUES(?, ?, ?)");
        Statement v(db, "INSERT INTO vertices(body_id, vertex_index, vertex_id) VALUES(?, ?, ?)");
        int ord = 0;
        for (const auto& body : part.bodies) {
            // The bytes are made once and used both for the blob and for its check value, so the
            // check vouches for exactly what is stored.
            const std::string brep = ShapeToBytes(body.shape);
            // ord keeps the order of the list, which the ids need not follow; the load sorts by
            // it.
            b.Bind(1, body.id).Bind(2, ord++).Bind(3, body.name).BindBlob(4, brep).Bind(5, ShapeCheck(brep)).Run();
            // Sub-shapes are numbered from 1: face ids 7 and 9 become the rows (1, 7) and (2, 9).
            // The load refuses a body whose numbers have a gap, and edges and vertices follow the
            // same rule.
            for (size_t i = 0; i < body.faceIds.size(); ++i)
                f.Bind(1, body.id).Bind(2, static_cast<int>(i + 1)).Bind(3, body.faceIds[i]).Run();
            for (size_t i = 0; i < body.edgeIds.size(); ++i)
                e.Bind(1, body.id).Bind(2, static_cast<int>(i + 1)).Bind(3, body.edgeIds[i]).Run();
            for (size_t i = 0; i < body.vertexIds.size(); ++i)
                v.Bind(1, body.id).Bind(2, static_cast<int>(i + 1)).Bind(3, body.vertexIds[i]).Run();
        }
    }
    Stage("bodies");
    {
        Statement s(db, "INSERT INTO coordinate_systems VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        int ord = 0;
        for (const auto& cs : part.coordinateSystems) {
            s.Bind(1, cs.id).Bind(2, ord++).BindU16(3, cs.name);
            // Parameters 4 to 6 are the origin, 7 to 9 the X axis and 10 to 12 the Z axis; k = 1
            // fills 5, 8 and 11, the columns oy, xy and zy.
            for (int k = 0; k < 3; ++k) {
                s.Bind(4 + k, cs.origin[k]);
                s.Bind(7 + k, cs.axisX[k]);
                s.Bind(10 + k, cs.axisZ[k]);
            }
            s.Run();
        }
    }
    {
        Statement s(db, "INSERT INTO sketches VALUES(?, ?, ?, ?)");
        Statement p(db, "INSERT INTO sketch_points VALUES(?, ?, ?, ?, ?)");
        Statement e(db, "INSERT INTO sketch_edges VALUES(?, ?, ?)");
        Statement a(db, "INSERT INTO sketch_arcs VALUES(?, ?)");
        int ord = 0;
        for (const auto& sketch : part.sketches) {
            s.Bind(1, sketch.id).Bind(2, ord++).BindU16(3, sketch.name).Bind(4, sketch.closed ? 1 : 0).Run();
            // The points lie flat as x, y, z. Writing the bound as i + 2 < size leaves out an
            // incomplete last point and also holds for an empty list: 7 numbers give the points at
            // 0 and 3, and i = 6 stops because 8 is not below 7.
            for (size_t i = 0; i + 2 < sketch.points.size(); i += 3)
                p.Bind(1, sketch.id).Bind(2, static_cast<int>(i / 3)).Bind(3, sketch.points[i])
                    .Bind(4, sketch.points[i + 1]).Bind(5, sketch.points[i + 2]).Run();
            // Edges are numbered from 1, unlike the points above, which start at 0; ReadIds checks
            // for this.
            for (size_t i = 0; i < sketch.edges.edgeIds.size(); ++i)
                e.Bind(1, sketch.id).Bind(2, static_cast<int>(i + 1)).Bind(3, sketch.edges.edgeIds[i]).Run();
            // The primary key lets each point of a sketch appear once, so a repeated entry makes
            // the save fail. The load returns the points in ascending order, whatever order they
            // had here.
            for (int point : sketch.arcs)
                a.Bind(1, sketch.id).Bind(2, point).Run();
        }
    }
    {
        Statement s(db, "INSERT INTO variables VALUES(?, ?, ?, ?, ?)");
        int ord = 0;
        for (const auto& v : part.variables)
            s.Bind(1, ord++).BindU16(2, v.name).BindU16(3, v.note).Bind(4, v.value).BindU16(5, v.expression).Run();
        const auto& t = part.variableTable;
        Statement c(db, "INSERT INTO variable_table_columns VALUES(?, ?)");
        // Columns and rows are stored by their position from 0, which is what the cells refer to.
        for (size_t i = 0; i < t.columns.size(); ++i)
            c.Bind(1, static_cast<int>(i)).BindU16(2, t.columns[i]).Run();
        Statement r(db, "INSERT INTO variable_table_rows VALUES(?, ?)");
        Statement cell(db, "INSERT INTO variable_table_cells VALUES(?, ?, ?)");
        // The designations decide how many rows are saved. A row that has a designation but no
        // values gets no cells and comes back filled with zeros; a cell beyond the last column is
        // refused when the save reads its work back.
        for (size_t i = 0; i < t.rowDesignations.size(); ++i) {
            r.Bind(1, static_cast<int>(i)).BindU16(2, t.rowDesignations[i]).Run();
            if (i < t.rows.size())
                for (size_t j = 0; j < t.rows[i].size(); ++j)
                    cell.Bind(1, static_cast<int>(i)).Bind(2, static_cast<int>(j)).Bind(3, t.rows[i][j]).Run();
        }
        Statement p(db, "INSERT INTO properties VALUES(?, ?)");
        for (const auto& [name, value] : part.properties)
            p.Bind(1, name).BindU16(2, value).Run();
        // Only faces the part still has keep their colour.
        Statement a(db, "INSERT INTO face_appearance VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        for (const auto& [faceId, look] : part.faceAppearance) {
            // FindFace needs somewhere to put the position; only its result counts here.
            int position = 0;
            if (!part.FindFace(faceId, position))
                continue;
            a.Bind(1, faceId).Bind(2, look.color).Bind(3, look.ambient).Bind(4, look.diffuse).Bind(5, look.specularity)
                .Bind(6, look.shininess).Bind(7, look.transparency).Bind(8, look.emission).Run();
        }
    }
    {
        // Storage has three levels, items, records and values, each keyed by its position from 0.
        // Items have a table of their own so that one without records still comes back.
        Statement it(db, "INSERT INTO storage_items VALUES(?)");
        Statement rec(db, "INSERT INTO storage_records VALUES(?, ?, ?, ?)");
        Statement val(db, "INSERT INTO storage_values VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
        for (size_t i = 0; i < part.storage.size(); ++i) {
            it.Bind(1, static_cast<int>(i)).Run();
            const auto& records = part.storage[i].records;
            for (size_t r = 0; r < records.size(); ++r) {
                const auto& record = records[r];
                rec.Bind(1, static_cast<int>(i)).Bind(2, static_cast<int>(r)).BindU16(3, record.key)
                    .BindU16(4, record.section).Run();
                for (size_t k = 0; k < record.values.size(); ++k) {
                    const auto& v = record.values[k];
                    // The load applies the same test, so a type let through here would make the
                    // document unreadable.
                    if (!IsStorableType(v.type))
                        throw FileError("a stored value has a type that cannot be saved");
                    // A value without a name of its own gets a single space, so names and values
                    // come back equally long. The integer, the real and the text are all stored
                    // whatever the type is, so a real that is not finite stops the save even for a
                    // value of another type.
                    val.Bind(1, static_cast<int>(i)).Bind(2, static_cast<int>(r)).Bind(3, static_cast<int>(k))
                        .BindU16(4, k < record.names.size() ? record.names[k] : std::u16string(u" "))
                        .Bind(5, static_cast<int>(v.type)).Bind(6, v.integer).Bind(7, v.real).BindU16(8, v.text)
                        .Run();
                }
            }
        }
    }
    Stage("storage");
}

bool HasColumn(sqlite3* db, const char* table, const char* column)
{
    Statement s(db, "SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    s.Bind(1, std::string(table)).Bind(2, std::string(column));
    return s.Next();
}

bool HasTable(sqlite3* db, const char* name)
{
    Statement s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.Bind(1, std::string(name));
    return s.Next();
}

// The ids of one body's sub-shapes, numbered 1, 2, ... without gaps.
void ReadIds(Statement& s, int body, std::vector<int>& ids, const char* what)
{
    // ids has to arrive empty, and the query has to sort by index. Its size plus one is the next
    // index expected: with rows 1, 2, 4 the third should be 3, and the read fails.
    s.Bind(1, body);
    while (s.Next()) {
        if (s.Int(0) != static_cast<int64_t>(ids.size() + 1))
            throw FileError(std::string("the ") + what + " ids of a body are not complete");
        ids.push_back(static_cast<int>(s.Int(1)));
    }
    // The same statement serves the next body or sketch, which can only be bound after a reset.
    s.Reset();
}

// Fills a part that has to start without content; LoadPartFile and the read-back in SavePartFile
// both use it. Later steps lean on earlier ones: ids need the shapes, sketch edges need the
// points, and records need their items. It throws at the first contradiction and leaves the part
// half filled, so callers pass one they can throw away.
void ReadContent(sqlite3* db, PartData& part)
{
    {
        Statement s(db, "SELECT key, value FROM document");
        // Only the format row is required. An unknown key is passed over, and a missing counter
        // keeps the value the part started with.
        bool format = false;
        while (s.Next()) {
            std::string key = s.Text(0);
            if (key == "format")
                format = s.Text(1) == "zavek part document";
            else if (key == "type")
                part.documentType = static_cast<int>(s.Int(1));
            else if (key == "next_body_id")
                part.nextBodyId = static_cast<int>(s.Int(1));
            else if (key == "next_face_id")
                part.nextFaceId = static_cast<int>(s.Int(1));
            else if (key == "next_cs_id")
                part.nextCoordinateSystemId = static_cast<int>(s.Int(1));
            else if (key == "next_edge_id")
                part.nextEdgeId = static_cast<int>(s.Int(1));
            else if (key == "next_sketch_id")
                part.nextSketchId = static_cast<int>(s.Int(1));
            else if (key == "next_vertex_id")
                part.nextVertexId = static_cast<int>(s.Int(1));
        }
        if (!format)
            throw FileError("the document header is missing");
    }
    {
        // Documents written before the shapes had a check value read without.
        const bool checked = HasColumn(db, "bodies", "brep_check");
        // The column may be named only where it exists, since preparing the query would fail
        // otherwise.
        Statement b(db, checked ? "SELECT id, name, brep, brep_check FROM bodies ORDER BY ord"
                                : "SELECT id, name, brep FROM bodies ORDER BY ord");
        Statement f(db, "SELECT face_index, face_id FROM faces WHERE body_id = ? ORDER BY face_index");
        while (b.Next()) {
            BodyData body;
            body.id = static_cast<int>(b.Int(0));
            body.name = b.Text(1);
            const std::string brep = b.Blob(2);
            // A check value of NULL counts as none, even where the column exists.
            if (checked && !b.IsNull(3)) {
                // Compared before the bytes are parsed, since the shape reader has to be kept from
                // damaged ones.
                if (b.Int(3) != ShapeCheck(brep))
                    throw FileError("the shape data of a body is damaged");
                body.shape = BytesToShape(brep);
            } else {
                // Bytes nothing vouches for are read and walked by the solid
                // converter: damage there ends that process, not this one.
                std::string why;
                if (!ReadUncheckedShape(brep, body.shape, why))
                    throw FileError("a body cannot be read: " + why);
            }
            f.Bind(1, body.id);
            while (f.Next()) {
                // The number of ids read so far plus one is the index the next row has to carry,
                // as in ReadIds.
                if (f.Int(0) != static_cast<int64_t>(body.faceIds.size() + 1))
                    throw FileError("the face ids of a body are not complete");
                body.faceIds.push_back(static_cast<int>(f.Int(1)));
            }
            f.Reset();
            // Ids belong to faces by position, so a different count would leave a face without an
            // id or an id without a face.
            if (static_cast<int>(body.faceIds.size()) != CountFaces(body.shape))
                throw FileError("the face ids of a body do not match its faces");
            part.bodies.push_back(std::move(body));
        }
    }
    // Edge and vertex ids; documents written before they were kept get new ones.
    if (HasTable(db, "edges") && HasTable(db, "vertices")) {
        Statement e(db, "SELECT edge_index, edge_id FROM edges WHERE body_id = ? ORDER BY edge_index");
        Statement v(db, "SELECT vertex_index, vertex_id FROM vertices WHERE body_id = ? ORDER BY vertex_index");
        // The two statements are reused for every body; ReadIds resets them each time.
        for (auto& body : part.bodies) {
            ReadIds(e, body.id, body.edgeIds, "edge");
            ReadIds(v, body.id, body.vertexIds, "vertex");
            if (static_cast<int>(body.edgeIds.size()) != CountEdges(body.shape) ||
                static_cast<int>(body.vertexIds.size()) != CountVertices(body.shape))
                throw FileError("the edge or vertex ids of a body do not match its shape");
        }
    } else {
        // Also taken when only one of the two tables exists: edges and vertices are then both
        // numbered anew.
        for (auto& body : part.bodies)
            part.NumberEdgesAndVertices(body);
    }
    {
        Statement s(db, "SELECT * FROM coordinate_systems ORDER BY ord");
        while (s.Next()) {
            CoordinateSystemData cs;
            cs.id = static_cast<int>(s.Int(0));
            cs.name = s.U16(2);
            // Columns count from 0, so these are one below the parameter numbers in WriteContent:
            // the origin is in 3 to 5, the X axis in 6 to 8 and the Z axis in 9 to 11. Column 1 is
            // ord and serves only for sorting.
            for (int k = 0; k < 3; ++k) {
                cs.origin[k] = s.Real(3 + k);
                cs.axisX[k] = s.Real(6 + k);
                cs.axisZ[k] = s.Real(9 + k);
            }
            part.coordinateSystems.push_back(std::move(cs));
        }
    }
    // Sketches (documents written before they were kept have none): the
    // edges are made again from the points and must match their ids.
    if (HasTable(db, "sketches") && HasTable(db, "sketch_points") && HasTable(db, "sketch_edges")) {
        Statement s(db, "SELECT id, name, closed FROM sketches ORDER BY ord");
        Statement p(db, "SELECT x, y, z FROM sketch_points WHERE sketch_id = ? ORDER BY ord");
        Statement e(db, "SELECT edge_index, edge_id FROM sketch_edges WHERE sketch_id = ? ORDER BY edge_index");
        // Arcs (documents written before sketches had arcs have none).
        const bool hasArcs = HasTable(db, "sketch_arcs");
        // Left empty when the table does not exist, because a query on a missing table cannot even
        // be prepared.
        std::optional<Statement> a;
        if (hasArcs)
            a.emplace(db, "SELECT point FROM sketch_arcs WHERE sketch_id = ? ORDER BY point");
        while (s.Next()) {
            SketchData sketch;
            sketch.id = static_cast<int>(s.Int(0));
            sketch.name = s.U16(1);
            sketch.closed = s.Int(2) != 0;
            p.Bind(1, sketch.id);
            while (p.Next())
                for (int k = 0; k < 3; ++k) {
                    const double v = p.Real(k);
                    if (!std::isfinite(v))
                        throw FileError("a sketch point is not a finite number");
                    sketch.points.push_back(v);
                }
            p.Reset();
            if (a) {
                a->Bind(1, sketch.id);
                while (a->Next())
                    sketch.arcs.push_back(static_cast<int>(a->Int(0)));
                a->Reset();
            }
            // Called once the points, the closed flag and the arcs are in place. The number of
            // edges it reports is what the stored ids are measured against.
            const int made = BuildSketchEdges(sketch);
            ReadIds(e, sketch.id, sketch.edges.edgeIds, "sketch edge");
            // With no edges made, the id list has to be empty and the shape is not looked at.
            // Otherwise the ids, the reported number and the edges in the shape all have to agree.
            if (static_cast<int>(sketch.edges.edgeIds.size()) != made ||
                (made > 0 && CountEdges(sketch.edges.shape) != made))
                throw FileError("the edge ids of a sketch do not match its points");
            part.sketches.push_back(std::move(sketch));
        }
    }
    {
        Statement s(db, "SELECT name, note, value, expression FROM variables ORDER BY ord");
        while (s.Next())
            part.variables.push_back({s.U16(0), s.U16(1), s.Real(2), s.U16(3)});
        auto& t = part.variableTable;
        Statement c(db, "SELECT name FROM variable_table_columns ORDER BY col");
        while (c.Next())
            t.columns.push_back(c.U16(0));
        Statement r(db, "SELECT designation FROM variable_table_rows ORDER BY row");
        while (r.Next())
            t.rowDesignations.push_back(r.U16(0));
        // The table gets its full size before any cell is read: 2 rows and 3 columns start as six
        // zeros, and a cell that was not stored stays 0.
        t.rows.assign(t.rowDesignations.size(), std::vector<double>(t.columns.size(), 0.0));
        Statement cell(db, "SELECT row, col, value FROM variable_table_cells");
        while (cell.Next()) {
            // Checked as 64-bit numbers before they index the vectors, so a negative or too large
            // position cannot write outside them.
            auto row = cell.Int(0), col = cell.Int(1);
            if (row < 0 || col < 0 || row >= static_cast<int64_t>(t.rows.size()) ||
                col >= static_cast<int64_t>(t.columns.size()))
                throw FileError("a variable table cell lies outside the table");
            t.rows[row][col] = cell.Real(2);
        }
        Statement p(db, "SELECT name, value FROM properties");
        while (p.Next())
            part.properties[p.Text(0)] = p.U16(1);
        // Documents written before faces had colours of their own have none.
        if (HasTable(db, "face_appearance")) {
            Statement a(db, "SELECT face_id, color, ambient, diffuse, specularity, shininess, transparency, emission "
                            "FROM face_appearance");
            while (a.Next()) {
                FaceAppearanceData look;
                look.color = static_cast<int32_t>(a.Int(1));
                look.ambient = a.Real(2);
                look.diffuse = a.Real(3);
                look.specularity = a.Real(4);
                look.shininess = a.Real(5);
                look.transparency = a.Real(6);
                look.emission = a.Real(7);
                // Real has already refused values that are missing or not finite; this tests the
                // look as a whole.
                if (!IsValidFaceAppearance(look))
                    throw FileError("a face's colour values are damaged");
                part.faceAppearance[static_cast<int>(a.Int(0))] = look;
            }
        }
    }
    {
        Statement it(db, "SELECT item FROM storage_items ORDER BY item");
        while (it.Next()) {
            // Items have to be numbered 0, 1, 2 and so on, because records find their item by that
            // number.
            if (it.Int(0) != static_cast<int64_t>(part.storage.size()))
                throw FileError("the storage items are not numbered in order");
            part.storage.emplace_back();
        }
        Statement rec(db, "SELECT item, record, key, section FROM storage_records ORDER BY item, record");
        while (rec.Next()) {
            // The range is tested first because the second half of the condition indexes with it.
            // Within an item the records have to run from 0 without gaps, so the number of records
            // read so far is the one expected next.
            auto item = rec.Int(0);
            if (item < 0 || item >= static_cast<int64_t>(part.storage.size()) ||
                rec.Int(1) != static_cast<int64_t>(part.storage[item].records.size()))
                throw FileError("a storage record is out of place");
            StoredRecord record;
            record.key = rec.U16(2);
            record.section = rec.U16(3);
            part.storage[item].records.push_back(std::move(record));
        }
        Statement val(db, "SELECT item, record, ord, name, type, integer, real, text FROM storage_values "
                          "ORDER BY item, record, ord");
        while (val.Next()) {
            // Both positions are checked before they are used as indexes; the test on r relies on
            // item being in range already.
            auto item = val.Int(0), r = val.Int(1);
            if (item < 0 || item >= static_cast<int64_t>(part.storage.size()) || r < 0 ||
                r >= static_cast<int64_t>(part.storage[item].records.size()))
                throw FileError("a stored value belongs to no record");
            auto& record = part.storage[item].records[r];
            // The values of a record are also numbered from 0 without gaps, and the query returns
            // them in that order.
            if (val.Int(2) != static_cast<int64_t>(record.values.size()))
                throw FileError("the stored values of a record are not complete");
            StoredValue v;
            // Kept in 64 bits until the range is known: 65538 cut down to 16 bits would be 2 and
            // could pass for a real type.
            int64_t type = val.Int(4);
            if (type < 0 || type > 0xFFFF || !IsStorableType(static_cast<uint16_t>(type)))
                throw FileError("a stored value has an unknown type");
            v.type = static_cast<uint16_t>(type);
            v.integer = val.Int(5);
            v.real = val.Real(6);
            v.text = val.U16(7);
            // Names and values are added in pairs, so the two lists have the same length after a
            // load.
            record.names.push_back(val.U16(3));
            record.values.push_back(std::move(v));
        }
    }
}

// Forces a file, or a folder's list of names, out to the disk. The folder matters after a rename:
// without it the new name itself may be lost in a power failure.
bool SyncPath(const std::string& path, bool directory)
{
    // A folder cannot be opened for writing, so it is opened for reading, and O_DIRECTORY makes
    // the call fail on anything else.
    int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string FolderOf(const std::string& path)
{
    // "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".", the current folder.
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool HasSqliteHeader(const std::string& path, std::string& error)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    char header[16] = {};
    size_t n = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    // The text has 15 characters, and its closing zero byte is the sixteenth of the header, so it
    // is compared too. A file shorter than 16 bytes, an empty one included, is refused here.
    if (n != sizeof header || std::memcmp(header, "SQLite format 3", 16) != 0) {
        error = "'" + path + "' is not a part document";
        return false;
    }
    return true;
}

// The name part of a save's temporary file: "<file>.saving-", the saving
// process's id and "-" (files of earlier builds have none), six letters or
// digits, and "-journal" for the database's rollback journal. On a match,
// temp is the name of the temporary file itself and pid the saver's id (0
// when the name has none).
bool ParseSaveTempName(const std::string& name, const std::string& file, std::string& temp, long& pid)
{
    // With the file "a", the name "a.saving-123-Ab3dE9-journal" gives pid 123 and temp
    // "a.saving-123-Ab3dE9". MakeLockedTemp builds these names, so the two have to change
    // together.
    const std::string prefix = file + ".saving-";
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    size_t i = prefix.size();
    pid = 0;
    size_t digits = i;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
        ++digits;
    // Digits count as a process id only when a "-" follows: in "12ab34" they are part of the six
    // characters, and pid stays 0. At most nine digits are taken, so std::stol cannot overflow
    // even a 32-bit long.
    if (digits > i && digits < name.size() && name[digits] == '-' && digits - i <= 9) {
        pid = std::stol(name.substr(i, digits - i));
        i = digits + 1;
    }
    // Makes sure that the six characters exist before the loop looks at them.
    if (name.size() < i + 6)
        return false;
    for (size_t k = i; k < i + 6; ++k)
        if (!std::isalnum(static_cast<unsigned char>(name[k])))
            return false;
    // Anything else after the six characters makes it some other file, which the clean-up must not
    // touch.
    const std::string rest = name.substr(i + 6);
    if (!rest.empty() && rest != "-journal")
        return false;
    temp = name.substr(0, i + 6);
    return true;
}

// Temporary files of saves of this document that never finished (the program
// was killed while saving) are removed; nothing else beside it is touched. A
// save in progress holds the lock of its temporary file: that file and its
// journal are left alone. A leftover is removed only while this process holds
// its lock, so that a save that has just made its file and not yet locked it
// finds it gone and makes another instead of losing it half-way.
void RemoveSaveLeftovers(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string file = os::FileNameOf(path);
    for (const std::string& name : os::ListFolder(folder)) {
        std::string temp;
        long pid = 0;
        if (!ParseSaveTempName(name, file, temp, pid))
            continue;
        // For a journal too, the lock is tried on the temporary file it belongs to, since that is
        // the file a save locks.
        const std::string tempPath = os::JoinPath(folder, temp);
        os::FileLock lock;
        const os::FileLockResult taken = lock.Acquire(tempPath);
        // A missing temporary file is not skipped, so that a journal left without one is still
        // removed below.
        if (taken == os::FileLockResult::Busy || taken == os::FileLockResult::Failed)
            continue;
        // Removed while the lock is held, and only the file that was really locked.
        if (taken == os::FileLockResult::Acquired)
            ::unlink(tempPath.c_str());
        // A journal whose database is gone (or was just removed) is no one's.
        if (name != temp)
            os::RemoveFile(os::JoinPath(folder, name));
    }
}

// The id of a live process saving the document at path (the owner of a
// locked temporary file beside it), 0 when none is known.
long LiveSaverOf(const std::string& path)
{
    const std::string folder = FolderOf(path);
    const std::string file = os::FileNameOf(path);
    for (const std::string& name : os::ListFolder(folder)) {
        std::string temp;
        long pid = 0;
        // Journals and names without an id are passed over. The lock is what shows that the save
        // is alive, as a killed one leaves its file behind unlocked.
        if (ParseSaveTempName(name, file, temp, pid) && name == temp && pid > 0 &&
            os::IsFileLocked(os::JoinPath(folder, temp)))
            return pid;
    }
    return 0;
}

// Saves of one document by several processes take turns: each holds the lock
// of the document file it is about to replace. A waiter that gets the lock of
// a file already replaced tries again on the new one. False (error set) when
// another process keeps the document longer than the wait allows. A new
// document has no file to lock: its savers do not wait for each other.
bool LockDocumentForSave(const std::string& path, os::FileLock& lock, std::string& error)
{
    // The steady clock keeps the wait right when the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + SaveLockWait();
    for (;;) {
        std::string why;
        switch (lock.Acquire(path, &why)) {
        case os::FileLockResult::Acquired:
            return true;
        case os::FileLockResult::Missing:
            // Nothing at the path means a new document: this returns true without holding a lock.
            if (!os::PathExists(path))
                return true;
            break;  // replaced meanwhile: lock the new file
        case os::FileLockResult::Failed:
            error = why;
            return false;
        case os::FileLockResult::Busy:
            // Tested only after a failed attempt, so even a wait of zero tries the lock once.
            if (std::chrono::steady_clock::now() >= until) {
                // The process id only improves the message; finding none does not change the
                // result.
                const long pid = LiveSaverOf(path);
                error = pid > 0 ? "the document is being saved by process " + std::to_string(pid)
                                : "the document is being saved by another process";
                return false;
            }
            // The lock is polled, about every 10 milliseconds, until it is free or the time is up.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            break;
        }
    }
}

// Makes the save's temporary file beside the document and takes its lock.
// A file removed or locked by another process's clean-up before our lock
// was taken is given up for a new one.
bool MakeLockedTemp(const std::string& path, std::string& temp, os::FileLock& lock, std::string& error)
{
    // This prefix is what ParseSaveTempName recognises, and the process id in it is what
    // LiveSaverOf reports.
    const std::string prefix = os::FileNameOf(path) + ".saving-" + std::to_string(static_cast<long>(::getpid())) + "-";
    // The number of attempts is limited, so a file that can never be locked ends in an error and
    // not in an endless loop.
    for (int attempt = 0; attempt < 20; ++attempt) {
        temp = os::MakeTempFile(FolderOf(path), prefix, "", &error, 0666);
        if (temp.empty())
            return false;
        // Only Acquired will do. After any other result the file is deleted and a new name tried,
        // with the reason left in error for the case that no attempt succeeds.
        if (lock.Acquire(temp, &error) == os::FileLockResult::Acquired)
            return true;
        ::unlink(temp.c_str());
    }
    // No file is left at this point, so the caller gets no name either.
    temp.clear();
    return false;
}

// A database made in memory carries no commit count nor library version in
// its header; written to a file, it gets the ones the same single transaction
// would have left there (count 1, valid for it, this library's version), so
// that a document saved is the same file whichever way it was made.
void StampAsCommittedToFile(unsigned char* image, size_t size)
{
    // The SQLite header takes up the first 100 bytes; a shorter image has no room for the fields
    // below.
    if (size < 100)
        return;
    // The header keeps its numbers with the high byte first: put(24, 1) writes 00 00 00 01 to the
    // bytes 24 to 27.
    auto put = [image](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            image[at + k] = static_cast<unsigned char>((v >> (24 - 8 * k)) & 0xFF);
    };
    put(24, 1);  // file change counter
    put(92, 1);  // the change counter the version number below is valid for
    put(96, static_cast<uint32_t>(sqlite3_libversion_number()));
}

// True when the file at path holds exactly bytes (read in pieces, so that a
// large document is not held twice more); why says otherwise.
bool FileHolds(const std::string& path, std::string_view bytes, std::string& why)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = "the saved file cannot be read back: " + std::string(std::strerror(errno));
        return false;
    }
    // 64 KiB at a time: an image of 100,000 bytes is typically compared as 65,536 and then 34,464.
    std::string piece(size_t{1} << 16, '\0');
    size_t at = 0;
    bool same = true;
    for (;;) {
        const ssize_t n = ::read(fd, piece.data(), piece.size());
        // A read interrupted by a signal has not failed and is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // The text is made before the file is closed, as closing may change errno.
            why = "the saved file cannot be read back: " + std::string(std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        const size_t got = static_cast<size_t>(n);
        // The length is tested first, so memcmp does not run past the end of bytes when the file
        // is longer than expected.
        if (at + got > bytes.size() || std::memcmp(piece.data(), bytes.data() + at, got) != 0) {
            same = false;
            break;
        }
        at += got;
    }
    ::close(fd);
    // The second test catches a file that matches as far as it goes but ends too early.
    if (!same || at != bytes.size()) {
        why = "the saved file does not hold what was written";
        return false;
    }
    return true;
}

} // namespace

// An empty function switches the hook off again.
void SetSaveFaultHook(std::function<bool(const char* stage)> hook)
{
    FaultHook() = std::move(hook);
}

// Counts for saves that begin to wait afterwards, since each works out its deadline on entry. Zero
// means a single attempt when the document is locked.
void SetSaveLockWait(std::chrono::milliseconds wait)
{
    SaveLockWait() = wait;
}

// Answers false for any failure, without saying why. The format version is not looked at, so a
// document of a newer format is still recognised here, although LoadPartFile refuses it.
bool IsPartFile(const std::string& path)
{
    std::string error;
    if (!HasSqliteHeader(path, error))
        return false;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Owned before the result is tested, because SQLite usually hands out a handle even when
    // opening fails, and that handle has to be closed as well.
    Db db(raw);
    if (rc != SQLITE_OK)
        return false;
    try {
        return PragmaInt(db.get(), "PRAGMA application_id") == kPartFileApplicationId;
    } catch (const std::exception&) {
        return false;
    }
}

// Leaves part untouched unless the whole document has been read; on failure error says why.
bool LoadPartFile(const std::string& path, PartData& part, std::string& error)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return false;
    }
    // Refuses folders, pipes and devices before anything tries to read from them.
    if (!S_ISREG(st.st_mode)) {
        error = "'" + path + "' is not a file";
        return false;
    }
    RemoveSaveLeftovers(path);
    if (!HasSqliteHeader(path, error))
        return false;
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Declared outside the try block, so when a read throws, its statements are finalized first
    // and the connection can then be closed.
    Db db(raw);
    if (rc != SQLITE_OK) {
        // The handle is null only when SQLite could not allocate it, and then there is no
        // connection to ask for a message.
        error = "cannot open '" + path + "': " + (raw ? sqlite3_errmsg(raw) : "out of memory");
        return false;
    }
    try {
        if (PragmaInt(db.get(), "PRAGMA application_id") != kPartFileApplicationId) {
            error = "'" + path + "' is not a part document";
            return false;
        }
        int64_t version = PragmaInt(db.get(), "PRAGMA user_version");
        // A database whose version was never set answers 0, which the lower bound refuses.
        if (version < 1 || version > kPartFileVersion) {
            error = "'" + path + "' has the part document format " + std::to_string(version) +
                    ", which this program does not read";
            return false;
        }
        {
            // A sound database answers with the single row "ok"; otherwise the first row describes
            // a problem. The block finalizes the statement before the reading starts.
            Statement check(db.get(), "PRAGMA quick_check");
            if (!check.Next() || check.Text(0) != "ok")
                throw FileError("the database fails its integrity check");
        }
        PartData fresh;
        // ReadContent takes the size of storage as the next item number, so it has to begin at
        // zero.
        fresh.storage.clear();
        // One transaction around all the queries lets them see the same state of the file.
        Exec(db.get(), "BEGIN");
        ReadContent(db.get(), fresh);
        Exec(db.get(), "COMMIT");
        // The last step, reached only when nothing above has thrown.
        part = std::move(fresh);
        return true;
    } catch (const std::exception& e) {
        error = "'" + path + "' is damaged and was not opened: " + e.what();
        return false;
    }
}

// Until the rename the old document is not touched, so a failure at any earlier step leaves it as
// it was. Returns false with error set on failure and removes its temporary file.
bool SavePartFile(const std::string& path, const PartData& part, std::string& error)
{
    std::string folder = FolderOf(path);
    // In a scratch folder the waits for the disk are left out; the locks, the read-back and the
    // comparison stay.
    const bool scratch = os::InScratchFolder(path);
    // Lives until the function returns, so the document stays locked through the rename.
    os::FileLock documentLock;
    std::string why;
    if (!LockDocumentForSave(path, documentLock, why)) {
        error = "cannot save '" + path + "': " + why;
        return false;
    }
    RemoveSaveLeftovers(path);
    // A new document gets the mode the umask gives new files; a replaced
    // one keeps its own.
    std::string temp;
    // Held just as long, so that the clean-up of another process finds the temporary file busy and
    // leaves it alone.
    os::FileLock tempLock;
    if (!MakeLockedTemp(path, temp, tempLock, why)) {
        error = "cannot save '" + path + "': " + why;
        return false;
    }
    struct stat old {};
    // Only a regular file passes on its mode; otherwise the temporary file keeps the one it was
    // made with.
    const bool replacing = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    auto removeTemp = [&] {
        ::unlink(temp.c_str());
        ::unlink((temp + "-journal").c_str());
    };
    try {
        // The document is made in memory and its database image written to
        // the temporary file in one piece, so that what reaches the file can
        // be compared with what was meant to.
        std::unique_ptr<unsigned char, SqliteFree> bytes;
        // The image and its size are declared outside the next block because they are needed after
        // the database in it has been closed.
        size_t size = 0;
        {
            sqlite3* raw = nullptr;
            int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
            Db db(raw);
            if (rc != SQLITE_OK)
                throw FileError(raw ? sqlite3_errmsg(raw) : "out of memory");
            Stage("open");
            Exec(db.get(), "BEGIN");
            Exec(db.get(), ("PRAGMA application_id=" + std::to_string(kPartFileApplicationId)).c_str());
            Exec(db.get(), ("PRAGMA user_version=" + std::to_string(kPartFileVersion)).c_str());
            WriteContent(db.get(), part);
            // The new document must read back before it replaces anything: a
            // shape that the shape writer puts down in a form its reader
            // refuses (one read from damaged bytes) would otherwise cost the
            // document. The reader's own checks run on what was written.
            try {
                PartData back;
                // Cleared for the same reason as in LoadPartFile: items are counted from an empty
                // list.
                back.storage.clear();
                // Runs on the same connection, which sees its own rows before they are committed.
                // The part read is thrown away; only the absence of an error counts.
                ReadContent(db.get(), back);
            } catch (const std::exception& e) {
                throw FileError(std::string("the saved document does not read back (") + e.what() + ")");
            }
            Stage("commit");
            Exec(db.get(), "COMMIT");
            sqlite3_int64 length = 0;
            // Without flags SQLite returns a copy in memory of its own, which stays valid after
            // the connection is closed. Null means that it could not be made.
            bytes.reset(sqlite3_serialize(db.get(), "main", &length, 0));
            if (!bytes)
                throw FileError("the saved document could not be put into bytes");
            size = static_cast<size_t>(length);
            // Has to come before the image is written, as the file is compared with these same
            // bytes.
            StampAsCommittedToFile(bytes.get(), size);
        }
        // Only a view: bytes keeps the ownership and outlives every use of it below.
        const std::string_view image(reinterpret_cast<const char*>(bytes.get()), size);
        if (!os::WriteFile(temp, image, &why))
            throw FileError(why);
        Stage("written");
        // The file must hold exactly what was made: a write cut short or
        // damaged on its way replaces nothing.
        if (!FileHolds(temp, image, why))
            throw FileError(why);
        // The contents have to be on the disk before the rename; otherwise a power failure could
        // leave the document's name on an incomplete file.
        if (!scratch && !SyncPath(temp, false))
            throw FileError(std::string("the file could not be written to disk: ") + std::strerror(errno));
        // Set before the rename, so the document does not appear under its name with another mode
        // even for a moment. The mask keeps the permission bits and drops the file type.
        if (replacing && ::chmod(temp.c_str(), old.st_mode & 07777) != 0)
            throw FileError(std::string("the file mode could not be kept: ") + std::strerror(errno));
        Stage("rename");
        // The temporary file lies in the document's own folder, so this is a rename within one
        // file system: others see either the old document or the whole new one.
        if (::rename(temp.c_str(), path.c_str()) != 0)
            throw FileError(std::strerror(errno));
        // The result is not used: the document is already replaced, and there is no old one to go
        // back to.
        if (!scratch)
            SyncPath(folder, true);
        return true;
    } catch (const std::exception& e) {
        // Whatever was thrown came before the rename took effect, so this removes the unfinished
        // file and not the document.
        removeTemp();
        error = "cannot save '" + path + "': " + e.what();
        return false;
    }
}

} // namespace zavek::host
