/*
 * Lets the user pick games from an index by copying names from a left list to a right one, and
 * sorts, saves and loads that choice. The state is held in two vectors of long names;
 * showLeftList() and showRightList() redraw the widgets from them, so row n of a widget is element
 * n of its vector, and the moves between the lists count on that. Choosing a game does not take it
 * off the left list. Which game counts as current depends on the list last clicked or typed in.
 */
#include "gameselection.h"

#include "controlstates.h"
#include "pathfield.h"
#include "selectionfile.h"
#include "base/logger.h"
#include "base/platform.h"
#include "uistrings.h"
#include "uitext.h"
#include "wckToolTips.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;

namespace zub::ui {

GameSelection::GameSelection(const GUIStrings& strings, const GameIndex& index, const std::string& selectionPath,
                             Logger& logger, QWidget* parent)
    : QGroupBox(parent), strings_(strings), index_(index), logger_(logger) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(10, 5, 10, 5);
    // The two lists share the width alike.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);
    grid->setRowStretch(2, 1);
    const QFontMetrics metrics(QApplication::font());
    const int charWidth = metrics.horizontalAdvance('0');

    auto* filterRow = new QHBoxLayout();
    filterLabel_ = new QLabel(labelOf(strings_, "filter"), this);
    registerToolTip(filterLabel_, helpOf(strings_, "filter"));
    filterEntry_ = new QLineEdit(this);
    filterEntry_->setObjectName(controlName(Control::filterEntry));
    filterEntry_->setPlaceholderText("part of a title (Ctrl+F)");
    filterEntry_->setClearButtonEnabled(true);
    filterLabel_->setBuddy(filterEntry_);
    registerToolTip(filterEntry_, helpOf(strings_, "filter"));
    connect(filterEntry_, &QLineEdit::textChanged, this, [this] { filterGamesList(); });
    filterRow->addWidget(filterLabel_);
    filterRow->addWidget(filterEntry_, 1);
    sortLabel_ = new QLabel("Sort by", this);
    sortComboBox_ = new QComboBox(this);
    sortComboBox_->setObjectName("sortComboBox");
    // Filled before the signal is connected: the first item moves the current index from -1 to 0,
    // and a resort() at that point would reach for lists that do not exist yet.
    sortComboBox_->addItems({"Name", "Year"}); // in the order of SortOrder
    sortComboBox_->setToolTip("The order of both lists; the games are converted in the order of the right list. "
                              "Games without a year come last.");
    sortLabel_->setBuddy(sortComboBox_);
    connect(sortComboBox_, &QComboBox::currentIndexChanged, this, [this] { resort(); });
    filterRow->addSpacing(10);
    filterRow->addWidget(sortLabel_);
    filterRow->addWidget(sortComboBox_);
    grid->addLayout(filterRow, 0, 0);
    // Ctrl+F (the platform's Find keys) anywhere in the window goes to the filter.
    auto* find = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        filterEntry_->setFocus(Qt::ShortcutFocusReason);
        filterEntry_->selectAll();
    });

    selectionPath_ = new PathField(strings_, "selectionPath", "selectSelectionPath", true, this);
    selectionPath_->setText(selectionPath);
    selectionPath_->entry()->setObjectName(controlName(Control::selectionPathEntry));
    selectionPath_->entry()->setMinimumWidth(charWidth * 22 + 12);
    selectionPath_->button()->setObjectName(controlName(Control::selectSelectionPathButton));
    grid->addWidget(selectionPath_, 0, 2);

    auto* leftHeading = new QHBoxLayout();
    leftListLabel_ = new QLabel(this);
    registerToolTip(leftListLabel_, helpOf(strings_, "leftList"));
    leftHeading->addWidget(leftListLabel_);
    leftHeading->addSpacing(10);
    selectAllGamesButton_ = makeButton("selectall", labelOf(strings_, "selectall"));
    selectAllGamesButton_->setObjectName(controlName(Control::selectAllGamesButton));
    connect(selectAllGamesButton_, &QPushButton::clicked, this, [this] { selectAll(); });
    leftHeading->addWidget(selectAllGamesButton_);
    leftHeading->addStretch(1);
    grid->addLayout(leftHeading, 1, 0);

    auto* rightHeading = new QHBoxLayout();
    rightListLabel_ = new QLabel(labelOf(strings_, "rightList") + " (0)", this);
    registerToolTip(rightListLabel_, helpOf(strings_, "rightList"));
    rightHeading->addWidget(rightListLabel_);
    rightHeading->addStretch(1);
    loadCustomButton_ = makeButton("loadCustom", labelOf(strings_, "loadCustom"));
    loadCustomButton_->setObjectName(controlName(Control::loadCustomButton));
    saveCustomButton_ = makeButton("saveCustom", labelOf(strings_, "saveCustom"));
    saveCustomButton_->setObjectName(controlName(Control::saveCustomButton));
    connect(loadCustomButton_, &QPushButton::clicked, this, [this] { loadCustom(); });
    connect(saveCustomButton_, &QPushButton::clicked, this, [this] { saveCustom(); });
    rightHeading->addWidget(loadCustomButton_);
    rightHeading->addWidget(saveCustomButton_);
    rightHeading->addSpacing(20);
    unselectAllGamesButton_ = makeButton("unselectall", labelOf(strings_, "unselectall"));
    unselectAllGamesButton_->setObjectName(controlName(Control::unselectAllGamesButton));
    connect(unselectAllGamesButton_, &QPushButton::clicked, this, [this] { unselectAll(); });
    rightHeading->addWidget(unselectAllGamesButton_);
    grid->addLayout(rightHeading, 1, 2);

    auto makeList = [&](Control control) {
        auto* list = new QListWidget(this);
        list->setObjectName(controlName(control));
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Wide enough for most titles, high enough for a few; both lists share what the window has more.
        list->setMinimumSize(charWidth * 40, metrics.lineSpacing() * 6 + 8);
        list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return list;
    };
    zubGamesListbox_ = makeList(Control::zubGamesListbox);
    selectedGamesListbox_ = makeList(Control::selectedGamesListbox);
    // A double-click, or Enter in a list, moves its highlighted games to the other list.
    for (auto [list, move] : {std::pair{zubGamesListbox_, &GameSelection::clickRight},
                              std::pair{selectedGamesListbox_, &GameSelection::clickLeft}}) {
        connect(list, &QListWidget::itemDoubleClicked, this, [this, move] { (this->*move)(); });
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
            // Bound to the list itself, so Enter in the filter or the path field moves no games.
            // Return is the main key, Enter the one on the keypad.
            auto* shortcut = new QShortcut(QKeySequence(key), list, nullptr, nullptr, Qt::WidgetShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, move] { (this->*move)(); });
        }
    }
    // The game under the cursor follows the list last clicked or moved in.
    for (QListWidget* list : {zubGamesListbox_, selectedGamesListbox_}) {
        // Key presses reach the list, mouse presses its viewport, so both need the filter.
        list->installEventFilter(this);
        list->viewport()->installEventFilter(this);
        // Redrawing the list that is not active stays silent; clearing the active one drops its
        // cursor and so reports an empty name.
        connect(list, &QListWidget::currentRowChanged, this, [this, list] {
            if (list == activeList_) emit currentGameChanged(currentGame());
        });
    }
    grid->addWidget(zubGamesListbox_, 2, 0);
    grid->addWidget(selectedGamesListbox_, 2, 2);

    auto* middle = new QVBoxLayout();
    middle->addStretch(1);
    selectGameButton_ = makeButton("right", "->");
    selectGameButton_->setObjectName(controlName(Control::selectGameButton));
    deselectGameButton_ = makeButton("left", "<-");
    deselectGameButton_->setObjectName(controlName(Control::deselectGameButton));
    for (QPushButton* button : {selectGameButton_, deselectGameButton_}) {
        button->setFixedWidth(charWidth * 5 + 12);
        middle->addWidget(button);
    }
    // Index 2 lies between the buttons: the stretch is 0, the right arrow 1, and the left arrow
    // was 2 until now.
    middle->insertSpacing(2, 10);
    middle->addStretch(1);
    connect(selectGameButton_, &QPushButton::clicked, this, [this] { clickRight(); });
    connect(deselectGameButton_, &QPushButton::clicked, this, [this] { clickLeft(); });
    grid->addLayout(middle, 2, 1);

    // Comes last because it fills the left list, writes its label and reads the sort box, which
    // must all exist.
    showLeftList(allNames());
}

