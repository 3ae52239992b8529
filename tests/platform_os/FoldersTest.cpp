#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/Random.h"
#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <sys/file.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zavek::os;

namespace {

// A scratch folder per test, removed afterwards.
class FoldersTest : public testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zavek-os-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
    }
    void TearDown() override { RemoveTree(root); }

    unsigned ModeOf(const std::string& path)
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }

    std::string root;
};

// Sets an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const std::string& value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvScope()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

} // namespace

TEST_F(FoldersTest, UserFoldersAreMadePrivate)
{
    EnvScope tmp("TMPDIR", root);
    EnvScope xdg("XDG_CONFIG_HOME", root + "/config");
    std::string error;
    std::string temp = UserTempFolder(&error);
    ASSERT_EQ(temp, root + "/zavek-" + std::to_string(getuid())) << error;
    EXPECT_EQ(ModeOf(temp), 0700u);
    chmod(temp.c_str(), 0755);
    EXPECT_EQ(UserTempFolder(), temp);
    EXPECT_EQ(ModeOf(temp), 0700u); // narrowed again

    std::string settings = UserSettingsFolder(&error);
    ASSERT_EQ(settings, root + "/config/zavek") << error;
    EXPECT_EQ(ModeOf(settings), 0700u);
}

TEST_F(FoldersTest, TempFolderThatIsALinkIsRefused)
{
    EnvScope tmp("TMPDIR", root);
    MakeFolders(root + "/elsewhere");
    ASSERT_EQ(symlink((root + "/elsewhere").c_str(), (root + "/zavek-" + std::to_string(getuid())).c_str()), 0);
    std::string error;
    EXPECT_EQ(UserTempFolder(&error), "");
    EXPECT_FALSE(error.empty());
}

TEST(Paths, JoinAndSplit)
{
    EXPECT_EQ(JoinPath("a", "b"), "a/b");
    EXPECT_EQ(JoinPath("a/", "/b"), "a/b");
    EXPECT_EQ(JoinPath({"/tmp", "", "POSTPROCESSORS", "x.py3"}), "/tmp/POSTPROCESSORS/x.py3");
    EXPECT_EQ(JoinPath("", "b"), "b");
    EXPECT_EQ(FolderOf("/a/b/c.txt"), "/a/b");
    EXPECT_EQ(FolderOf("/c.txt"), "/");
    EXPECT_EQ(FolderOf("c.txt"), "");
    EXPECT_EQ(FileNameOf("/a/b/c.txt"), "c.txt");
    EXPECT_EQ(FileNameOf("c.txt"), "c.txt");
}

TEST_F(FoldersTest, TreesFilesAndAtomicWrites)
{
    std::string deep = JoinPath({root, "a", "b", "c"});
    ASSERT_TRUE(MakeFolders(deep));
    EXPECT_TRUE(FolderExists(deep));
    std::string file = JoinPath(deep, "f.bin");
    std::string data("x\0y\xFF", 4);
    ASSERT_TRUE(WriteFile(file, data));
    std::string back;
    ASSERT_TRUE(ReadFile(file, back));
    EXPECT_EQ(back, data);
    EXPECT_TRUE(FileExists(file));
    EXPECT_FALSE(FileExists(deep));

    chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(file, "new"));
    ASSERT_TRUE(ReadFile(file, back));
    EXPECT_EQ(back, "new");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(ListFolder(deep), std::vector<std::string>{"f.bin"}); // no temporary left

    ASSERT_TRUE(CopyFile(file, JoinPath(root, "copy")));
    ASSERT_TRUE(ReadFile(JoinPath(root, "copy"), back));
    EXPECT_EQ(back, "new");

    // A link inside the tree is removed, not followed.
    std::string outside = JoinPath(root, "outside");
    ASSERT_TRUE(MakeFolders(outside));
    ASSERT_TRUE(WriteFile(JoinPath(outside, "keep"), "k"));
    ASSERT_EQ(symlink(outside.c_str(), JoinPath(deep, "link").c_str()), 0);
    ASSERT_TRUE(RemoveTree(JoinPath(root, "a")));
    EXPECT_FALSE(PathExists(JoinPath(root, "a")));
    EXPECT_TRUE(FileExists(JoinPath(outside, "keep")));
    EXPECT_TRUE(RemoveTree(JoinPath(root, "a"))); // already gone
}

