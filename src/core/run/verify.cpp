#include "run/verify.h"

#include "base/utf8path.h"
#include "collections/collection.h"
#include "dosbox/confconverter.h"
#include "targets/target.h"
#include "run/conversionrequest.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "base/zipdirectory.h"
#include "base/errors.h"

#include <pugixml.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace zub {

namespace {

std::string lower(std::string_view text) { return asciiLower(text); }

std::string trimmed(std::string_view text) { return std::string(trim(text, " \t\r\n")); }

// A relative path made of "/" separated names, "." and empty names dropped and ".." taken back.
// Absent when it climbs above its start.
std::optional<std::string> joinInside(const std::string& base, std::string_view reference) {
    std::vector<std::string> parts;
    std::string all = base + "/" + std::string(reference);
    std::replace(all.begin(), all.end(), '\\', '/');
    std::stringstream in(all);
    for (std::string part; std::getline(in, part, '/');) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
    return joined;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Where the check looks paths up: the output folder, or a zip inside it.
class Files {
public:
    virtual ~Files() = default;
    // Why the path (relative, "/" separated) cannot be opened; absent when it can.
    virtual std::optional<std::string> problem(const std::string& path, bool anyCase = false) const = 0;
    virtual std::optional<std::string> read(const std::string& path) const = 0;
    // The path as it is named here, found whatever the letter case of its names; absent when nothing has it.
    virtual std::optional<std::string> found(const std::string& path) const = 0;
    // How a file of this place is named in reports.
    virtual std::string show(const std::string& path) const = 0;
};

class FolderFiles : public Files {
public:
    explicit FolderFiles(fs::path root) : root_(std::move(root)) {}

    std::optional<std::string> problem(const std::string& path, bool anyCase) const override {
        std::string sofar;
        std::stringstream in(path);
        for (std::string part; std::getline(in, part, '/');) {
            const Listing& listed = listing(sofar);
            const std::set<std::string>& names = listed.names;
            if (!names.contains(part)) {
                const auto other = std::find_if(names.begin(), names.end(),
                                                [&part](const std::string& name) { return lower(name) == lower(part); });
                if (other == names.end()) return "does not exist";
                if (!anyCase) return "exists only as " + (sofar.empty() ? *other : sofar + "/" + *other);
                part = *other;
            }
            sofar += (sofar.empty() ? "" : "/") + part;
            if (!listed.links.contains(part)) continue;
            if (const auto target = leadsOut(sofar))
                return sofar == path ? "is a symbolic link leading outside the output folder, to " + *target
                                     : "lies behind the symbolic link " + sofar +
                                           ", which leads outside the output folder, to " + *target;
        }
        return std::nullopt;
    }

    std::optional<std::string> found(const std::string& path) const override {
        std::string sofar;
        std::stringstream in(path);
        for (std::string part; std::getline(in, part, '/');) {
            const std::set<std::string>& names = listing(sofar).names;
            if (!names.contains(part)) {
                const auto other = std::find_if(names.begin(), names.end(),
                                                [&part](const std::string& name) { return lower(name) == lower(part); });
                if (other == names.end()) return std::nullopt;
                part = *other;
            }
            sofar += (sofar.empty() ? "" : "/") + part;
        }
        if (linkLeadingOut(sofar)) return std::nullopt;
        return sofar;
    }

    // Why the path is not the output folder's own: it is, or lies behind, a symbolic link leading
    // outside the output folder. Absent otherwise, whether the path exists or not.
    std::optional<std::string> linkLeadingOut(const std::string& path) const {
        const auto found = problem(path, true);
        if (found && (found->starts_with("is a symbolic link") || found->starts_with("lies behind"))) return found;
        return std::nullopt;
    }

    std::optional<std::string> read(const std::string& path) const override {
        std::error_code ec;
        if (path.empty() || path.starts_with('/') || !fs::is_regular_file(root_ / pathOfUtf8(path), ec)) return std::nullopt;
        std::ifstream in(root_ / pathOfUtf8(path), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (!in && !in.eof()) throw ConversionError("cannot read " + utf8Of(root_ / pathOfUtf8(path)));
        return text.str();
    }

    std::string show(const std::string& path) const override { return path; }

private:
    struct Listing {
        std::set<std::string> names;
        std::set<std::string> links; // the names that are symbolic links
    };

    const Listing& listing(const std::string& folder) const {
        const auto found = listings_.find(folder);
        if (found != listings_.end()) return found->second;
        Listing& listed = listings_[folder];
        std::error_code ec;
        for (fs::directory_iterator it(root_ / pathOfUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8Of(it->path().filename());
            listed.names.insert(name);
            std::error_code typeError;
            if (it->is_symlink(typeError)) listed.links.insert(name);
        }
        return listed;
    }

    // Where a symbolic link of the output folder leads, when that is outside the output folder
    // (or cannot be told: a loop of links, ...).
    std::optional<std::string> leadsOut(const std::string& link) const {
        const auto known = linksOut_.find(link);
        if (known != linksOut_.end()) return known->second;
        std::error_code rootError;
        if (!resolvedRoot_) resolvedRoot_ = fs::weakly_canonical(root_, rootError);
        // A link to nothing is followed by hand: the system resolves only what exists.
        std::error_code ec;
        fs::path followed = root_ / pathOfUtf8(link);
        const auto isLink = [](const fs::path& path) {
            std::error_code missing; // a path to nothing is no link
            return fs::is_symlink(fs::symlink_status(path, missing));
        };
        for (int step = 0; step < 40 && !ec && isLink(followed); ++step) {
            const fs::path to = fs::read_symlink(followed, ec);
            followed = to.is_absolute() ? to : followed.parent_path() / to;
        }
        const fs::path target = ec ? fs::path() : fs::weakly_canonical(followed, ec);
        std::optional<std::string> out;
        if (ec) {
            out = utf8Of(root_ / pathOfUtf8(link)) + " (" + ec.message() + ")";
        } else {
            const auto ends = std::mismatch(resolvedRoot_->begin(), resolvedRoot_->end(), target.begin(), target.end());
            if (ends.first != resolvedRoot_->end()) out = utf8Of(target);
        }
        linksOut_.emplace(link, out);
        return out;
    }

    fs::path root_;
    mutable std::optional<fs::path> resolvedRoot_;
    mutable std::map<std::string, Listing> listings_;
    mutable std::map<std::string, std::optional<std::string>> linksOut_;
};

class ZipFiles : public Files {
public:
    ZipFiles(const fs::path& archive, std::string shownAs) : zip_(archive), shownAs_(std::move(shownAs)) {
        for (const ZipEntryInfo& entry : zip_.entries()) {
            std::string name = entry.name;
            std::replace(name.begin(), name.end(), '\\', '/');
            while (name.ends_with('/')) name.pop_back();
            // Every folder above an entry counts, whether or not the zip has an entry of its own for it.
            for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
                names_.insert(name.substr(0, slash));
            names_.insert(name);
            stored_[name] = entry.name;
        }
        for (const std::string& name : names_) lowered_[lower(name)] = name;
    }

    std::optional<std::string> problem(const std::string& path, bool anyCase) const override {
        if (path.empty() || names_.contains(path)) return std::nullopt;
        const auto found = lowered_.find(lower(path));
        if (found == lowered_.end()) return "is not in the zip";
        if (anyCase) return std::nullopt;
        return "is in the zip only as " + found->second;
    }

    std::optional<std::string> read(const std::string& path) const override {
        const auto found = stored_.find(path);
        if (found == stored_.end()) return std::nullopt;
        return zip_.read(found->second);
    }

    std::optional<std::string> found(const std::string& path) const override {
        if (names_.contains(path)) return path;
        const auto other = lowered_.find(lower(path));
        if (other == lowered_.end()) return std::nullopt;
        return other->second;
    }

    std::string show(const std::string& path) const override { return shownAs_ + "!" + path; }

private:
    ZipDirectory zip_;
    std::string shownAs_;
    std::set<std::string> names_;
    std::map<std::string, std::string> lowered_;
    std::map<std::string, std::string> stored_;
};

// Splits a command line at blanks, a double-quoted part counting as one word (quotes removed).
std::vector<std::string> words(std::string_view line) {
    std::vector<std::string> result;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any) result.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) result.push_back(word);
    return result;
}

bool isDriveWord(const std::string& word) {
    return (word.size() == 1 || (word.size() == 2 && word[1] == ':')) &&
           ((word[0] >= 'a' && word[0] <= 'z') || (word[0] >= 'A' && word[0] <= 'Z'));
}

// A DOS path with forward slashes, repeated separators made single.
std::string slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string out;
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out += c;
    return out;
}

class Checker {
public:
    Checker(const fs::path& outputDir, Target target, std::string prefix, UnitFilter only)
        : output_(outputDir), root_(outputDir), traits_(traitsOf(target)), prefix_(slashed(std::move(prefix))),
          only_(std::move(only)) {
        // Emuelec's mount prefix shows the data folder "pcdata".
        if (traits_.layout == GameLayout::dataAndLaunch) prefixRoot_ = "pcdata";
        while (prefix_.size() > 1 && prefix_.ends_with('/')) prefix_.pop_back();
    }