// The caption is passed apart from the id because the arrow buttons show fixed text. With
// autoDefault left on, Enter in a dialog could press one of these buttons.
QPushButton* GameSelection::makeButton(const std::string& id, const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setAutoDefault(false);
    registerToolTip(button, helpOf(strings_, id));
    return button;
}

std::vector<std::string> GameSelection::allNames() const {
    std::vector<std::string> names;
    for (const auto& [longName, shortName] : index_) names.push_back(longName);
    return names;
}

std::string GameSelection::selectionPath() const { return selectionPath_->text(); }

// Watches without taking: the event goes on to the list. A key press counts even if it leaves the
// cursor where it was.
bool GameSelection::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        for (QListWidget* list : {zubGamesListbox_, selectedGamesListbox_})
            if (watched == list || watched == list->viewport()) listMoved(list);
    }
    return QGroupBox::eventFilter(watched, event);
}

// Covers the switch between lists, which currentRowChanged misses when the click lands on the row
// already current there. It runs before the list has handled the press, so it sends the old
// cursor's name; if the press then moves the cursor, currentRowChanged sends the new one.
void GameSelection::listMoved(QListWidget* list) {
    if (list == activeList_) return;
    activeList_ = list;
    emit currentGameChanged(currentGame());
}

// The cursor is not the highlight: a row can be current without being selected, as after resort().
// Until the first click or key press there is no active list, and the answer is empty.
QString GameSelection::currentGame() const {
    const QListWidgetItem* item = activeList_ ? activeList_->currentItem() : nullptr;
    return item ? item->text() : QString();
}

