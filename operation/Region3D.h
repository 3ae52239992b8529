#pragma once
// CRegion3D: the machining region of an operation, the solids of material the
// operation removes from the stock of its step.
//
// Members are grouped by file:
//   Region3D.cpp        construction, release, record and copy, display
//   RegionStock.cpp     the stock and the result of the step
//   RegionCompute.cpp   the computation: pieces from face groups or features
//   RegionExtension.cpp the work sheet past the free edges of an offset sheet
//   FaceGroups.cpp      face groups, face keys, the plane face level
//   RegionWorkFaces.cpp reference faces and features as the panels pick
//                       them, the work faces of the 3D-surface operation
#include <string>
#include <functional>
#include <utility>
#include <vector>

#include "core/MathFacade.h"
#include "core/NodeList.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComBase.h"

class CContour;
class CEdgeChain;
class CLevelVolume;
class CMill;
class CModelTess;
class MbSolid;

// A pair record of the Z-level work list: the first pointer names a solid.
struct PairRecord {
  void* first = nullptr;
  void* second = nullptr;
};
void InitPairRecord(PairRecord* record);
void DeletePairSolid(PairRecord* record);
// A point record of the Z-level work list.
struct RegionPointRecord {
  double x = 0, y = 0, z = 0;
  int32_t tag = 0;
};

// The result solid of an operation's region, computing the region when it
// has none; the region keeps it. Null for a null operation.
MbSolid* GetResultSolid(CMill* operation);
// The longest time one region computation may take, in seconds (0: no
// limit); past it the kernel's work stops and the operation is told.
void SetRegionTimeLimit(double seconds);
double RegionTimeLimit();
// The stock of an operation's step, a new solid owned by the caller, or null
// (the operation reports "Не найден файл заготовки" when the setup has no stock).
MbSolid* GetMillStockSolid(CMill* operation);
// A sheet of one flat face facing up in NC (a floor): true with its NC height.
bool IsFloorSheet(MbSolid* sheet, double& z);

class CRegion3D {
 public:
  explicit CRegion3D(CMill* owner);
  ~CRegion3D();
  CRegion3D(const CRegion3D&) = delete;
  CRegion3D& operator=(const CRegion3D&) = delete;

  // Deletes the solids of the step, the pieces and their companions (the
  // face and feature lists stay).
  void ReleaseSolids();
  // Computes the region of the owner's step: the stock, the pieces with
  // their companions and the result. Failures go to the owner's messages.
  void RaschetRegion();
  // The region's definition changed (a face picked or unpicked): its display
  // goes, and the region is computed again when it is next shown, measured
  // or refreshed, so a run of picks costs one computation.
  void MarkChanged();
  bool IsChanged() const { return changed_; }
  // The last computation found no material of the step's stock on the
  // picked faces' side (an earlier step removed it): no pieces, and no fault.
  bool IsStockCleared() const { return stockCleared_; }
  // Computes the region when its definition changed since it was last
  // computed, and makes the pieces it put off (see SetPiecesDeferred).
  void Refresh();
  // With deferral on, a Z-level computation stops once the stock and the
  // face groups are made (what levels made in the plane need): the pieces
  // and the result are made when they are asked for (ResultSolid,
  // FullResultSolid, Refresh, CompletePieces), never handed out unmade.
  // The stock is then the whole stock of the step (a stock trimmed to the
  // step's reach is proved by the pieces).
  void SetPiecesDeferred(bool on) { piecesDeferred_ = on; }
  bool PiecesDeferred() const { return piecesDeferred_; }
  // The last computation put its pieces off.
  bool PiecesPending() const { return piecesPending_; }
  // The pieces put off, and the result, made now (nothing otherwise).
  void CompletePieces();
  // The greatest NC height of a piece; 0 without pieces.
  double GetMaxPieceExtent();
  // Half the side of a square plane sheet about the system's origin that
  // runs past the stock on every side, for a part of the given size.
  double SheetHalfSize(double size);
  // How high a column over NC level z must rise to run past the stock's top.
  double ColumnHeight(double z);

