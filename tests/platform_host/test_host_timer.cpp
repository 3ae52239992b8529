// The host's timers: periodic callbacks in batch mode and in real time,
// killing from inside a callback, and no re-entry of a running callback.
#include <gtest/gtest.h>

#include <vector>

#include "platform/host/Timer.h"
#include "platform/os/Clock.h"

namespace {

using namespace zavek::host;

struct Log {
    std::vector<int> ids;
    int stopAfter = 0;
    int nested = 0;
    bool pumpInside = false;
};

void Record(void* context, int id)
{
    auto* log = static_cast<Log*>(context);
    log->ids.push_back(id);
    if (log->pumpInside)
        log->nested += HostTimers()->RunTimers(5, 0);
    if (log->stopAfter > 0 && static_cast<int>(log->ids.size()) >= log->stopAfter)
        HostTimers()->KillTimer(id);
}

class HostTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetHostTimers(); }
    void TearDown() override
    {
        ResetHostTimers();
        HostTimers()->SetBatchMode(false);
    }
};

TEST_F(HostTimerTest, BatchRunsEveryTickAtOnceInDueOrder)
{
    auto timers = HostTimers();
    timers->SetBatchMode(true);
    Log fast, slow;
    fast.stopAfter = 8;  // 25 ms x 8 = 200 ms
    slow.stopAfter = 2;  // 100 ms x 2
    const int a = timers->SetTimer(25, Record, &fast);
    const int b = timers->SetTimer(100, Record, &slow);
    ASSERT_GT(a, 0);
    ASSERT_NE(a, b);
    EXPECT_EQ(timers->ActiveCount(), 2);
    const auto t0 = zavek::os::MonotonicMs();
    EXPECT_EQ(timers->RunTimers(0, 0), 10);
    EXPECT_LT(zavek::os::MonotonicMs() - t0, 150);  // no waiting for 200 ms
    EXPECT_EQ(fast.ids.size(), 8u);
    EXPECT_EQ(slow.ids.size(), 2u);
    EXPECT_EQ(timers->ActiveCount(), 0);
    // Bad arguments give no timer; unknown ids are not killed.
    EXPECT_EQ(timers->SetTimer(0, Record, &fast), 0);
    EXPECT_EQ(timers->SetTimer(25, nullptr, &fast), 0);
    EXPECT_FALSE(timers->KillTimer(a));
}

TEST_F(HostTimerTest, RealTimeTicksWaitForTheirPeriod)
{
    auto timers = HostTimers();
    Log log;
    log.stopAfter = 3;
    timers->SetTimer(10, Record, &log);
    const auto t0 = zavek::os::MonotonicMs();
    EXPECT_EQ(timers->RunTimers(0, 5000), 3);
    EXPECT_GE(zavek::os::MonotonicMs() - t0, 29);
    // maxTicks bounds a run; the timer stays for the next one.
    Log endless;
    const int id = timers->SetTimer(1, Record, &endless);
    EXPECT_EQ(timers->RunTimers(4, 0), 4);
    EXPECT_EQ(timers->ActiveCount(), 1);
    EXPECT_TRUE(timers->KillTimer(id));
}

TEST_F(HostTimerTest, NestedRunNeverReentersARunningCallback)
{
    auto timers = HostTimers();
    timers->SetBatchMode(true);
    Log log;
    log.pumpInside = true;
    log.stopAfter = 3;
    timers->SetTimer(25, Record, &log);
    timers->RunTimers(0, 0);
    EXPECT_EQ(log.ids.size(), 3u);
    EXPECT_EQ(log.nested, 0);
}

} // namespace
