// Document storage round trips, part files (atomic save, damaged and foreign
// files), STEP import and the document rules of the host.
#include "HostTestSupport.h"
#include "platform/host/LeakCheck.h"
#include "platform/host/StepImport.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepGProp.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <STEPControl_Writer.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cmath>

#include <fstream>
#include <functional>

using namespace hosttest;

namespace {

void WriteAll(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

Variant Typed(VARTYPE vt, int64_t i)
{
    Variant v;
    v.vt = vt;
    if (vt == VT_BOOL)
        v.boolVal = i ? VARIANT_TRUE : VARIANT_FALSE;
    else
        v.llVal = 0, v.lVal = static_cast<int32_t>(i);
    return v;
}

// Every type the storage keeps, with names and positional " " mixed.
std::vector<Variant> AllValues()
{
    return {Typed(VT_I4, -7), Typed(VT_INT, 3), Typed(VT_UI4, 4000000000LL), Typed(VT_UINT, 12),
            Typed(VT_BOOL, 1), Typed(VT_BOOL, 0), Variant(2.5), Variant(u"Фреза \u0000x"), Variant()};
}
const std::vector<std::u16string> kNames = {u" ", u" ", u"big", u" ", u"flag", u" ", u"depth", u"name", u" "};

void ExpectSame(const Variant& a, const Variant& b)
{
    ASSERT_EQ(a.vt, b.vt);
    switch (a.vt) {
    case VT_R8: EXPECT_EQ(a.dblVal, b.dblVal); break;
    case VT_BSTR: EXPECT_EQ(Bstr(a.bstrVal, true), Bstr(b.bstrVal, true)); break;
    case VT_BOOL: EXPECT_EQ(a.boolVal, b.boolVal); break;
    case VT_EMPTY: break;
    default: EXPECT_EQ(a.lVal, b.lVal); break;
    }
}

void ExpectRecord(IDocument* doc, const std::u16string& key)
{
    auto item = FirstItem(doc, false);
    ASSERT_TRUE(item);
    auto record = item->Record(Variant(key));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Section(), u"S");
    auto values = AllValues();
    ASSERT_EQ(record->Count(), static_cast<int>(values.size()));
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        ExpectSame(record->Read(Variant(i)), values[i]);
    // Named reads in any order; a missing name or position reads as empty.
    ExpectSame(record->Read(Variant(u"name")), values[7]);
    ExpectSame(record->Read(Variant(u"big")), values[2]);
    ExpectSame(record->Read(Variant(u"flag")), values[4]);
    EXPECT_EQ(record->Read(Variant(u"nothing")).vt, VT_EMPTY);
    EXPECT_EQ(record->Read(Variant(99)).vt, VT_EMPTY);
    EXPECT_EQ(record->Read(Variant(-1)).vt, VT_EMPTY);
}

TopoDS_Shape Box() { return BRepPrimAPI_MakeBox(10, 20, 30).Shape(); }

bool WriteStepBox(const std::string& path)
{
    [[maybe_unused]] ScopedLeakCheckOff leaks;
    STEPControl_Writer writer;
    writer.Transfer(Box(), STEPControl_AsIs);
    return writer.Write(path.c_str()) == IFSelect_RetDone;
}

} // namespace

TEST_F(HostTest, StorageRoundTripThroughAFile)
{
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"Zavek.MILL.PLAN", AllValues(), kNames));
    ExpectRecord(doc.Get(), u"Zavek.MILL.PLAN");

    std::string path = Path("round.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path))) << ToPath(Host().lastError);
    EXPECT_EQ(doc->Name(), FromPath(path));
    ASSERT_TRUE(doc->Close(false));
    EXPECT_FALSE(Host().ActiveDocument());

    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    ExpectRecord(again.Get(), u"Zavek.MILL.PLAN");
}

