#pragma once
// Machining results handed to the user as host files: a solid is written as
// a kernel model file into the setup's work folder, opened by the host as a
// part, coloured in the stock colour and saved under the chosen name (the
// host picks the format from its extension: ".m3d" a part, ".step"/".stp"
// STEP). Also the comparison of a stock solid with the part: what is left
// over and where the part was cut into.
#include <string>

#include "platform/com/Bstr.h"

class CMathFacade;
class CMill;
class MbSolid;

inline constexpr char16_t kResultNotSavedText[] = u"Не удалось сохранить файл результата";

// Writes the solid as a host file at target. Nothing without a solid (false,
// no message). A kernel file the host cannot open or a document it cannot
// save gives "Не удалось сохранить файл результата"; the temporary
// "pResult.c3d" never stays in the work folder. True when the file was saved.
bool SaveSolidAsHostPart(CMathFacade& math, const Bstr& workFolder, const std::u16string& target, MbSolid* solid);

// The result solid of the operation's machining region (as last computed;
// nothing when there is none) into a host file.
bool SaveResultToPart(CMill* operation, const std::u16string& target);

// Stock against part: excess = the stock less the part (material left),
// gouges = the part less the stock (material cut away that belongs to the
// part). New solids of the gateway (null when empty or failed); the two
// given are left as they are. Exact faces for any two solids, at the cost of
// two Booleans: the simulation compares its own stock column by column
// instead (ColumnComparison, SimulationEngine::CompareWithPart).
struct StockComparison {
    MbSolid* excess = nullptr;
    MbSolid* gouges = nullptr;
    double excessVolume = 0;
    double gougeVolume = 0;
};
StockComparison CompareStockWithPart(CMathFacade& math, MbSolid* stock, MbSolid* part);

// Installs the plan's "result model of an operation" service.
void InstallResultModelServices();