    LaunchCheck run() {
        // The other collections give the same files for every target, MiSTer included: a gamelist
        // and no TDL tree.
        const bool collectionOutput = output_.read("gamelist.xml") && output_.problem("TDL_VHD", false);
        if (traits_.layout == GameLayout::tdlIndex) {
            if (!collectionOutput) checkTdl();
        } else {
            const std::string top(traits_.gamelistFolder);
            for (const std::string& container : containers(top)) {
                // Retropie keeps only the game in its folder: the configuration beside it launches it.
                // Each game folder counts as a game, and so does a configuration whose folder is gone.
                std::set<std::string> launched;
                if (traits_.layout == GameLayout::confBesideFolder)
                    for (const std::string& conf : entries(container, false, ".conf")) {
                        if (!wanted(conf)) continue;
                        unit_ = conf;
                        if (leavesOutput(conf)) continue;
                        const ScriptMounts mounts = checkScript(output_, conf, container, true, false);
                        if (!mounts.mountsC)
                            broken(output_, conf, "mount c", "the configuration mounts no game folder as drive C");
                        else if (mounts.driveC.empty())
                            ++result_.games;
                        launched.insert(mounts.driveC.begin(), mounts.driveC.end());
                    }
                for (const std::string& game : entries(container, true, ".pc")) {
                    if (!wanted(game)) continue;
                    unit_ = game;
                    if (leavesOutput(game)) {
                        ++result_.games;
                        continue;
                    }
                    if (traits_.layout == GameLayout::confBesideFolder) {
                        ++result_.games;
                        if (!launched.contains(game))
                            broken(output_, game, game, "no configuration beside the game folder mounts it");
                    } else if (traits_.layout == GameLayout::dataAndLaunch) {
                        ++result_.games;
                        if (!requireLaunchFile(game, "dosbox-SDL2.conf")) continue;
                        const ScriptMounts mounts = checkScript(output_, game + "/dosbox-SDL2.conf", game, true, false);
                        if (!mounts.mountsC)
                            broken(output_, game + "/dosbox-SDL2.conf", "mount c",
                                   "the configuration mounts no game data folder as drive C");
                    } else {
                        ++result_.games;
                        if (requireLaunchFile(game, "dosbox.bat")) checkScript(output_, game + "/dosbox.bat", game, false, false);
                        if (requireLaunchFile(game, "dosbox.cfg")) checkScript(output_, game + "/dosbox.cfg", game, true, false);
                    }
                }
                if (traits_.offersDosboxPureZip)
                    for (const std::string& zip : entries(container, false, ".zip")) {
                        if (!wanted(zip)) continue;
                        unit_ = zip;
                        if (leavesOutput(zip)) {
                            ++result_.games;
                            continue;
                        }
                        checkPureZip(zip);
                    }
            }
        }
        const int launchUnits = result_.games;
        // DOS games converted for MiSTer or OpenDingux get no gamelist: one that is there is the
        // user's own, not ours to check.
        const bool tdl = traits_.layout == GameLayout::tdlIndex;
        const bool dosWithoutGamelist = (tdl && !collectionOutput) ||
                                        (!tdl && !traits_.writesGamelist && launchUnits > 0);
        int gamelistGames = 0;
        for (const std::string& gamelist : {std::string("gamelist.xml"), std::string("pc/gamelist.xml")})
            if (!dosWithoutGamelist && output_.read(gamelist)) gamelistGames += checkGamelist(gamelist);
        if (launchUnits == 0) result_.games = gamelistGames;
        return std::move(result_);
    }

private:
    void broken(const Files& files, const std::string& from, const std::string& reference, const std::string& reason) {
        result_.broken.push_back({files.show(from), reference, reason, unit_});
    }

