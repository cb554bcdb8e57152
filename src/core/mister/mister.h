#pragma once

#include "game/gamecontext.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class Logger;
struct DosGame;

// The MiSTer (ao486 + TDL) side of a game: the batches and the picture each game carries beside its
// start batch "1_Start.bat".

// The game step ------------------------------------------------------------------------------------

// Turns a converted game folder into what TDL starts: "1_Start.bat" (from "dosbox.bat"), the setup
// and edit batches, the "About" text or picture, its CD, floppy and boot-disk images moved into the
// output folder's "cd", "floppy" and "bootdisk", and the whole folder zipped into "games" under its
// MiSTer name (or, for a pre-extracted pack, moved into "games-data" with a stub zip in "games").
// Takes the game's MiSTer name (takeMisterName) unless it was given. Throws on any failure; never moves a file
// out of the output folder nor onto another file.
void postConversionForMister(const GameContext& context);

// Gives the game its MiSTer name, the name of its zip: its clean name, with " (2)", " (3)", ... when
// a game of the run (`names`) or what the output folder holds already has it; notes it in `names`.
std::string takeMisterName(const GameContext& context, MisterNames* names);

// The game's clean identifier without extension, cleaned further for TDL's titles.
std::string misterCleanName(const DosGame& game);

// Deletes the surplus CD images of a few games, found below the game's data folder.
void removeUnusedCds(const std::string& game, const std::filesystem::path& dataDir, Logger& logger);

// Writes "1_Start.bat" (CR LF) from "dosbox.bat", moves the mounted images, writes the setup and edit
// batches and deletes "dosbox.bat".
void batsAndMounts(const GameContext& context);

// Rewrites the image and sound commands of the game's "run.bat" in place (CR LF).
void handleRunBat(const GameContext& context);

// A DOSBox "config" command as an mt32-pi command or a remark (no line end).
std::string convertSoundConfig(const std::string& line);

// Conversions of one mount, image-mount or boot command: one or two lines, each ending in "\n".
std::string convertImgMount(const std::string& line, const GameContext& context);
std::string convertMount(const std::string& line, const GameContext& context);
std::string convertBoot(const std::string& line, const GameContext& context);
std::string handlesFileType(const std::string& line, size_t pathPosition, const GameContext& context);

// The local file or folder a command's path names: tried in the game folder, the data folder and
// the output folder; the last when none exists.
std::filesystem::path locateMountedFiles(const std::string& path, const GameContext& context);

std::string convertCD(const std::filesystem::path& located, const GameContext& context,
                      const std::string& letter = "d");
std::string convertFloppy(const std::filesystem::path& located, const GameContext& context,
                          const std::string& letter);
std::string convertBootDisk(const std::filesystem::path& located, const GameContext& context);
std::string convertMountedFolder(const std::string& letter, const std::filesystem::path& located,
                                 const GameContext& context);

// Writes "3_Setup.bat" into the game folder: it runs the first setup or sound program found there
// (entering the game's own sub-folder first when that is where the game lies). CR LF line ends;
// replaces an existing file.
void createSetupBat(const GameContext& context);

// Writes "4_Edit.bat" into the game folder: it opens "1_Start.bat" in the DOS editor.
void createEditBat(const GameContext& context);

// Draws the 640x480 "About" picture: the cover scaled to 200 pixels wide in the top right corner and
// the description word-wrapped in white on black beside and then below it, with the font
// "data/mister/DejaVuSans.ttf" of the program folder. The format follows the extension of
// `picture` (".jpg": JPEG, quality 75). Throws when the font or the cover cannot be read or the
// picture cannot be written.
void text2png(const std::filesystem::path& scriptDir, std::string_view description,
              const std::filesystem::path& cover, const std::filesystem::path& picture);

// The description as text2png lays it out: the lines, drawn from y = 10 one line height apart,
// wrapped at 420 pixels beside a cover of the given height and at 620 pixels once below it.
struct AboutTextLayout {
    int lineHeight = 0;
    std::vector<std::string> lines;
};
AboutTextLayout layoutAboutText(const std::filesystem::path& fontFile, std::string_view description, int coverHeight);

} // namespace zub