TEST_F(FoldersTest, FailuresAreReported)
{
    std::string error, data;
    EXPECT_FALSE(ReadFile(JoinPath(root, "missing"), data, &error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    error.clear();
    EXPECT_FALSE(WriteFileAtomic(JoinPath({root, "no", "folder", "f"}), "x", &error));
    EXPECT_FALSE(error.empty());
    ASSERT_TRUE(WriteFile(JoinPath(root, "file"), "x"));
    EXPECT_FALSE(MakeFolders(JoinPath({root, "file", "sub"}), 0700, &error));
}

// A disk that fills up while the new contents go down: the call fails
// saying why, and the old file keeps every byte and its mode, with no
// temporary left beside it. A write that stops short anywhere (the first
// block, the middle, the last byte) is caught.
TEST_F(FoldersTest, AtomicWriteOnAFullDiskKeepsTheOldFile)
{
    const std::string file = JoinPath(root, "prog.nc");
    const std::string old(4000, 'o');
    const std::string bigger(12000, 'n');
    struct Case {
        const char* what;
        rlim_t room;   // bytes a file may hold
    } cases[] = {{"nothing fits", 0}, {"half fits", 6000}, {"all but the last byte", 11999}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(WriteFile(file, old));
        chmod(file.c_str(), 0640);
        std::string error;
        {
            zavek::test::FileSizeLimit full(c.room);
            ASSERT_TRUE(full.Active());
            EXPECT_FALSE(WriteFileAtomic(file, bigger, &error));
        }
        EXPECT_NE(error.find("prog.nc"), std::string::npos) << error;
        std::string back;
        ASSERT_TRUE(ReadFile(file, back));
        EXPECT_EQ(back, old);
        EXPECT_EQ(ModeOf(file), 0640u);
        EXPECT_EQ(ListFolder(root), std::vector<std::string>{"prog.nc"});
    }
    // With room again the same write goes through.
    ASSERT_TRUE(WriteFileAtomic(file, bigger));
    std::string back;
    ASSERT_TRUE(ReadFile(file, back));
    EXPECT_EQ(back, bigger);
}

// A scratch folder holds its folder and what lies below it, matched at a
// '/' boundary; its replacements are still whole or nothing.
TEST_F(FoldersTest, ScratchFolderWritesStayWholeOrNothing)
{
    const std::string work = JoinPath(root, "work");
    ASSERT_TRUE(MakeFolders(work));
    AddScratchFolder(work + "/");
    struct Case {
        std::string path;
        bool inside;
    } cases[] = {{work, true},
                 {JoinPath({work, "a", "b.m3d"}), true},
                 {work + "shop/x", false},
                 {root, false},
                 {JoinPath(root, "other"), false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(InScratchFolder(c.path), c.inside) << c.path;

    const std::string file = JoinPath(work, "Stock.c3d");
    const std::string old(4000, 'o'), bigger(12000, 'n');
    ASSERT_TRUE(WriteFile(file, old));
    chmod(file.c_str(), 0640);
    std::string error;
    {
        zavek::test::FileSizeLimit full(6000);
        ASSERT_TRUE(full.Active());
        EXPECT_FALSE(WriteFileAtomic(file, bigger, &error));
    }
    std::string back;
    ASSERT_TRUE(ReadFile(file, back));
    EXPECT_EQ(back, old);
    EXPECT_EQ(ListFolder(work), std::vector<std::string>{"Stock.c3d"});
    ASSERT_TRUE(WriteFileAtomic(file, bigger));
    ASSERT_TRUE(CopyFile(file, JoinPath(work, "Model1.c3d")));
    ASSERT_TRUE(ReadFile(JoinPath(work, "Model1.c3d"), back));
    EXPECT_EQ(back, bigger);
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(ListFolder(work), (std::vector<std::string>{"Model1.c3d", "Stock.c3d"}));

    RemoveScratchFolder(work);
    EXPECT_FALSE(InScratchFolder(file));
}

// The plain write reports a device that takes no byte, and the atomic one
// never turns a folder or a pipe into a file.
TEST_F(FoldersTest, WritesThatCannotLandFail)
{
    std::string error;
    if (PathExists("/dev/full")) {
        EXPECT_FALSE(WriteFile("/dev/full", "x", &error));
        EXPECT_NE(error.find("/dev/full"), std::string::npos) << error;
    }
    const std::string folder = JoinPath(root, "sheet.pdf");
    ASSERT_TRUE(MakeFolders(JoinPath(folder, "inside")));
    error.clear();
    EXPECT_FALSE(WriteFileAtomic(folder, "x", &error));
    EXPECT_NE(error.find("sheet.pdf"), std::string::npos) << error;
    EXPECT_TRUE(FolderExists(JoinPath(folder, "inside")));
    EXPECT_EQ(ListFolder(root), std::vector<std::string>{"sheet.pdf"});
    EXPECT_FALSE(WriteFileAtomic(root + "/", "x", &error));
    // Nor is a named pipe (or a device) replaced by a file.
    const std::string pipe = JoinPath(root, "pipe.nc");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(WriteFileAtomic(pipe, "x", &error));
    struct stat st {};
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(ListFolder(root), (std::vector<std::string>{"pipe.nc", "sheet.pdf"}));
}

// Temporaries of a killed write (nobody holds their lock) go at the next
// write of the same file; one that a live writer holds stays, and so does
// everything that only looks alike: another file's temporaries, other
// endings, folders.
TEST_F(FoldersTest, AtomicWriteRemovesTheLeftoversOfKilledWrites)
{
    const std::string file = JoinPath(root, "prog.nc");
    struct Entry {
        const char* name;
        bool folder;
        bool removed;
    } entries[] = {
        {"prog.nc.~0123456789ab", false, true},  // killed writer
        {"prog.nc.~ffffffffffff", false, true},
        {"prog.nc.~fedcba987654", false, false}, // live writer (held below)
        {"prog.nc.~0123456789a", false, false},  // too short
        {"prog.nc.~0123456789abc", false, false}, // too long
        {"prog.nc.~0123456789AB", false, false}, // not what a writer names
        {"prog.nc.part", false, false},
        {"other.nc.~0123456789ab", false, false},
        {"xprog.nc.~0123456789ab", false, false},
        {"prog.nc.~aaaaaaaaaaaa", true, false},  // a folder
    };
    for (const Entry& e : entries) {
        const std::string path = JoinPath(root, e.name);
        if (e.folder)
            ASSERT_TRUE(MakeFolders(path));
        else
            ASSERT_TRUE(WriteFile(path, "partial"));
    }
    int held = ::open(JoinPath(root, "prog.nc.~fedcba987654").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    ASSERT_TRUE(WriteFileAtomic(file, "G0 X0\r\n"));
    for (const Entry& e : entries)
        EXPECT_EQ(PathExists(JoinPath(root, e.name)), !e.removed) << e.name;
    std::string back;
    ASSERT_TRUE(ReadFile(file, back));
    EXPECT_EQ(back, "G0 X0\r\n");

    // Once its writer is gone the last one goes too.
    ::close(held);
    EXPECT_EQ(RemoveStaleTempFiles(file), 1u);
    EXPECT_FALSE(PathExists(JoinPath(root, "prog.nc.~fedcba987654")));
}

// A replacement written by name (as a library that opens its file itself
// writes it) takes the file's place only when committed with every byte:
// dropped, abandoned or short, it leaves the old file and nothing beside it.
TEST_F(FoldersTest, AReplacementWrittenByNameLandsOnlyWhenCommittedWhole)
{
    const std::string file = JoinPath(root, "stock.step");
    const std::string fresh = "ISO-10303-21;\nEND-ISO-10303-21;\n";
    auto writeByName = [&](const FileReplacement& r) {
        ASSERT_FALSE(r.TempPath().empty());
        ASSERT_TRUE(WriteFile(r.TempPath(), fresh));
    };
    enum class End { Drop, Abandon, ShortOfBytes, Commit };
    for (End end : {End::Drop, End::Abandon, End::ShortOfBytes, End::Commit}) {
        SCOPED_TRACE(static_cast<int>(end));
        ASSERT_TRUE(WriteFile(file, "old"));
        {
            FileReplacement r;
            ASSERT_TRUE(r.Begin(file));
            writeByName(r);
            if (end == End::Drop) {
                r.Drop();
            } else if (end == End::ShortOfBytes) {
                EXPECT_FALSE(r.Commit(static_cast<long long>(fresh.size()) + 1));
            } else if (end == End::Commit) {
                EXPECT_TRUE(r.Commit(static_cast<long long>(fresh.size())));
            }
        }
        std::string back;
        ASSERT_TRUE(ReadFile(file, back));
        EXPECT_EQ(back, end == End::Commit ? fresh : "old");
        EXPECT_EQ(ListFolder(root), std::vector<std::string>{"stock.step"});
    }
    FileReplacement unused;
    std::string error;
    EXPECT_FALSE(unused.Commit(0, &error));
    EXPECT_FALSE(error.empty());
}

// The lock dies with its process: a writer killed in the middle keeps its
// temporary while it lives, and the temporary goes once it has been killed.
TEST_F(FoldersTest, ATemporaryGoesWhenItsWriterIsKilled)
{
    const std::string file = JoinPath(root, "prog.nc");
    const std::string temp = file + ".~00112233aabb";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || ::write(fd, "G0", 2) != 2)
            _exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;)
            pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    EXPECT_EQ(RemoveStaleTempFiles(file), 0u);
    EXPECT_TRUE(FileExists(temp));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WriteFileAtomic(file, "G1"));
    EXPECT_EQ(ListFolder(root), std::vector<std::string>{"prog.nc"});
}

TEST(ModulePath, FindsThisProgramAndTheOsLibrary)
{
    std::string exe = ExecutablePath();
    EXPECT_EQ(FileNameOf(exe), "test_platform_os");
    EXPECT_EQ(ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf)).find("libzavek_os"),
              FolderOf(ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf))).size() + 1);
    static int local = 0;
    EXPECT_EQ(ModulePathOf(&local), exe);
    EXPECT_EQ(ModuleFolderOf(&local), ExecutableFolder());
    EXPECT_EQ(ModulePathOf(nullptr), "");
}

