// Solids, faces, surfaces and models of the kernel layer. They are a thin
// wrapper over Open CASCADE, which stays inside the layer: these headers name
// no Open CASCADE type. Every call into Open CASCADE that can fail is guarded
// inside the layer; a failure is a null, false or empty answer here, never an
// exception.
//
// Shapes are immutable: an operation that "changes" a solid (moves, turns)
// gives the solid a moved shape (the geometry is shared); builders never
// modify their inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/MbBase.h"
#include "platform/kernel/MbSpace.h"

// Result codes of kernel operations (texts live with the gateway).
enum MbResultType {
  rt_Success = 0,
  rt_Empty = 1,             // empty result
  rt_SolidError = 20,       // invalid solid
  rt_ParameterError = 21,   // invalid parameter
  rt_NoIntersect = 25,      // objects do not intersect
  rt_OffsetError = 26,      // offset impossible with these parameters
  rt_BooleanError = 27,     // Boolean operation failed
  rt_CuttingError = 40,     // cutting by a surface failed
  rt_ThinError = 41,        // thin-walled solid failed
  rt_FaceError = 43,        // invalid face
  rt_Absorbed = 47,         // the tool body absorbs the result (nothing left)
  rt_Error = 48,            // unknown error
  rt_TopologyError = 58     // invalid topology
};

// Kernel type codes of model items.
enum MbItemType { st_Solid = 505, st_Assembly = 507 };

// Operation name-maker: the operation code and the naming version that the
// construction records.
class MbSNameMaker {
 public:
  explicit MbSNameMaker(int operationCode = 0, int version = 1) : code_(operationCode), version_(version) {}
  int OperationCode() const { return code_; }
  int Version() const { return version_; }
  void SetVersion(int v) { version_ = v; }

 private:
  int code_;
  int version_;
};

class MbSolid;
class MbFace;
struct MbShapeData;  // the layer's private holder of an Open CASCADE shape

// Kinds of surfaces the layer recognises.
enum class MbSurfaceKind { Plane, Cylinder, Cone, Sphere, Torus, Other };

// The surface of a face, bounded by the face's parameter ranges.
class MbSurface : public MbRefItem {
 public:
  ~MbSurface() override;
  MbSurface(const MbSurface&) = delete;
  MbSurface& operator=(const MbSurface&) = delete;

  MbSurfaceKind Kind() const { return kind_; }
  // Parameter ranges (those of the face that owns the surface).
  double GetUMin() const { return u0_; }
  double GetUMax() const { return u1_; }
  double GetVMin() const { return v0_; }
  double GetVMax() const { return v1_; }
  double GetUMid() const { return 0.5 * (u0_ + u1_); }
  double GetVMid() const { return 0.5 * (v0_ + v1_); }
  // Whether the ranges are real limits of the surface (false for periodic
  // directions).
  bool HasUBounds() const { return !uPeriodic_; }
  bool HasVBounds() const { return !vPeriodic_; }

  bool PointOn(double u, double v, MbCartPoint3D& p) const;
  // Unit normal of the surface itself (the face's orientation is not applied).
  bool Normal(double u, double v, MbVector3D& n) const;
  // Radius of a cylinder or sphere, the reference radius of a cone, the major
  // radius of a torus; 0 for the other kinds.
  double GetRadius() const { return radius_; }
  // Placement of an elementary surface (origin and axis Z = the surface's
  // axis or the plane's normal); the world system for other kinds.
  const MbPlacement3D& GetPlacement() const { return placement_; }
  // Foot of the point on the surface (unbounded search); false when the
  // projection fails. u, v start the search where the kernel supports it.
  bool NearPointProjection(const MbCartPoint3D& p, double& u, double& v) const;
  double DistanceToPoint(const MbCartPoint3D& p) const;
  // Parameter step along u (or v) at (u, v) whose chord deviates from the
  // surface by at most the tolerance; 0 when it cannot be told.
  double DeviationStep(bool alongU, double u, double v, double tolerance) const;

 private:
  friend struct MbOcct;
  friend class MbFace;
  MbSurface();
  std::unique_ptr<MbShapeData> data_;  // the face the surface belongs to
  MbSurfaceKind kind_ = MbSurfaceKind::Other;
  double u0_ = 0, u1_ = 0, v0_ = 0, v1_ = 0;
  bool uPeriodic_ = false, vPeriodic_ = false;
  double radius_ = 0;
  MbPlacement3D placement_;
};

// A face of a solid; owned by the solid (or face shell) that hands it out.
class MbFace : public MbRefItem {
 public:
  ~MbFace() override;
  MbFace(const MbFace&) = delete;
  MbFace& operator=(const MbFace&) = delete;