  // ---- stock and result of the step
  // The stock becomes the owner's stock and the result a copy of it; the new result.
  MbSolid* InitSourceSolid();
  void UniteLinkedSolids();
  void RaschetResult();
  // An operation after another one works on the earlier result trimmed to
  // its reach: the box (NC X and Y) of its picked faces grown by the tool's
  // diameter, the allowance and a margin, through the stock's whole height.
  // The material outside the reach is the earlier result's, unchanged, and
  // earlier cuts elsewhere cost the operation nothing. A region that comes
  // nearer than half the growth to a side of its reach inside the stock is
  // computed again on the whole stock (reachRefused).
  struct StockReach {
    bool active = false;     // pSourceSolid and pResultSolid are trimmed to box
    bool refused = false;    // the region went beyond the reach: the whole stock is used
    bool nothing = false;    // no face picked: the reach is empty
    double box[4] = {0, 0, 0, 0};  // min X, min Y, max X, max Y (NC)
    double margin = 0;       // the growth of the picked faces' box
  };
  const StockReach& Reach() const { return reach_; }
  // The result outside the reach as well (the whole stock the next step
  // gets); made once when asked. Without a reach the result itself.
  MbSolid* FullResultSolid();
  // Whether the result is the stock less listPieces (false: the stock as it was).
  bool ResultCut() const { return resultCut_; }

  // ---- computation
  MbSolid* Create3DRegionSolid(MbSolid* workSheet);
  // The group's pieces checked, united where they meet, less the part, the
  // room under its overhangs and the lumps it closes over. With `raws`, each
  // piece left gets beside it the piece as it was before the part went out
  // of it (a new solid), where the piece is exactly that solid less the part
  // and less the overhangs' room; null where it is not (lumps dropped, a
  // difference that failed).
  void FinishGroupPieces(std::vector<MbSolid*>* raws = nullptr);
  void RaschetRegionEnd();
  void RaschetFeatureRegion();
  void CutPiecesAtDepth(double size);

  // ---- work sheets
  // Null also where the extended sheet lost a floor of the sheet it was made
  // from (its faces no longer cover the floor): then sMessage names the
  // floor and sheetLostFloor_ is set, and the group is computed again by
  // the next way of extension or fails with that text.
  MbSolid* CreateExtensionWorkSolid(MbSolid* part, double x, int a);
  // For tests: each sheet the extension makes goes through this before it is
  // checked (it owns the sheet it is given and returns the sheet kept).
  std::function<MbSolid*(MbSolid* sheet)> extendedSheetFilter;
  CEdgeChain* ChooseMainChain(CNodeList& chains);

  // ---- reference faces and features (RegionWorkFaces.cpp)
  // Appends the face with one reference unless the same host object is held:
  // then the node holding that very pointer, or null for another pointer to
  // the same object. The node of the appended face otherwise.
  CNode* AddFace(IUnknown* face);
  void RemoveFace(IUnknown* face);
  // A face picked again leaves the region (unselected in the host), another
  // one joins it (selected); the face list is refilled. True when it joined.
  bool ToggleFace(IUnknown* face);
  // The same for a picked feature or body of the model tree.
  bool ToggleFeature(IUnknown* feature);
  // No reference face any more: selection cleared, list refilled, recomputed.
  void ClearAndRecompute();
  // The work faces of the 3D-surface operation: the picked faces whose offset
  // sheet (allowance + delta) can be made, and their connected neighbours
  // that can be offset too, become the reference faces; listFacesAll keeps
  // every picked face, listFacesShelled those with a sheet.
  void CollectWorkFaces(double delta);
  // The offset sheets of the face groups at the allowance + delta appended to
  // the list; a group without one is reported.
  void CreateOffsetShells(CNodeList& sheets, double delta);
  // The reference faces back to the shelled ones (A) or to all picked ones (B).
  void RestoreFacesA();
  void RestoreFacesB();

  // ---- face groups
  void BuildFaceGroups();
  void FreeFaceGroups();
  MbSolid* CreateGroupShell(int index);
  bool GetPlaneFaceZ(double& z);
  // The features recognised on the setup's part solid as face groups of the
  // host part's faces, appended to the list (like groups nested in the first
  // of their kind and sizes); nothing without a part solid or host part.
  void RecognizeFeatureGroups(CNodeList& list);
  // One key per face of the active document's top part (the face object
  // held with one reference); FreePartFaceKeys releases them.
  static void CollectPartFaceKeys(CNodeList& keys);
  static void FreePartFaceKeys(CNodeList& keys);

  // ---- display
  void ShowRegion();
  // The reference faces, or the features and bodies, selected in the host
  // document all at once (operation/RegionSelection.cpp); nothing without any.
  void HighlightFaces();
  void HighlightFeatures();
  void ShowStock();
  void HideRegion();
  void HideStock();
  void DeleteStockDisplay();
  void DeleteExtraDisplay();

