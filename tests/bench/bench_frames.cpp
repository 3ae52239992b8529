// Motion frames from their building to the NC file through the templates of
// the sample ISO postprocessor: the frames are made (values, modal state),
// written to program lines and the lines saved as a file; lines per second
// of the whole way.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/NodeList.h"
#include "ncout/Cadre.h"
#include "ncout/ModalState.h"
#include "ncout/MotionFrames.h"
#include "platform/os/Folders.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"

namespace {

constexpr int kDistinctFrames = 10000;
constexpr int kFramesPerRun = 1000000;

std::string SamplePath() {
  std::string here = __FILE__;
  here.erase(here.rfind('/'));
  return here + "/../../resources/POSTPROCESSORS/ISO_Fanuc.py3";
}

// A zig-zag of straight moves and quarter arcs, rewound to its start.
std::vector<std::unique_ptr<CCadreISO>> MakeFrames() {
  std::vector<std::unique_ptr<CCadreISO>> frames;
  ResetProgramState();
  ModalState.F = 500;
  double x = 0, y = 0;
  const double z = -1;
  for (int k = 0; k < kDistinctFrames; ++k) {
    const double r = 2.0 + (k % 7) * 0.125;
    if (k % 2 == 0) {
      const double nx = x + 10.0 + (k % 13) * 0.01;
      frames.emplace_back(new CCadre_LineG01(x, y, z, nx, y, z, 300 + (k % 3) * 50, false, false, false));
      x = nx;
    } else {
      // Quarter arc about (x, y + r) from (x, y) to (x + r, y + r), then back down.
      const double cx = x, cy = y + r;
      CCadre_ArcG02* arc;
      if (k % 4 == 1) arc = new CCadre_ArcG03(0, cx, cy, z, r, x, y, z, cx + r, cy, z, -1, false);
      else arc = new CCadre_ArcG02(0, cx, cy, z, r, x, y, z, cx - r, cy, z, -1, false);
      arc->BuildUnits();
      x = arc->X2;
      y = arc->Y2 - r;
      frames.emplace_back(arc);
      frames.emplace_back(new CCadre_LineG01(arc->X2, arc->Y2, z, x, y, z, -1, false, false, false));
      ++k;
    }
  }
  for (auto& f : frames) {
    f->FillModalValues();
    f->SetOutputValues();
  }
  return frames;
}

void FreeLines(CNodeList& lines) { FreeProgramLines(lines); }

void BM_WriteMotionFramesThroughIsoTemplates(benchmark::State& state) {
  CPostProcessor pp;
  pp.name = u"ISO_Fanuc";
  pp.path = zavek::os::Utf8ToUtf16(SamplePath());
  if (!pp.Read()) {
    state.SkipWithError("sample postprocessor not readable");
    return;
  }
  pp.InstallGlobals();
  const std::string file = zavek::os::JoinPath(zavek::os::UserTempFolder(), "bench_frames.nc");
  long long written = 0;
  for (auto _ : state) {
    ResetProgramState();
    g_Alphabet.CalculateMetric(0);
    CNodeList lines;
    int number = 1;
    for (int done = 0; done < kFramesPerRun; done += kDistinctFrames) {
      auto frames = MakeFrames();
      for (auto& frame : frames) number = frame->Write(lines, number);
    }
    std::string text;
    for (CNode* n = lines.Head(); n; n = n->next) {
      text += n->As<ProgramLine>()->text.Utf8();
      text += '\n';
    }
    if (!zavek::os::WriteFileAtomic(file, text)) {
      state.SkipWithError("the NC file cannot be written");
      FreeLines(lines);
      break;
    }
    written += lines.Count();
    state.PauseTiming();
    FreeLines(lines);
    state.ResumeTiming();
  }
  zavek::os::RemoveFile(file);
  state.SetItemsProcessed(written);
  state.counters["lines"] = static_cast<double>(written / state.iterations());
  ResetPostProcessorGlobals();
}
BENCHMARK(BM_WriteMotionFramesThroughIsoTemplates)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
