/*
 * Checks that a folder lock is exclusive and lasts as long as its holder. Each test works in its
 * own new folder under /tmp and forks a child, once to look at the parent's lock and once to hold
 * the lock itself.
 */
#include "platform/os/FolderLock.h"
#include "platform/os/Folders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

std::string MakeScratchFolder()
{
    char templ[] = "/tmp/zavek-lock-XXXXXX";
    const char* made = mkdtemp(templ);
    return made ? std::string(made) : std::string();
}

TEST(FolderLock, HeldUntilReleasedAndSeenByOthers)
{
    const std::string folder = MakeScratchFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_FALSE(zavek::os::IsFolderLocked(folder)) << "no lock file yet";
    {
        zavek::os::FolderLock lock;
        ASSERT_TRUE(lock.Acquire(folder));
        EXPECT_TRUE(zavek::os::IsFolderLocked(folder));

        // A second holder, in this process or another, is refused.
        zavek::os::FolderLock second;
        EXPECT_FALSE(second.Acquire(folder));
        pid_t child = fork();
        // The child answers through its exit status, 0 for locked; _exit skips the destructors of
        // the lock objects it inherited.
        if (child == 0)
            _exit(zavek::os::IsFolderLocked(folder) ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(zavek::os::IsFolderLocked(folder)) << "released with its holder";
    zavek::os::RemoveTree(folder);
}

TEST(FolderLock, EndOfTheHolderReleasesTheLock)
{
    const std::string folder = MakeScratchFolder();
    ASSERT_FALSE(folder.empty());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        zavek::os::FolderLock lock;
        char ok = lock.Acquire(folder) ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    // Blocks until the child has tried to lock, so the check below cannot run too early.
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1);
    EXPECT_TRUE(zavek::os::IsFolderLocked(folder));
    // SIGKILL cannot be caught, so the child's FolderLock destructor never runs; waitpid then
    // makes sure the process has ended before the lock is looked at.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(zavek::os::IsFolderLocked(folder));
    close(ready[0]);
    close(ready[1]);
    zavek::os::RemoveTree(folder);
}

} // namespace
