// Result models: solids saved as host part files, and the stock-to-part
// comparison.
#include "analysis/ResultModel.h"

#include <cstdio>

#include "core/CoreMessages.h"
#include "core/MathFacade.h"
#include "operation/Mill.h"
#include "operation/Region3D.h"
#include "platform/os/TextCodec.h"
#include "setup/SPID.h"
#include "shell/HostConnection.h"
#include "shell/Plan.h"
#include "shell/Settings.h"

namespace {

// Keeps the low 24 bits as six hex digits. A COLORREF holds red in its lowest byte, so the text
// runs blue, green, red: pure red, RGB(255, 0, 0), gives "0000FF".
std::u16string ColorText(COLORREF color) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%06X", static_cast<unsigned>(color) & 0xFFFFFFu);
  return zavek::os::Utf8ToUtf16(buffer);
}

void ResultNotSaved() {
  if (g_Api7Application)
    g_Api7Application->MessageBox(g_Api7Application->MainWindow(), kResultNotSavedText, kModuleCaption,
                                  MB_OK | MB_ICONEXCLAMATION);
  else
    ShowModuleMessage(kResultNotSavedText);
}

Bstr WorkFolder() {
  CSPID* setup = GetSPID();
  return setup ? setup->sSessionFolder : Bstr(u"");
}

}  // namespace

// A missing solid or host application returns false silently; any later failure leaves saved false
// and shows the message once. The temporary name is fixed, so two saves into the same work folder
// must not overlap.
bool SaveSolidAsHostPart(CMathFacade& math, const Bstr& workFolder, const std::u16string& target, MbSolid* solid) {
  if (!solid || !g_Api7Application) return false;
  const std::u16string temporary = workFolder.Utf16() + u"/pResult.c3d";
  const std::string temporaryPath = zavek::os::Utf16ToUtf8(temporary);
  bool saved = false;
  if (math.WriteSolidFile(Bstr(temporary), solid)) {
    ComPtr<zavek::host::IDocuments> documents = g_Api7Application->Documents();
    ComPtr<zavek::host::IDocument> document = documents ? documents->Open(temporary, false, false) : nullptr;
    if (document) {
      // The colour is set before SaveAs so that the saved file carries it. A document without a
      // top part is still saved, just uncoloured.
      if (ComPtr<zavek::host::IPart> part = document->TopPart()) part->SetProperty("color", ColorText(g_Settings.ColorStock));
      saved = document->SaveAs(target);
      document->Close(false);
    }
  }
  if (!saved) ResultNotSaved();
  // Reached whether or not the file was written or opened, and after the document was closed,
  // since an open document could keep the file in use.
  std::remove(temporaryPath.c_str());
  return saved;
}

bool SaveResultToPart(CMill* operation, const std::u16string& target) {
  if (!operation || !operation->pRegion) return false;
  return SaveSolidAsHostPart(operation->pRegion->pMath, WorkFolder(), target, operation->pRegion->FullResultSolid());
}

// For bars of equal section, stock from 0 to 10 and part from 2 to 12, the excess is the piece
// from 0 to 2 and the gouges the piece from 10 to 12. A missing input returns nulls and zero
// volumes.
StockComparison CompareStockWithPart(CMathFacade& math, MbSolid* stock, MbSolid* part) {
  StockComparison result;
  if (!stock || !part) return result;
  // The Boolean difference replaces its first solid: each works on a copy,
  // dropped again when the difference fails.
  auto difference = [&math](MbSolid* a, MbSolid* b) -> MbSolid* {
    MbSolid* copy = math.CopySolid(a);
    if (!copy) return nullptr;
    Bstr text(u"");
    MbSolid* r = math.BooleanDifference(copy, b, text, 1);
    if (!r) math.DeleteSolid(copy);
    return r;
  };
  result.excess = difference(stock, part);
  result.gouges = difference(part, stock);
  result.excessVolume = math.SolidVolume(result.excess);
  result.gougeVolume = math.SolidVolume(result.gouges);
  return result;
}

void InstallResultModelServices() { GetPlanServices().saveResultToPart = &SaveResultToPart; }

namespace {
// Runs the installation during static initialisation, so GetPlanServices() must already be usable
// at that time.
const bool g_resultModelServicesInstalled = (InstallResultModelServices(), true);
}  // namespace
