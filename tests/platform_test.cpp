#include "base/platform.h"

#include "testsupport.h"

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace zub;

namespace {

class FolderLockTest : public zubtest::TempDirTest {};

TEST_F(FolderLockTest, OneHolderAtATimeAndTheFileGoesWithTheLock) {
    {
        FolderLock first(tmp, ".lock");
        ASSERT_EQ(first.state(), FolderLock::State::held);
        EXPECT_TRUE(fs::exists(tmp / ".lock"));
        FolderLock second(tmp, ".lock");
        EXPECT_EQ(second.state(), FolderLock::State::busy) << "a second open of the lock file in one process too";
        EXPECT_TRUE(fs::exists(tmp / ".lock")) << "a refused lock leaves the holder's file";
    }
    EXPECT_FALSE(fs::exists(tmp / ".lock"));
    FolderLock again(tmp, ".lock");
    EXPECT_EQ(again.state(), FolderLock::State::held);
}

// Another process holds it (flock(1) takes the same kind of lock; with --no-fork the command it
// runs is the holder); once that process is gone, however it ended, the lock is free even though
// its file stays.
TEST_F(FolderLockTest, AnotherProcessHoldsItUntilItEnds) {
    ChildProcess holder({"/usr/bin/flock", "--nonblock", "--no-fork", (tmp / ".lock").string(), "/bin/sh", "-c",
                         "echo locked; exec sleep 30"});
    bool locked = false;
    holder.readLines([&](const std::string& line) {
        if (line != "locked") return;
        locked = true;
        FolderLock attempt(tmp, ".lock");
        EXPECT_EQ(attempt.state(), FolderLock::State::busy);
        holder.signal(SIGKILL);
    });
    holder.wait();
    ASSERT_TRUE(locked);
    ASSERT_TRUE(fs::exists(tmp / ".lock")) << "a killed holder leaves its lock file";
    FolderLock free(tmp, ".lock");
    EXPECT_EQ(free.state(), FolderLock::State::held);
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheFileIsAnErrorNamingIt) {
    EXPECT_THROW(FolderLock(tmp / "missing", ".lock"), std::runtime_error);
    fs::create_directory_symlink(tmp / "elsewhere", tmp / "dangling");
    EXPECT_THROW(FolderLock(tmp, "dangling"), std::runtime_error) << "the lock file is never a link";
}

} // namespace