TEST_F(HostTest, RewriteReplacesAndDeleteRemoves)
{
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"K", {Variant(1), Variant(2), Variant(3)}, {u" ", u" ", u"third"}));
    ASSERT_TRUE(WriteRecord(item.Get(), u"K", {Variant(9)}, {u" "}));
    auto record = item->Record(Variant(u"K"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->Count(), 1);
    EXPECT_EQ(record->Read(Variant(0)).lVal, 9);
    EXPECT_EQ(record->Read(Variant(u"third")).vt, VT_EMPTY);

    EXPECT_FALSE(item->Record(Variant(u"never written")));
    EXPECT_TRUE(item->DeleteRecord(u"K", u"S"));
    EXPECT_FALSE(item->Record(Variant(u"K")));
    EXPECT_FALSE(item->DeleteRecord(u"K", u"S"));
    EXPECT_EQ(record->Read(Variant(0)).vt, VT_EMPTY);   // a deleted record reads as empty

    // A record opened for writing and given nothing stays, empty.
    item->AddRecord(u"E")->SetSection(u"", u"S");
    ASSERT_TRUE(item->Record(Variant(u"E")));
    EXPECT_EQ(item->Record(Variant(u"E"))->Count(), 0);
}

// A record object kept while other records come and go reads its own record
// wherever it has moved to, nothing once it is deleted and the new values
// once it is written again.
TEST_F(HostTest, AKeptRecordReadsItsOwnValuesWhileOthersComeAndGo)
{
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    for (int k = 0; k < 4; ++k)
        ASSERT_TRUE(WriteRecord(item.Get(), u"R" + std::u16string(1, u'0' + k), {Variant(k)}, {u" "}));
    std::vector<ComPtr<IStorageRecord>> kept;
    for (int k = 0; k < 4; ++k) {
        kept.push_back(item->Record(Variant(u"R" + std::u16string(1, u'0' + k))));
        ASSERT_TRUE(kept.back());
        ASSERT_EQ(kept.back()->Read(Variant(0)).lVal, k);  // each has found its place
    }
    auto reads = [&](int k) { return kept[k]->Read(Variant(0)); };
    ASSERT_TRUE(item->DeleteRecord(u"R0", u""));  // the others move up one
    EXPECT_EQ(reads(0).vt, VT_EMPTY);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(reads(k).lVal, k) << k;
    ASSERT_TRUE(item->DeleteRecord(u"R2", u""));
    ASSERT_TRUE(WriteRecord(item.Get(), u"R4", {Variant(4)}, {u" "}));  // where R3 was
    EXPECT_EQ(reads(1).lVal, 1);
    EXPECT_EQ(reads(2).vt, VT_EMPTY);
    EXPECT_EQ(reads(3).lVal, 3);
    ASSERT_TRUE(WriteRecord(item.Get(), u"R0", {Variant(10)}, {u" "}));  // back, at the end
    EXPECT_EQ(reads(0).lVal, 10);
    EXPECT_EQ(kept[3]->NameAt(0), u" ");
    EXPECT_EQ(kept[3]->Count(), 1);
}

TEST_F(HostTest, BadValuesChangeNothing)
{
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"K", {Variant(5)}, {u" "}));
    auto record = item->Record(Variant(u"K"));
    Variant date;
    date.vt = VT_DATE;
    date.date = 1.0;
    Variant va, na;
    MakeArrays({Variant(1), date}, {u" ", u" "}, va, na);
    EXPECT_THROW(record->Write(u"S", va, na), ComError);
    Variant vb, nb;
    MakeArrays({Variant(1), Variant(2)}, {u" "}, vb, nb);
    EXPECT_THROW(record->Write(u"S", vb, nb), ComError);
    EXPECT_EQ(record->Count(), 1);
    EXPECT_EQ(record->Read(Variant(0)).lVal, 5);
}

