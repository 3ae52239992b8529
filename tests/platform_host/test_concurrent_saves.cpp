// Part documents saved and opened by several processes at once: a save in
// progress keeps its temporary file against the clean-up of other processes,
// saves of one document take turns, and a save that cannot wait long enough
// names the process it waited for.
#include "HostTestSupport.h"
#include "platform/os/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

using namespace hosttest;

namespace {

// A child process that holds flock() locks on files (as a save in progress
// does) until it is told to go or killed. It does nothing but system calls.
class LockingChild {
public:
    // Locks every path (each must exist); true once the child holds them all.
    bool Start(const std::vector<std::string>& paths)
    {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0)
            return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            char ok = 1;
            for (const std::string& p : paths) {
                int fd = ::open(p.c_str(), O_RDONLY);
                if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0)
                    ok = 0;
            }
            if (::write(ready[1], &ok, 1) != 1)
                ::_exit(2);
            char c;
            while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char ok = 0;
        const bool started = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        return started;
    }
    // Ends the child as a kill would (its locks go with it).
    void Stop()
    {
        if (pid_ <= 0)
            return;
        ::close(go_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    ~LockingChild() { Stop(); }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int go_ = -1;
};

PartData PartWithRecord(const std::u16string& key, int value)
{
    PartData part;
    part.storage.resize(1);
    StoredRecord record;
    record.key = key;
    record.section = u"S";
    StoredValue v;
    v.type = VT_I4;
    v.integer = value;
    record.names.push_back(u"value");
    record.values.push_back(v);
    part.storage[0].records.push_back(record);
    return part;
}

int StoredValueOf(const std::string& path)
{
    PartData back;
    std::string error;
    if (!LoadPartFile(path, back, error) || back.storage.empty() || back.storage[0].records.empty())
        return -1;
    return static_cast<int>(back.storage[0].records[0].values[0].integer);
}

class ConcurrentSaveTest : public HostTest {
protected:
    void TearDown() override
    {
        SetSaveLockWait(std::chrono::milliseconds(30000));
        HostTest::TearDown();
    }
};

} // namespace

// The temporary file of another process's save in progress (and its journal)
// survives this process's opening and saving of the document; once that
// process is gone they are leftovers and go at the next open.
TEST_F(ConcurrentSaveTest, ALiveSaveKeepsItsFilesUntilItsProcessEnds)
{
    const std::string path = Path("shared.m3d");
    std::string error;
    ASSERT_TRUE(SavePartFile(path, PartWithRecord(u"k", 1), error)) << error;
    const std::string temp = Path("shared.m3d.saving-4242-a1b2c3");
    const std::string journal = temp + "-journal";
    const std::string oldStyle = Path("shared.m3d.saving-zzzzzz");
    for (const std::string& p : {temp, journal, oldStyle})
        std::ofstream(p) << "half a document";
    {
        LockingChild saver;
        ASSERT_TRUE(saver.Start({temp, oldStyle}));
        PartData part;
        ASSERT_TRUE(LoadPartFile(path, part, error)) << error;
        ASSERT_TRUE(SavePartFile(path, PartWithRecord(u"k", 2), error)) << error;
        for (const std::string& p : {temp, journal, oldStyle})
            EXPECT_EQ(ReadAll(p), "half a document") << p;
        EXPECT_EQ(StoredValueOf(path), 2);
        saver.Stop();
    }
    PartData part;
    ASSERT_TRUE(LoadPartFile(path, part, error)) << error;
    for (const std::string& p : {temp, journal, oldStyle})
        EXPECT_FALSE(zavek::os::PathExists(p)) << p;
}

// While another process saves the document (it holds the document's lock and
// its own temporary file), a save waits; a save that has waited as long as it
// may fails naming that process and changes nothing. When the other save is
// over, the same save goes through.
TEST_F(ConcurrentSaveTest, ASaveThatCannotWaitNamesTheProcessHoldingTheDocument)
{
    const std::string path = Path("busy.m3d");
    std::string error;
    ASSERT_TRUE(SavePartFile(path, PartWithRecord(u"k", 1), error)) << error;
    const std::string before = ReadAll(path);
    SetSaveLockWait(std::chrono::milliseconds(50));
    LockingChild saver;
    // The child's temporary file carries the child's id, as a save names it;
    // the id is known only after the fork, so the child locks a placeholder
    // that is then given that name.
    const std::string placeholder = Path("busy.m3d.placeholder");
    std::ofstream(placeholder) << "";
    ASSERT_TRUE(saver.Start({path, placeholder}));
    const std::string temp = Path("busy.m3d.saving-" + std::to_string(saver.Pid()) + "-q1w2e3");
    ASSERT_EQ(::rename(placeholder.c_str(), temp.c_str()), 0);

    EXPECT_FALSE(SavePartFile(path, PartWithRecord(u"k", 2), error));
    EXPECT_NE(error.find("being saved by process " + std::to_string(saver.Pid())), std::string::npos) << error;
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_TRUE(zavek::os::PathExists(temp));
    saver.Stop();
    ASSERT_TRUE(SavePartFile(path, PartWithRecord(u"k", 2), error)) << error;
    EXPECT_EQ(StoredValueOf(path), 2);
    EXPECT_FALSE(zavek::os::PathExists(temp));
}

// Several processes saving and opening one document at once: every save
// succeeds, every opening reads a whole document, and no temporary file is
// left behind.
TEST_F(ConcurrentSaveTest, ConcurrentSaversAndReadersAllSucceed)
{
    const std::string path = Path("many.m3d");
    std::string error;
    ASSERT_TRUE(SavePartFile(path, PartWithRecord(u"k", 0), error)) << error;
    constexpr int kSavers = 6, kReaders = 2, kRounds = 5;
    std::vector<pid_t> children;
    for (int c = 0; c < kSavers + kReaders; ++c) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int r = 0; r < kRounds; ++r) {
                std::string why;
                if (c < kSavers) {
                    failures += SavePartFile(path, PartWithRecord(u"k", 100 * (c + 1) + r), why) ? 0 : 1;
                } else {
                    PartData part;
                    failures += LoadPartFile(path, part, why) ? 0 : 1;
                }
            }
            ::_exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "process " << pid << " failed that many saves or openings";
    }
    const int last = StoredValueOf(path);
    EXPECT_GE(last, 100);
    EXPECT_EQ(last % 100, kRounds - 1);
    for (const auto& name : zavek::os::ListFolder(dir))
        EXPECT_EQ(name.find(".saving-"), std::string::npos) << name;
}