    // A game folder, configuration or zip that is, or lies behind, a symbolic link leading out of the
    // output folder is not the output's own: it is reported and not looked into.
    bool leavesOutput(const std::string& unit) {
        const auto reason = output_.linkLeadingOut(unit);
        if (reason) broken(output_, unit, unit, unit + " " + *reason);
        return reason.has_value();
    }

    // Checks a path relative to a base of the place; answers the joined path when it exists.
    // `written` is the reference as the file writes it, when it differs from `reference`.
    std::optional<std::string> expect(const Files& files, const std::string& from, const std::string& base,
                                      const std::string& reference, bool anyCase = false,
                                      const std::string& written = "") {
        const std::string shown = written.empty() ? reference : written;
        const auto path = joinInside(base, reference);
        if (!path) {
            broken(files, from, shown, "leads outside the output folder");
            return std::nullopt;
        }
        if (const auto problem = files.problem(*path, anyCase)) {
            broken(files, from, shown, files.show(*path) + " " + *problem);
            return std::nullopt;
        }
        return path;
    }

    // A file the target starts the game with, in the game's folder: reported when it is not there
    // as a file of exactly that name.
    bool requireLaunchFile(const std::string& game, const std::string& name) {
        const std::string path = game + "/" + name;
        std::error_code ec;
        if (const auto problem = output_.problem(path, false)) {
            broken(output_, game, name, "the game's launch file " + path + " " + *problem);
            return false;
        }
        if (!fs::is_regular_file(root_ / pathOfUtf8(path), ec)) {
            broken(output_, game, name, "the game's launch file " + path + " is not a file");
            return false;
        }
        return true;
    }

    static std::string child(const std::string& folder, const std::string& name) {
        return folder.empty() ? name : folder + "/" + name;
    }

