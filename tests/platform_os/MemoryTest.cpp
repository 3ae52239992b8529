#include "platform/os/Folders.h"
#include "platform/os/Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zavek::os;

TEST(Memory, UsableMemoryIsKnownAndFollowsTheAddressSpaceLimit)
{
    const std::uint64_t usable = UsableMemoryBytes();
    EXPECT_GT(usable, std::uint64_t(16) << 20);
    EXPECT_LT(usable, UINT64_MAX);

    // With an address-space limit set, no more than what the limit leaves
    // above the address space in use is offered.
    std::string status;
    ASSERT_TRUE(ReadFile("/proc/self/status", status));
    const size_t at = status.find("VmSize:");
    ASSERT_NE(at, std::string::npos);
    const std::uint64_t inUse = std::strtoull(status.c_str() + at + 7, nullptr, 10) * 1024;
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    const std::uint64_t room = std::uint64_t(2) << 30;
    if (old.rlim_cur != RLIM_INFINITY && std::uint64_t(old.rlim_cur) < inUse + room) {
        // A tighter limit already in force: what it leaves is the most.
        EXPECT_LE(UsableMemoryBytes(), std::uint64_t(old.rlim_cur) - std::min<std::uint64_t>(inUse, old.rlim_cur));
        return;
    }
    rlimit tight = old;
    tight.rlim_cur = rlim_t(inUse + room);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    const std::uint64_t limited = UsableMemoryBytes();
    setrlimit(RLIMIT_AS, &old);
    EXPECT_LE(limited, room + (std::uint64_t(256) << 20));
    EXPECT_GT(limited, room / 2);
}

TEST(Memory, MappedPagesAreZeroedAndWritable)
{
    const std::size_t bytes = (std::size_t(3) << 20) + 5;
    auto* p = static_cast<unsigned char*>(MapPages(bytes));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[bytes - 1], 0);
    std::memset(p, 0xab, bytes);
    EXPECT_EQ(p[bytes / 2], 0xab);
    UnmapPages(p, bytes);
    EXPECT_EQ(MapPages(0), nullptr);
    UnmapPages(nullptr, 10); // nothing
}

// Every page of a mapping is in place and cleared before MapPages returns,
// whether the call maps it alone or shares large ones out among threads
// (whole shares, a last share shorter than the others, a size off a page).
TEST(Memory, MappedPagesAreAllInPlaceBeforeTheFirstTouch)
{
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    for (const std::size_t bytes : {std::size_t(page), (std::size_t(1) << 20) - 1, std::size_t(4) << 20,
                                    (std::size_t(5) << 20) + std::size_t(page) + 123, std::size_t(17) << 20}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<unsigned char*>(MapPages(bytes));
        ASSERT_NE(p, nullptr);
        const std::size_t pages = (bytes + std::size_t(page) - 1) / std::size_t(page);
        std::vector<unsigned char> resident(pages, 0);
        ASSERT_EQ(mincore(p, bytes, resident.data()), 0);
        EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }), 0)
            << "pages not in place";
        bool zero = true;
        for (std::size_t at = 0; at < bytes; at += 64)
            zero = zero && p[at] == 0;
        EXPECT_TRUE(zero && p[bytes - 1] == 0);
        UnmapPages(p, bytes);
    }
}

// Pages put in place ahead: the caller's own writes right after the call
// hold beside the fill's (and its reads find zeros), every page comes in
// without a touch soon after, and a mapping given back at once, before the
// fill can have ended, stops it first (the same addresses mapped again are
// not filled over what is written into them).
TEST(Memory, PagesPutInPlaceAheadKeepTheCallersWrites)
{
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const std::size_t bytes = (std::size_t(24) << 20) + 3 * std::size_t(page) + 17;
    const std::size_t pages = (bytes + std::size_t(page) - 1) / std::size_t(page);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* p = static_cast<unsigned char*>(MapPages(bytes, PagePlacement::Ahead));
        ASSERT_NE(p, nullptr);
        for (std::size_t at = 0; at < bytes; at += 7 * std::size_t(page) + 1)
            p[at] = static_cast<unsigned char>(at % 251 + 1);
        bool kept = true, zero = true;
        for (std::size_t at = 0; at < bytes; at += 64) {
            const bool written = at % (7 * std::size_t(page) + 1) == 0;
            if (written)
                kept = kept && p[at] == static_cast<unsigned char>(at % 251 + 1);
            else
                zero = zero && p[at] == 0;
        }
        EXPECT_TRUE(kept);
        EXPECT_TRUE(zero && p[bytes - 1] == 0);
        if (round == 0) {
            // Within a few seconds every page is in place.
            std::vector<unsigned char> resident(pages, 0);
            std::size_t missing = pages;
            for (int wait = 0; wait < 300 && missing > 0; ++wait) {
                ASSERT_EQ(mincore(p, bytes, resident.data()), 0);
                missing = static_cast<std::size_t>(
                    std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }));
                if (missing > 0)
                    usleep(10000);
            }
            EXPECT_EQ(missing, 0u);
        }
        UnmapPages(p, bytes);
        // The same size mapped in place at once, likely at the same place.
        auto* q = static_cast<unsigned char*>(MapPages(bytes));
        ASSERT_NE(q, nullptr);
        std::memset(q, 0x5a, bytes);
        usleep(2000);
        bool same = true;
        for (std::size_t at = 0; at < bytes; at += 512)
            same = same && q[at] == 0x5a;
        EXPECT_TRUE(same);
        UnmapPages(q, bytes);
    }
}

