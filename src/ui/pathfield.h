#pragma once

// A path in a text field, with its label on the left and a button that opens a chooser on the right.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace zub::ui {

class PathField : public QWidget {
    Q_OBJECT
public:
    // How long typing must rest before a typed path is taken.
    static constexpr int settleMilliseconds = 700;

    // Texts and tooltips from the UI strings `id` (the label, and the field when `fieldToolTip`) and
    // `buttonId` (the button).
    PathField(const GUIStrings& strings, const std::string& id, const std::string& buttonId, bool fieldToolTip,
              QWidget* parent);

    std::string text() const;
    void setText(const std::string& text);

    QLabel* label() const { return label_; }
    QLineEdit* entry() const { return entry_; }
    QPushButton* button() const { return button_; }

signals:
    // The path changed: at once when set by the program or a chooser; for typing, once it has rested
    // for settleMilliseconds or the field is left (Enter, Tab, a click elsewhere).
    void textChanged();
    void browseClicked();

private:
    QLabel* label_;
    QLineEdit* entry_;
    QPushButton* button_;
    QTimer* settle_;
};

} // namespace zub::ui
