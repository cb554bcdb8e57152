#pragma once

#include "dosbox/commandhandler.h"
#include "dosbox/dosboxconfv6.h"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace zub {

class GameGenerator;
class Logger;
struct ConversionConf;

// Turns a game's copied "dosbox.conf" into "dosbox.cfg" (settings for a full-screen launch on the
// target) and "dosbox.bat" (its launch commands, rewritten), and patches the batch files they call.
class ConfConverter {
public:
    explicit ConfConverter(GameGenerator& generator);

    void processV6(GameGenerator& generator, const DosboxConf& defaultConf, const std::filesystem::path& optionsConf);
    void processV5(GameGenerator& generator);
    void setUserParameters(DosboxConf& conf, const GameGenerator& generator) const;

    // One launch line into dosbox.bat; `whereWeAt` is the trail of folders the script has changed to.
    void convertLine(const std::string& line, std::ostream& bat, GameGenerator& generator,
                     std::vector<std::string>& whereWeAt);
    // Patches the batch file a line calls, if it is one of the game's.
    void handlePotentialSubFile(const std::string& line, GameGenerator& generator,
                                std::vector<std::string>& handledSubFiles, const std::vector<std::string>& whereWeAt);
    void handleRunBat(GameGenerator& generator);

    std::string getExpertParam(const std::string& value, const std::string& defaultValue) const;

    CommandHandler commandHandler;

private:
    void createDosboxBat(const std::vector<std::string>& lines, std::ostream& bat, std::ostream& cfg,
                         GameGenerator& generator);

    Logger& logger;
    std::filesystem::path scriptDir;
    const ConversionConf& conversionConf;
};

} // namespace zub
