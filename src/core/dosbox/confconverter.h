#pragma once

#include "dosbox/commandhandler.h"
#include "dosbox/dosboxconfv6.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zub {

class GameContext;
class Logger;
struct ConversionConf;

// How deep the batch files of a game may call one another, the launch lines' call being the first:
// a game whose calls go deeper fails, as the paths in the files below would stay the collection's.
inline constexpr int batchCallDepthLimit = 16;

// Turns a game's copied "dosbox.conf" into "dosbox.cfg" (settings for a full-screen launch on the
// target) and "dosbox.bat" (its launch commands, rewritten), and patches the batch files they call.
class ConfConverter {
public:
    explicit ConfConverter(const GameContext& context);

    void processV6(const GameContext& context, const DosboxConf& defaultConf, const std::filesystem::path& optionsConf);
    void processV5(const GameContext& context);
    void setUserParameters(DosboxConf& conf, const GameContext& context) const;

    // One launch line into dosbox.bat; `whereWeAt` is the trail of folders the script has changed to.
    // Throws ConversionError for a line holding a NUL byte, a "mount c" line leading out of the
    // collection, and a command or a called batch file leading out of the game folder.
    void convertLine(const std::string& line, std::ostream& bat, const GameContext& context,
                     std::vector<std::string>& whereWeAt);
    // Patches the batch file a line calls, if it is one of the game's, and the batch files it calls
    // in turn: their mount, imgmount and boot commands are rewritten as the launch lines' are (once
    // per file and game), "choice" becomes "jchoice". Throws ConversionError for calls deeper than
    // batchCallDepthLimit.
    void handlePotentialSubFile(const std::string& line, const GameContext& context,
                                std::vector<std::string>& handledSubFiles, const std::vector<std::string>& whereWeAt);
    void handleRunBat(const GameContext& context);

    std::string getExpertParam(const std::string& value, const std::string& defaultValue) const;

    CommandHandler commandHandler;

private:
    // The game's DOSBox configuration in the collection, which the launch lines come from.
    static std::filesystem::path collectionConf(const GameContext& context);
    void createDosboxBat(const std::vector<std::string>& lines, std::ostream& bat, std::ostream& cfg,
                         const GameContext& context);
    void handlePotentialSubFile(const std::string& line, const GameContext& context,
                                std::vector<std::string>& handledSubFiles, const std::vector<std::string>& whereWeAt,
                                int depth);
    // A drive command of a called batch file rewritten for the target, with the unmount line before
    // it, lines separated by CR LF; absent for any other line and for the commands that name no path
    // to rewrite (an unmount, a bare "mount d", "mount c", which the target has mounted already, a
    // path made of the batch file's parameters).
    std::optional<std::string> rewriteBatchDriveCommand(const std::string& line);

    Logger& logger;
    std::filesystem::path scriptDir;
    const ConversionConf& conversionConf;
    // The batch files whose drive commands are rewritten already (lower-cased paths): a file called
    // from two launch lines, or the run.bat rewritten from the table of known lines, is not
    // rewritten again.
    std::set<std::string> driveCommandsRewritten_;
};

} // namespace zub