TEST(ModulePath, LoadsALibraryForGoodAndFindsItsSymbols)
{
    const std::string self = ModulePathOf(reinterpret_cast<const void*>(&ModulePathOf));
    void* library = LoadLibraryForGood(self);
    ASSERT_TRUE(library);
    EXPECT_TRUE(LibrarySymbol(library, "_ZN5zavek2os12ModulePathOfB5cxx11EPKv") ||
                LibrarySymbol(library, "_ZN5zavek2os12ModulePathOfEPKv"));
    EXPECT_FALSE(LibrarySymbol(library, "NoSuchSymbol"));
    EXPECT_FALSE(LibrarySymbol(nullptr, "NoSuchSymbol"));
    std::string error;
    EXPECT_FALSE(LoadLibraryForGood("/nonexistent/libnothing.so", &error));
    EXPECT_NE(error.find("libnothing.so"), std::string::npos) << error;
}

TEST_F(FoldersTest, TempFilesAndRunnableFiles)
{
    const mode_t saved = ::umask(022);
    std::string a = MakeTempFile(root, "doc.m3d.saving-", "");
    std::string b = MakeTempFile(root, "step-", ".brep", nullptr, 0666);
    ::umask(saved);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(FolderOf(a), root);
    EXPECT_EQ(FileNameOf(a).size(), std::string("doc.m3d.saving-").size() + 6);
    EXPECT_EQ(FileNameOf(b).substr(FileNameOf(b).size() - 5), ".brep");
    EXPECT_EQ(ModeOf(a), 0600u);
    EXPECT_EQ(ModeOf(b), 0644u);   // the umask narrows the mode asked for
    EXPECT_NE(MakeTempFile(root, "step-", ".brep"), b);
    std::string error;
    EXPECT_EQ(MakeTempFile(JoinPath(root, "missing"), "x", "", &error), "");
    EXPECT_FALSE(error.empty());

    EXPECT_FALSE(IsRunnableFile(a));
    ASSERT_EQ(chmod(a.c_str(), 0700), 0);
    EXPECT_TRUE(IsRunnableFile(a));
    EXPECT_FALSE(IsRunnableFile(root));   // a folder
    EXPECT_FALSE(IsRunnableFile(JoinPath(root, "missing")));
}

TEST(Random, BytesDiffer)
{
    auto a = RandomBytes16();
    auto b = RandomBytes16();
    EXPECT_NE(a, b);
}
