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

namespace zub::ui {

class PathField : public QWidget {
    Q_OBJECT
public:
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
    void textChanged();
    void browseClicked();

private:
    QLabel* label_;
    QLineEdit* entry_;
    QPushButton* button_;
};

} // namespace zub::ui