// NaN and infinities never enter a document: not through the storage, the
// coordinate systems or the variables, and a file that holds one is damaged.
TEST_F(HostTest, NonFiniteNumbersAreRefusedWhereverTheyEnter)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"K", {Variant(2.5)}, {u"Z0"}));
    auto record = item->Record(Variant(u"K"));
    for (double bad : {nan, inf, -inf}) {
        Variant va, na;
        MakeArrays({Variant(1.0), Variant(bad)}, {u" ", u"Z0"}, va, na);
        EXPECT_THROW(record->Write(u"S", va, na), ComError);
        EXPECT_EQ(record->Count(), 1);
        EXPECT_EQ(record->Read(Variant(0)).dblVal, 2.5);
    }
    auto part = doc->TopPart();
    const double good[3] = {0, 0, 0}, x[3] = {1, 0, 0}, z[3] = {0, 0, 1};
    const double nanOrigin[3] = {nan, 0, inf}, infAxis[3] = {inf, 0, 0};
    EXPECT_THROW(part->AddCoordinateSystem(u"a", nanOrigin, x, z), ComError);
    EXPECT_THROW(part->AddCoordinateSystem(u"b", good, infAxis, z), ComError);
    auto cs = part->AddCoordinateSystem(u"c", good, x, z);
    EXPECT_THROW(cs->SetPlacement(nanOrigin, x, z), ComError);
    EXPECT_EQ(part->CoordinateSystemCount(), 1);
    EXPECT_THROW(part->AddVariable(u"v", nan, u""), ComError);
    EXPECT_THROW(part->SetVariableTable({u"v"}, {u"r"}, {{inf}}), ComError);
    // What was refused left the document whole: it saves and reads back.
    const std::string path = Path("finite.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path))) << ToPath(Host().lastError);
    doc->Close(false);
    ASSERT_TRUE(Open(path)) << lastError;
    Host().Documents()->Item(0)->Close(false);

    // A file whose stored number is infinite is damaged and stays as it is.
    std::string sql;
    ASSERT_TRUE(zavek::os::ReadFile(std::string(ZAVEK_TEST_DATA_DIR) + "/stored-number-infinite.sql", sql));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_close(db);
    const std::string damaged = ReadAll(path);
    EXPECT_FALSE(Open(path));
    EXPECT_NE(lastError.find("is damaged and was not opened: a stored number is missing or not finite"),
              std::string::npos)
        << lastError;
    EXPECT_EQ(ReadAll(path), damaged);
}

TEST_F(HostTest, CoordinateSystemStoredAsObject)
{
    auto doc = NewPart();
    auto part = doc->TopPart();
    double o[3] = {1, 2, 3}, x[3] = {0, 1, 0}, z[3] = {0, 0, 2};
    auto cs = part->AddCoordinateSystem(u"ЛСК", o, x, z);
    auto item = FirstItem(doc.Get(), true);
    auto disp = ComPtr<IDispatch>::QueryFrom(cs.Get());
    ASSERT_TRUE(disp);
    ASSERT_TRUE(WriteRecord(item.Get(), u"Zavek.MILL.LSC", {Variant(disp.Get())}, {u" "}));
    std::string path = Path("cs.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    doc->Close(false);
    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    Variant v = FirstItem(again.Get(), false)->Record(Variant(u"Zavek.MILL.LSC"))->Read(Variant(0));
    ASSERT_EQ(v.vt, VT_DISPATCH);
    auto back = ComPtr<ICoordinateSystem>::QueryFrom(v.pdispVal);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Name(), u"ЛСК");
    EXPECT_TRUE(IsSameComObject(back.Get(), again->TopPart()->CoordinateSystem(0).Get()));
    double ro[3], rx[3], rz[3];
    back->GetPlacement(ro, rx, rz);
    EXPECT_EQ(ro[2], 3);
    EXPECT_EQ(rz[2], 1);   // axes are kept as unit vectors
}

