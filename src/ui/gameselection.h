#pragma once

// The game selection frame: the collection's games narrowed by a filter on the left, the games to
// convert on the right, the buttons between them and the custom selection file.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"

#include <QGroupBox>

#include <filesystem>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace zub {
class Logger;
}

namespace zub::ui {

class PathField;

class GameSelection : public QGroupBox {
    Q_OBJECT
public:
    // Shows the games of `index`, which the window keeps and may replace while the frame lives.
    GameSelection(const GUIStrings& strings, const GameIndex& index, const std::string& selectionPath, Logger& logger,
                  QWidget* parent);

    // A new index: empties the filter and the right list, shows every game on the left.
    void showNewIndex();

    void filterGamesList();
    void clickRight();
    void selectAll();
    void clickLeft();
    void unselectAll();
    void saveCustom();
    void loadCustom();
    // Puts the games a selection file names into the right list, in place of what it held; the
    // selection file field is left as it is. Logs why it cannot, and then answers false.
    bool loadSelection(const std::filesystem::path& file);

    // The long names shown on the left and chosen on the right, in list order.
    const std::vector<std::string>& zubGamesValues() const { return zubGamesValues_; }
    const std::vector<std::string>& selectedGamesValues() const { return selectedGamesValues_; }
    std::string selectionPath() const;

    QLineEdit* filterEntry() const { return filterEntry_; }
    QLabel* filterLabel() const { return filterLabel_; }
    PathField* selectionPathField() const { return selectionPath_; }
    QLabel* leftListLabel() const { return leftListLabel_; }
    QLabel* rightListLabel() const { return rightListLabel_; }
    QListWidget* zubGamesListbox() const { return zubGamesListbox_; }
    QListWidget* selectedGamesListbox() const { return selectedGamesListbox_; }
    QPushButton* selectAllGamesButton() const { return selectAllGamesButton_; }
    QPushButton* selectGameButton() const { return selectGameButton_; }
    QPushButton* deselectGameButton() const { return deselectGameButton_; }
    QPushButton* loadCustomButton() const { return loadCustomButton_; }
    QPushButton* saveCustomButton() const { return saveCustomButton_; }
    QPushButton* unselectAllGamesButton() const { return unselectAllGamesButton_; }

private:
    QPushButton* makeButton(const std::string& id, const QString& text);
    void showLeftList(std::vector<std::string> names);
    void showRightList();
    std::vector<std::string> allNames() const;

    const GUIStrings& strings_;
    const GameIndex& index_;
    Logger& logger_;
    std::vector<std::string> zubGamesValues_;
    std::vector<std::string> selectedGamesValues_;
    QLineEdit* filterEntry_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    PathField* selectionPath_ = nullptr;
    QLabel* leftListLabel_ = nullptr;
    QLabel* rightListLabel_ = nullptr;
    QListWidget* zubGamesListbox_ = nullptr;
    QListWidget* selectedGamesListbox_ = nullptr;
    QPushButton* selectAllGamesButton_ = nullptr;
    QPushButton* selectGameButton_ = nullptr;
    QPushButton* deselectGameButton_ = nullptr;
    QPushButton* loadCustomButton_ = nullptr;
    QPushButton* saveCustomButton_ = nullptr;
    QPushButton* unselectAllGamesButton_ = nullptr;
};

} // namespace zub::ui
