#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

class GameGenerator;

// The MiSTer (ao486 + TDL) side of a game: the batches and the picture each game carries beside its
// start batch "1_Start.bat".

// Writes "3_Setup.bat" into the game folder: it runs the first setup or sound program found there
// (entering the game's own sub-folder first when that is where the game lies). CR LF line ends;
// replaces an existing file.
void createSetupBat(const GameGenerator& generator);

// Writes "4_Edit.bat" into the game folder: it opens "1_Start.bat" in the DOS editor.
void createEditBat(const GameGenerator& generator);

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
