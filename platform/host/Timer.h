#pragma once
// The host's timers: periodic callbacks of the event loop on the one
// user-interface thread (IHostTimers in HostApi.h).
//
// Time runs on the monotonic clock; in batch mode a virtual clock jumps to
// the next due tick, so every tick runs at once and the order of ticks of
// several timers is the same as in real time.
#include <cstdint>
#include <map>

#include "platform/host/HostApi.h"

namespace zavek::host {

class HostTimersImpl final : public ComObjectBase<IHostTimers> {
public:
    HostTimersImpl();

    int SetTimer(int periodMs, TimerProc proc, void* context) override;
    bool KillTimer(int id) override;
    int ActiveCount() override;
    bool BatchMode() override { return batch_; }
    void SetBatchMode(bool batch) override;
    int RunTimers(int maxTicks, int timeoutMs) override;

    // Kills every timer (a timer whose callback runs is dropped when it returns).
    void Reset();

private:
    struct Entry {
        int period = 0;
        TimerProc proc = nullptr;
        void* context = nullptr;
        std::int64_t due = 0;
        bool running = false;
        bool killed = false;
    };
    std::int64_t Now() const;
    void Purge();

    std::map<int, Entry> timers_;
    int nextId_ = 1;
    bool batch_ = false;
    std::int64_t virtualNow_ = 0;
};

// Kills every timer of the process's service (a host reset does it).
void ResetHostTimers();

} // namespace zavek::host