  // The settings of the source region (faces and features with one new
  // reference each); nothing for itself.
  void Copy(const CRegion3D& source);
  // The ".RGN" record under the key: false when it cannot be opened (nothing
  // is written / the region stays unchanged).
  bool Save(const std::u16string& key);
  bool Load(const std::u16string& key);

  int GetOwnerType() const;
  CNodeList* GetOwnerWorkList();

  // The result of the step (the stock it leaves). With the result made
  // ahead (SetResultAhead) it may still be computed on another thread while
  // the caller goes on; ResultSolid and SettleResult wait for it.
  MbSolid* ResultSolid();
  void SetResultAhead(bool on) { resultAheadOn_ = on; }
  void SettleResult();

  // With the guess on, a piece the part most likely does not reach into is
  // taken as the piece less the part at once, and the Boolean that proves it
  // runs on another thread meanwhile. PartOutConfirmed waits for the proofs
  // of the last computation: false when one failed (the region and what was
  // made from it must then be computed again without the guess).
  void SetPartOutGuess(bool on) { partOutGuess_ = on; }
  bool PartOutConfirmed();
  // The guess for a piece (empty: CMathFacade::PartLikelyOutside).
  std::function<bool(MbSolid* piece, MbSolid* part)> partOutGuesser;

  CContour* pLevelSection = nullptr;  // not owned
  int32_t indSposob = 0;              // 0 from reference faces, 1 from features and bodies
  CMill* pMill = nullptr;             // the owning operation, not owned
  CMathFacade pMath;
  CNodeList listFaces;     // host faces, one reference each
  CNodeList listFeatures;  // host features and bodies, one reference each
  CNodeList listFacesShelled;  // work list of the 3D-surface operation, one reference each
  CNodeList listFacesAll;      // work list of the 3D-surface operation, one reference each
  double Pripusk = 0.0;
  bool isPartSubtracted = false;
  bool isDifferenceDetail = false;
  ComPtr<IUnknown> pFaceList;  // the panel's list of reference faces; null without a panel
  MbSolid* pSourceSolid = nullptr;
  MbSolid* pRegionSolid = nullptr;
  MbSolid* pResultSolid = nullptr;
  CModelTess* pStockModel = nullptr;   // owned
  CModelTess* pRegionModel = nullptr;  // owned
  CModelTess* pExtraModel = nullptr;   // owned
  CNodeList listWorkSurfaces;  // MbSolid*, one companion per piece
  CNodeList listPieces;        // MbSolid*: the material the operation removes
  CNodeList listExtraPieces;   // MbSolid*
  // ---- what the Z-level clearing machined, level by level
  // A level begins: the last level's volumes and solids are forgotten (the
  // volumes of all levels stay).
  void BeginLevelVolumes();
  // Forgets the level being cleared again (its volumes and any solids made
  // of them), for a level that is computed anew.
  void DropLastLevelVolumes();
  // Forgets the given volumes of earlier levels (those of a layer computed
  // anew or given up) and any solids made of them.
  void DropLevelVolumes(const std::vector<CLevelVolume*>& volumes);
  // Takes the volume of one node of the level being cleared.
  void AddLevelVolume(CLevelVolume* volume);
  // The machined-volume solids of every level so far (listLayerSolids),
  // those of the last level (listLastLevelSolids); the solids of volumes
  // not asked for yet are made first, in the order the volumes came.
  CNodeList& LayerSolids();
  CNodeList& LastLevelSolids();

  CNodeList listLayerContours;   // CContour*, owned
  CNodeList listLayerSolids;     // MbSolid*, owned: read through LayerSolids()
  CNodeList listLastLevelSolids; // MbSolid*, not owned: read through LastLevelSolids()
  CNodeList listLayerVolumes;    // CLevelVolume*, owned
  CNodeList listLastLevelVolumes;  // CLevelVolume*, not owned
  CNodeList listLayerPairs;      // PairRecord*, owned
  CNodeList listLayerPoints;     // RegionPointRecord*, owned
  CNodeList listGroups;          // CFaceGroup*, owned
  Bstr sMessage{u""};