  const MbSurface& GetSurface() const;
  // Unit normal of the face at (u, v): outward for a face of a closed solid
  // (the face's orientation applied).
  bool Normal(double u, double v, MbVector3D& n) const;
  // Exact box, optionally of the face transformed by the matrix.
  void AddYourGabaritTo(MbCube& box, const MbMatrix3D* matrix = nullptr) const;
  size_t LoopsCount() const;
  double Area() const;
  // Same underlying surface (same geometry, or equal elementary surfaces
  // within eps) and the same orientation of normals.
  bool IsSameSurface(const MbFace& other, double eps) const;
  // The regions of both faces overlap (an area in common, not only a touch).
  bool OverlapsFace(const MbFace& other, double eps) const;
  // Number of edges bounding the face.
  size_t EdgesCount() const;
  // The parameter point (u, v) of the surface lies on the face: inside its
  // outer boundary loop and outside its holes, or on a boundary.
  bool ContainsParam(double u, double v) const;

 private:
  friend struct MbOcct;
  friend class MbSolid;
  MbFace();
  std::unique_ptr<MbShapeData> data_;
  mutable std::unique_ptr<MbSurface> surface_;
  struct Domain;
  mutable std::unique_ptr<Domain> domain_;  // the classifier of ContainsParam, made on first use
};

// A shell of faces (the faces of a solid, or a sheet).
class MbFaceShell : public MbRefItem {
 public:
  ~MbFaceShell() override;
  MbFaceShell(const MbFaceShell&) = delete;
  MbFaceShell& operator=(const MbFaceShell&) = delete;
  size_t GetFacesCount() const;
  const MbFace* GetFace(size_t i) const;
  // A deep copy (own geometry).
  MbFaceShell* Copy() const;
  // Adds faces (of any solid) to this shell; the shell is rebuilt as a new
  // shape.
  void AddFaces(const std::vector<const MbFace*>& faces);
  // Number of edges that bound one face only.
  size_t BoundaryEdgesCount() const;
  bool IsClosed() const;

 private:
  friend struct MbOcct;
  friend class MbSolid;
  MbFaceShell();
  std::unique_ptr<MbShapeData> data_;
  const MbSolid* owner_ = nullptr;  // the solid whose faces these are, if any
  mutable std::vector<std::unique_ptr<MbFace>> faces_;
  mutable bool facesValid_ = false;
};

// An item of a model: a solid or an assembly of items; with attributes.
// Reference counted: a model holds one reference to each of its items.
class MbItem : public MbRefItem {
 public:
  ~MbItem() override = default;
  virtual MbItemType IsA() const = 0;

  void AddRef() const { ++refs_; }
  // Drops a reference; deletes the item when none is left. Returns the count.
  size_t Release() const;
  // Drops a reference but never deletes.
  void ReleaseKeep() const {
    if (refs_ > 0) --refs_;
  }
  size_t GetUseCount() const { return refs_; }

  // Attributes.
  uint32_t GetColor() const { return color_; }
  void SetColor(uint32_t c) { color_ = c; }
  const std::string& GetName() const { return name_; }  // UTF-8
  void SetName(const std::string& n) { name_ = n; }
  // The attribute test of the part readers: a visible item counts.
  bool IsVisible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }

  // Moves or turns the item by the matrix (rigid transformations, or a
  // uniform scale).
  virtual void Transform(const MbMatrix3D& m) = 0;
  void Move(const MbVector3D& v) { Transform(MbMatrix3D::Translation(v)); }
  void Rotate(const MbAxis3D& axis, double angle) {
    Transform(MbMatrix3D::Rotation(axis.origin, axis.direction, angle));
  }

 protected:
  MbItem() = default;
  MbItem(const MbItem& o) : MbRefItem(o), color_(o.color_), name_(o.name_), visible_(o.visible_) {}

 private:
  mutable size_t refs_ = 0;
  uint32_t color_ = 0x808080;
  std::string name_;
  bool visible_ = true;
};

// A solid: normally a closed solid body, also a sheet or a shell where an
// operation makes one (section planes, spans of curves). Faces have a stable
// order: the order in which the shape lists them.
class MbSolid : public MbItem {
 public:
  ~MbSolid() override;
  MbSolid(const MbSolid&) = delete;
  MbSolid& operator=(const MbSolid&) = delete;
  MbItemType IsA() const override { return st_Solid; }

  // A new solid from a deep copy of a shell (null for null).
  static MbSolid* FromShell(const MbFaceShell* shell, const MbSNameMaker& names);
  // A deep copy of the solid (own geometry) with its attributes.
  MbSolid* Duplicate() const;

