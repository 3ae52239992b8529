// The document storage: items, records by key and section, ordered named values.
#include "platform/host/DocumentImpl.h"
#include "platform/host/HostApplication.h"

#include "platform/com/SafeArray.h"

#include <cmath>
#include <cstdint>

namespace zavek::host {

namespace {

// Reads a one-dimensional SAFEARRAY VARIANT into a vector of VARIANTs or texts.
SAFEARRAY* ArrayOf(const VARIANT& v, VARTYPE element)
{
    // The type must match exactly: an array of another element type, or one passed by reference,
    // has different bits in vt and is refused. The returned pointer is borrowed, and the VARIANT
    // still owns the array.
    if (v.vt != (VT_ARRAY | element) || !v.parray)
        throw ComError(DISP_E_TYPEMISMATCH, "an array of the wrong type");
    if (SafeArrayGetDim(v.parray) != 1)
        throw ComError(E_INVALIDARG, "an array of more than one dimension");
    return v.parray;
}

// The kind text of a stored model object, null for types that cannot be stored.
const char16_t* StoredKindOf(int type)
{
    // StoredTypeOf searches its own list of types through this switch. A type added here must be
    // added there as well, or its references would be stored and then read back as no value.
    switch (type) {
    case kObjectCoordinateSystem:
        return kStoredKindCoordinateSystem;
    case kObjectFace:
        return kStoredKindFace;
    case kObjectEdge:
        return kStoredKindEdge;
    case kObjectVertex:
        return kStoredKindVertex;
    case kObjectFeature:
        return kStoredKindFeature;
    case kObjectSketch:
        return kStoredKindSketch;
    default:
        return nullptr;
    }
}

// The model object type of a stored kind text, 0 for an unknown text.
int StoredTypeOf(const std::u16string& kind)
{
    // Each type listed here needs a case in StoredKindOf, because comparing a string with a null
    // pointer is undefined.
    for (int type : {kObjectCoordinateSystem, kObjectFace, kObjectEdge, kObjectVertex, kObjectFeature, kObjectSketch})
        if (kind == StoredKindOf(type))
            return type;
    return 0;
}

} // namespace

// Converts by exact VARIANT type, without coercion: a VT_I2 or a VT_R4 is refused rather than
// widened. The four integer types stay distinct, so a VT_UINT of 5 comes back from FromStoredValue
// as a VT_UINT and not as a VT_I4. A value that cannot be kept throws, which Write relies on to
// stop before it changes the record.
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
        // A NaN or an infinity measures nothing, and a document cannot keep it.
        if (!std::isfinite(v.dblVal))
            throw ComError(E_INVALIDARG, "a stored number must be finite");
        return StoredValue::R8(v.dblVal);
    case VT_BSTR:
        // The length comes from the BSTR and not from a terminator, so embedded null characters
        // survive. A null BSTR has length 0 and is stored as empty text.
        return StoredValue::Text(std::u16string(v.bstrVal ? v.bstrVal : u"", SysStringLen(v.bstrVal)));
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
        auto entity = ComPtr<IModelEntity>::QueryFrom(object);
        if (!entity)
            throw ComError(DISP_E_TYPEMISMATCH, "only model objects of the part (faces, edges, vertices, features, "
                                                "coordinate systems) can be stored as objects");
        const char16_t* kind = StoredKindOf(entity->Type());
        int id = entity->Id();
        // Only the document's own object of that kind and id: a reference
        // names it by kind and id, which mean nothing in another document.
        auto own = document.ModelObject(entity->Type(), id);
        if (!kind || !own || !IsSameComObject(own.Get(), entity.Get())) {
            // Tells the two failures apart: an object of this document that its id no longer leads
            // to is stale, while one from elsewhere is foreign.
            if (IsSameComObject(entity->Document().Get(), static_cast<IDocument*>(&document)))
                throw ComError(E_INVALIDARG, "the model object is no longer in the part");
            throw ComError(E_INVALIDARG, "the model object belongs to another document");
        }
        // No pointer is kept, just the kind text and the id. A face with id 12 becomes integer 12
        // with the text kStoredKindFace, and FromStoredValue looks it up again at each read.
        StoredValue s;
        s.type = kStoredDispatch;
        s.integer = id;
        s.text = kind;
        return s;
    }
    default:
        throw ComError(DISP_E_TYPEMISMATCH, "a value of a type the storage does not keep");
    }
}

