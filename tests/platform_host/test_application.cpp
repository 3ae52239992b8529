// The application's services: version, folders, modal work, events.
#include "HostTestSupport.h"

#include <sys/stat.h>

using namespace hosttest;

namespace {

// Records the order of the save and close calls. The other notifications are accepted with true
// but leave no trace in calls, so a test cannot tell from the list whether they came.
struct DocSink final : ComObjectBase<IDocumentFileNotify> {
    std::vector<std::string> calls;
    bool HandlesNotification(int type) override { return type >= 1 && type <= 8; }
    bool BeginCloseDocument() override { calls.push_back("begin-close"); return true; }
    bool DocumentClosed() override { calls.push_back("closed"); return true; }
    bool BeginSaveAsDocument() override { return true; }
    bool DocumentActivated() override { return true; }
    bool DocumentDeactivated() override { return true; }
    bool BeginSaveDocument(const std::u16string&) override { calls.push_back("begin-save"); return true; }
    bool DocumentSaved() override { calls.push_back("saved"); return true; }
    bool FrameCreated(IDocumentFrame*) override { return true; }
};

} // namespace

TEST_F(HostTest, VersionFoldersAndModalWork)
{
    int v[4];
    Host().GetVersion(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(v[0], 23);
    Host().SetVersion(15, 1, 2, 7);
    Host().GetVersion(v[0], v[1], v[2], v[3]);
    EXPECT_EQ(v[2], 2);
    for (int kind : {kFolderTemporary, kFolderSettings}) {
        std::string folder = ToPath(Host().HostFolder(kind));
        struct stat st {};
        // The mask drops the file type bits from st_mode; 0700 means that only the owner can read,
        // write or enter the folder.
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_THROW(Host().HostFolder(7), ComError);
    // The calls are counted, not merged: two disables and one enable leave a balance of 2 - 1 = 1.
    Host().EnableTaskAccess(0);
    Host().EnableTaskAccess(0);
    Host().EnableTaskAccess(1);
    EXPECT_EQ(Host().ModalBalance(), 1);
}

TEST_F(HostTest, DocumentSinksHearSaveAndCloseThenGo)
{
    auto doc = NewPart();
    auto sink = MakeComObject<DocSink>();
    ConnectionRecord record;
    record.document = doc->Reference();
    record.kind = kSourceDocument;
    ASSERT_TRUE(Host().Advise(record, sink.Get()));
    ConnectionRecord wrong = record;
    // Only the document reference differs from the accepted record, so the refusal can come from
    // nothing else.
    wrong.document = 999999;
    EXPECT_FALSE(Host().Advise(wrong, sink.Get()));
    ASSERT_TRUE(doc->SaveAs(FromPath(Path("e.m3d"))));
    auto frame = doc->Frame(0);
    frame->Redraw();
    EXPECT_EQ(frame->RedrawCount(), 1);
    doc->Close(false);
    // The whole vector is compared, so an extra, missing or reordered call fails as well.
    EXPECT_EQ(sink->calls, (std::vector<std::string>{"begin-save", "saved", "begin-close", "closed"}));
    // The test never disconnects the sink itself; closing the document has to drop the connection.
    EXPECT_EQ(Host().SinkCount(), 0u);
    // The test still holds a reference to the frame, so the object is alive, but its calls must
    // throw once the document is closed.
    EXPECT_THROW(frame->Redraw(), ComError);
}
