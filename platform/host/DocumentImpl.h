#pragma once
// The host's document objects (behind IDocument, IPart, the storage
// interfaces and the frame). Host-side only.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/host/Generators.h"
#include "platform/host/HostApi.h"
#include "platform/host/PartData.h"

namespace zavek::host {

class HostApplication;
class FrameImpl;
class DocumentImpl;
class Scene;
class Drawing;

// A coordinate system of a part; one object per system and document, so that
// the add-in can compare them by identity. Also a model object of the part
// (an IDispatch), so that it can be stored as a VT_DISPATCH value.
class CoordinateSystemImpl final : public ComObjectBase<ICoordinateSystem, IModelEntity> {
public:
    CoordinateSystemImpl(DocumentImpl* document, int id) : document_(document), id_(id) {}
    void Orphan() { document_ = nullptr; }

    int Id() override { return id_; }
    std::u16string Name() override;
    void SetName(const std::u16string& name) override;
    void GetPlacement(double origin[3], double axisX[3], double axisZ[3]) override;
    void SetPlacement(const double origin[3], const double axisX[3], const double axisZ[3]) override;
    // IModelEntity
    int Type() override { return kObjectCoordinateSystem; }
    int FaceId() override { return 0; }
    ComPtr<IDocument> Document() override;
    ComPtr<IRegionHostFeature> Feature() override { return nullptr; }
    HRESULT GetIDsOfNames(const char16_t*, DISPID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(DISPID, uint16_t, DISPPARAMS*, VARIANT*) override { return DISP_E_MEMBERNOTFOUND; }

private:
    CoordinateSystemData& Data();
    DocumentImpl* document_;
    int id_;
};

class DocumentImpl final : public ComObjectBase<IDocument, ISelectionManager> {
public:
    DocumentImpl(HostApplication& host, int type, std::u16string name, std::u16string path, bool visible,
                 bool readOnly);
    ~DocumentImpl() override;

    PartData& Data() { return data_; }
    HostApplication& Host() { return host_; }
    void MarkModified() { modified_ = true; }
    void SetData(PartData data) { data_ = std::move(data); }
    // Throws ComError(E_FAIL) once the document is closed.
    void CheckOpen() const;
    // Ends the document's life in the host (after Close or CloseAll).
    void Detach();

    // IDocument
    int Type() override { return data_.documentType; }
    std::u16string Name() override { return name_; }
    std::u16string PathName() override { return path_; }
    std::u16string Folder() override;
    int Reference() override { return reference_; }
    bool Visible() override { return visible_; }
    bool ReadOnly() override { return readOnly_; }
    bool Modified() override { return modified_; }
    bool IsOpen() override { return open_; }
    void Activate() override;
    bool Save() override;
    bool SaveAs(const std::u16string& path) override;
    bool SaveInAdditionalFormat(const std::u16string& path, int format) override;
    bool Close(bool save) override;
    ComPtr<IDocumentFrame> Frame(int index) override;
    ComPtr<IStorageCollection> Storage() override;
    ComPtr<IPart> TopPart() override;
    void ActionBracket(int phase) override;
    // A part with a generator is built again from its variables
    // (RegeneratePart); failures are reported, never thrown.
    void Rebuild() override { CheckOpen(); ++rebuilds_; RegeneratePart(*this); }
    ComPtr<ITemporaryObjects> TemporaryObjects() override;
    ComPtr<IView3D> View3D() override;
    // The scene of the 3D view (null for a drawing); closed with the document.
    const std::shared_ptr<Scene>& Scene3D() const { return scene_; }
    // The sheet of a drawing document (null for a part).
    Drawing* DrawingData() { return drawing_.get(); }

    int ActionBracketBalance() const { return actionBalance_; }
    int RebuildCount() const { return rebuilds_; }
    // What the last regeneration built the body from and the body it made
    // (RegeneratePart): a rebuild that finds the generator, its values and
    // that body as they were has nothing to build again.
    struct Regeneration {
        bool made = false;
        std::string generator;
        GeneratorValues values;
        TopoDS_Shape body;
    };
    Regeneration& LastRegeneration() { return regeneration_; }
    // The one object of a coordinate system of this document.
    ComPtr<CoordinateSystemImpl> CoordinateSystemObject(int id);
    // The one model object of this document's part for a type (kObjectFace,
    // kObjectEdge, kObjectVertex, kObjectFeature, kObjectCoordinateSystem)
    // and a stable id; null when the part has none (or the document is closed).
    ComPtr<IModelEntity> ModelObject(int type, int id);

    // ISelectionManager
    int Select(const VARIANT& objects) override;
    int Unselect(const VARIANT& objects) override;
    void UnselectAll() override { selection_.clear(); }
    int SelectedCount() override { return static_cast<int>(selection_.size()); }
    ComPtr<IModelEntity> SelectedObject(int index) override;

private:
    // The model objects of this document in a selection value, by type and id.
    std::vector<std::pair<int, int>> SelectionKeys(const VARIANT& objects);

    bool SaveTo(const std::u16string& path, bool rename);

    HostApplication& host_;
    PartData data_;
    std::u16string name_;
    std::u16string path_;
    int reference_;
    bool visible_;
    bool readOnly_;
    bool modified_ = false;
    bool open_ = true;
    int actionBalance_ = 0;
    int rebuilds_ = 0;
    Regeneration regeneration_;
    ComPtr<FrameImpl> frame_;
    std::map<int, ComPtr<CoordinateSystemImpl>> coordinateSystems_;
    std::map<std::pair<int, int>, ComPtr<IModelEntity>> modelObjects_;   // by type and id
    std::vector<std::pair<int, int>> selection_;                        // selected objects by type and id
    std::shared_ptr<Scene> scene_;
    std::shared_ptr<Drawing> drawing_;
};

// Conversions between stored values and VARIANTs. A VT_DISPATCH value must be
// a model object of the document's part (stored by its kind and id).
StoredValue ToStoredValue(DocumentImpl& document, const VARIANT& value);
Variant FromStoredValue(DocumentImpl& document, const StoredValue& value);

ComPtr<IStorageCollection> MakeStorageCollection(DocumentImpl& document);
ComPtr<IPart> MakePart(DocumentImpl& document);
ComPtr<ICoordinateSystem> MakeCoordinateSystem(DocumentImpl& document, int id);

} // namespace zavek::host