// The way back from ToStoredValue. It does not throw for a type it has no case for; the result is
// then a Variant without a value.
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
    case kStoredDispatch: {
        // A reference the part no longer resolves (or of a kind this host does
        // not know) reads as no value.
        int type = StoredTypeOf(s.text);
        // The range is tested before narrowing to int: an id of 4294967297 would otherwise turn
        // into 1 and name a different object.
        auto object = type && s.integer >= INT32_MIN && s.integer <= INT32_MAX
                          ? document.ModelObject(type, static_cast<int>(s.integer))
                          : nullptr;
        if (object)
            v = Variant(static_cast<IDispatch*>(object.Get()));
        break;
    }
    default:
        break;
    }
    return v;
}

// ---------------------------------------------------------------- record

class StorageRecordImpl final : public ComObjectBase<IStorageRecord> {
public:
    // Holds the item's position and the record's key instead of a pointer, because the vectors
    // behind them move their elements when they grow. The record is looked up on use: reading
    // methods go through Find and answer with empty values when it is gone, while writing methods
    // go through Need and throw.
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
    // A text key is taken as a name and anything else as a position counted from 0, so the text
    // "2" looks for a value named "2" and not for the third value. An unknown name or a position
    // out of range gives an empty Variant; a key that cannot become an integer throws.
    Variant Read(const VARIANT& key) override
    {
        auto* r = Find();
        if (!r)
            return Variant();
        if (key.vt == VT_BSTR) {
            std::u16string name(key.bstrVal ? key.bstrVal : u"", SysStringLen(key.bstrVal));
            // Names match exactly, including case, and the first of several equal names wins.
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
    // Replaces the record's section, values and names as a whole; nothing of the earlier content
    // is merged in. The two arrays are matched by order, and the first failing check or conversion
    // throws before the record is touched.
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
        // Only the lengths must agree, not the bounds: values at 0..2 and names at 1..3 both give
        // a difference of 2. Empty arrays with bounds 0..-1 give -1, the loop does not run, and
        // the record ends up with no values.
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
            // SafeArrayGetElement hands out a copy of the string that belongs to the caller, hence
            // the SysFreeString once the text has been taken over.
            BSTR name = nullptr;
            CheckHr(SafeArrayGetElement(na, &ni, &name));
            newNames.emplace_back(name ? name : u"", SysStringLen(name));
            SysFreeString(name);
        }
        // From here on nothing is converted or checked, so the three parts change together and the
        // document is marked modified only for a completed write.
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
    // The record of the key: where it was found last, while the item's
    // records have neither grown nor shrunk since (a record's values are read
    // one by one, each through this).
    StoredRecord* Find()
    {
        // A closed document counts as a missing record, so a reader that still holds this object
        // gets empty answers instead of an exception.
        if (!document_->IsOpen())
            return nullptr;
        auto& storage = document_->Data().storage;
        if (item_ >= storage.size())
            return nullptr;
        StorageItemData& item = storage[item_];
        // With records A, B and C, the object for C remembers position 2; after A is deleted the
        // layout differs and IndexOf finds C at 1. Comparing the key as well covers the first
        // call, when the remembered position 0 has not been looked up yet.
        if (item.layout != foundLayout_ || found_ >= item.records.size() || item.records[found_].key != key_) {
            found_ = item.IndexOf(key_);
            foundLayout_ = item.layout;
        }
        // A key that is not found shows as a position outside the records. The pointer holds only
        // until the item's records change, so callers fetch it anew for each operation.
        return found_ < item.records.size() ? &item.records[found_] : nullptr;
    }
    StoredRecord* Need()
    {
        // Asked before the lookup, because Find gives null for a closed document too and the error
        // would then speak of a deleted record.
        document_->CheckOpen();
        auto* r = Find();
        if (!r)
            throw ComError(E_FAIL, "the record has been deleted");
        return r;
    }

    // Keeps the document object alive as long as the add-in holds the record. The document may
    // still be closed in that time, which is why Find and Need test for it.
    ComPtr<DocumentImpl> document_;
    // The collection only appends items, so a position handed out once keeps naming the same item.
    size_t item_;
    std::u16string key_;
    size_t found_ = 0;
    uint64_t foundLayout_ = 0;
};

// ---------------------------------------------------------------- item

class StorageItemImpl final : public ComObjectBase<IStorageItem> {
public:
    StorageItemImpl(DocumentImpl& document, size_t item) : document_(&document), item_(item) {}

