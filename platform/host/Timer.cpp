/*
 * Runs periodic callbacks from one map of timers, keyed by a growing id. RunTimers is the loop: it
 * picks the earliest due entry, waits for it or moves the virtual clock, and calls it. Callbacks
 * may set or kill timers or call RunTimers again, so a running entry is only marked as killed and
 * Purge erases it later.
 */
#include "platform/host/Timer.h"

#include <chrono>
#include <thread>

#include "platform/os/Clock.h"

namespace zavek::host {

namespace {

HostTimersImpl& Service()
{
    // Made once and kept for the life of the process (its callbacks may run
    // up to the end); one reference is held here.
    static HostTimersImpl* service = [] {
        auto* s = new HostTimersImpl;
        s->AddRef();
        return s;
    }();
    return *service;
}

} // namespace

HostTimersImpl::HostTimersImpl() = default;

std::int64_t HostTimersImpl::Now() const
{
    return batch_ ? virtualNow_ : zavek::os::MonotonicMs();
}

void HostTimersImpl::SetBatchMode(bool batch)
{
    if (batch == batch_)
        return;
    // The due times stay relative to the clock that is left.
    const std::int64_t from = Now();
    batch_ = batch;
    const std::int64_t to = Now();
    // With the real clock at 5000, the virtual one at 0 and a due time of 5100, entering batch
    // mode adds 0 - 5000, so the timer is still 100 ms away.
    for (auto& [id, e] : timers_)
        e.due += to - from;
}

int HostTimersImpl::SetTimer(int periodMs, TimerProc proc, void* context)
{
    if (periodMs < 1 || !proc)
        return 0;
    // Ids grow and are not reused, so an old id cannot kill a newer timer; 0 is left to mean
    // failure.
    const int id = nextId_++;
    Entry e;
    e.period = periodMs;
    e.proc = proc;
    e.context = context;
    e.due = Now() + periodMs;
    timers_[id] = e;
    return id;
}

bool HostTimersImpl::KillTimer(int id)
{
    auto it = timers_.find(id);
    if (it == timers_.end() || it->second.killed)
        return false;
    if (it->second.running)
        it->second.killed = true;  // dropped when its callback returns
    else
        timers_.erase(it);
    return true;
}

int HostTimersImpl::ActiveCount()
{
    int n = 0;
    for (const auto& [id, e] : timers_)
        if (!e.killed)
            ++n;
    return n;
}

void HostTimersImpl::Purge()
{
    for (auto it = timers_.begin(); it != timers_.end();)
        it = (it->second.killed && !it->second.running) ? timers_.erase(it) : std::next(it);
}

void HostTimersImpl::Reset()
{
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->second.running) {
            it->second.killed = true;
            ++it;
        } else {
            it = timers_.erase(it);
        }
    }
}

int HostTimersImpl::RunTimers(int maxTicks, int timeoutMs)
{
    const std::int64_t start = zavek::os::MonotonicMs();
    int ticks = 0;
    while (maxTicks <= 0 || ticks < maxTicks) {
        Purge();
        // The next timer that may be entered: the earliest due among those
        // whose callback is not running.
        int nextId = 0;
        std::int64_t due = 0;
        for (const auto& [id, e] : timers_) {
            if (e.killed || e.running)
                continue;
            // Strictly less, on a map walked by id: of two timers due together the older one goes
            // first.
            if (nextId == 0 || e.due < due) {
                nextId = id;
                due = e.due;
            }
        }
        if (nextId == 0)
            break;
        if (batch_) {
            if (due > virtualNow_)
                virtualNow_ = due;
        } else {
            const std::int64_t now = zavek::os::MonotonicMs();
            // The due time itself is compared, so the loop ends at once instead of sleeping
            // towards a tick beyond the limit.
            if (timeoutMs > 0 && due - start > timeoutMs)
                break;
            if (due > now)
                std::this_thread::sleep_for(std::chrono::milliseconds(due - now));
        }
        Entry& e = timers_[nextId];
        // Stepped from the old due time, not from now, so a late callback does not shift the
        // rhythm; missed ticks follow without a wait.
        e.due += e.period;
        e.running = true;
        const TimerProc proc = e.proc;
        void* context = e.context;
        ++ticks;
        try {
            proc(context, nextId);
        } catch (...) {
            auto it = timers_.find(nextId);
            if (it != timers_.end())
                it->second.running = false;
            // An entry killed before the throw stays until the next Purge.
            throw;
        }
        auto it = timers_.find(nextId);
        if (it != timers_.end())
            it->second.running = false;
    }
    Purge();
    return ticks;
}

void ResetHostTimers()
{
    Service().Reset();
}

ComPtr<IHostTimers> HostTimers()
{
    return ComPtr<IHostTimers>(&Service());
}

} // namespace zavek::host
