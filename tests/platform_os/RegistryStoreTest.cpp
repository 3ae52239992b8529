/*
 * Tests a store of nested keys with string and 32-bit number values, kept in a text file. Each
 * test gets a fresh temporary folder and builds its stores on one path inside it, so data passes
 * from one store to the next only through Save and Load. A missing file loads as an empty store,
 * while a file that cannot be parsed marks the store as damaged and blocks Save until Reset.
 */
#include "platform/os/Folders.h"
#include "platform/os/RegistryStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zavek::os;

namespace {

class RegistryStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and root is taken from it afterwards.
        char tmpl[] = "/tmp/zavek-reg-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // The "sub" folder is not made here, so the round-trip test also shows that Save creates
        // the folder it needs.
        file = JoinPath({root, "sub", "registry.txt"});
    }
    void TearDown() override { RemoveTree(root); }
    std::string root, file;
};

} // namespace

TEST_F(RegistryStoreTest, MissingFileIsAnEmptyStore)
{
    RegistryStore store(file);
    std::string error;
    EXPECT_TRUE(store.Load(&error)) << error;
    EXPECT_FALSE(store.IsDamaged());
    EXPECT_FALSE(store.KeyExists("Software"));
}

TEST_F(RegistryStoreTest, RoundTripOfKeysAndValues)
{
    const std::string clsid = "CLSID\\{6B1F1A80-0C1E-4F5A-9C3D-2E7A1B4C5D6E}";
    // Line breaks, quotes, backslashes and a control byte would break a line-based quoted format
    // unless escaped; the Cyrillic part checks that multi-byte text survives too.
    const std::string odd = "line1\nline2\t\"quoted\" back\\slash \x01 Модуль ЗАВЕК";
    {
        // The writing store ends with this block, so everything checked below was read back from
        // the file.
        RegistryStore store(file);
        ASSERT_TRUE(store.Load());
        store.SetString(clsid, "", "Ramulo control");
        store.SetString(clsid + "\\InprocServer32", "", "/opt/zavek/libRamulo.so");
        store.SetString("Software\\Zavek\\Mill", "Text", odd);
        store.SetDword("Software\\Zavek\\Mill", "Max", 0xFFFFFFFFu);
        store.SetDword("Software\\Zavek\\Mill", "Zero", 0);
        store.CreateKey("Software\\Zavek\\Empty");
        std::string error;
        ASSERT_TRUE(store.Save(&error)) << error;
    }
    RegistryStore store(file);
    std::string error;
    ASSERT_TRUE(store.Load(&error)) << error;
    std::string s;
    std::uint32_t d = 1;
    ASSERT_TRUE(store.GetString(clsid, "", s));
    EXPECT_EQ(s, "Ramulo control");
    ASSERT_TRUE(store.GetString("clsid\\{6b1f1a80-0c1e-4f5a-9c3d-2e7a1b4c5d6e}\\inprocserver32", "", s));
    EXPECT_EQ(s, "/opt/zavek/libRamulo.so");
    ASSERT_TRUE(store.GetString("\\Software\\\\Zavek\\Mill\\", "text", s)); // separators and case
    EXPECT_EQ(s, odd);
    ASSERT_TRUE(store.GetDword("Software\\Zavek\\Mill", "Max", d));
    EXPECT_EQ(d, 0xFFFFFFFFu);
    ASSERT_TRUE(store.GetDword("Software\\Zavek\\Mill", "Zero", d));
    EXPECT_EQ(d, 0u);
    EXPECT_FALSE(store.GetDword("Software\\Zavek\\Mill", "Text", d)); // wrong kind
    EXPECT_FALSE(store.GetString("Software\\Zavek\\Mill", "Nope", s));
    EXPECT_TRUE(store.KeyExists("Software\\Zavek\\Empty"));
    // No call created this key by itself; it exists as the parent of the deeper ones.
    EXPECT_TRUE(store.KeyExists("SOFTWARE"));
    EXPECT_EQ(store.SubKeys("Software\\Zavek"), (std::vector<std::string>{"Empty", "Mill"}));
    EXPECT_EQ(store.ValueNames("Software\\Zavek\\Mill"), (std::vector<std::string>{"Max", "Text", "Zero"}));
}

TEST_F(RegistryStoreTest, DeleteKeyTakesItsSubtreeOnly)
{
    RegistryStore store(file);
    store.SetString("A\\B", "v", "1");
    store.SetString("A\\B\\C", "v", "2");
    // A space (0x20) sorts below a backslash (0x5C), so a delete that stopped at the first key
    // outside the subtree would miss "A\\B\\C". One matching the bare prefix "A\\B" would wrongly
    // take "A\\B C" and "A\\BB".
    store.SetString("A\\B C", "v", "3"); // sorts between "A\\B" and "A\\B\\C"
    store.SetString("A\\BB", "v", "4");
    EXPECT_EQ(store.SubKeys("A"), (std::vector<std::string>{"B", "B C", "BB"}));
    EXPECT_TRUE(store.DeleteKey("a\\b"));
    EXPECT_FALSE(store.KeyExists("A\\B"));
    EXPECT_FALSE(store.KeyExists("A\\B\\C"));
    EXPECT_TRUE(store.KeyExists("A\\B C"));
    EXPECT_TRUE(store.KeyExists("A\\BB"));
    EXPECT_FALSE(store.DeleteKey("A\\B"));
    EXPECT_TRUE(store.DeleteValue("A\\BB", "V"));
    EXPECT_FALSE(store.DeleteValue("A\\BB", "v"));
}

TEST_F(RegistryStoreTest, DamagedFileIsReportedAndNeverOverwritten)
{
    // 4294967296 is 2^32, one more than a dword holds. The last text is empty: a file that exists
    // without its header line is damaged, unlike a missing file.
    const std::string damaged[] = {
        "not a registry\n",
        "# zavek registry 1\nkey \"A\"\n  sz \"x\" \"unterminated\n",
        "# zavek registry 1\n  sz \"x\" \"value before key\"\n",
        "# zavek registry 1\nkey \"A\"\n  dword \"n\" 4294967296\n",
        "# zavek registry 1\nkey \"A\"\n  dword \"n\" 12 junk\n",
        "# zavek registry 1\nkey \"A\"\n  blob \"n\" \"x\"\n",
        "",
    };
    ASSERT_TRUE(MakeFolders(FolderOf(file)));
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(WriteFile(file, text));
        RegistryStore store(file);
        std::string error;
        EXPECT_FALSE(store.Load(&error));
        EXPECT_TRUE(store.IsDamaged());
        EXPECT_NE(error.find("damaged"), std::string::npos) << error;
        // The change gives Save something new to write, and it must still refuse and leave the
        // file's bytes as they were.
        store.SetString("A", "x", "new");
        EXPECT_FALSE(store.Save(&error));
        std::string after;
        ASSERT_TRUE(ReadFile(file, after));
        EXPECT_EQ(after, text);
        store.Reset(); // an explicit decision to start over
        EXPECT_TRUE(store.Save(&error)) << error;
    }
}
