#include "platform/os/Memory.h"

#include "platform/os/Threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zavek::os {
namespace {

constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// The kB value of a "Name:   123 kB" line of a /proc file; kUnknown without it.
std::uint64_t ProcKilobytes(const char* file, const char* name)
{
    std::FILE* f = std::fopen(file, "re");
    if (!f)
        return kUnknown;
    std::uint64_t value = kUnknown;
    char line[256];
    const size_t length = std::strlen(name);
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, name, length) == 0 && line[length] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line + length + 1, "%llu", &kb) == 1)
                value = std::uint64_t(kb) * 1024;
            break;
        }
    }
    std::fclose(f);
    return value;
}

// A number file of the control group ("max" or missing: kUnknown).
std::uint64_t CgroupValue(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return kUnknown;
    unsigned long long v = 0;
    const bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    return ok ? std::uint64_t(v) : kUnknown;
}

// What the process's cgroup v2 still allows.
std::uint64_t CgroupRemaining()
{
    std::FILE* f = std::fopen("/proc/self/cgroup", "re");
    if (!f)
        return kUnknown;
    std::string group;
    char line[4096];
    while (std::fgets(line, sizeof(line), f)) {
        if (std::strncmp(line, "0::", 3) == 0) {
            group = line + 3;
            while (!group.empty() && (group.back() == '\n' || group.back() == '\r'))
                group.pop_back();
            break;
        }
    }
    std::fclose(f);
    if (group.empty())
        return kUnknown;
    const std::string base = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    const std::uint64_t max = CgroupValue(base + "/memory.max");
    if (max == kUnknown)
        return kUnknown;
    const std::uint64_t current = CgroupValue(base + "/memory.current");
    if (current == kUnknown)
        return max;
    return max > current ? max - current : 0;
}

} // namespace

std::uint64_t UsableMemoryBytes()
{
    std::uint64_t usable = ProcKilobytes("/proc/meminfo", "MemAvailable");
    usable = std::min(usable, CgroupRemaining());
    rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const std::uint64_t size = ProcKilobytes("/proc/self/status", "VmSize");
        const std::uint64_t cap = std::uint64_t(limit.rlim_cur);
        usable = std::min(usable, size == kUnknown ? cap : (cap > size ? cap - size : 0));
    }
    return usable;
}

namespace {

// Brings in the page at `at` by a write that leaves its byte as it is,
// whatever the caller writes there meanwhile: a locked read-modify-write
// (an or of nothing) is one indivisible access, so a store of the caller's
// comes wholly before or after it.
inline void TouchForWrite(unsigned char* at) noexcept
{
    __atomic_fetch_or(at, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

// A mapping whose pages the fill threads are putting in place
// (PagePlacement::Ahead): the part handed out so far and the threads at work
// in it, both under the pool's lock.
struct AheadFill {
    unsigned char* base = nullptr;
    std::size_t bytes = 0;
    std::size_t next = 0;
    int working = 0;
};

// Two threads for every mapping put in place ahead, made at the first and
// kept: they take the mappings in the order they were made, a share of
// pages at a time, and wait when there is none. Never destroyed (a mapping
// given back at the process's end still finds it; the threads end with the
// process).
struct FillPool {
    static constexpr std::size_t kThreads = 2;
    static constexpr std::size_t kShare = std::size_t(1) << 18;
    std::mutex mutex;
    std::condition_variable work, idle;
    std::deque<std::shared_ptr<AheadFill>> queue;    // mappings with pages not handed out
    std::vector<std::shared_ptr<AheadFill>> fills;   // mappings not done, to be stopped by address
    std::size_t threads = 0;
    std::size_t step = 0;

    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return !queue.empty(); });
            const std::shared_ptr<AheadFill> f = queue.front();
            const std::size_t from = f->next, to = std::min(f->bytes, from + kShare);
            f->next = to;
            if (to >= f->bytes)
                queue.pop_front();
            ++f->working;
            lock.unlock();
            for (std::size_t at = from; at < to; at += step)
                TouchForWrite(f->base + at);
            lock.lock();
            if (--f->working == 0 && f->next >= f->bytes) {
                fills.erase(std::remove(fills.begin(), fills.end(), f), fills.end());
                idle.notify_all();
            }
        }
    }
};