TEST_F(HostTest, InterruptedSaveKeepsThePreviousFile)
{
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"Zavek.MILL.PLAN", AllValues(), kNames));
    std::string path = Path("safe.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    std::string before = ReadAll(path);

    ASSERT_TRUE(WriteRecord(item.Get(), u"Zavek.MILL.PLAN", {Variant(1)}, {u" "}));
    doc->TopPart()->AddBody(Box(), "box");
    for (const char* stage : {"bodies", "storage", "commit", "rename"}) {
        SetSaveFaultHook([&](const char* s) { return std::string(s) != stage; });
        EXPECT_FALSE(doc->Save()) << stage;
        EXPECT_EQ(ReadAll(path), before) << stage;
        for (const auto& name : zavek::os::ListFolder(dir))
            EXPECT_EQ(name.find(".saving-"), std::string::npos) << stage << ": " << name;
    }
    SetSaveFaultHook(nullptr);
    EXPECT_TRUE(doc->Modified());
    doc->Close(false);
    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    ExpectRecord(again.Get(), u"Zavek.MILL.PLAN");
    EXPECT_EQ(again->TopPart()->BodyCount(), 0);
}

// The file a save writes is compared with what it meant to write before it
// replaces anything: one cut short, emptied or with a changed byte (a full
// disk, a failing device) leaves the previous document and no temporary file.
TEST_F(HostTest, ASaveWhoseFileIsCutShortOrDamagedReplacesNothing)
{
    auto doc = NewPart();
    auto item = FirstItem(doc.Get(), true);
    ASSERT_TRUE(WriteRecord(item.Get(), u"Zavek.MILL.PLAN", AllValues(), kNames));
    const std::string path = Path("kept-whole.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    const std::string before = ReadAll(path);
    doc->TopPart()->AddBody(Box(), "box");

    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"cut to half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"last byte missing", [](std::string& b) { b.pop_back(); }},
        {"emptied", [](std::string& b) { b.clear(); }},
        {"one byte changed", [](std::string& b) { b[b.size() / 3] ^= 0x20; }},
        {"a page more", [](std::string& b) { b.append(4096, '\0'); }},
    };
    for (const auto& c : cases) {
        bool damaged = false;
        SetSaveFaultHook([&](const char* stage) {
            if (std::string(stage) != "written")
                return true;
            for (const auto& name : zavek::os::ListFolder(dir))
                if (name.find(".saving-") != std::string::npos) {
                    std::string bytes = ReadAll(Path(name));
                    c.damage(bytes);
                    WriteAll(Path(name), bytes);
                    damaged = true;
                }
            return true;
        });
        EXPECT_FALSE(doc->Save()) << c.what;
        EXPECT_TRUE(damaged) << c.what;
        EXPECT_NE(ToPath(Host().lastError).find("does not hold what was written"), std::string::npos)
            << c.what << ": " << ToPath(Host().lastError);
        EXPECT_EQ(ReadAll(path), before) << c.what;
        for (const auto& name : zavek::os::ListFolder(dir))
            EXPECT_EQ(name.find(".saving-"), std::string::npos) << c.what << ": " << name;
    }
    SetSaveFaultHook(nullptr);
    ASSERT_TRUE(doc->Save()) << ToPath(Host().lastError);
    doc->Close(false);
    auto again = Open(path);
    ASSERT_TRUE(again) << lastError;
    ExpectRecord(again.Get(), u"Zavek.MILL.PLAN");
    EXPECT_EQ(again->TopPart()->BodyCount(), 1);
}

