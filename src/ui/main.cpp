// zubconverter: the window over the conversion core.

#include "base/logger.h"
#include "base/platform.h"
#include "base/programfolders.h"
#include "base/version.h"
#include "zubgui.h"

#include <QApplication>
#include <QTimer>

#include <exception>
#include <iostream>

int main(int argc, char** argv) {
    zub::ignoreFileSizeSignal();
    zub::loadTimeZoneOnce();
    QApplication app(argc, argv);
    // --quit-at-start: the window is built and shown, and closes as soon as its event loop runs,
    // as after a user's start and close; for checks of an installed or built program.
    const bool quitAtStart = QApplication::arguments().contains("--quit-at-start");
    const std::string title = zub::programTitle;
    try {
        const zub::ProgramFolders folders = zub::programFolders(argc > 0 ? argv[0] : nullptr);
        zub::Logger logger;
        logger.log(title);
        logger.log("Script path : " + folders.shipped.string());
        zub::ui::ZubGUI gui(folders, logger, title);
        if (quitAtStart) QTimer::singleShot(0, &app, &QCoreApplication::quit);
        return gui.draw();
    } catch (const std::exception& failure) {
        std::cerr << "zubconverter: " << failure.what() << '\n';
        return 1;
    }
}
