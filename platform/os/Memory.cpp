#include "platform/os/Memory.h"

#include "platform/os/Threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// The mappings whose pages threads are putting in place (PagePlacement::Ahead).
struct AheadFill {
    void* pages = nullptr;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};
struct AheadFills {
    std::mutex mutex;
    std::vector<std::unique_ptr<AheadFill>> fills;
};
// Never destroyed: a mapping given back at the process's end still finds it
// (the threads of a fill still running then end with the process).
AheadFills& Fills()
{
    static AheadFills* fills = new AheadFills;
    return *fills;
}

// Stops and waits for the threads filling the mapping at `pages`, if any.
void StopFill(void* pages) noexcept
{
    std::unique_ptr<AheadFill> fill;
    {
        AheadFills& all = Fills();
        std::lock_guard<std::mutex> lock(all.mutex);
        for (auto it = all.fills.begin(); it != all.fills.end(); ++it)
            if ((*it)->pages == pages) {
                fill = std::move(*it);
                all.fills.erase(it);
                break;
            }
    }
    if (!fill)
        return;
    fill->stop = true;
    for (std::thread& t : fill->threads)
        t.join();
}

// Brings in the page at `at` by a write that leaves its byte as it is,
// whatever the caller writes there meanwhile: a locked read-modify-write
// (an or of nothing) is one indivisible access, so a store of the caller's
// comes wholly before or after it.
inline void TouchForWrite(unsigned char* at) noexcept
{
    __atomic_fetch_or(at, static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

// Puts the pages of a fresh mapping in place on threads of their own, a
// share of whole pages at a time; false where no thread could be started.
// The threads bring the pages in by write faults, not by a populating
// madvise: that holds the address space's lock for reading over a whole
// share, and two threads taking it in turn kept the caller's own mappings
// and heap growth (which take it for writing) waiting until the lock's
// hand-off timeout, several milliseconds; a fault holds only the lock of
// this one mapping, for one page.
bool FillAhead(void* pages, std::size_t bytes, std::size_t share, std::size_t threads)
{
    const long page = sysconf(_SC_PAGESIZE);
    if (page <= 0 || share % static_cast<std::size_t>(page) != 0)
        return false;
    auto fill = std::make_unique<AheadFill>();
    fill->pages = pages;
    AheadFill* f = fill.get();
    auto* base = static_cast<unsigned char*>(pages);
    const std::size_t shares = (bytes + share - 1) / share, step = static_cast<std::size_t>(page);
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    const auto run = [f, base, bytes, share, shares, step, next] {
        for (std::size_t k = (*next)++; k < shares && !f->stop; k = (*next)++) {
            const std::size_t end = std::min(bytes, (k + 1) * share);
            for (std::size_t at = k * share; at < end; at += step)
                TouchForWrite(base + at);
        }
    };
    for (std::size_t t = 0; t < threads; ++t) {
        try {
            fill->threads.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    if (fill->threads.empty())
        return false;
    AheadFills& all = Fills();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.fills.push_back(std::move(fill));
    return true;
}

} // namespace

void* MapPages(std::size_t bytes, PagePlacement placement)
{
    if (bytes == 0)
        return nullptr;
    // Pages put in place after the call only where the system has room for
    // them all (a page missing then would fail at a touch, not here).
    if (placement == PagePlacement::Ahead && bytes >= (std::size_t(1) << 21) && UsableMemoryBytes() / 2 >= bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        if (FillAhead(p, bytes, std::size_t(1) << 20, 2))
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