// A save killed half-way leaves its temporary file and the database's
// journal beside the document; the next open or save of that document
// removes them, and nothing else.
TEST_F(HostTest, LeftoversOfKilledSavesAreRemovedAtTheNextOpenOrSave)
{
    auto doc = NewPart();
    const std::string path = Path("kept.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    const std::vector<std::string> leftovers = {"kept.m3d.saving-a1B2c3", "kept.m3d.saving-a1B2c3-journal",
                                                "kept.m3d.saving-zzzzzz"};
    const std::vector<std::string> others = {"kept.m3d.saving-notes.txt", "other.m3d.saving-a1B2c3",
                                             "kept.m3d.saving-a1B2c3-journal.bak", "kept.m3d.saving-a1"};
    auto plant = [&] {
        for (const auto& name : leftovers)
            WriteAll(Path(name), "half a document");
        for (const auto& name : others)
            WriteAll(Path(name), "something else");
    };
    auto expectCleaned = [&](const char* when) {
        for (const auto& name : leftovers)
            EXPECT_FALSE(zavek::os::PathExists(Path(name))) << when << ": " << name;
        for (const auto& name : others)
            EXPECT_EQ(ReadAll(Path(name)), "something else") << when << ": " << name;
    };
    plant();
    ASSERT_TRUE(doc->Save());
    expectCleaned("save");
    ASSERT_TRUE(doc->Close(false));
    plant();
    ASSERT_TRUE(Open(path)) << lastError;
    expectCleaned("open");
}