// The threads putting pages in place ahead touch each page's first byte: the
// caller's writes to those bytes, from the last page back (where the threads
// come last), are all there once every page is in and after.
TEST(Memory, PagesPutInPlaceAheadKeepTheFirstByteOfEveryPage)
{
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const std::size_t step = std::size_t(page), bytes = (std::size_t(24) << 20) + step / 2;
    const std::size_t pages = (bytes + step - 1) / step;
    auto* p = static_cast<unsigned char*>(MapPages(bytes, PagePlacement::Ahead));
    ASSERT_NE(p, nullptr);
    for (std::size_t k = pages; k-- > 0;)
        p[k * step] = static_cast<unsigned char>(k % 253 + 1);
    std::vector<unsigned char> resident(pages, 0);
    std::size_t missing = pages, wrong = pages;
    for (int wait = 0; wait < 300 && (missing > 0 || wait < 5); ++wait) {
        ASSERT_EQ(mincore(p, bytes, resident.data()), 0);
        missing = static_cast<std::size_t>(
            std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }));
        usleep(10000);
    }
    EXPECT_EQ(missing, 0u);
    wrong = 0;
    for (std::size_t k = 0; k < pages; ++k)
        wrong += p[k * step] != static_cast<unsigned char>(k % 253 + 1);
    EXPECT_EQ(wrong, 0u) << "first bytes lost";
    UnmapPages(p, bytes);
}

// Mappings put in place ahead wait their turn for the fill threads: one given
// back before its turn came is never touched after (its range unmapped, a
// touch there would fault), and the one before it still comes in whole.
TEST(Memory, PagesAheadGivenBackBeforeTheirTurnAreLeftAlone)
{
    const long page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    const std::size_t bytes = std::size_t(32) << 20, pages = bytes / std::size_t(page);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* first = static_cast<unsigned char*>(MapPages(bytes, PagePlacement::Ahead));
        auto* later = static_cast<unsigned char*>(MapPages(bytes, PagePlacement::Ahead));
        ASSERT_NE(first, nullptr);
        ASSERT_NE(later, nullptr);
        UnmapPages(later, bytes);
        std::vector<unsigned char> resident(pages, 0);
        std::size_t missing = pages;
        for (int wait = 0; wait < 300 && missing > 0; ++wait) {
            ASSERT_EQ(mincore(first, bytes, resident.data()), 0);
            missing = static_cast<std::size_t>(
                std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) == 0; }));
            if (missing > 0)
                usleep(10000);
        }
        EXPECT_EQ(missing, 0u);
        UnmapPages(first, bytes);
    }
}

// Heap freed by a computation goes back to the system: many small blocks
// (as a computation leaves them, each under the allocator's mapping size).
TEST(Memory, FreedHeapGoesBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__)
    // the sanitizer's allocator keeps freed blocks in its quarantine: the C
    // library's heap, which this is about, is not in use
    GTEST_SKIP() << "AddressSanitizer's allocator holds freed blocks";
#endif
    const std::uint64_t before = ReturnFreeMemory();
    ASSERT_NE(before, UINT64_MAX);
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int k = 0; k < 4000; ++k) {
        blocks.emplace_back(new char[16384]);
        std::memset(blocks.back().get(), k & 0xff, 16384);
    }
    // A block made after them stays: the freed ones lie below it, where
    // freeing alone never hands them back.
    std::unique_ptr<char[]> after(new char[64]);
    after[0] = 1;
    blocks.clear();
    const std::uint64_t held = ReturnFreeMemory();
    // 64 MB were touched and freed; less than a quarter of it is still held.
    EXPECT_LT(held, before + (16u << 20));
}

// The add-in reaches the system only through platform/: no folder of it (nor
// the tree-control library) includes an OS header of its own.
TEST(Memory, NoOsHeaderOutsidePlatform)
{
    const std::string root = JoinPath(ZAVEK_TEST_DATA_DIR, "../..");
    const char* folders[] = {"core",     "shell",    "setup",       "display",   "ncout",   "postproc",
                             "operation", "strategy", "ops_milling", "ops_holes", "analysis", "OCX/Ramulo"};
    const char* headers[] = {"<sys/", "<unistd.h>", "<fcntl.h>", "<dlfcn.h>", "<pthread.h>", "<poll.h>",
                             "<spawn.h>", "<dirent.h>", "<signal.h>", "<termios.h>", "<pwd.h>", "<malloc.h>"};
    int files = 0;
    for (const char* folder : folders) {
        const std::string dir = JoinPath(root, folder);
        for (const std::string& name : ListFolder(dir)) {
            if (name.size() < 3 || (name.compare(name.size() - 4, 4, ".cpp") != 0 &&
                                    name.compare(name.size() - 2, 2, ".h") != 0))
                continue;
            std::string text;
            if (!ReadFile(JoinPath(dir, name), text))
                continue;
            ++files;
            for (const char* header : headers) {
                const std::string include = std::string("#include ") + header;
                EXPECT_EQ(text.find(include), std::string::npos) << folder << "/" << name << " includes " << header;
            }
        }
    }
    EXPECT_GT(files, 100);
}
