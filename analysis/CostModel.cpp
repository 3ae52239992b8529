// Cost sheets, the tool cost table, the cost scope and the sheet records.
// Four names of the sheets begin with the Cyrillic letter U+0421 (written
// \u0421 below), all others with the Latin C; a formula that spells a name
// with the other letter does not find the row.
#include "analysis/CostModel.h"

#include "analysis/CostDialog.h"
#include "analysis/Statistics.h"
#include "core/MathFacade.h"
#include "platform/host/HostApi.h"
#include "postproc/ParametersPart.h"
#include "shell/HostConnection.h"

#include "core/Globals.h"
#include "operation/Mill.h"
#include "platform/com/ComError.h"
#include "postproc/PostServices.h"
#include "postproc/TextHelpers.h"
#include "setup/ParamTool.h"
#include "setup/SPID.h"
#include "shell/DocumentStore.h"
#include "shell/Plan.h"

// ---- sheets ----------------------------------------------------------------

CCalculateSheet::CCalculateSheet(const std::u16string& code, const std::u16string& title) {
  SetCode(code);
  SetTitle(title);
  SetDescription(title);
  sFootnote.clear();
  SetType(u"Calculate");
}

void CCalculateSheet::AddRow(const char16_t* name, const char16_t* caption, double value, const char16_t* formula) {
  AddParamDouble(name, value, caption, u"");
  if (formula) {
    // The formula goes into the row just added.
    --nRows;
    SetParamFormula(formula);
    ++nRows;
  }
}

CCalculate_C1::CCalculate_C1() : CCalculateSheet(u"\u04211", u"Исходные данные") {
  AddRow(u"Tosn", u" Основное время обработки детали, мин", 0, u"_TOSN");
  AddRow(u"Tvsp", u" Вспомогательное время, мин", 0.5, u"_TVSP");
  AddRow(u"Tsht", u" Штучное время, мин", 0, u"Tosn+Tvsp");
  AddRow(u"_NPAR", u" Размер партии, шт", 500);
  AddRow(u"_TPZK", u" Подготовительно-заключительное время, мин", 30);
  AddRow(u"Ts_k", u" Штучно-калькуляционное время, мин", 0, u"Tsht+_TPZK/_NPAR");
}

CCalculate_C2::CCalculate_C2() : CCalculateSheet(u"\u04212", u"Затраты на материал") {
  AddRow(u"Mzag", u" Масса заготовки, кг", 0, u"_MZAG");
  AddRow(u"Mdet", u" Масса детали, кг", 0, u"_MDET");
  AddRow(u"Cm", u" Цена 1 кг материала, руб/кг", 140, u"37500/(90*90*3.14*6*_DENS/4)*1000");
  AddRow(u"Co", u" Цена 1 кг возвратных отходов, руб/кг", 18);
  AddRow(u"Cmat", u" ИТОГО: Затраты на материал, руб", 0, u"Mzag*Cm-(Mzag-Mdet)*Co");
}

CCalculate_C3::CCalculate_C3() : CCalculateSheet(u"\u04213", u"Затраты на зарплату") {
  AddRow(u"Ctrf", u" Часовая тарифная ставка рабочего, руб", 350);
  AddRow(u"Nrab", u" Количество рабочих, чел", 1);
  AddRow(u"Kprm", u" Коэффициент, учитывающий доплаты и премии", 1.25);
  AddRow(u"Kdop", u" Коэффициент, учитывающий доп. заработную плату", 0.15);
  AddRow(u"Ksoc", u" Коэффициент отчислений на социальные нужды", 1.305);
  AddRow(u"Cosn", u" Основная зарплата рабочих на одно изделие, руб", 0, u"Ts_k*Ctrf*Kprm/60/Nrab");
  AddRow(u"Cdop", u" Дополнительная зарплата рабочих, руб", 0, u"Cosn*Kdop");
  AddRow(u"Csoc", u" Социальные отчисления с зарплаты, руб", 0, u"(Cosn+Cdop)*Ksoc");
  AddRow(u"Czrp", u" ИТОГО: Затраты на зарплату, руб", 0, u"Cosn+Cdop+Csoc");
}

