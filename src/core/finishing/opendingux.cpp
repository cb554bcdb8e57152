/*
 * Finishes games for two handheld menus with one class, set apart by the target and the preview
 * folder given to its constructor. The game folder stays where the conversion put it, so the base
 * class's default paths hold; finishGame only adds previews and, if asked, a key mapper.
 * deliveryLines looks at the disk and the mount prefix to choose its wording.
 */
#include "finishing/common.h"

#include "base/logger.h"
#include "base/utf8path.h"

namespace fs = std::filesystem;

namespace zub {

namespace {

// A DOSBox mapper file: each line ties the emulated key named on the left to the host key code in
// quotes.
constexpr const char* opendinguxMapper =
    "key_space \"key 308\"\n"
    "key_lshift \"key 32\"\n"
    "key_lctrl \"key 304\"\n"
    "key_lalt \"key 306\"\n"
    "key_esc \"key 27\"\n"
    "key_enter \"key 13\"\n"
    "key_up \"key 273\"\n"
    "key_down \"key 274\"\n"
    "key_right \"key 275\"\n"
    "key_left \"key 276\"\n"
    "key_n \"key 9\"\n"
    "key_y \"key 8\"\n";

// OpenDingux menus (SimpleMenu, Esoteric): the game folder, the previews the menu shows from the
// cover, and the handheld's key mapper when asked for. No gamelist.
class OpendinguxFinishing : public TargetFinishing {
public:
    // Keeps the pointer and not a copy of the text, so the argument must outlive the object; the
    // string literals passed below do.
    OpendinguxFinishing(Target target, const char* imageFolder) : target_(target), imageFolder_(imageFolder) {}

    void finishGame(const GameContext& game) const override {
        game.logger.log("  opendingux post-conversion");
        std::error_code ec;
        // The order matters: the path is dereferenced only once it is known to be set. The error
        // code makes a cover that cannot be examined count as none, so the game is still
        // converted.
        if (!game.metadata.frontPic || !fs::is_regular_file(*game.metadata.frontPic, ec)) {
            // Many games have no cover: the menu shows them without a preview.
            game.logger.warn("  " + game.game + " has no cover in the collection: converted without a preview");
        } else {
            makePreviews(game, imageFolder_);
        }
        if (game.conversionConf.mapper == "mapper.map") {
            // Goes into the game folder itself and replaces a "mapper.map" already there, as
            // openText truncates by default.
            const fs::path file = game.getLocalGameOutputDir() / "mapper.map";
            std::ofstream out = openText(file);
            out << opendinguxMapper;
            closeText(out, file);
        }
    }

    void finishRun(const RunEnd& run) const override {
        // No gamelist: the run wrote neither "gamelist.xml" nor pictures, so any that are there
        // belong to the user and stay.
        run.logger.log("Post cleaning for " + std::string(targetName(target_)));
    }

    std::vector<std::string> deliveryLines(const fs::path& outputDir,
                                           const ConversionConf& conversionConf) const override {
        const std::string menu = target_ == Target::simplemenu ? "SimpleMenu" : "Esoteric";
        std::error_code ec;
        // The same folder name that finishGame hands to makePreviews; a run in which no game had a
        // cover may not have it, and the text then leaves it out.
        const fs::path previews = outputDir / imageFolder_;
        const std::string what = fs::is_directory(previews, ec)
                                     ? " (the game folders, and " + utf8Of(previews) + " with the menu's previews)"
                                     : " (the game folders)";
        // The usual folder is passed as empty, so an empty result means that no mount prefix was
        // set. The launch files then use relative paths and the user may pick the folder;
        // otherwise the folder is fixed by the prefix.
        const std::string mounted = mountedFolder(target_, conversionConf, "");
        return {deliveryHeading(target_),
                "  copy everything in " + utf8Of(outputDir) + what + " into the folder of the SD card that " + menu +
                    " lists DOS games from (its DOS section names it, for example /media/sdcard/ROMS/DOS);",
                mounted.empty()
                    ? "  keep the game folders whole and laid out as in " + utf8Of(outputDir) +
                          ": DOSBox starts a game with its folder's dosbox.bat and dosbox.cfg, which mount the "
                          "game by a path relative to that folder (./<game folder>). No gamelist is read."
                    : "  the launch files mount the games from " + mounted +
                          ", so that must be the folder. No gamelist is read."};
    }

private:
    // Picks the menu's name and the heading, and is the target whose mount prefix is looked up.
    Target target_;
    const char* imageFolder_; // the menu's folder of previews
};

} // namespace

// The preview folder's name is all that differs from Esoteric's finishing besides the target.
const TargetFinishing& simplemenuFinishing() {
    static const OpendinguxFinishing finishing(Target::simplemenu, ".media");
    return finishing;
}

const TargetFinishing& esotericFinishing() {
    static const OpendinguxFinishing finishing(Target::esoteric, ".previews");
    return finishing;
}

} // namespace zub
