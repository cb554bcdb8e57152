// zub-readme-pictures HOME SAMPLES SHIPPED PICTURES
//
// Takes the README's four pictures of the window from a real run: the first start, a game with its
// details, a run in progress and the end of a run in which one game failed. The sample collection
// is copied into HOME/Games so that the pictures show the folders a user would have; the program's
// settings, caches and logs go to HOME's own folders, which must start empty.

#include "base/logger.h"
#include "base/programfolders.h"
#include "base/version.h"
#include "base/zipdirectory.h"
#include "console.h"
#include "gameselection.h"
#include "pathfield.h"
#include "runbanner.h"
#include "zubgui.h"

#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <random>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

namespace fs = std::filesystem;
using namespace zub;

namespace {

// Runs the event loop for `milliseconds`, or until `done` holds when given.
bool wait(int milliseconds, const std::function<bool()>& done = {}) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    if (done) QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
    deadline.start(milliseconds);
    poll.start(10);
    loop.exec();
    return !done || done();
}

// The sample's games are small and convert in a blink: two of them get a large file of
// incompressible bytes, so that the picture of a run in progress has a run to show.
void enlarge(const fs::path& archive, const fs::path& scratch, std::uint64_t bytes) {
    const ZipDirectory directory(archive);
    const std::string& first = directory.entries().at(0).name;
    const std::string game = first.substr(0, first.find('/'));
    const fs::path file = scratch / game / "MOVIES" / "INTRO.VID";
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1 << 16);
        for (std::uint64_t written = 0; written < bytes; written += block.size() * sizeof(block[0])) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const std::string command = "cd '" + scratch.string() + "' && zip -0 -q -r '" + fs::absolute(archive).string() +
                                "' '" + game + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot add a file to " + archive.string());
    fs::remove_all(scratch / game);
}

void save(QWidget* window, const fs::path& file) {
    wait(150); // the console's last lines and the repaints
    if (!window->grab().save(QString::fromStdString(file.string()), "PNG"))
        throw std::runtime_error("cannot write " + file.string());
    std::cout << "wrote " << file.string() << '\n';
}

// A click on a game of a list, as the mouse gives it.
void clickRow(QListWidget* list, const QString& title) {
    const auto found = list->findItems(title, Qt::MatchExactly);
    if (found.isEmpty()) throw std::runtime_error("the sample has no game " + title.toStdString());
    list->scrollToItem(found.first());
    const QPoint at = list->visualItemRect(found.first()).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &event);
    }
}

int takePictures(const fs::path& home, const fs::path& samples, const fs::path& shipped, const fs::path& pictures) {
    const fs::path collection = home / "Games" / "ZubDOS";
    const fs::path output = home / "Games" / "Converted for Batocera";
    fs::remove_all(home / "Games");
    fs::create_directories(collection.parent_path());
    fs::copy(samples / "ZubDOS", collection, fs::copy_options::recursive);
    fs::create_directories(output);
    fs::create_directories(pictures);
    for (const char* title : {"Color Bars (1992)", "Hello World (1991)"})
        enlarge(collection / "Zub" / "ZubDOS" / (std::string(title) + ".zip"), home / "scratch", 400ull << 20);

    // Not the build's portable folder: the settings, caches and logs go below HOME.
    const ProgramFolders folders = findProgramFolders(shipped, home);
    Logger logger;
    logger.log(programTitle);
    ui::ZubGUI gui(folders, logger, programTitle);
    gui.build();
    QWidget* window = gui.window();
    window->show();
    wait(300);
    save(window, pictures / "first-start.png");

    gui.collectionPath()->setText(collection.string());
    gui.outputPath()->setText(output.string());
    if (!wait(60000, [&] { return gui.collectionVersion() != "None"; }))
        throw std::runtime_error("the sample collection was not detected");
    clickRow(gui.selection()->zubGamesListbox(), "Hello World (1991)");
    save(window, pictures / "game-details.png");

    // A few games, one of which (its archive holds nothing) fails.
    for (const char* title : {"Boot Me (1987)", "Color Bars (1992)", "Crystal Disc (1995)", "Floppy Quest (1988)",
                              "Hello World (1991)", "Zero Bytes (1994)"}) {
        clickRow(gui.selection()->zubGamesListbox(), title);
        gui.selection()->clickRight();
    }
    bool grabbed = false;
    QProgressBar* bar = gui.console()->progressBar();
    QObject::connect(bar, &QProgressBar::valueChanged, window, [&](int value) {
        if (grabbed || value <= bar->minimum() + bar->maximum() / 10 || value >= bar->maximum()) return;
        grabbed = true;
        // Once the bar and its text are laid out and shown.
        QTimer::singleShot(50, window, [&] {
            if (!window->grab().save(QString::fromStdString((pictures / "run-in-progress.png").string()), "PNG"))
                std::cerr << "cannot write the picture of the run in progress\n";
        });
    });
    gui.clickProceed();
    if (!wait(600000, [&] { return !gui.running(); })) throw std::runtime_error("the run did not end");
    if (!grabbed) std::cerr << "warning: the run ended before its progress could be pictured\n";
    save(window, pictures / "run-finished.png");
    window->close();
    return grabbed ? 0 : 3;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::cerr << "usage: zub-readme-pictures HOME SAMPLES SHIPPED PICTURES\n";
        return 2;
    }
    try {
        return takePictures(argv[1], argv[2], argv[3], argv[4]);
    } catch (const std::exception& failure) {
        std::cerr << "zub-readme-pictures: " << failure.what() << '\n';
        return 1;
    }
}