GameSelection::SortOrder GameSelection::sortOrder() const {
    return sortComboBox_->currentIndex() == 1 ? SortOrder::year : SortOrder::name;
}

// Goes through the box, so a real change of index runs resort() by its signal, and setting the
// order already shown does nothing.
void GameSelection::setSortOrder(SortOrder order) { sortComboBox_->setCurrentIndex(order == SortOrder::year ? 1 : 0); }

void GameSelection::setSortEnabled(bool enabled) {
    sortLabel_->setEnabled(enabled);
    sortComboBox_->setEnabled(enabled);
}

// By character codes; by year, the games without one last, and by name within a year.
void GameSelection::sortNames(std::vector<std::string>& names) const {
    if (sortOrder() == SortOrder::name || !yearOf_) {
        std::stable_sort(names.begin(), names.end());
        return;
    }
    // Each name's year is asked for once, before sorting, so the comparisons neither repeat the
    // lookup nor see an answer change midway.
    std::map<std::string, std::optional<int>> years;
    for (const std::string& name : names) {
        if (years.contains(name)) continue;
        const std::optional<std::string> year = yearOf_(name);
        // At most six digits, so the largest value, 999999, fits an int and std::stoi cannot
        // throw. "1987" gives 1987; "198x", "" and "-5" count as no year.
        const bool number = year && !year->empty() && year->size() <= 6 &&
                            std::all_of(year->begin(), year->end(), [](char c) { return c >= '0' && c <= '9'; });
        years[name] = number ? std::optional<int>(std::stoi(*year)) : std::nullopt;
    }
    std::stable_sort(names.begin(), names.end(), [&years](const std::string& a, const std::string& b) {
        const std::optional<int>& yearA = years.at(a);
        const std::optional<int>& yearB = years.at(b);
        if (yearA.has_value() != yearB.has_value()) return yearA.has_value();
        // Here both years are present or both absent, so unequal ones are two numbers. 1985 goes
        // before 1990; two games of 1985, or two without a year, go on to the name.
        if (yearA != yearB) return *yearA < *yearB;
        return a < b;
    });
}

// Redrawing empties both lists and rows may change places, so each cursor is noted by name and
// looked up again afterwards. The highlighting is not restored.
void GameSelection::resort() {
    const auto currentName = [](QListWidget* list) {
        return list->currentItem() ? std::optional<QString>(list->currentItem()->text()) : std::nullopt;
    };
    const std::optional<QString> left = currentName(zubGamesListbox_);
    const std::optional<QString> right = currentName(selectedGamesListbox_);
    showLeftList(zubGamesValues_);
    sortNames(selectedGamesValues_);
    selectedGamesListbox_->clearSelection();
    showRightList();
    for (const auto& [list, name] : {std::pair{zubGamesListbox_, left}, std::pair{selectedGamesListbox_, right}}) {
        if (!name) continue;
        const QList<QListWidgetItem*> found = list->findItems(*name, Qt::MatchExactly | Qt::MatchCaseSensitive);
        // NoUpdate moves the cursor without highlighting the row; otherwise the next move would
        // take that game along.
        if (!found.isEmpty()) list->setCurrentItem(found.first(), QItemSelectionModel::NoUpdate);
    }
}

// Takes its names by value, so resort() can hand in zubGamesValues_ itself and keep the filter's
// result. The rows are added from the sorted vector, which gives clickRight() its match of row and
// index.
void GameSelection::showLeftList(std::vector<std::string> names) {
    sortNames(names);
    zubGamesValues_ = std::move(names);
    zubGamesListbox_->clearSelection();
    zubGamesListbox_->clear();
    for (const std::string& name : zubGamesValues_) zubGamesListbox_->addItem(qs(name));
    leftListLabel_->setText(labelOf(strings_, "leftList") + QString(" (%1)").arg(zubGamesValues_.size()));
}

// Draws the vector as it stands, without sorting; clickLeft() needs rows and elements to agree, so
// a change to selectedGamesValues_ must be followed by this call.
void GameSelection::showRightList() {
    selectedGamesListbox_->clear();
    for (const std::string& name : selectedGamesValues_) selectedGamesListbox_->addItem(qs(name));
    rightListLabel_->setText(labelOf(strings_, "rightList") + QString(" (%1)").arg(selectedGamesValues_.size()));
}