    ComPtr<IStorageRecord> Record(const VARIANT& key) override
    {
        // Unlike the collection's Item, no conversion is tried: a number is refused and not turned
        // into a key text.
        if (key.vt != VT_BSTR)
            throw ComError(DISP_E_TYPEMISMATCH, "a record is found by its key text");
        std::u16string k(key.bstrVal ? key.bstrVal : u"", SysStringLen(key.bstrVal));
        // An unknown key gives null and creates nothing; AddRecord is the call that creates.
        if (!Item().Find(k))
            return nullptr;
        return ComPtr<IStorageRecord>(MakeComObject<StorageRecordImpl>(*document_, item_, k).Get());
    }
    ComPtr<IStorageRecord> AddRecord(const std::u16string& key) override
    {
        Writable();
        auto& item = Item();
        // An existing key is reused in place and emptied, so keys stay unique within the item.
        // Record objects handed out earlier for that key stay usable and now see the emptied
        // record. Its position does not change, so RecordsChanged is not needed here.
        if (auto* old = item.Find(key)) {
            old->values.clear();
            old->names.clear();
            old->section.clear();
        } else {
            StoredRecord r;
            r.key = key;
            item.records.push_back(std::move(r));
            // Tells record objects that the positions they remember must be looked up again.
            item.RecordsChanged();
        }
        document_->MarkModified();
        return ComPtr<IStorageRecord>(MakeComObject<StorageRecordImpl>(*document_, item_, key).Get());
    }
    bool DeleteRecord(const std::u16string& key, const std::u16string& section) override
    {
        Writable();
        auto& records = Item().records;
        for (auto it = records.begin(); it != records.end(); ++it) {
            // An empty section matches a record in whatever section it is; otherwise both must
            // agree. Deleting key "a" with section "x" leaves a record "a" of section "y" alone
            // and returns false.
            if (it->key == key && (section.empty() || it->section == section)) {
                // Erasing invalidates the iterator, so the loop is left at once after the first
                // match.
                records.erase(it);
                Item().RecordsChanged();
                document_->MarkModified();
                return true;
            }
        }
        return false;
    }
    std::vector<std::u16string> Keys() override
    {
        // A copy in stored order, so a caller can delete records while going through the keys.
        std::vector<std::u16string> keys;
        for (const auto& r : Item().records)
            keys.push_back(r.key);
        return keys;
    }

private:
    // Fetched anew on each call: the reference would dangle once Add makes the storage vector
    // grow.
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
        // Whatever converts to an integer is accepted, including a numeric text such as "0".
        // Positions count from 0, and one out of range gives null, not an error.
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
        // The new item is the last one, so its position is the size after the append minus 1: the
        // first item added gets 0.
        return ComPtr<IStorageItem>(
            MakeComObject<StorageItemImpl>(*document_, document_->Data().storage.size() - 1).Get());
    }

private:
    ComPtr<DocumentImpl> document_;
};

// Each call makes a new collection object. It keeps no state besides the document, so several of
// them show the same items.
ComPtr<IStorageCollection> MakeStorageCollection(DocumentImpl& document)
{
    return ComPtr<IStorageCollection>(MakeComObject<StorageCollectionImpl>(document).Get());
}

} // namespace zavek::host