CCalculate_C5::CCalculate_C5() : CCalculateSheet(u"\u04215", u"Затраты на оборудование") {
  AddRow(u"C_ob", u" Балансовая стоимость оборудования, тыс. руб", 11500);
  AddRow(u"H_ob", u" Годовая норма амортизации оборудования, %", 10);
  AddRow(u"C_in", u" Балансовая стоимость ценного инструмента, тыс. руб", 350);
  AddRow(u"H_in", u" Годовая норма амортизации ценного инструмента, %", 20);
  AddRow(u"\u0421_inlim", u" Критерий отнесения инструмента к ценному, тыс. руб", 40);
  AddRow(u"H_vm", u" Норма затрат на вспомогательные материалы в год, тыс. руб", 15);
  AddRow(u"Q_ob", u" Мощность оборудования, кВт", 10.5);
  AddRow(u"C_kvt", u" Цена одного кВт\u00B7ч электроэнергии, руб", 3.7);
  AddRow(u"Fd", u" Действительный фонд времени работы оборудования, ч", 2070);
  AddRow(u"C_rem", u" Годовые затраты на текущий ремонт оборудования, тыс. руб", 70);
  AddRow(u"A_ob", u" Амортизация оборудования в год, тыс. руб", 0, u"C_ob*H_ob/100");
  AddRow(u"A_in", u" Амортизация дорогостоящего инструмента в год, тыс. руб", 0, u"C_in*H_in/100");
  // The caption begins with a Latin C.
  AddRow(u"C_el", u" C" u"тоимость годового расхода электроэнергии, тыс. руб", 0, u"Fd*Q_ob*C_kvt/1000");
  AddRow(u"C_ob_year", u" Годовые затраты на оборудование, тыс. руб", 0, u"A_ob+A_in+H_vm+C_el+C_rem");
  AddRow(u"Cobr", u" ИТОГО: Затраты на оборудование на одно изделие, руб", 0, u"1000*C_ob_year*Ts_k/Fd/60");
}

CCalculate_C6::CCalculate_C6() : CCalculateSheet(u"\u04216", u"Затраты общецеховые") {
  AddRow(u"\u0421_pm", u" Зарплата цехового персонала в месяц, тыс.руб", 150);
  AddRow(u"\u0421_ceh", u" Годовая зарплата цехового персонала, тыс. руб", 0, u"12*\u0421_pm");
  AddRow(u"\u0421_soc", u" Социальные отчисления с зарплаты цех. персонала, тыс. руб", 0, u"\u0421_pm*Ksoc");
  AddRow(u"C_zrp", u" Годовые затраты на зарплату цехового персонала, тыс. руб", 0, u"\u0421_ceh+\u0421_soc");
  AddRow(u"C_FND", u" Годовая амортизация основных фондов, тыс. руб", 250);
  AddRow(u"C_remFND", u" Годовые затраты на содерж. и ремонт осн. фондов, тыс. руб", 75);
  AddRow(u"C_NIOKR", u" Годовые затраты на НИОКР и обучение персонала, тыс. руб", 35);
  AddRow(u"C_OHR", u" Годовые затраты на охрану труда, тыс. руб", 25);
  AddRow(u"F_dceh", u" Действительный фонд времени работы всех станков цеха, ч", 2070, u"Fd*5");
  AddRow(u"C_ceh_year", u" Цеховые затраты в год, тыс. руб", 0, u"C_zrp+C_FND+C_remFND+C_NIOKR+C_OHR");
  AddRow(u"Cceh", u" ИТОГО: Цеховые затраты на одно изделие, руб", 0, u"1000*C_ceh_year*Ts_k/F_dceh/60");
}

CCalculate_C7::CCalculate_C7() : CCalculateSheet(u"\u04217", u"Затраты итоговые") {
  AddRow(u"Cmat_", u" Затраты на материал, руб", 0, u"Cmat");
  AddRow(u"Czrp_", u" Затраты на зарплату, руб", 0, u"Czrp");
  AddRow(u"Cins_", u" Затраты на инструмент, руб", 0, u"Cins");
  AddRow(u"Cobr_", u" Затраты на оборудование, руб", 0, u"Cobr");
  AddRow(u"Cceh_", u" Цеховые затраты, руб", 0, u"Cceh");
  AddRow(u"Csum", u" ИТОГО: Суммарные затраты на одну деталь, руб", 0, u"Cmat+Czrp+Cins+Cobr+Cceh");
  AddRow(u"CsumN", u" Суммарные затраты на партию деталей, тыс. руб", 0, u"Csum*_NPAR/1000");
}

