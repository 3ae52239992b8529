// The time limit of long kernel work, and the break that hands it to Open
// CASCADE's algorithms while they run.
#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbSolidOps.h"

#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

std::atomic<long long> g_deadlineMs{0};  // steady clock; 0: no limit
std::atomic<long long> g_checksLeft{0};  // checks before the limit passes; 0: not counted
std::atomic<bool> g_passed{false};       // the counted limit has passed

long long SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Asked by a running algorithm (from any of its threads) whether to stop.
class WorkBreakIndicator : public Message_ProgressIndicator {
 public:
  Standard_Boolean UserBreak() override { return MbWorkTimedOut(); }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
};

}  // namespace

void MbSetWorkTimeLimit(double seconds) {
  g_checksLeft = 0;
  g_passed = false;
  g_deadlineMs = seconds > 0 ? SteadyMs() + static_cast<long long>(seconds * 1000.0) : 0;
}

void MbSetWorkCheckLimit(long long checks) {
  g_deadlineMs = 0;
  g_passed = false;
  g_checksLeft = checks > 0 ? checks : 0;
}

bool MbWorkTimedOut() {
  if (g_passed.load()) return true;
  if (g_checksLeft.load() > 0 && g_checksLeft.fetch_sub(1) <= 1) {
    g_passed = true;
    return true;
  }
  const long long deadline = g_deadlineMs.load();
  return deadline != 0 && SteadyMs() > deadline;
}

double MbWorkSecondsLeft() {
  if (g_passed.load()) return 0;
  const long long deadline = g_deadlineMs.load();
  if (deadline == 0) return -1;
  return std::max(0.0, (deadline - SteadyMs()) / 1000.0);
}

MbWorkBreak::MbWorkBreak() : indicator_(new WorkBreakIndicator()) {}

Message_ProgressRange MbWorkBreak::Range() { return indicator_->Start(); }