// index_ refers to an object kept elsewhere, so the new index must be in place there before this
// is called.
void GameSelection::showNewIndex() {
    {
        // Otherwise clearing the field would run filterGamesList() and fill the left list a first
        // time, before showLeftList() below.
        const QSignalBlocker quiet(filterEntry_);
        filterEntry_->clear();
    }
    selectedGamesListbox_->clearSelection();
    selectedGamesValues_.clear();
    showRightList();
    showLeftList(allNames());
}

// Searches the whole index rather than the names shown, so shortening the filter brings games
// back. Text matches anywhere in a title: "ork" finds "Zork". An empty filter is found at position
// 0 of every name and lets all through.
void GameSelection::filterGamesList() {
    const std::string filter = toLowerText(str(filterEntry_->text()));
    std::vector<std::string> names;
    for (const auto& [longName, shortName] : index_)
        if (toLowerText(longName).find(filter) != std::string::npos) names.push_back(longName);
    showLeftList(std::move(names));
}

void GameSelection::clickRight() {
    // The set spares a scan for games chosen earlier; the find below it also sees names added in
    // this loop, so a name goes in at most once.
    const std::set<std::string> before(selectedGamesValues_.begin(), selectedGamesValues_.end());
    for (int row = 0; row < zubGamesListbox_->count(); ++row) {
        if (!zubGamesListbox_->item(row)->isSelected()) continue;
        const std::string& name = zubGamesValues_[static_cast<size_t>(row)];
        if (!before.contains(name) &&
            std::find(selectedGamesValues_.begin(), selectedGamesValues_.end(), name) == selectedGamesValues_.end())
            selectedGamesValues_.push_back(name);
    }
    sortNames(selectedGamesValues_);
    zubGamesListbox_->clearSelection();
    showRightList();
}

void GameSelection::selectAll() {
    zubGamesListbox_->selectAll();
    clickRight();
}

// Goes from the last row up because erasing shifts the elements behind. With rows 1 and 3
// highlighted, 3 goes first and 1 still fits; the other way round, the game of row 3 would by then
// be at index 2.
void GameSelection::clickLeft() {
    for (int row = selectedGamesListbox_->count() - 1; row >= 0; --row)
        if (selectedGamesListbox_->item(row)->isSelected())
            selectedGamesValues_.erase(selectedGamesValues_.begin() + row);
    selectedGamesListbox_->clearSelection();
    showRightList();
}

void GameSelection::unselectAll() {
    selectedGamesValues_.clear();
    showRightList();
}

void GameSelection::removeGames(const std::vector<std::string>& longNames) {
    const std::set<std::string> gone(longNames.begin(), longNames.end());
    std::erase_if(selectedGamesValues_, [&gone](const std::string& name) { return gone.contains(name); });
    showRightList();
}

void GameSelection::saveCustom() {
    const std::string path = selectionPath();
    const fs::path file = pathOf(path);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    // The folder is not created, and a bare file name, whose parent path is empty, is refused too.
    // With ec, exists() answers false on an error instead of throwing.
    if (folder.empty() || !fs::exists(folder, ec)) {
        logger_.log("Parent dir \"" + textOf(folder) + "\" for Selection File \"" + path + "\" does not exist",
                    LogLevel::Error);
        return;
    }
    // Runs from a button's signal, where an exception must not escape into Qt's event loop, so a
    // failure ends in the log.
    try {
        writeSelectionFile(file, selectedGamesValues_);
    } catch (const std::exception& failure) {
        logger_.log("Selection File \"" + path + "\" cannot be saved: " + failure.what(), LogLevel::Error);
        return;
    }
    logger_.log("Saved selection File \"" + path + "\" with " + std::to_string(selectedGamesValues_.size()) +
                " games");
}

void GameSelection::loadCustom() { loadSelection(pathOf(selectionPath())); }

// The right list is replaced only after the file has been read, so a false answer leaves it as it
// was. The filter, however, is emptied first and stays empty even when reading fails.
bool GameSelection::loadSelection(const fs::path& file) {
    const std::string path = textOf(file);
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(file, ec)) {
        logger_.log("Selection File \"" + path + "\" does not exist", LogLevel::Error);
        return false;
    }
    filterEntry_->clear();
    // clear() triggers filtering just when the field had text; this call refreshes the left list
    // in either case.
    filterGamesList();
    std::optional<std::vector<std::string>> names;
    try {
        names = readSelectionFile(file, index_, logger_);
    } catch (const std::exception& failure) {
        logger_.log("Selection File \"" + path + "\" cannot be read: " + failure.what(), LogLevel::Error);
        return false;
    }
    if (!names) return false;
    selectedGamesValues_ = std::move(*names);
    sortNames(selectedGamesValues_);
    showRightList();
    return true;
}

} // namespace zub::ui