 private:
  // The pieces of one face group into listPieces and listWorkSurfaces; false
  // when the computation ends.
  bool PiecesOfGroup(int index, double size);
  bool ClosesAroundPart(int index, MbSolid* sheet);
  bool WholePartPieces(int index, MbSolid* sheet, double size);
  // With floors alone picked, the stock beside the part that has nothing of
  // the part under it or over it becomes a piece down to the lowest floor:
  // begun on another thread once the group's sheets are known, added to the
  // pieces (AddOpenStockOverFloors) after them.
  void StartOpenStockOverFloors(CNodeList& sheets, double size);
  void AddOpenStockOverFloors();
  void DropOpenStock();
  struct OpenStock {
    MbOpenStockAhead* ahead = nullptr;  // owned
    MbSolid* part = nullptr;            // what it was begun for
    MbSolid* stock = nullptr;
  } openStock_;
  // The room under the part's overhangs goes out of the pieces.
  // (`raws` as FinishGroupPieces gives them, parallel to the pieces.)
  void TakeOutOverhangShadow(std::vector<MbSolid*>& pieces, std::vector<MbSolid*>& companions,
                             std::vector<MbSolid*>* raws = nullptr);
  // Lumps of the pieces closed over by the part go; the others become pieces.
  void DropCoveredLumps(std::vector<MbSolid*>& pieces, std::vector<MbSolid*>& companions,
                        std::vector<MbSolid*>* raws = nullptr);
  // The groups' pieces with what they were before the part and the room
  // under its overhangs went out of them (owned), for the final union: the
  // union of pieces side by side, each cut against the part's faces, costs
  // far more than the union of what they were less the part once.
  std::vector<std::pair<MbSolid*, MbSolid*>> rawPieces_;
  void DropRawPieces();
  // The union of the pieces less the part and the overhangs' room, made from
  // what they were before (null where one of them has no such solid).
  MbSolid* UnionOfRawPieces(const std::vector<MbSolid*>& pieces);
  // The steps of RaschetRegion inside its guards.
  void RaschetRegionSteps();
  // The steps after the face groups: the pieces of every group and the
  // result (the owner's type, the part's size).
  void PiecesOfGroups(int type, double size);
  // Work the time limit cut short is dropped, the result left the stock,
  // and the owner told.
  void DropTimedOutWork();
  bool piecesDeferred_ = false;  // see SetPiecesDeferred
  bool piecesPending_ = false;   // see PiecesPending
  double pendingSize_ = 500.0;   // the part's size the pieces put off are made for
  bool completingLate_ = false;  // CompletePieces is running
  void ReportToOwner(const Bstr& text);
  void FreeWorkLists();
  void DeleteDisplayModel(CModelTess*& model);
  // The floor whose whole plane became the work sheet of the group being
  // computed (CreateExtensionWorkSolid): of the material above the plane only
  // the lumps touching the floor are pieces. Owned; null otherwise.
  MbSolid* floorSheet_ = nullptr;
  bool sheetLostFloor_ = false;  // the last extension lost a floor (see CreateExtensionWorkSolid)
  bool computing_ = false;  // RaschetRegion is running (no nested run for the same region)
  // The room under the part's overhangs, made once per region computation
  // (it depends on the part and the stock's bottom only) for every group.
  struct OverhangShadow {
    bool kept = false;  // a computation keeps it between its groups
    bool made = false, failed = false;
    const MbSolid* part = nullptr;
    double floorZ = 0;
    MbSolid* shadow = nullptr;
    std::vector<SpacePoint> under;  // points of it under the overhangs
  } overhangShadow_;
  void ReleaseOverhangShadow();
  bool changed_ = false;    // the definition changed after the last computation
  bool stockCleared_ = false;  // see IsStockCleared
  bool stockOfEarlierStep_ = false;  // the stock is what an earlier operation left
  StockReach reach_;
  bool resultCut_ = false;
  MbSolid* fullResult_ = nullptr;   // owned, see FullResultSolid
  MbSolid* fullSource_ = nullptr;   // owned: the whole stock, made for its display
  // Whether the pieces keep inside the reach; false sends the computation
  // to the whole stock (RegionStock.cpp).
  bool PiecesWithinReach();
  void DropFullSolids();
  bool resultAheadOn_ = false;
  MbBooleanAhead* resultAhead_ = nullptr;  // owned: the result of the step being computed
  MbSolid* resultStock_ = nullptr;         // owned: the copy of the stock it is computed from
  // Each piece less the part, begun while the pieces are checked; used by
  // FinishGroupPieces for the pieces it keeps as they are.
  struct PieceLessPart {
    MbSolid* piece;
    MbSolid* part;
    MbBooleanAhead* ahead;  // owned
    bool guessed;           // the part likely stays out: begun on a copy of the piece
  };
  std::vector<PieceLessPart> lessAhead_;
  void DropPiecesLessPart();
  bool partOutGuess_ = false;
  std::vector<MbBooleanAhead*> partOutProofs_;  // owned, see PartOutConfirmed
};
