#include "platform/os/Memory.h"

#include "platform/os/Threads.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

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

void* MapPages(std::size_t bytes)
{
    if (bytes == 0)
        return nullptr;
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
    if (pages)
        munmap(pages, bytes);
}

std::uint64_t ReturnFreeMemory()
{
    malloc_trim(0);
    return ProcKilobytes("/proc/self/status", "VmRSS");
}

} // namespace zavek::os
