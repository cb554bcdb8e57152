#pragma once

#include "dosbox/commandhandler.h"
#include "dosbox/dosboxconfv6.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace zub {

class GameContext;
class Logger;
struct ConversionConf;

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
    // Patches the batch file a line calls, if it is one of the game's.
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

    Logger& logger;
    std::filesystem::path scriptDir;
    const ConversionConf& conversionConf;
};

} // namespace zub
