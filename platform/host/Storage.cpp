// The document storage: items, records by key and section, ordered named values.
#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"

#include "platform/com/SafeArray.h"

namespace zavek::host {

namespace {

// Reads a one-dimensional SAFEARRAY VARIANT into a vector of VARIANTs or texts.
SAFEARRAY* ArrayOf(const VARIANT& v, VARTYPE element)
{
    if (v.vt != (VT_ARRAY | element) || !v.parray)
        throw ComError(DISP_E_TYPEMISMATCH, "an array of the wrong type");
    if (SafeArrayGetDim(v.parray) != 1)
        throw ComError(E_INVALIDARG, "an array of more than one dimension");
    return v.parray;
}

} // namespace

StoredValue ToStoredValue(DocumentImpl& document, const VARIANT& v)
{
    switch (v.vt) {
    case VT_EMPTY:
        return StoredValue();
    case VT_I4:
        return StoredValue::I4(v.lVal);
    case VT_INT:
        return StoredValue::Int(v.intVal);
    case VT_UI4:
        return StoredValue::Ui4(v.ulVal);
    case VT_UINT:
        return StoredValue::Uint(v.uintVal);
    case VT_BOOL:
        return StoredValue::Bool(v.boolVal != VARIANT_FALSE);
    case VT_R8:
        return StoredValue::R8(v.dblVal);
    case VT_BSTR:
        return StoredValue::Text(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
        auto cs = ComPtr<ICoordinateSystem>::QueryFrom(object);
        if (!cs)
            throw ComError(DISP_E_TYPEMISMATCH, "only coordinate systems of the part can be stored as objects");
        int id = cs->Id();
        bool ours = false;
        for (const auto& c : document.Data().coordinateSystems)
            ours = ours || c.id == id;
        auto same = MakeCoordinateSystem(document, id);
        if (!ours || !IsSameComObject(same.Get(), cs.Get()))
            throw ComError(E_INVALIDARG, "the coordinate system belongs to another document");
        StoredValue s;
        s.type = kStoredDispatch;
        s.integer = id;
        return s;
    }
    default:
        throw ComError(DISP_E_TYPEMISMATCH, "a value of a type the storage does not keep");
    }
}

Variant FromStoredValue(DocumentImpl& document, const StoredValue& s)
{
    Variant v;
    switch (s.type) {
    case kStoredI4:
        v.vt = VT_I4;
        v.lVal = static_cast<int32_t>(s.integer);
        break;
    case kStoredInt:
        v.vt = VT_INT;
        v.intVal = static_cast<int32_t>(s.integer);
        break;
    case kStoredUi4:
        v.vt = VT_UI4;
        v.ulVal = static_cast<uint32_t>(s.integer);
        break;
    case kStoredUint:
        v.vt = VT_UINT;
        v.uintVal = static_cast<uint32_t>(s.integer);
        break;
    case kStoredBool:
        v.vt = VT_BOOL;
        v.boolVal = s.integer ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case kStoredR8:
        v.vt = VT_R8;
        v.dblVal = s.real;
        break;
    case kStoredBstr:
        v = Variant(s.text);
        break;
    case kStoredDispatch:
        for (const auto& c : document.Data().coordinateSystems) {
            if (c.id == s.integer) {
                auto cs = MakeCoordinateSystem(document, c.id);
                auto disp = ComPtr<IDispatch>::QueryFrom(cs.Get());
                if (disp)
                    v = Variant(disp.Get());
            }
        }
        break;
    default:
        break;
    }
    return v;
}

// ---------------------------------------------------------------- record

class StorageRecordImpl final : public ComObjectBase<IStorageRecord> {
public:
    StorageRecordImpl(DocumentImpl& document, size_t item, std::u16string key)
        : document_(&document), item_(item), key_(std::move(key))
    {
    }