// ---- tool cost table -------------------------------------------------------

void CostToolTable::FillFromSetup(CSPID* setup) {
  rows.clear();
  total = 0;
  if (!setup) return;
  for (int i = 0; i < setup->GetToolCount(); ++i) {
    ParamTool* tool = setup->GetToolPosition(i);
    if (!tool || tool->sToolName.empty()) continue;
    CostToolRow row;
    row.price = tool->ToolPrice;
    row.hourlyRate = tool->ToolNorm;
    row.tool = tool;
    row.position = i;
    rows.push_back(row);
  }
}

double* CostToolTable::FindCins(const std::string& name) {
  if (name != "Cins") return nullptr;
  if (!(total > g_Tolerance)) CostToolTotals(*this);
  return &total;
}

namespace {
// The value an operation answers for a name, or the fallback.
double OperationValue(CMill& operation, const char* name, double fallback) {
  const double* value = operation.GetVariable(name);
  return value ? *value : fallback;
}
}  // namespace

void CostToolTotals(CostToolTable& tools) {
  tools.total = 0;
  for (CostToolRow& row : tools.rows) {
    row.lifeShare = 0;
    double time = 0;
    const int count = tools.plan ? tools.plan->GetTurnCount() : 0;
    for (int j = 0; j < count; ++j) {
      CMill* operation = tools.plan->GetTurn(j);
      // An operation counts for the tool position it uses (not for the row
      // of that number: positions without a tool have no row).
      if (!operation || operation->nToolPosition != row.position) continue;
      PATH_TOTALS* totals = operation->ComputeTotals();
      time += totals->workTime;
      delete totals;
      const double life = OperationValue(*operation, "_TIME", operation->TT);
      // A tool life of 0 would make the share infinite: such an operation
      // adds its time but no share.
      if (life > g_Tolerance) row.lifeShare += OperationValue(*operation, "_TRAB", 0.0) / life;
    }
    row.workTime = time;
    row.cost = time * row.hourlyRate / 60;
    tools.total += row.cost;
  }
}

// ---- scope -----------------------------------------------------------------

CALCULATE_PARAMETERS::CALCULATE_PARAMETERS(PARAMETERS* planScope, CostToolTable* toolTable)
    : OPERATION_PARAMETERS(nullptr, planScope), tools(toolTable) {}

double* CALCULATE_PARAMETERS::FindVariable(const std::string& name) {
  // After a failure within the same row nothing more is answered.
  if (!PostModalState().sEvalError.empty()) return nullptr;
  for (int i = 0; i < sheets.Count(); ++i) {
    CNode* node = sheets.FindNodeByIndex(i);
    auto* sheet = node ? node->As<CCycle_Auto>() : nullptr;
    if (!sheet) continue;
    if (double* value = sheet->GetParamValue(name)) {
      // A row whose own formula failed has no value: the rows that use it
      // fail too instead of going on from 0.
      const CycleParamSlot* row = sheet->FindParam(postproc_text::From8(name));
      if (row && row->isError) {
        SetError(u"Ошибка вычисления " + row->sName);
        return nullptr;
      }
      return value;
    }
  }
  if (tools) {
    if (tools->hasBadInput && name == "Cins") {
      SetError(u"Ошибка вычисления Cins");
      return nullptr;
    }
    if (double* value = tools->FindCins(name)) return value;
  }
  return OPERATION_PARAMETERS::FindVariable(name);
}

// ---- the sheets of one estimate ------------------------------------------

CostSheets::CostSheets(CPLAN* plan) : scope(plan ? plan->GetPlanScope() : nullptr, &tools) {
  tools.plan = plan;
  for (int i = 0; i < kSheetCount; ++i) {
    scope.sheets.Append(&Sheet(i));
    Sheet(i).AttachFeatureScope(&scope);
  }
}

CCycle_Auto& CostSheets::Sheet(int index) {
  switch (index) {
    case 0: return c1;
    case 1: return c2;
    case 2: return c3;
    case 3: return c5;
    case 4: return c6;
    default: return c7;
  }
}

std::u16string CostSheets::RecordKey(int index) {
  static const char16_t* const kKeys[kSheetCount] = {u"Zavek.TURN.C1", u"Zavek.TURN.C2", u"Zavek.TURN.C3",
                                                     u"Zavek.TURN.C5", u"Zavek.TURN.C6", u"Zavek.TURN.C7"};
  return kKeys[index < 0 || index >= kSheetCount ? kSheetCount - 1 : index];
}

