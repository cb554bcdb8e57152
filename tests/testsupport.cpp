#include "testsupport.h"

#include "collections/util.h"

#include "shell/logger.h"
#include "shell/textfile.h"
#include "shell/ziparchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zubtest {

std::vector<std::string> takeMessages(zub::Logger& logger, const std::vector<std::string>& warningPrefixes) {
    std::vector<std::string> result;
    for (const zub::Logger::Entry& entry : logger.takeAll()) {
        if (entry.message.find("<ERROR>") != std::string::npos) {
            EXPECT_EQ(entry.level, zub::Logger::ERROR) << entry.message;
        }
        const bool warning = entry.message.find("<WARNING>") != std::string::npos ||
                             std::any_of(warningPrefixes.begin(), warningPrefixes.end(),
                                         [&](const std::string& prefix) { return entry.message.starts_with(prefix); });
        if (warning) {
            EXPECT_EQ(entry.level, zub::Logger::WARNING) << entry.message;
        }
        result.push_back(entry.message);
    }
    return result;
}

ScopedEnvironment::~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

void ScopedEnvironment::save(const std::string& name) {
    for (const auto& [saved, value] : saved_)
        if (saved == name) return; // the value from before the first change is the one to restore
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
}

void ScopedEnvironment::set(const std::string& name, const std::string& value) {
    save(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

void ScopedEnvironment::unset(const std::string& name) {
    save(name);
    ::unsetenv(name.c_str());
}

std::unique_ptr<ScopedEnvironment> headlessDosbox(const fs::path& home) {
    auto environment = std::make_unique<ScopedEnvironment>();
    environment->set("SDL_VIDEODRIVER", "dummy");
    environment->set("SDL_AUDIODRIVER", "dummy");
    environment->set("HOME", home.string());
    return environment;
}

ScopedWorkingFolder::ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) {
    fs::current_path(folder);
}

ScopedWorkingFolder::~ScopedWorkingFolder() {
    std::error_code ec;
    fs::current_path(previous_, ec);
    EXPECT_FALSE(ec) << "cannot go back to " << previous_.string() << ": " << ec.message();
}

void TempDirTest::SetUp() {
    std::random_device rd;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    tmp = fs::temp_directory_path() / ("zubtest-" + name + "-" + std::to_string(rd()));
    fs::create_directories(tmp);
}

void TempDirTest::TearDown() {
    std::error_code ec;
    // Tests may leave read-only files behind.
    for (auto it = fs::recursive_directory_iterator(tmp, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(tmp, ec);
}

// Written with raw libzip so that names the product would refuse can be stored as they are.
void writeZip(const fs::path& archive, const ZipEntries& entries) {
    if (archive.has_parent_path()) fs::create_directories(archive.parent_path());
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za) throw std::runtime_error("cannot create " + archive.string());
    std::vector<std::string> keep;
    keep.reserve(entries.size());
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        keep.push_back(content);
        zip_source_t* src = zip_source_buffer(za, keep.back().data(), keep.back().size(), 0);
        if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(za);
            throw std::runtime_error("cannot add " + name);
        }
    }
    if (zip_close(za) != 0) {
        zip_discard(za);
        throw std::runtime_error("cannot write " + archive.string());
    }
}

void copySample(const std::string& folder, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to.parent_path());
    fs::copy(fs::path(ZUB_SAMPLES_DIR) / folder, to, fs::copy_options::recursive);
}

std::vector<std::string> listTree(const fs::path& root) {
    std::vector<std::string> result;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).generic_string();
        if (entry.is_directory()) rel += '/';
        result.push_back(rel);
    }
    std::sort(result.begin(), result.end());
    return result;
}

TreeSnapshot snapshotTree(const fs::path& root, const std::vector<std::string>& bytesOnly) {
    TreeSnapshot files;
    for (const std::string& path : listTree(root)) {
        if (path.ends_with("/")) continue;
        const bool timeless = std::find(bytesOnly.begin(), bytesOnly.end(), path) != bytesOnly.end();
        files[path] = {readFile(root / path), timeless ? fs::file_time_type() : fs::last_write_time(root / path)};
    }
    return files;
}

TreeContents treeBytes(const fs::path& root) {
    TreeContents files;
    for (const std::string& path : listTree(root)) files[path] = path.ends_with("/") ? "" : readFile(root / path);
    return files;
}

TreeContents outputTree(const fs::path& root, const fs::path& scratch, const std::string& outputText) {
    TreeContents files;
    for (const std::string& path : listTree(root)) {
        if (path.ends_with("/")) {
            files[path] = "";
        } else if (path.ends_with(".zip") || path.ends_with(".ZIP")) {
            const fs::path unpacked = scratch / std::to_string(files.size());
            zub::extractZip(root / path, unpacked);
            for (const auto& [entry, content] : outputTree(unpacked, scratch / "nested", outputText))
                files[path + "!" + entry] = content;
            fs::remove_all(unpacked);
        } else {
            std::string text = readFile(root / path);
            if (!outputText.empty()) zub::replaceAll(text, outputText, "{OUT}");
            files[path] = text;
        }
    }
    return files;
}

void writeMetadataXml(const fs::path& collection, const std::vector<GameRecord>& games,
                      const std::string& collectionVersion) {
    zubcollection::writeMetadataXml(collection, games, collectionVersion);
}

} // namespace zubtest