    std::u16string Key() override { return key_; }
    std::u16string Section() override
    {
        auto* r = Find();
        return r ? r->section : std::u16string();
    }
    void SetSection(const std::u16string&, const std::u16string& section) override
    {
        Need()->section = section;
        document_->MarkModified();
    }
    Variant Read(const VARIANT& key) override
    {
        auto* r = Find();
        if (!r)
            return Variant();
        if (key.vt == VT_BSTR) {
            std::u16string name(key.bstrVal ? key.bstrVal : u"", SysStringLen(key.bstrVal));
            for (size_t i = 0; i < r->names.size() && i < r->values.size(); ++i)
                if (r->names[i] == name)
                    return FromStoredValue(*document_, r->values[i]);
            return Variant();
        }
        Variant index;
        if (FAILED(VariantChangeType(&index, &key, 0, VT_I4)))
            throw ComError(DISP_E_TYPEMISMATCH, "a record is read by position or by name");
        if (index.lVal < 0 || index.lVal >= static_cast<int32_t>(r->values.size()))
            return Variant();
        return FromStoredValue(*document_, r->values[index.lVal]);
    }
    bool Write(const std::u16string& section, const VARIANT& values, const VARIANT& names) override
    {
        StoredRecord* r = Need();
        SAFEARRAY* va = ArrayOf(values, VT_VARIANT);
        SAFEARRAY* na = ArrayOf(names, VT_BSTR);
        int32_t vl = 0, vu = -1, nl = 0, nu = -1;
        CheckHr(SafeArrayGetLBound(va, 1, &vl));
        CheckHr(SafeArrayGetUBound(va, 1, &vu));
        CheckHr(SafeArrayGetLBound(na, 1, &nl));
        CheckHr(SafeArrayGetUBound(na, 1, &nu));
        if (vu - vl != nu - nl)
            throw ComError(E_INVALIDARG, "values and names differ in number");
        // Convert everything first: a bad value changes nothing.
        std::vector<StoredValue> newValues;
        std::vector<std::u16string> newNames;
        for (int32_t i = 0; i <= vu - vl; ++i) {
            Variant v;
            int32_t vi = vl + i, ni = nl + i;
            CheckHr(SafeArrayGetElement(va, &vi, v.GetAddress()));
            newValues.push_back(ToStoredValue(*document_, v));
            BSTR name = nullptr;
            CheckHr(SafeArrayGetElement(na, &ni, &name));
            newNames.emplace_back(name ? name : u"", SysStringLen(name));
            SysFreeString(name);
        }
        r->section = section;
        r->values = std::move(newValues);
        r->names = std::move(newNames);
        document_->MarkModified();
        return true;
    }
    int Count() override
    {
        auto* r = Find();
        return r ? static_cast<int>(r->values.size()) : 0;
    }
    std::u16string NameAt(int position) override
    {
        auto* r = Find();
        if (!r || position < 0 || position >= static_cast<int>(r->names.size()))
            return {};
        return r->names[position];
    }

private:
    StoredRecord* Find()
    {
        if (!document_->IsOpen())
            return nullptr;
        auto& storage = document_->Data().storage;
        return item_ < storage.size() ? storage[item_].Find(key_) : nullptr;
    }
    StoredRecord* Need()
    {
        document_->CheckOpen();
        auto* r = Find();
        if (!r)
            throw ComError(E_FAIL, "the record has been deleted");
        return r;
    }

    ComPtr<DocumentImpl> document_;
    size_t item_;
    std::u16string key_;
};

// ---------------------------------------------------------------- item

class StorageItemImpl final : public ComObjectBase<IStorageItem> {
public:
    StorageItemImpl(DocumentImpl& document, size_t item) : document_(&document), item_(item) {}

    ComPtr<IStorageRecord> Record(const VARIANT& key) override
    {
        if (key.vt != VT_BSTR)
            throw ComError(DISP_E_TYPEMISMATCH, "a record is found by its key text");
        std::u16string k(key.bstrVal ? key.bstrVal : u"", SysStringLen(key.bstrVal));
        if (!Item().Find(k))
            return nullptr;
        return ComPtr<IStorageRecord>(MakeComObject<StorageRecordImpl>(*document_, item_, k).Get());
    }
    ComPtr<IStorageRecord> AddRecord(const std::u16string& key) override
    {
        Writable();
        auto& item = Item();
        if (auto* old = item.Find(key)) {
            old->values.clear();
            old->names.clear();
            old->section.clear();
        } else {
            StoredRecord r;
            r.key = key;
            item.records.push_back(std::move(r));
        }
        document_->MarkModified();
        return ComPtr<IStorageRecord>(MakeComObject<StorageRecordImpl>(*document_, item_, key).Get());
    }
    bool DeleteRecord(const std::u16string& key, const std::u16string& section) override
    {
        Writable();
        auto& records = Item().records;
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (it->key == key && (section.empty() || it->section == section)) {
                records.erase(it);
                document_->MarkModified();
                return true;
            }
        }
        return false;
    }
    std::vector<std::u16string> Keys() override
    {
        std::vector<std::u16string> keys;
        for (const auto& r : Item().records)
            keys.push_back(r.key);
        return keys;
    }

private:
    StorageItemData& Item()
    {
        document_->CheckOpen();
        auto& storage = document_->Data().storage;
        if (item_ >= storage.size())
            throw ComError(E_FAIL, "the storage item no longer exists");
        return storage[item_];
    }
    void Writable()
    {
        document_->CheckOpen();
    }

    ComPtr<DocumentImpl> document_;
    size_t item_;
};

// ---------------------------------------------------------------- collection

class StorageCollectionImpl final : public ComObjectBase<IStorageCollection> {
public:
    explicit StorageCollectionImpl(DocumentImpl& document) : document_(&document) {}

    int Count() override { return static_cast<int>(document_->Data().storage.size()); }
    ComPtr<IStorageItem> Item(const VARIANT& index) override
    {
        document_->CheckOpen();
        Variant i;
        if (FAILED(VariantChangeType(&i, &index, 0, VT_I4)))
            throw ComError(DISP_E_TYPEMISMATCH, "a storage item is found by its position");
        if (i.lVal < 0 || i.lVal >= Count())
            return nullptr;
        return ComPtr<IStorageItem>(MakeComObject<StorageItemImpl>(*document_, i.lVal).Get());
    }
    ComPtr<IStorageItem> Add() override
    {
        document_->CheckOpen();
        document_->Data().storage.emplace_back();
        document_->MarkModified();
        return ComPtr<IStorageItem>(
            MakeComObject<StorageItemImpl>(*document_, document_->Data().storage.size() - 1).Get());
    }

private:
    ComPtr<DocumentImpl> document_;
};

ComPtr<IStorageCollection> MakeStorageCollection(DocumentImpl& document)
{
    return ComPtr<IStorageCollection>(MakeComObject<StorageCollectionImpl>(document).Get());
}

} // namespace zavek::host