  const MbFaceShell* GetShell() const;  // null for an empty solid
  size_t GetFacesCount() const;
  const MbFace* GetFace(size_t i) const;
  size_t FaceIndex(const MbFace* face) const;  // GetFacesCount() when not a face of it
  const MbSNameMaker& GetNames() const { return names_; }

  bool IsEmpty() const;
  // A closed body: every edge bounds two faces and the shape is a solid.
  bool IsClosed() const;
  // The shape holds only sheet faces (no solid).
  bool IsSheet() const;
  size_t SolidsCount() const;  // separate solid bodies (lumps)
  double Volume() const;       // 0 for a sheet
  double Area() const;
  // Exact box in world coordinates, or of the solid transformed by the matrix.
  void AddYourGabaritTo(MbCube& box, const MbMatrix3D* matrix = nullptr) const;
  MbCube GetBox() const {
    MbCube c;
    AddYourGabaritTo(c);
    return c;
  }
  // 1 inside, 0 on (within eps), -1 outside; -2 when it cannot be told. One
  // classifier is kept per solid and reused.
  int PointClassification(const MbCartPoint3D& p, double eps) const;
  // Edges with a face on one side only.
  size_t BoundaryEdgesCount() const;
  // Edges the checker finds faulty (no 3D curve, bad ranges, tolerance).
  // Counted once per shape.
  size_t InvalidEdgesCount() const;
  // Two faces on one surface (within eps) share an area. Kept per solid.
  bool HasOverlappingFaces(double eps) const;
  // Makes the kept checks above at once: the faulty edges are counted on
  // another thread while this one looks for boundary edges and overlapping
  // faces (the shape is only read).
  void MakeChecks(double overlapEps) const;
  // The whole shape passes the kernel's validity check.
  bool IsValid() const;
  // Turns every face over (a sheet's normals flip).
  void Reverse();

  void Transform(const MbMatrix3D& m) override;

 private:
  friend struct MbOcct;
  MbSolid();
  void ResetCaches();
  // Gives a copy of this solid's shape (same geometry) what it keeps of this
  // shape that a copy has alike.
  void ShareCachesWith(MbSolid& copy) const;
  std::unique_ptr<MbShapeData> data_;
  MbSNameMaker names_;
  mutable std::unique_ptr<MbFaceShell> shell_;
  struct Cache;
  friend struct Cache;
  mutable std::unique_ptr<Cache> cache_;
};

// An item that holds further items, each with its placement.
class MbAssembly : public MbItem {
 public:
  MbAssembly() = default;
  ~MbAssembly() override;
  MbAssembly(const MbAssembly&) = delete;
  MbAssembly& operator=(const MbAssembly&) = delete;
  MbItemType IsA() const override { return st_Assembly; }

  // Takes a reference to the item.
  void AddItem(MbItem* item, const MbPlacement3D& place = MbPlacement3D());
  size_t ItemsCount() const { return items_.size(); }
  MbItem* GetItem(size_t i) const { return i < items_.size() ? items_[i].item : nullptr; }
  const MbPlacement3D* GetPlacement(size_t i) const { return i < items_.size() ? &items_[i].place : nullptr; }
  // Nested solids (not the solids of nested assemblies), in order, with
  // their placements.
  void GetSolids(std::vector<MbSolid*>& solids, std::vector<MbPlacement3D>* places = nullptr) const;
  void Transform(const MbMatrix3D& m) override;

 private:
  struct Entry {
    MbItem* item;
    MbPlacement3D place;
  };
  std::vector<Entry> items_;
};

// A model: an ordered list of items, each with a number.
class MbModel : public MbRefItem {
 public:
  MbModel() = default;
  ~MbModel() override;
  MbModel(const MbModel&) = delete;
  MbModel& operator=(const MbModel&) = delete;

  // Takes a reference to the item; the number -1 gives the next free number.
  void AddItem(MbItem* item, long number = -1);
  size_t ItemsCount() const { return items_.size(); }
  MbItem* GetItem(size_t i) const { return i < items_.size() ? items_[i].item : nullptr; }
  long GetItemNumber(size_t i) const { return i < items_.size() ? items_[i].number : -1; }
  // Removes the item and drops the model's reference.
  void DeleteItem(MbItem* item);
  // Removes the item and drops the model's reference without ever deleting
  // it (the caller keeps the item).
  void DetachItem(MbItem* item);

 private:
  struct Entry {
    MbItem* item;
    long number;
  };
  std::vector<Entry> items_;
};