void CostSheets::Calculate() {
  c1.CalculateParams(false);
  c2.CalculateParams(false);
  c3.CalculateParams(false);
  CostToolTotals(tools);
  c5.CalculateParams(false);
  c6.CalculateParams(false);
  c7.CalculateParams(false);
}

bool CostSheets::Load() {
  bool ok = true;
  for (int i = 0; i < kSheetCount; ++i) {
    try {
      CDocumentStore store;
      if (store.OpenRecordForRead(Bstr(RecordKey(i)))) Sheet(i).Load(store);
    } catch (const ComError&) {
      ok = false;  // no document, or a stored value of the wrong type: the sheet stays as it was
    }
  }
  return ok;
}

bool CostSheets::Save() {
  bool ok = true;
  for (int i = 0; i < kSheetCount; ++i) {
    try {
      CDocumentStore store;
      if (!store.OpenRecordForWrite(Bstr(RecordKey(i)))) {
        ok = false;
        continue;
      }
      // The sheet's rows go into the record of this key, "." and the code;
      // the sheet record itself stays empty and tells that the sheet was stored.
      const bool hasRows = Sheet(i).HasValueText();
      if (!Sheet(i).Save(store) && hasRows) ok = false;
      if (!store.Commit()) ok = false;
    } catch (const ComError&) {
      ok = false;
    }
  }
  return ok;
}

// ---- plan batch parameters -------------------------------------------------

void LoadBatchParams(double& batchSize, double& preparationTime) {
  CCalculate_C1 sheet;
  try {
    CDocumentStore store;
    if (store.OpenRecordForRead(Bstr(CostSheets::RecordKey(0)))) sheet.Load(store);
  } catch (const ComError&) {
    // No document, or a damaged record (which changes no row): the defaults stand.
  }
  batchSize = sheet.rows[3].dValue;
  preparationTime = sheet.rows[4].dValue;
}

// ---- masses and density of the part ---------------------------------------

namespace {

ComPtr<zavek::host::IPart> ActiveTopPart() {
  if (!g_Api7Application) return nullptr;
  ComPtr<zavek::host::IDocument> document = g_Api7Application->ActiveDocument();
  return document ? document->TopPart() : nullptr;
}

}  // namespace

// The part's own density; without one, the density the materials reference
// book gave for the part's material when the plan last read it.
double GetPartDensity() {
  ComPtr<zavek::host::IPart> part = ActiveTopPart();
  if (!part) return 0.0;
  const double own = FirstNumberInText(part->Property("density"));
  if (own > 0) return own;
  CPLAN* plan = GetPlan();
  const DETAIL_PARAMETERS* read = plan ? plan->partParameters.get() : nullptr;
  if (read && read->sMaterial == part->Property("material") && read->bookDensity > 0) return read->bookDensity;
  return 0.0;
}

// The host's mass of the part; without one (the part has no density of its
// own) the part solid's volume times the density of its material.
double GetPartMass() {
  ComPtr<zavek::host::IPart> part = ActiveTopPart();
  if (!part) return 0.0;
  const double own = FirstNumberInText(part->Property("mass"));
  if (own > 0) return own;
  const double density = GetPartDensity();
  CSPID* setup = GetSPID();
  if (!(density > 0) || !setup || !setup->pPartSolid) return 0.0;
  return CMathFacade().SolidVolume(setup->pPartSolid) * density / 1000000.0;
}

double GetBlankMass() {
  CSPID* setup = GetSPID();
  if (!setup) return 0;
  if (!setup->pStockSolid) GetPlanSetupLink().LoadStock(*setup);
  if (!setup->pStockSolid) return 0;
  return CMathFacade().SolidVolume(setup->pStockSolid) * GetPartDensity() / 1000000.0;
}

void InstallCostServices() {
  PlanServices& services = GetPlanServices();
  services.loadBatchParams = &LoadBatchParams;
  services.blankMass = &GetBlankMass;
  services.partMass = &GetPartMass;
  services.partDensity = &GetPartDensity;
  GetStatisticsServices().costEstimate = &RunCostEstimate;
}

namespace {
// Installed when the add-in is loaded.
const bool g_costServicesInstalled = (InstallCostServices(), true);
}  // namespace
