#pragma once

// The game selection frame: the collection's games narrowed by a filter on the left, the games to
// convert on the right, the buttons between them and the custom selection file.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"

#include <QGroupBox>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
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

    // The orders both lists can be shown in; the right list goes to the conversion in its order.
    enum class SortOrder { name, year };
    // The year of a game by its long name, for the year order; absent when it has none.
    using YearSource = std::function<std::optional<std::string>(const std::string& longName)>;
    void setYearSource(YearSource source) { yearOf_ = std::move(source); }
    SortOrder sortOrder() const;
    void setSortOrder(SortOrder order);
    // Shows both lists again in the order chosen (after the years have changed, say), keeping the
    // game under each list's cursor.
    void resort();
    void setSortEnabled(bool enabled);
    // The game under the cursor of the list the user last clicked or moved in; empty when none.
    QString currentGame() const;

    void filterGamesList();
    void clickRight();
    void selectAll();
    void clickLeft();
    void unselectAll();
    // Takes the games named out of the right list (a run is done with them); the others stay, in
    // their order.
    void removeGames(const std::vector<std::string>& longNames);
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
    QComboBox* sortComboBox() const { return sortComboBox_; }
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

signals:
    // The game under the cursor of the list the user last clicked or moved in changed; empty when
    // that list has none.
    void currentGameChanged(const QString& longName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* makeButton(const std::string& id, const QString& text);
    void showLeftList(std::vector<std::string> names);
    void showRightList();
    std::vector<std::string> allNames() const;
    void sortNames(std::vector<std::string>& names) const;
    void listMoved(QListWidget* list);

    YearSource yearOf_;
    QListWidget* activeList_ = nullptr;
    const GUIStrings& strings_;
    const GameIndex& index_;
    Logger& logger_;
    std::vector<std::string> zubGamesValues_;
    std::vector<std::string> selectedGamesValues_;
    QLineEdit* filterEntry_ = nullptr;
    QLabel* filterLabel_ = nullptr;
    QLabel* sortLabel_ = nullptr;
    QComboBox* sortComboBox_ = nullptr;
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