    // The folders that hold games: the top one and its genre folders (any folder that is not a
    // game folder, nor the pictures, manuals or a hidden one).
    std::vector<std::string> containers(const std::string& top) {
        std::vector<std::string> found = {top};
        std::error_code ec;
        for (fs::directory_iterator it(root_ / pathOfUtf8(top), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8Of(it->path().filename());
            if (!it->is_directory() || name.starts_with(".") || name.ends_with(".pc") || name == "downloaded_images" ||
                name == "manuals" || (top.empty() && (name == "pc" || name == "pcdata")))
                continue;
            found.push_back(child(top, name));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The folders (or files) of a folder whose names end with the extension, in name order.
    std::vector<std::string> entries(const std::string& folder, bool folders, const std::string& extension) {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::directory_iterator it(root_ / pathOfUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = utf8Of(it->path().filename());
            const bool matches = folders ? it->is_directory() : it->is_regular_file();
            if (matches && !name.starts_with(".") && lower(name).ends_with(extension))
                found.push_back(child(folder, name));
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The folder a host path of a mount line names, relative to the output folder.
    std::optional<std::string> hostPath(const Files& files, const std::string& from, const std::string& written) {
        const std::string path = slashed(written);
        if (path == prefix_ || path.starts_with(prefix_ + "/")) {
            const std::string rest = path.substr(std::min(path.size(), prefix_.size() + 1));
            return rest.empty() ? prefixRoot_ : child(prefixRoot_, rest);
        }
        broken(files, from, written, "lies outside the mount prefix " + prefix_ + " of the output folder");
        return std::nullopt;
    }

    // What the launch lines of a script mount as drive C:.
    struct ScriptMounts {
        bool mountsC = false;            // a "mount c" line is there
        std::vector<std::string> driveC; // the folders it mounts, relative to the output folder, when they exist
    };

    // What the launch lines of a script have set up so far, which the batch files they call go on with.
    struct ScriptState {
        std::map<char, std::string> drives; // what each drive shows, relative to the place of the files
        char current = 'c';
        std::map<char, std::string> folders; // the current folder of each drive, relative to what it shows
        std::vector<std::string> calling;    // the batch files of the chain of calls being checked
    };

    // The DOSBox launch lines of a script: `base` is the folder that drive C: shows until a
    // "mount c" line says otherwise. The batch files the lines call are checked too, as DOSBox runs
    // them: with the drives and folders the lines have set up.
    ScriptMounts checkScript(const Files& files, const std::string& script, const std::string& base,
                             bool autoexecOnly, bool countsAsGame = true) {
        ScriptMounts mounts;
        const auto text = files.read(script);
        if (!text) return mounts;
        if (countsAsGame) ++result_.games;
        ScriptState state;
        state.drives = {{'c', base}};
        checkLines(files, script, *text, autoexecOnly, state, mounts);
        return mounts;
    }

    void checkLines(const Files& files, const std::string& script, const std::string& text, bool autoexecOnly,
                    ScriptState& state, ScriptMounts& mounts) {
        std::map<char, std::string>& drives = state.drives;
        char& current = state.current;
        // A called batch file: the target has drive C mounted already, and DOSBox keeps it.
        const bool called = !state.calling.empty();
        bool inAutoexec = !autoexecOnly;
        std::stringstream in(text);
        for (std::string raw; std::getline(in, raw);) {
            std::string line = trimmed(raw);
            while (line.starts_with('@')) line = trimmed(line.substr(1));
            if (autoexecOnly && line.starts_with('[')) {
                inAutoexec = lower(line) == "[autoexec]";
                continue;
            }
            if (!inAutoexec || line.empty()) continue;
            const std::vector<std::string> w = words(line);
            if (w.empty()) continue;
            const std::string command = lower(w[0]);
            if (w.size() == 1 && isDriveWord(w[0]) && w[0].size() == 2) {
                current = static_cast<char>(lower(w[0])[0]);
                continue;
            }
            // A batch file's parameters and variables are known only when it runs.
            if (called && line.find('%') != std::string::npos) continue;
            // A DOS path: on a named drive, or on the current one.
            const auto dosPath = [&](std::string path) -> std::optional<std::string> {
                char drive = current;
                if (path.size() >= 2 && path[1] == ':' && isDriveWord(path.substr(0, 2))) {
                    drive = static_cast<char>(lower(path.substr(0, 1))[0]);
                    path = path.substr(2);
                }
                const auto found = drives.find(drive);
                if (found == drives.end()) return std::nullopt; // a drive the check does not know
                return expect(files, script, found->second, path);
            };
            if (command == "mount" || command == "subst") {
                if (w.size() < 3 || w[1] == "-u" || !isDriveWord(w[1]) || w[2].starts_with("-")) continue;
                const char drive = static_cast<char>(lower(w[1])[0]);
                if (command == "subst") {
                    if (const auto path = dosPath(w[2])) drives[drive] = *path;
                } else if (drive != 'c' || !called) {
                    if (drive == 'c') mounts.mountsC = true;
                    if (const auto path = hostPath(files, script, w[2]);
                        path && expect(files, script, "", *path, false, w[2])) {
                        drives[drive] = *path;
                        state.folders.erase(drive);
                        if (drive == 'c') mounts.driveC.push_back(*path);
                    }
                }
            } else if (command == "imgmount") {
                if (w.size() < 2 || w[1] == "-u") continue;
                for (size_t i = 2; i < w.size() && !w[i].starts_with("-"); ++i)
                    if (const auto image = dosPath(w[i]); image && lower(*image).ends_with(".cue"))
                        checkCue(files, *image);
            } else if (command == "boot") {
                std::vector<std::string> args(w.begin() + 1, w.end());
                if (!args.empty() && args.back().find('>') != std::string::npos)
                    args.back() = args.back().substr(0, args.back().find('>'));
                for (size_t i = 0; i < args.size(); ++i) {
                    const std::string a = lower(args[i]);
                    if (a == "-l") {
                        ++i; // the drive to boot from
                        continue;
                    }
                    if (a.empty() || a == "a" || a == "a:") continue;
                    dosPath(args[i]);
                }
            } else if ((command == "cd" || command == "chdir") && w.size() == 2) {
                changeFolder(state, w[1]);
            } else if (command == "call" && w.size() >= 2) {
                checkCall(files, script, w[1], state, mounts);
            } else {
                checkCall(files, script, w[0], state, mounts);
            }
        }
    }

    // A "cd" line: the folder it changes to, on its drive.
    static void changeFolder(ScriptState& state, std::string path) {
        char drive = state.current;
        if (path.size() >= 2 && path[1] == ':' && isDriveWord(path.substr(0, 2))) {
            drive = static_cast<char>(lower(path.substr(0, 1))[0]);
            path = path.substr(2);
        }
        if (path.empty()) return;
        const bool fromRoot = path.starts_with('\\') || path.starts_with('/');
        state.folders[drive] = joinInside(fromRoot ? "" : state.folders[drive], path).value_or("");
    }

    // A word that may run a batch file of the game: the batch file it names, when there is one, is
    // checked with the drives the lines before have set up. DOS finds it whatever its letter case.
    void checkCall(const Files& files, const std::string& script, std::string name, ScriptState& state,
                   ScriptMounts& mounts) {
        char drive = state.current;
        if (name.size() >= 2 && name[1] == ':' && isDriveWord(name.substr(0, 2))) {
            drive = static_cast<char>(lower(name.substr(0, 1))[0]);
            name = name.substr(2);
        }
        if (name.empty() || name.find_first_of("<>|%") != std::string::npos) return;
        if (!lower(name).ends_with(".bat")) name += ".bat";
        const auto shown = state.drives.find(drive);
        if (shown == state.drives.end()) return;
        const bool fromRoot = name.starts_with('\\') || name.starts_with('/');
        const auto inside = joinInside(shown->second, fromRoot ? name : child(slashed(state.folders[drive]), name));
        if (!inside) return;
        const auto batch = files.found(*inside);
        if (!batch || std::find(state.calling.begin(), state.calling.end(), *batch) != state.calling.end()) return;
        const auto text = files.read(*batch);
        if (!text) return; // a folder of that name
        if (static_cast<int>(state.calling.size()) >= batchCallDepthLimit) {
            broken(files, script, name,
                   "is reached through " + std::to_string(state.calling.size() + 1) + " nested calls, more than the " +
                       std::to_string(batchCallDepthLimit) + " that are followed: its paths are not checked");
            return;
        }
        state.calling.push_back(*batch);
        checkLines(files, *batch, *text, false, state, mounts);
        state.calling.pop_back();
    }

    void checkCue(const Files& files, const std::string& cue) {
        const auto text = files.read(cue);
        if (!text) return;
        std::stringstream in(*text);
        for (std::string raw; std::getline(in, raw);) {
            const std::string line = trimmed(raw);
            if (!lower(line).starts_with("file ")) continue;
            std::string name;
            const size_t open = line.find('"');
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close != std::string::npos)
                name = line.substr(open + 1, close - open - 1);
            else if (const auto w = words(line); w.size() >= 2)
                name = w[1];
            if (!name.empty()) expect(files, cue, parentOf(cue), name);
        }
    }

    void checkPureZip(const std::string& zip) {
        ++result_.games;
        std::unique_ptr<ZipFiles> files;
        try {
            files = std::make_unique<ZipFiles>(root_ / pathOfUtf8(zip), zip);
        } catch (const std::exception& failure) {
            broken(output_, zip, zip, std::string("cannot be read: ") + failure.what());
            return;
        }
        if (files->problem("dosbox.conf", false)) {
            broken(output_, zip, "dosbox.conf", "the DOSBox Pure zip holds no dosbox.conf");
            return;
        }
        checkScript(*files, "dosbox.conf", "", true, false);
    }

    // The TDL index against its "files" folder, and each game's start batch.
    void checkTdl() {
        const std::string index = "TDL_VHD/FILES.IDX";
        const auto idx = output_.read(index);
        if (!idx) {
            broken(output_, "TDL_VHD", index, "does not exist: the TDL index was not built");
            return;
        }
        const auto byte = [&idx](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>((*idx)[at])); };
        const size_t count = idx->size() >= 2 ? byte(0) | (byte(1) << 8) : 0;
        if (idx->size() < 2 + 14 * count) {
            broken(output_, index, index, "is cut short: it announces " + std::to_string(count) + " files");
            return;
        }
        for (size_t i = 0; i < count; ++i) {
            std::string name = idx->substr(2 + 14 * i + 2, 12);
            name = name.substr(0, name.find('\0'));
            // The two extra zips of the index are not games.
            if (!name.starts_with("(")) ++result_.games;
            unit_ = "TDL_VHD/files/" + name;
            const auto zip = expect(output_, index, "TDL_VHD/files", name);
            if (zip && !name.starts_with("(")) checkMisterGame(*zip, name);
        }
    }

    void checkMisterGame(const std::string& zip, const std::string& dosName) {
        const std::string gameName = dosName.substr(0, dosName.rfind('.'));
        std::unique_ptr<ZipFiles> zipped;
        try {
            zipped = std::make_unique<ZipFiles>(root_ / pathOfUtf8(zip), zip);
        } catch (const std::exception& failure) {
            broken(output_, zip, zip, std::string("cannot be read: ") + failure.what());
            return;
        }
        // A pre-extracted pack keeps the game in TDL_VHD/games and only a stub in its zip.
        const std::string extracted = "TDL_VHD/games/" + gameName;
        const bool preExtracted = !zipped->read("1_Start.bat") && zipped->read("missing.bat");
        const Files& files = preExtracted ? static_cast<const Files&>(output_) : *zipped;
        const std::string base = preExtracted ? extracted : "";
        if (preExtracted && output_.problem(extracted, false)) {
            broken(output_, zip, extracted, "the pre-extracted game folder does not exist");
            return;
        }
        const std::string start = base.empty() ? "1_Start.bat" : base + "/1_Start.bat";
        const auto text = files.read(start);
        if (!text) {
            broken(files, start, start, "the game has no 1_Start.bat");
            return;
        }
        std::stringstream in(*text);
        for (std::string raw; std::getline(in, raw);) {
            const std::vector<std::string> w = words(trimmed(raw));
            if (w.size() < 3) continue;
            const std::string command = lower(w[0]);
            if (command == "imgset") {
                if (!w[2].starts_with("/")) {
                    broken(files, start, w[2], "is not a path of the ao486 image folders");
                    continue;
                }
                expect(output_, files.show(start), "ao486", w[2]);
            } else if (command == "subst" && w[2] != "/d") {
                // "subst d: game\folder": the folder inside the game; DOS names ignore letter case.
                std::string path = slashed(w[2]);
                const size_t slash = path.find('/');
                const std::string inside = slash == std::string::npos ? "" : path.substr(slash + 1);
                if (lower(path.substr(0, slash)) != lower(gameName)) {
                    broken(files, start, w[2], "names a folder outside the game " + gameName);
                    continue;
                }
                expect(files, start, base, inside, true);
            }
        }
    }

    // Answers the number of games the gamelist lists (hidden entries left out).
    int checkGamelist(const std::string& gamelist) {
        const auto text = output_.read(gamelist);
        pugi::xml_document document;
        if (!document.load_string(text->c_str())) {
            broken(output_, gamelist, gamelist, "is not well-formed XML");
            return 0;
        }
        const std::string base = parentOf(gamelist);
        int games = 0;
        for (pugi::xml_node game : document.child("gameList").children("game")) {
            const std::string gamePath = trimmed(game.child_value("path"));
            unit_ = joinInside(base, gamePath).value_or("");
            if (!wanted(unit_)) continue;
            if (std::string(game.child_value("hidden")) != "true") ++games;
            for (const char* tag : {"path", "image", "manual"}) {
                const std::string value = trimmed(game.child_value(tag));
                if (value.empty()) continue;
                // A game without images is listed on purpose under a path that names the lack.
                if (std::string(tag) == "path" && lower(value).ends_with(".notfound") &&
                    output_.problem(unit_, true)) {
                    result_.listedWithoutImages.push_back(unit_);
                    continue;
                }
                const auto path = expect(output_, gamelist, base, value);
                if (path && std::string(tag) == "path" && lower(*path).ends_with(".m3u")) checkPlaylist(*path);
            }
        }
        return games;
    }

    // A C64 playlist: one image per line, a launch parameter after ":".
    void checkPlaylist(const std::string& playlist) {
        const auto text = output_.read(playlist);
        if (!text) return;
        std::stringstream in(*text);
        for (std::string raw; std::getline(in, raw);) {
            std::string line = trimmed(raw);
            if (line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
            if (line.empty() || line.starts_with('#')) continue;
            expect(output_, playlist, parentOf(playlist), line.substr(0, line.find(':')));
        }
    }

    FolderFiles output_;
    fs::path root_;
    std::string prefixRoot_;
    const TargetTraits& traits_;
    std::string prefix_;
    LaunchCheck result_;
    std::string unit_; // the launchable game being checked
    UnitFilter only_;

    bool wanted(const std::string& unit) const { return !only_ || only_(unit); }
};

// ---- What an output folder holds ----------------------------------------------------------------

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// A small text file of a conversion (a launch file, a configuration); absent when it cannot be read
// or is larger than any the conversion writes.
std::optional<std::string> readSmall(const fs::path& file) {
    constexpr std::uintmax_t largest = 4 * 1024 * 1024;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > largest) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The folders that may hold games: the folder itself and its genre folders (as Checker::containers).
std::vector<fs::path> gameContainers(const fs::path& top) {
    std::vector<fs::path> found = {top};
    std::error_code ec;
    for (fs::directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = utf8Of(it->path().filename());
        std::error_code typeError;
        if (!it->is_directory(typeError) || name.starts_with(".") || lower(name).ends_with(".pc") ||
            name == "downloaded_images" || name == "manuals" || name == "pc" || name == "pcdata")
            continue;
        found.push_back(it->path());
    }
    return found;
}

// The entries of a folder, in name order: folders or files.
std::vector<fs::path> entriesOf(const fs::path& folder, bool folders) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (folders ? it->is_directory(typeError) : it->is_regular_file(typeError)) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// What the game folders, configurations and zips of the folder and its genre folders show.
struct FolderEvidence {
    int batchFolders = 0;   // game folders holding dosbox.bat
    int bareFolders = 0;    // game folders without it
    int configurations = 0; // configurations that mount a game folder as drive C (Retropie's)
    int pureZips = 0;       // zips holding dosbox.conf (DOSBox Pure's)
    bool p2k = false;       // Recalbox's pad-to-keyboard files
    bool padToKeys = false; // Batocera's and Retrobat's pad-to-key files
    std::set<std::string> mountPaths; // the host paths of the launch batches' mount lines, "/" separated
};

FolderEvidence gatherEvidence(const fs::path& outputDir) {
    FolderEvidence found;
    for (const fs::path& container : gameContainers(outputDir)) {
        for (const fs::path& folder : entriesOf(container, true)) {
            if (!lower(utf8Of(folder.filename())).ends_with(".pc")) continue;
            const auto batch = isFile(folder / "dosbox.bat") ? readSmall(folder / "dosbox.bat") : std::nullopt;
            if (!batch) {
                ++found.bareFolders;
                continue;
            }
            ++found.batchFolders;
            if (isFile(folder / "padto.keys")) found.padToKeys = true;
            std::stringstream in(*batch);
            for (std::string line; std::getline(in, line);) {
                const std::vector<std::string> w = words(trimmed(line));
                if (w.size() >= 3 && lower(w[0]) == "mount" && isDriveWord(w[1]) && lower(w[1].substr(0, 1)) != "c")
                    found.mountPaths.insert(slashed(w[2]));
            }
        }
        for (const fs::path& file : entriesOf(container, false)) {
            const std::string name = lower(utf8Of(file.filename()));
            if (name.starts_with(".")) continue;
            if (name.ends_with(".p2k.cfg")) found.p2k = true;
            if (name.ends_with(".keys")) found.padToKeys = true;
            if (name.ends_with(".conf")) {
                const auto text = readSmall(file);
                if (!text || lower(*text).find("[autoexec]") == std::string::npos) continue;
                std::stringstream in(*text);
                for (std::string line; std::getline(in, line);) {
                    const std::vector<std::string> w = words(trimmed(line));
                    if (w.size() >= 3 && lower(w[0]) == "mount" && lower(w[1]) == "c") {
                        ++found.configurations;
                        break;
                    }
                }
            }
            if (name.ends_with(".zip")) {
                try {
                    const ZipDirectory zip(file);
                    if (std::any_of(zip.entries().begin(), zip.entries().end(),
                                    [](const ZipEntryInfo& entry) { return entry.name == "dosbox.conf"; }))
                        ++found.pureZips;
                } catch (const std::exception&) {
                    // Not a zip of ours.
                }
            }
        }
    }
    return found;
}

std::string plural(int count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Keeps the targets that pass, unless none would be left.
void narrow(std::vector<Target>& targets, const std::function<bool(Target)>& keep) {
    std::vector<Target> kept;
    std::copy_if(targets.begin(), targets.end(), std::back_inserter(kept), keep);
    if (!kept.empty()) targets = std::move(kept);
}

bool isOpenDingux(Target target) { return target == Target::simplemenu || target == Target::esoteric; }

// "Batocera", "Batocera or Recalbox", "Batocera, Recalbox or Retrobat".
std::string namesOf(const std::vector<Target>& targets) {
    std::string names;
    for (size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) names += i + 1 == targets.size() ? " or " : ", ";
        names += std::string(targetName(targets[i]));
    }
    return names;
}

// "a Batocera conversion (...)", "an Emuelec conversion (...)", "a conversion for Batocera or Recalbox (...)":
// the targets the folder most likely holds.
std::string describeKind(const FoundKind& kind) {
    std::string text;
    if (kind.likely.size() == 1) {
        const std::string name(targetName(kind.likely.front()));
        text = std::string(std::string_view("AEIOU").find(name.front()) != std::string_view::npos ? "an " : "a ") +
               name + " conversion";
    } else {
        text = "a conversion for " + namesOf(kind.likely);
    }
    return text + " (" + kind.evidence + ")";
}

std::string describeKinds(const std::vector<FoundKind>& kinds) {
    std::string text;
    for (size_t i = 0; i < kinds.size(); ++i) text += (i > 0 ? " and " : "") + describeKind(kinds[i]);
    return text;
}

// The number of games a gamelist lists; absent when it is not a gamelist.
std::optional<int> gamelistGames(const fs::path& file) {
    const auto text = isFile(file) ? readSmall(file) : std::nullopt;
    if (!text) return std::nullopt;
    pugi::xml_document document;
    if (!document.load_string(text->c_str())) return std::nullopt;
    int games = 0;
    for ([[maybe_unused]] const pugi::xml_node game : document.child("gameList").children("game")) ++games;
    return games;
}

} // namespace

LaunchCheck checkLaunchPaths(const fs::path& outputDir, Target target, const std::optional<std::string>& mountPrefix,
                             const UnitFilter& only) {
    if (!fs::is_directory(outputDir)) throw ConversionError("the output folder " + utf8Of(outputDir) + " does not exist");
    Checker checker(outputDir, target, mountPrefix ? *mountPrefix : getRomsFolderPrefix(target, ConversionConf{}), only);
    return checker.run();
}

FoundConversion findConversion(const fs::path& outputDir, const std::optional<std::string>& mountPrefix) {
    FoundConversion found;
    if (const auto collection = validCollectionPath(outputDir)) {
        found.collection = *collection;
        return found;
    }
    if (isFolder(outputDir / "TDL_VHD"))
        found.kinds.push_back({{Target::mister}, {Target::mister}, "TDL_VHD, the TDL launcher's index and its game zips"});

    // Emuelec: launch folders in "pc" (and its genre folders), the games' data in "pcdata".
    int launchFolders = 0;
    if (isFolder(outputDir / "pc"))
        for (const fs::path& container : gameContainers(outputDir / "pc"))
            for (const fs::path& folder : entriesOf(container, true))
                if (lower(utf8Of(folder.filename())).ends_with(".pc") && isFile(folder / "dosbox-SDL2.conf"))
                    ++launchFolders;
    const bool gameData = isFolder(outputDir / "pcdata");
    if (launchFolders > 0 || gameData) {
        std::string why = launchFolders > 0 ? plural(launchFolders, "launch folder", "launch folders") +
                                                  " with dosbox-SDL2.conf in pc"
                                            : "";
        if (gameData) why += (why.empty() ? "" : ", ") + std::string("the games' data in pcdata");
        found.kinds.push_back({{Target::emuelec}, {Target::emuelec}, why});
    }

    const FolderEvidence evidence = gatherEvidence(outputDir);
    if (evidence.configurations > 0)
        found.kinds.push_back({{Target::retropie},
                               {Target::retropie},
                               plural(evidence.configurations, "configuration", "configurations") +
                                   " beside the game folders, each mounting its game as drive C"});
    if (evidence.batchFolders + evidence.pureZips > 0 || (evidence.bareFolders > 0 && evidence.configurations == 0)) {
        std::vector<Target> targets = {Target::batocera, Target::recalbox, Target::retrobat, Target::simplemenu,
                                       Target::esoteric};
        std::vector<std::string> why;
        if (evidence.batchFolders > 0)
            why.push_back(plural(evidence.batchFolders, "game folder", "game folders") + " with dosbox.bat");
        if (evidence.bareFolders > 0 && evidence.batchFolders + evidence.pureZips == 0) {
            // Game folders without their launch files: Retropie's whose configurations are gone, too.
            targets.insert(targets.begin() + 2, Target::retropie);
            why.push_back(plural(evidence.bareFolders, "game folder", "game folders") + " without launch files");
        }
        if (evidence.pureZips > 0) {
            // Only some targets pack games into DOSBox Pure zips.
            if (evidence.batchFolders == 0) narrow(targets, [](Target t) { return traitsOf(t).offersDosboxPureZip; });
            why.push_back(plural(evidence.pureZips, "DOSBox Pure zip", "DOSBox Pure zips"));
        }
        // The game folders of these targets are alike: each of them could launch the folder's games. Which
        // one made them is told, where it can be, by what only some of them write.
        std::vector<Target> likely = targets;
        // What only some of the targets write: each such file shows its targets. Files of several of them
        // (a folder converted for Batocera, then for Recalbox) show all of those.
        std::set<Target> shown;
        const auto show = [&shown, &why](const std::vector<Target>& writers, const std::string& what) {
            shown.insert(writers.begin(), writers.end());
            why.push_back(what);
        };
        if (evidence.p2k) show({Target::recalbox}, "pad-to-keyboard files .p2k.cfg");
        if (evidence.padToKeys) {
            std::vector<Target> writers;
            for (const Target t : allTargets) {
                const std::vector<std::string>& mappers = getMapperValues(t);
                if (std::find(mappers.begin(), mappers.end(), "padto.keys") != mappers.end()) writers.push_back(t);
            }
            show(writers, "pad-to-key files");
        }
        // The mount lines name the folder the target mounts its games from (unless the user's prefix
        // stands for every target's).
        const auto prefixOf = [](Target t) {
            std::string prefix = slashed(std::string(traitsOf(t).romsFolderPrefix));
            while (prefix.size() > 1 && prefix.ends_with('/')) prefix.pop_back();
            return prefix;
        };
        if (!mountPrefix) {
            std::vector<Target> writers;
            std::set<std::string> prefixes;
            for (const Target t : targets)
                for (const std::string& path : evidence.mountPaths)
                    if (path == prefixOf(t) || path.starts_with(prefixOf(t) + "/")) {
                        writers.push_back(t);
                        prefixes.insert(prefixOf(t));
                        break;
                    }
            std::string named;
            for (const std::string& prefix : prefixes) named += (named.empty() ? "" : ", ") + prefix;
            if (!writers.empty()) show(writers, "mount lines under " + named);
        }
        if (isFolder(outputDir / ".media")) show({Target::simplemenu}, "the menu's previews in .media");
        if (isFolder(outputDir / ".previews")) show({Target::esoteric}, "the menu's previews in .previews");
        if (evidence.pureZips > 0) narrow(likely, [](Target t) { return traitsOf(t).offersDosboxPureZip; });
        narrow(likely, [&shown](Target t) { return shown.contains(t); });
        // Batocera, Recalbox and Retrobat write a gamelist beside the game folders, OpenDingux none.
        const bool gamelist = gamelistGames(outputDir / "gamelist.xml").has_value();
        const size_t before = likely.size();
        narrow(likely, [gamelist](Target t) { return gamelist != isOpenDingux(t); });
        if (likely.size() < before) why.push_back(gamelist ? "a gamelist" : "no gamelist");
        std::string joined;
        for (const std::string& reason : why) joined += (joined.empty() ? "" : ", ") + reason;
        found.kinds.push_back({targets, likely, joined});
    }
    if (found.kinds.empty()) {
        const auto games = gamelistGames(outputDir / "gamelist.xml");
        found.sameForEveryTarget = games && *games > 0;
    }
    return found;
}

VerifyVerdict verifyOutputFolder(const fs::path& outputDir, std::optional<Target> named,
                                 const std::optional<std::string>& mountPrefix) {
    if (!fs::is_directory(outputDir)) throw ConversionError("the output folder " + utf8Of(outputDir) + " does not exist");
    const FoundConversion found = findConversion(outputDir, mountPrefix);
    const std::string folder = utf8Of(outputDir);
    VerifyVerdict verdict;
    const auto checkAs = [&](Target target) {
        verdict.kind = VerifyVerdict::Kind::checked;
        verdict.checkedAs = target;
        verdict.check = checkLaunchPaths(outputDir, target, mountPrefix);
    };
    if (found.collection) {
        verdict.kind = VerifyVerdict::Kind::collectionFolder;
        verdict.notes.push_back(folder + " is the folder of the " + *found.collection +
                                " collection, not the output folder of a conversion: it has no launch paths to check");
        return verdict;
    }
    if (named) {
        const std::string name(targetName(*named));
        const bool holds = std::any_of(found.kinds.begin(), found.kinds.end(), [&named](const FoundKind& kind) {
            return std::find(kind.targets.begin(), kind.targets.end(), *named) != kind.targets.end();
        });
        if (holds || found.sameForEveryTarget) {
            checkAs(*named);
        } else if (found.kinds.empty()) {
            verdict.kind = VerifyVerdict::Kind::noConversion;
            verdict.notes.push_back("The output folder " + folder + " holds no " + name +
                                    " conversion: it holds no converted game at all");
        } else {
            verdict.kind = VerifyVerdict::Kind::otherTarget;
            verdict.notes.push_back("The output folder " + folder + " holds no " + name + " conversion: it holds " +
                                    describeKinds(found.kinds));
        }
        return verdict;
    }
    if (found.sameForEveryTarget) {
        checkAs(Target::batocera);
        verdict.notes.push_back("The output folder holds games of the C64 Dreams, Apple IIGS or ScummVM collections, "
                                "which every target gets alike: their gamelist and the files it names are checked");
    } else if (found.kinds.empty()) {
        verdict.kind = VerifyVerdict::Kind::noConversion;
        verdict.notes.push_back("The output folder " + folder +
                                " holds no converted game: no game folder with its launch files, launch configuration, "
                                "DOSBox Pure zip, TDL index or gamelist of games");
    } else if (found.kinds.size() > 1) {
        verdict.kind = VerifyVerdict::Kind::severalTargets;
        verdict.notes.push_back("The output folder " + folder + " holds " + describeKinds(found.kinds) +
                                ": name the target to check");
    } else {
        const FoundKind& kind = found.kinds.front();
        const Target target = kind.likely.front();
        checkAs(target);
        verdict.notes.push_back(kind.likely.size() == 1
                                    ? "Target worked out from the output folder: " + std::string(targetName(target)) +
                                          " (" + kind.evidence + ")"
                                    : "Target worked out from the output folder: " + namesOf(kind.likely) +
                                          ", whose conversions its files do not tell apart (" + kind.evidence +
                                          "); checked as " + std::string(targetName(target)));
    }
    return verdict;
}

std::vector<std::string> describeLaunchCheck(const LaunchCheck& check) {
    std::vector<std::string> lines;
    for (const BrokenReference& broken : check.broken)
        lines.push_back(broken.from + ": " + broken.reference + ": " + broken.reason);
    if (check.broken.empty())
        lines.push_back("All launch paths of " + std::to_string(check.games) + " games present");
    else
        lines.push_back(std::to_string(check.broken.size()) + " broken launch path(s) in " +
                        std::to_string(check.games) + " games");
    if (!check.listedWithoutImages.empty()) {
        std::string names;
        for (const std::string& listed : check.listedWithoutImages) names += (names.empty() ? "" : ", ") + listed;
        lines.back() += (check.broken.empty() ? ", except the games listed without images: "
                                              : "; listed without images: ") + names;
    }
    return lines;
}

std::optional<LaunchCheck> logLaunchCheck(const ConversionRequest& request, Logger& logger, const UnitFilter& only) {
    logger.log("\n<--------- Launch paths check --------->");
    try {
        const ConversionConf& conf = request.conversionConf;
        const LaunchCheck check =
            checkLaunchPaths(request.outputDir, request.target,
                             conf.useExpertMode ? std::optional<std::string>(conf.mountPrefix) : std::nullopt, only);
        const std::vector<std::string> lines = describeLaunchCheck(check);
        for (size_t i = 0; i + 1 < lines.size(); ++i) logger.warn("  " + lines[i]);
        logger.log(lines.back() + "\n",
                   check.broken.empty() && check.listedWithoutImages.empty() ? LogLevel::Info : LogLevel::Warning);
        return check;
    } catch (const std::exception& failure) {
        logger.warn(std::string("The launch paths could not be checked: ") + failure.what());
        return std::nullopt;
    }
}

} // namespace zub
