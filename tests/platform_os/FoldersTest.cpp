#include "platform/os/Folders.h"
#include "platform/os/ModulePath.h"
#include "platform/os/Random.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