// A saved document keeps the mode of the file it replaces; a new one gets the
// mode the umask leaves (the save's private temporary file was always 0600).
TEST_F(HostTest, SavedDocumentsKeepTheirModeOrFollowTheUmask)
{
    const mode_t saved = ::umask(022);
    auto doc = NewPart();
    const std::string path = Path("mode.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    for (mode_t mode : {0640, 0600, 0444}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(doc->Save()) << ToPath(Host().lastError);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
    ::umask(077);
    auto other = NewPart();
    ASSERT_TRUE(other->SaveAs(FromPath(Path("private.m3d"))));
    ASSERT_EQ(::stat(Path("private.m3d").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ::umask(saved);
}

// One damaged byte in a body's shape data (a changed orientation byte made
// the shape walk crash) is refused before the shape is read; a document
// written before shapes had a check value still opens.
TEST_F(HostTest, DamagedShapeBytesAreRefusedBeforeTheyAreRead)
{
    auto doc = NewPart();
    doc->TopPart()->AddBody(Box(), "box");
    const std::string good = Path("shape.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(good)));
    doc->Close(false);
    const std::string bytes = ReadAll(good);
    auto sql = [](const std::string& path, const std::string& statement) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    int length = 0;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(good.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT length(brep) FROM bodies", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        length = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    ASSERT_GT(length, 1000);
    const std::string damaged = Path("damaged-shape.m3d");
    for (int at = 1; at <= length; at += 11) {
        WriteAll(damaged, bytes);
        const std::string flip = "UPDATE bodies SET brep = substr(brep, 1, " + std::to_string(at - 1) +
                                 ") || (CASE WHEN substr(brep, " + std::to_string(at) +
                                 ", 1) = X'FA' THEN X'01' ELSE X'FA' END) || substr(brep, " + std::to_string(at + 1) +
                                 ")";
        sql(damaged, flip);
        EXPECT_FALSE(Open(damaged)) << "byte " << at;
        EXPECT_NE(lastError.find("the shape data of a body is damaged"), std::string::npos) << lastError;
    }
    // Without the check value (an older document) the shape reads as before.
    WriteAll(damaged, bytes);
    sql(damaged, "UPDATE bodies SET brep_check = NULL");
    auto old = Open(damaged);
    ASSERT_TRUE(old) << lastError;
    EXPECT_EQ(old->TopPart()->FaceIds(0).size(), 6u);
}

// A document from damaged bytes that reads, but whose shape the writer puts
// down in a form the reader refuses: saving it is refused and replaces
// nothing, so no save turns a readable file into one that is not.
TEST_F(HostTest, ASaveThatWouldNotReadBackReplacesNothing)
{
    const std::string path = Path("reads-once.m3d");
    std::string fixture;
    ASSERT_TRUE(zavek::os::ReadFile(std::string(ZAVEK_TEST_DATA_DIR) + "/shape-reads-once.m3d", fixture));
    WriteAll(path, fixture);
    auto doc = Open(path);
    ASSERT_TRUE(doc) << lastError;
    EXPECT_FALSE(doc->Save());
    EXPECT_NE(ToPath(Host().lastError).find("does not read back"), std::string::npos) << ToPath(Host().lastError);
    EXPECT_EQ(ReadAll(path), fixture);
    EXPECT_FALSE(doc->SaveAs(FromPath(Path("copy.m3d"))));
    EXPECT_FALSE(zavek::os::PathExists(Path("copy.m3d")));
    for (const auto& name : zavek::os::ListFolder(dir))
        EXPECT_EQ(name.find(".saving-"), std::string::npos) << name;
}

// A body without a check value (a document from before they were kept) is
// read by the solid converter: damage that crashes the shape walk ends that
// process, and the document is refused as damaged.
TEST_F(HostTest, UncheckedShapesThatCrashTheReaderAreRefused)
{
    const std::string path = Path("orientation.m3d");
    std::string fixture;
    ASSERT_TRUE(zavek::os::ReadFile(std::string(ZAVEK_TEST_DATA_DIR) + "/shape-orientation-damaged.m3d", fixture));
    WriteAll(path, fixture);
    EXPECT_FALSE(Open(path));
    EXPECT_NE(lastError.find("is damaged and was not opened: a body cannot be read: "), std::string::npos) << lastError;
    EXPECT_EQ(ReadAll(path), fixture);
    EXPECT_EQ(Host().Documents()->Count(), 0);
}

TEST_F(HostTest, DamagedAndForeignFilesAreRefusedAndKept)
{
    auto doc = NewPart();
    doc->TopPart()->AddBody(Box(), "box");
    std::string good = Path("good.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(good)));
    doc->Close(false);
    std::string bytes = ReadAll(good);

    struct Case {
        const char* name;
        std::string content;
        const char* message;
    };
    std::string truncated = bytes.substr(0, bytes.size() / 2);
    std::string flipped = bytes;
    for (size_t i = bytes.size() / 2; i < bytes.size(); i += 7)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    std::vector<Case> cases = {
        {"text.m3d", "not a database at all", "is not a part document"},
        {"empty.m3d", "", "is not a part document"},
        {"truncated.m3d", truncated, "damaged"},
        {"flipped.m3d", flipped, "damaged"},
    };
    for (const auto& c : cases) {
        std::string path = Path(c.name);
        WriteAll(path, c.content);
        EXPECT_FALSE(Open(path)) << c.name;
        EXPECT_NE(lastError.find(c.message), std::string::npos) << c.name << ": " << lastError;
        EXPECT_EQ(ReadAll(path), c.content) << c.name;
    }
    // A database of another program.
    {
        std::string other = Path("other.m3d");
        PartData data;
        ASSERT_TRUE(SavePartFile(other, data, lastError));
        std::string b = ReadAll(other);
        b[68] = 1;   // the application id field of the header
        WriteAll(other, b);
        EXPECT_FALSE(Open(other));
        EXPECT_NE(lastError.find("is not a part document"), std::string::npos) << lastError;
    }
    // Saving over a file that is not a part document is refused.
    auto fresh = NewPart();
    EXPECT_FALSE(fresh->SaveAs(FromPath(Path("text.m3d"))));
    EXPECT_EQ(ReadAll(Path("text.m3d")), "not a database at all");
    EXPECT_EQ(Host().Documents()->Count(), 1);
}

TEST_F(HostTest, StepImportMakesAPartWithStableFaceIds)
{
    std::string step = Path("box.step");
    ASSERT_TRUE(WriteStepBox(step));
    auto doc = Open(step);
    ASSERT_TRUE(doc) << lastError;
    EXPECT_EQ(doc->Type(), kDocumentPart);
    EXPECT_EQ(doc->Name(), FromPath(Path("box.m3d")));
    EXPECT_TRUE(doc->PathName().empty());
    auto part = doc->TopPart();
    ASSERT_EQ(part->BodyCount(), 1);
    auto ids = part->FaceIds(0);
    ASSERT_EQ(ids.size(), 6u);
    TopoDS_Shape face3 = part->FaceById(ids[2]);
    EXPECT_EQ(part->FaceId(0, face3), ids[2]);

    // A second import of the same file gets a name of its own.
    auto second = Open(step);
    ASSERT_TRUE(second) << lastError;
    EXPECT_NE(second->Name(), doc->Name());
    second->Close(false);

    ASSERT_TRUE(doc->Save());
    EXPECT_EQ(doc->PathName(), FromPath(Path("box.m3d")));
    doc->Close(false);
    auto again = Open(Path("box.m3d"));
    ASSERT_TRUE(again) << lastError;
    EXPECT_EQ(again->TopPart()->FaceIds(0), ids);
    EXPECT_FALSE(again->TopPart()->FaceById(ids[5]).IsNull());

    WriteAll(Path("bad.step"), "ISO-10303-21;\nnonsense\n");
    EXPECT_FALSE(Open(Path("bad.step")));
    EXPECT_NE(lastError.find("bad.step"), std::string::npos);
    EXPECT_FALSE(Open(Path("missing.stp")));
    EXPECT_FALSE(Open(Path("plain.txt")));
}

namespace {

// The stock less the shape; false when the Boolean refuses it.
bool CutFromStock(const TopoDS_Shape& tool, double& volume)
{
    [[maybe_unused]] ScopedLeakCheckOff leaks;
    BRepAlgoAPI_Cut cut(BRepPrimAPI_MakeBox(gp_Pnt(-5, -5, -5), gp_Pnt(15, 25, 40)).Shape(), tool);
    if (!cut.IsDone() || cut.HasErrors())
        return false;
    GProp_GProps props;
    BRepGProp::VolumeProperties(cut.Shape(), props);
    volume = props.Mass();
    return true;
}

int CountOf(const TopoDS_Shape& shape, TopAbs_ShapeEnum kind)
{
    TopTools_IndexedMapOfShape map;
    TopExp::MapShapes(shape, kind, map);
    return map.Extent();
}

} // namespace

// A file whose solid comes with curves drawn on its top face (a closed mark
// and an open line, as a datum target is drawn): the curves are no material,
// and with them the part cannot be cut from the stock. The part's body is the
// solid alone; a file with nothing loose is imported as it is.
TEST_F(HostTest, StepImportKeepsTheSolidWithoutLooseCurves)
{
    TopoDS_Shape mark, line;
    {
        [[maybe_unused]] ScopedLeakCheckOff leaks;
        mark = BRepBuilderAPI_MakePolygon(gp_Pnt(2, 2, 30), gp_Pnt(8, 2, 30), gp_Pnt(8, 18, 30), Standard_True).Shape();
        line = BRepBuilderAPI_MakePolygon(gp_Pnt(0, 5, 30), gp_Pnt(10, 5, 30)).Shape();
    }
    BRep_Builder builder;
    TopoDS_Compound curves, file;
    builder.MakeCompound(curves);
    builder.Add(curves, mark);
    builder.Add(curves, line);
    builder.MakeCompound(file);
    builder.Add(file, Box());
    builder.Add(file, curves);
    double volume = 0;
    EXPECT_FALSE(CutFromStock(file, volume));

    const std::string step = Path("marked.step");
    {
        [[maybe_unused]] ScopedLeakCheckOff leaks;
        STEPControl_Writer writer;
        ASSERT_EQ(writer.Transfer(file, STEPControl_AsIs), IFSelect_RetDone);
        ASSERT_EQ(writer.Write(step.c_str()), IFSelect_RetDone);
    }
    auto doc = Open(step);
    ASSERT_TRUE(doc) << lastError;
    auto part = doc->TopPart();
    ASSERT_EQ(part->BodyCount(), 1);
    EXPECT_EQ(part->FaceIds(0).size(), 6u);
    const TopoDS_Shape body = part->Body(0);
    EXPECT_EQ(body.ShapeType(), TopAbs_SOLID);
    EXPECT_EQ(CountOf(body, TopAbs_EDGE), 12);
    ASSERT_TRUE(CutFromStock(body, volume));
    EXPECT_NEAR(volume, 20.0 * 30 * 45 - 10.0 * 20 * 30, 1e-6);

    // Nothing loose, or nothing but curves: the shape itself.
    const TopoDS_Shape box = Box();
    EXPECT_TRUE(PartBodyOf(box).IsEqual(box));
    TopoDS_Compound plain;
    builder.MakeCompound(plain);
    builder.Add(plain, box);
    builder.Add(plain, BRepPrimAPI_MakeBox(gp_Pnt(20, 0, 0), 5, 5, 5).Shape());
    EXPECT_TRUE(PartBodyOf(plain).IsEqual(plain));
    EXPECT_TRUE(PartBodyOf(curves).IsEqual(curves));
}

// A STEP file that crashes the translator, and one that keeps it busy past
// the time limit: the host gets a clear error naming the file, keeps its
// documents, and imports the next good file.
TEST_F(HostTest, StepFilesThatCrashOrHangTheTranslatorAreRefused)
{
    auto kept = NewPart();
    const int before = Host().Documents()->Count();
    const std::string crashing = std::string(ZAVEK_TEST_DATA_DIR) + "/step-misspelled-entity.step";
    EXPECT_FALSE(Open(crashing));
    EXPECT_NE(lastError.find("step-misspelled-entity.step' cannot be imported: "), std::string::npos) << lastError;
    EXPECT_EQ(Host().Documents()->Count(), before);

    const std::string slow = Path("slow-converter");
    WriteAll(slow, "#!/bin/sh\nexec sleep 30\n");
    ASSERT_EQ(::chmod(slow.c_str(), 0700), 0);
    SetStepConverter(slow);
    SetStepImportTimeout(300);
    ASSERT_TRUE(WriteStepBox(Path("box.step")));
    EXPECT_FALSE(Open(Path("box.step")));
    SetStepConverter("");
    SetStepImportTimeout(10 * 60 * 1000);
    EXPECT_NE(lastError.find("took too long"), std::string::npos) << lastError;
    EXPECT_EQ(Host().Documents()->Count(), before);

    auto good = Open(Path("box.step"));
    ASSERT_TRUE(good) << lastError;
    EXPECT_EQ(good->TopPart()->FaceIds(0).size(), 6u);
    EXPECT_TRUE(kept->IsOpen());
}

TEST_F(HostTest, DocumentNamesAreUniqueFullPaths)
{
    auto a = NewPart();
    auto b = NewPart();
    EXPECT_NE(a->Name(), b->Name());
    EXPECT_EQ(a->Name()[0], u'/');
    std::string path = Path("one.m3d");
    ASSERT_TRUE(a->SaveAs(FromPath(path)));
    EXPECT_FALSE(b->SaveAs(FromPath(path)));            // taken by an open document
    EXPECT_FALSE(b->SaveAs(FromPath(Path("./x/../one.m3d"))));
    // Opening an open file gives the same document.
    auto same = Open(Path("./one.m3d"));
    EXPECT_TRUE(IsSameComObject(same.Get(), a.Get()));
    EXPECT_EQ(Host().Documents()->Count(), 2);
}

TEST_F(HostTest, ReadOnlyDocumentsAreNotSaved)
{
    auto doc = NewPart();
    std::string path = Path("ro.m3d");
    ASSERT_TRUE(doc->SaveAs(FromPath(path)));
    doc->Close(false);
    std::string error;
    auto ro = Host().OpenDocument(path, false, true, error);
    ASSERT_TRUE(ro) << error;
    EXPECT_FALSE(Host().ActiveDocument());   // invisible documents never become active
    EXPECT_THROW(ro->Save(), ComError);
    EXPECT_TRUE(ro->Close(true));
    EXPECT_FALSE(ro->IsOpen());
    EXPECT_THROW(ro->TopPart(), ComError);
}
