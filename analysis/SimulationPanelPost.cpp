// The simulation panel's run of an external postprocessor.
#include "analysis/SimulationPanel.h"
#include "ncout/ExternalPost.h"

void AttachPostprocessorMotions(CPROGRAM& program, const CNodeList& lines) {
  if (CPROGRAM::IsOwnOutput()) return;
  if (WriteInputTmp(lines) && program.RunExternalPostprocessor(nullptr, nullptr)) program.ReadPathTmp();
}
