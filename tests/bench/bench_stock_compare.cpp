// The simulated stock compared with the part, as the user waits for it: the
// arched example part's 3D-surface finish at a 0.05 mm step (end mill D10,
// about 38,000 NC lines) played by command 12 at speed factor 1000, once
// without the comparison and once with the panel's comparison pressed after
// the run (button 10161): the comparison's time is the difference of the two
// command 12 steps. Peak memory of each job beside it.
//
// Before: the comparison through Booleans of the stock solid and the part
// (--boolean): the stock is saved as STEP by the same job (button 10160),
// read back here with the part, and the two differences stock - part and
// part - stock are timed in a child process, stopped after --cap seconds.
//
// No peer does the same work: FreeCAD's path simulation shows the cut stock
// but does not compare it with the part, and a Boolean of the two solids in
// FreeCAD is the same Open CASCADE Boolean timed as "before". Zavek's figures
// only.
//
//   bench_stock_compare [--boolean] [--cap seconds]
#include <STEPControl_Reader.hxx>
#include <TopoDS_Shape.hxx>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"
#include "tests/bench/BenchJobs.h"

namespace {

using benchjobs::RunMeasured;
using benchjobs::StepSeconds;

enum class After { Nothing, Compare, SaveStock };

std::string JobText(const std::string& part, After after)
{
    std::string text = benchjobs::SurfaceFinishJobText(part);
    if (after == After::Compare)
        text += "panel set \"Управление процессом визуализации\" 10161\n";
    if (after == After::SaveStock)
        text += "panel set \"Управление процессом визуализации\" 10160\n"
                "panel ok\n"
                "file ${OUT}/stock.step\n";
    else
        text += "panel ok\n";
    return text + "command 12\nclose nosave\n";
}

std::unique_ptr<MbSolid> ReadSolid(const std::string& path)
{
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
        return nullptr;
    reader.TransferRoots();
    return std::unique_ptr<MbSolid>(MbOcct::NewSolid(reader.OneShape(), MbSNameMaker()));
}

// The two Booleans of the comparison as it was made before, in a child
// stopped after cap seconds: their time, or -1 when stopped or failed.
double BooleanCompareSeconds(const std::string& stockPath, const std::string& partPath, int cap, std::string& what)
{
    std::fflush(stdout);  // the child would write what is buffered again
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        alarm(static_cast<unsigned>(cap));
        auto stock = ReadSolid(stockPath), part = ReadSolid(partPath);
        if (!stock || !part)
            _exit(3);
        const auto t0 = std::chrono::steady_clock::now();
        MbSolid *excess = nullptr, *gouges = nullptr;
        BooleanResult(*stock, *part, bo_Difference, MbSNameMaker(1), excess);
        BooleanResult(*part, *stock, bo_Difference, MbSNameMaker(1), gouges);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  (stock %zu faces; excess %s, gouges %s)\n", stock->GetFacesCount(), excess ? "made" : "none",
                    gouges ? "made" : "none");
        std::fflush(stdout);
        std::FILE* f = std::fopen((stockPath + ".seconds").c_str(), "w");
        if (f) {
            std::fprintf(f, "%.3f\n", s);
            std::fclose(f);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        what = "stopped after " + std::to_string(cap) + " s";
        return -1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        what = "failed (the STEP files could not be read)";
        return -1;
    }
    std::ifstream in(stockPath + ".seconds");
    double s = -1;
    in >> s;
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    bool boolean = false;
    int cap = 600;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--boolean"))
            boolean = true;
        else if (!std::strcmp(argv[i], "--cap") && i + 1 < argc)
            cap = std::max(1, std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: bench_stock_compare [--boolean] [--cap seconds]\n");
            return 2;
        }
    }
    namespace fs = std::filesystem;
    const fs::path stage = fs::path(ZAVEK_BENCH_PROGRAM).parent_path();
    const std::string part = (stage / "examples/parts/arched.step").string();
    const fs::path work = fs::temp_directory_path() / ("zavek_bench_compare_" + std::to_string(getpid()));
    const std::string out = (work / "out").string();
    fs::create_directories(out);
    struct Run {
        After after;
        double seconds = -1, peakMb = 0;
    } runs[] = {{After::Nothing}, {After::Compare}, {After::SaveStock}};
    for (Run& r : runs) {
        if (r.after == After::SaveStock && !boolean)
            continue;
        const fs::path job = work / "compare.job";
        std::ofstream(job) << JobText(part, r.after);
        std::string text;
        if (!RunMeasured({ZAVEK_BENCH_PROGRAM, "--batch", "--times", "--out", out, job.string()},
                    (work / "job.txt").string(), text, r.peakMb)) {
            std::fprintf(stderr, "the job failed:\n%s\n", text.substr(0, 4000).c_str());
            fs::remove_all(work);
            return 1;
        }
        r.seconds = StepSeconds(text, "command 12");
    }
    int lines = 0;
    {
        std::ifstream nc(out + "/surface.nc");
        std::string line;
        while (std::getline(nc, line))
            ++lines;
    }
    std::printf("stock compared with the part, arched part, 3D-surface finish at 0.05 mm (%d NC lines):\n", lines);
    std::printf("  Zavek   command 12 played %.2f s (peak %.1f MB); played and compared %.2f s (peak %.1f MB): "
                "the comparison %.2f s\n",
                runs[0].seconds, runs[0].peakMb, runs[1].seconds, runs[1].peakMb, runs[1].seconds - runs[0].seconds);
    if (boolean) {
        std::string what;
        const double s = BooleanCompareSeconds(out + "/stock.step", part, cap, what);
        if (s >= 0)
            std::printf("  before  the comparison through Booleans of the stock solid and the part: %.2f s "
                        "(Booleans/grid %.1f)\n",
                        s, s / std::max(1e-9, runs[1].seconds - runs[0].seconds));
        else
            std::printf("  before  the comparison through Booleans of the stock solid and the part: %s\n",
                        what.c_str());
    }
    std::printf("  no peer: FreeCAD's path simulation does not compare its stock with the part\n");
    fs::remove_all(work);
    return 0;
}