FillPool& Pool()
{
    static FillPool* pool = new FillPool;
    return *pool;
}

// Stops putting in place the pages of the mapping at `pages`, if that is
// going on, and waits for the threads in it to leave it.
void StopFill(void* pages) noexcept
{
    FillPool& pool = Pool();
    std::unique_lock<std::mutex> lock(pool.mutex);
    const auto it = std::find_if(pool.fills.begin(), pool.fills.end(),
                                 [pages](const std::shared_ptr<AheadFill>& f) { return f->base == pages; });
    if (it == pool.fills.end())
        return;
    const std::shared_ptr<AheadFill> f = *it;
    pool.fills.erase(it);
    pool.queue.erase(std::remove(pool.queue.begin(), pool.queue.end(), f), pool.queue.end());
    f->next = f->bytes;
    pool.idle.wait(lock, [&f] { return f->working == 0; });
}

// Hands a fresh mapping to the fill threads; false where none could be
// started. The threads bring the pages in by write faults, not by a
// populating madvise: that holds the address space's lock for reading over a
// whole share, and two threads taking it in turn kept the caller's own
// mappings and heap growth (which take it for writing) waiting until the
// lock's hand-off timeout, several milliseconds; a fault holds only the lock
// of this one mapping, for one page.
bool FillAhead(void* pages, std::size_t bytes)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || FillPool::kShare % static_cast<std::size_t>(page) != 0)
        return false;
    FillPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.step = static_cast<std::size_t>(page);
    while (pool.threads < FillPool::kThreads) {
        try {
            std::thread([&pool] { pool.Run(); }).detach();
        } catch (const std::system_error&) {
            break;
        }
        ++pool.threads;
    }
    if (pool.threads == 0)
        return false;
    auto fill = std::make_shared<AheadFill>();
    fill->base = static_cast<unsigned char*>(pages);
    fill->bytes = bytes;
    pool.fills.push_back(fill);
    pool.queue.push_back(fill);
    pool.work.notify_all();
    return true;
}

} // namespace

void* MapPages(std::size_t bytes, PagePlacement placement)
{
    if (bytes == 0)
        return nullptr;
    // Pages put in place after the call only where the system has room for
    // them all (a page missing then would fail at a touch, not here).
    if (placement == PagePlacement::Ahead && bytes >= (std::size_t(1) << 20) && UsableMemoryBytes() / 2 >= bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        if (FillAhead(p, bytes))
            return p;
        munmap(p, bytes);
    }
    // Most of the cost of fresh pages is the kernel's: finding, charging and
    // clearing every page. A large mapping is put in place by a few threads
    // at once, a share of whole pages each; a small one in the call itself.
    constexpr std::size_t kShare = std::size_t(1) << 20;
    constexpr std::size_t kMostThreads = 4;
    const long page = sysconf(_SC_PAGESIZE);
    if (bytes < 2 * kShare || page <= 0 || kShare % static_cast<std::size_t>(page) != 0) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        return p == MAP_FAILED ? nullptr : p;
    }
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto* base = static_cast<unsigned char*>(p);
    const std::size_t shares = (bytes + kShare - 1) / kShare;
    std::atomic<bool> failed{false};
    ForEachOnThreads(shares, kMostThreads, [&](std::size_t k) {
        unsigned char* from = base + k * kShare;
        const std::size_t length = std::min(kShare, bytes - k * kShare);
#ifdef MADV_POPULATE_WRITE
        if (madvise(from, length, MADV_POPULATE_WRITE) == 0)
            return;
        if (errno == ENOMEM) {
            failed = true;
            return;
        }
#endif
        // A kernel without the advice: the pages come in at a write each.
        for (std::size_t at = 0; at < length; at += static_cast<std::size_t>(page))
            *static_cast<volatile unsigned char*>(from + at) = 0;
    });
    if (failed) {
        munmap(p, bytes);
        return nullptr;
    }
    return p;
}

void UnmapPages(void* pages, std::size_t bytes) noexcept
{
    if (!pages)
        return;
    StopFill(pages);
    munmap(pages, bytes);
}

std::uint64_t ReturnFreeMemory()
{
    malloc_trim(0);
    return ProcKilobytes("/proc/self/status", "VmRSS");
}

} // namespace zavek::os
