#include "base/platform.h"
#include "base/programfolders.h"

#include "collections/collection.h"
#include "collections/gameindex.h"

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
    zubtest::Child holder({"/usr/bin/flock", "--nonblock", "--no-fork", (tmp / ".lock").string(), "/bin/sh", "-c",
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

// Where the shipped files are found, for the layouts a program runs from. Folders end in "/";
// other entries are files.
struct DataFolderCase {
    const char* layout;
    std::vector<std::string> entries;
    std::string executableFolder;
    std::string expected;
};

const DataFolderCase dataFolderCases[] = {
    {"the program folder a build lays out", {"app/data/", "app/conf/", "app/gui/"}, "app", "app"},
    {"an installed copy", {"usr/bin/", "usr/share/zubconverter/data/", "usr/share/zubconverter/conf/"}, "usr/bin",
     "usr/share/zubconverter"},
    {"an installed copy named with a trailing separator", {"usr/bin/", "usr/share/zubconverter/data/"}, "usr/bin/",
     "usr/share/zubconverter"},
    {"data beside the executable wins over an install", {"usr/bin/data/", "usr/share/zubconverter/data/"}, "usr/bin",
     "usr/bin"},
    {"an install folder without data", {"usr/bin/", "usr/share/zubconverter/conf/"}, "usr/bin", "usr/bin"},
    {"an install's data that is a file", {"usr/bin/", "usr/share/zubconverter/data"}, "usr/bin", "usr/bin"},
    {"a file named data beside the executable", {"usr/bin/data", "usr/share/zubconverter/data/"}, "usr/bin",
     "usr/share/zubconverter"},
    {"an executable outside a bin folder", {"opt/zub/", "opt/share/zubconverter/data/"}, "opt/zub", "opt/zub"},
    {"nothing shipped anywhere", {"app/"}, "app", "app"},
};

class ShippedDataFolderTest : public zubtest::TempDirTest {};

TEST_F(ShippedDataFolderTest, FindsTheShippedFilesOfEachLayout) {
    for (const DataFolderCase& c : dataFolderCases) {
        SCOPED_TRACE(c.layout);
        const fs::path root = tmp / std::to_string(&c - dataFolderCases);
        for (const std::string& entry : c.entries) {
            if (entry.ends_with('/')) {
                fs::create_directories(root / entry);
            } else {
                fs::create_directories((root / entry).parent_path());
                zubtest::writeFile(root / entry, "x");
            }
        }
        const fs::path expected = root / c.expected;
        EXPECT_EQ(shippedDataFolder(root / c.executableFolder), expected.lexically_normal());
    }
}

// Copies the built command-line program into a layout and lets it build the game index of a
// collection: the index lands beside the program only in a portable program folder, else in the
// user's cache folder, and an installed copy writes nothing beside itself.
TEST_F(ShippedDataFolderTest, TheProgramWritesWhereItsLayoutSays) {
    const fs::path collection = tmp / "collection";
    zubtest::copySample("ZubDOS", collection);
    const fs::path indexName = gameIndexPath("", ZUBDOS).filename();
    struct Layout {
        const char* name;
        const char* executableFolder;
        const char* dataFolder;
        bool marker;
        const char* cacheHome; // XDG_CACHE_HOME, or empty for unset
        const char* indexFolder;
    };
    const fs::path home = tmp / "home";
    for (const Layout& layout :
         {Layout{"portable program folder", "app", "app", true, "", "app/data"},
          Layout{"program folder without the marker", "bare", "bare", false, "", "home/.cache/zubconverter/indexes"},
          Layout{"installed", "root/usr/bin", "root/usr/share/zubconverter", false, "xdg-cache",
                 "xdg-cache/zubconverter/indexes"},
          Layout{"installed, relative XDG_CACHE_HOME", "root2/usr/bin", "root2/usr/share/zubconverter", false,
                 "relative", "home/.cache/zubconverter/indexes"}}) {
        SCOPED_TRACE(layout.name);
        fs::remove_all(home);
        fs::create_directories(home);
        zubtest::ScopedEnvironment environment;
        environment.set("HOME", home.string());
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME"}) environment.unset(name);
        if (*layout.cacheHome)
            environment.set("XDG_CACHE_HOME", std::string(layout.cacheHome) == "relative"
                                                  ? std::string("relative/cache")
                                                  : (tmp / layout.cacheHome).string());
        else
            environment.unset("XDG_CACHE_HOME");
        fs::create_directories(tmp / layout.executableFolder);
        fs::create_directories(tmp / layout.dataFolder / "data");
        if (layout.marker) zubtest::writeFile(tmp / layout.dataFolder / portableMarkerName, "");
        fs::copy_file(fs::path(ZUB_APP_DIR) / "zubconverter-cli", tmp / layout.executableFolder / "zubconverter-cli");
        zubtest::Child child({(tmp / layout.executableFolder / "zubconverter-cli").string(), "list", "--collection",
                            collection.string()});
        std::vector<std::string> names;
        const auto errors = child.readLines([&names](const std::string& line) { names.push_back(line); });
        ASSERT_EQ(child.wait(), 0) << (errors.empty() ? "" : errors.front());
        EXPECT_FALSE(names.empty());
        EXPECT_TRUE(fs::is_regular_file(tmp / layout.indexFolder / indexName));
        if (!layout.marker) {
            EXPECT_FALSE(fs::exists(tmp / layout.dataFolder / "data" / indexName)) << "written beside the program";
        }
    }
    EXPECT_FALSE(fs::exists(tmp / "root/usr/bin/data")) << "an installed copy writes nothing beside itself";
}

} // namespace
