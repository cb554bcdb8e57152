/*
 * Joins a label, a text field and a button, and turns the field's raw edits into one textChanged
 * signal of its own. Typing starts a timer, and its timeout or leaving the field sends the signal;
 * text set by the program is announced at once.
 */
#include "pathfield.h"

#include "uistrings.h"
#include "uitext.h"
#include "wckToolTips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace zub::ui {

PathField::PathField(const GUIStrings& strings, const std::string& id, const std::string& buttonId,
                     bool fieldToolTip, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    label_ = new QLabel(labelOf(strings, id), this);
    registerToolTip(label_, helpOf(strings, id));
    entry_ = new QLineEdit(this);
    if (fieldToolTip) registerToolTip(entry_, helpOf(strings, id));
    button_ = new QPushButton(labelOf(strings, buttonId), this);
    button_->setAutoDefault(false);
    registerToolTip(button_, helpOf(strings, buttonId));
    layout->addWidget(label_);
    layout->addWidget(entry_, 1);
    layout->addWidget(button_);
    settle_ = new QTimer(this);
    settle_->setSingleShot(true);
    settle_->setInterval(settleMilliseconds);
    connect(settle_, &QTimer::timeout, this, [this] { emit textChanged(); });
    // The field's "modified" flag tells typing (set) from a text the program put there (cleared).
    connect(entry_, &QLineEdit::textChanged, this, [this] {
        if (entry_->isModified()) {
            // Starting a running timer restarts it, so each keystroke begins the full wait again.
            settle_->start();
        } else {
            // Drops a wait begun by earlier typing, which would announce the change a second time.
            settle_->stop();
            emit textChanged();
        }
    });
    connect(entry_, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when nothing was typed; without a pending wait there is
        // nothing new to tell.
        if (!settle_->isActive()) return;
        settle_->stop();
        emit textChanged();
    });
    connect(button_, &QPushButton::clicked, this, [this] { emit browseClicked(); });
}

std::string PathField::text() const { return str(entry_->text()); }

void PathField::setText(const std::string& text) { entry_->setText(qs(text)); }

} // namespace zub::ui
