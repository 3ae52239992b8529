/*
 * Gives a test built on HostTest an open host, and wraps the steps that host tests repeat: making
 * or opening a document, and writing a record to it. SetUp must succeed before the helpers are
 * used, since they go through Host() and the folder it opened. For records, FirstItem fetches the
 * storage item, and WriteRecord packs the plain vectors through MakeArrays and hands both arrays
 * to the new record.
 */
#pragma once
// Shared fixture of the host tests: a fresh host with its folders in a
// temporary folder of the test, removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/com/SafeArray.h"
#include "platform/host/HostApplication.h"
#include "platform/host/ModelFile.h"
#include "platform/os/Folders.h"
#include "platform/ui/UiDriver.h"
#include "tests/support/HostFolderFixture.h"

namespace hosttest {

using namespace zavek::host;

class HostTest : public testsupport::HostFolderTest {
protected:
    // A fatal failure inside a called function ends only that function; the macro makes it fatal
    // here too, so the test body does not run on a half-opened host.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(OpenHostFolders("host")); }
    void TearDown() override
    {
        // Cleared here and not in the tests, because a test that stops at a failed ASSERT would
        // otherwise leave its hook to the next one.
        SetSaveFaultHook(nullptr);
        CloseHostFolders();
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    ComPtr<IDocument> NewPart() { return Host().Documents()->Add(kDocumentPart, true); }
    ComPtr<IDocument> Open(const std::string& path, bool readOnly = false)
    {
        std::string error;
        auto doc = Host().OpenDocument(path, true, readOnly, error);
        lastError = error;
        return doc;
    }

    std::string lastError;
};

// The values and names of a record write, as the two array VARIANTs.
inline void MakeArrays(const std::vector<Variant>& values, const std::vector<std::u16string>& names, Variant& va,
                       Variant& na)
{
    SAFEARRAY* v = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<uint32_t>(values.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(values.size()); ++i) {
        Variant copy(values[i]);
        SafeArrayPutElement(v, &i, &copy);
    }
    SAFEARRAY* n = SafeArrayCreateVector(VT_BSTR, 0, static_cast<uint32_t>(names.size()));
    for (int32_t i = 0; i < static_cast<int32_t>(names.size()); ++i) {
        Bstr b(names[i]);
        SafeArrayPutElement(n, &i, b.GetBSTR());
    }
    va.AttachArray(v);
    na.AttachArray(n);
}

inline bool WriteRecord(IStorageItem* item, const std::u16string& key, const std::vector<Variant>& values,
                        const std::vector<std::u16string>& names)
{
    // Any record with this key in section S goes first, so writing the same key twice replaces the
    // record.
    item->DeleteRecord(key, u"S");
    auto record = item->AddRecord(key);
    record->SetSection(u"", u"S");
    Variant va, na;
    MakeArrays(values, names, va, na);
    return record->Write(u"S", va, na);
}

inline ComPtr<IStorageItem> FirstItem(IDocument* doc, bool add)
{
    auto storage = doc->Storage();
    auto item = storage->Item(Variant(0));
    if (!item && add)
        item = storage->Add();
    return item;
}

// The whole file (empty when it cannot be read).
inline std::string ReadAll(const std::string& path)
{
    std::string data;
    zavek::os::ReadFile(path, data);
    return data;
}

} // namespace hosttest
