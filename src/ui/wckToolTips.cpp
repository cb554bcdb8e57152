/*
 * Shows one shared popup for many registered widgets, driven by an event filter. Enter on a widget
 * records the position and starts a single-shot timer; when it fires, the text is looked up and
 * the popup shown. Leave or Hide cancels the wait and hides the popup. Because timer, popup and
 * positions are shared, one tooltip at most is waiting or visible for the whole manager.
 */
#include "wckToolTips.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QToolTip>
#include <QWidget>

namespace zub::ui {

ToolTipManager::ToolTipManager() {
    after_id_.setSingleShot(true);
    after_id_.setTimerType(Qt::PreciseTimer);
    after_id_.setInterval(delayMs);
    connect(&after_id_, &QTimer::timeout, this, [this] {
        // waitingFor_ is a QPointer, so it turns null if the widget is deleted during the delay
        // and nothing is shown.
        if (waitingFor_) display(waitingFor_);
    });
}

ToolTipManager::~ToolTipManager() {
    // Destroyed widgets have already been erased from bound_ by the handler set in registerWidget,
    // so the pointers left here are live.
    for (const auto& [widget, on] : bound_)
        if (on) widget->removeEventFilter(this);
    delete popup_.data();
}

std::pair<QColor, QColor> ToolTipManager::tooltipColours(const QPalette& palette) {
    const QBrush& base = palette.brush(QPalette::Inactive, QPalette::ToolTipBase);
    const QBrush& text = palette.brush(QPalette::Inactive, QPalette::ToolTipText);
    // Both colours are replaced when either is missing, so a palette's text colour is not paired
    // with the fallback background or the reverse.
    if (base.style() == Qt::NoBrush || text.style() == Qt::NoBrush || !base.color().isValid() ||
        !text.color().isValid())
        return {QColor("#ffffe0"), QColor(Qt::black)};
    return {base.color(), text.color()};
}

QString ToolTipManager::getcontroller(QWidget*) {
    // An empty tag_ marks that the colours are not chosen yet. enter builds the popup's style from
    // bg and fg, so this has to run before the first popup is made.
    if (tag_.isEmpty()) {
        tag_ = QString("ui_tooltip_%1").arg(reinterpret_cast<quintptr>(this));
        std::tie(bg, fg) = tooltipColours(QToolTip::palette());
    }
    return tag_;
}

void ToolTipManager::registerWidget(QWidget* widget, ToolTipText text) {
    getcontroller(widget);
    texts_[widget] = std::move(text);
    // Registering a bound widget again only replaces its text; a second filter or destroyed
    // handler is not added.
    if (!bound_[widget]) {
        widget->installEventFilter(this);
        bound_[widget] = true;
        // The handler uses the pointer only as a map key, as the widget part is already gone when
        // destroyed is sent. Without the erasing, a new widget at the same address would look
        // registered.
        connect(widget, &QObject::destroyed, this, [this, widget] {
            texts_.erase(widget);
            bound_.erase(widget);
        });
    }
}

void ToolTipManager::unregisterWidget(QWidget* widget) {
    const auto found = bound_.find(widget);
    if (found == bound_.end() || !found->second) return;
    widget->removeEventFilter(this);
    // The entry stays with the value false, so a later registerWidget installs the filter again.
    found->second = false;
    if (waitingFor_ == widget) leave(widget);
}

bool ToolTipManager::isRegistered(QWidget* widget) const {
    const auto found = bound_.find(widget);
    return found != bound_.end() && found->second;
}

bool ToolTipManager::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && isRegistered(widget)) {
        if (event->type() == QEvent::Enter) {
            const auto* enterEvent = static_cast<QEnterEvent*>(event);
            enter(widget, enterEvent->globalPosition().toPoint(), enterEvent->position().toPoint());
        } else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide) {
            leave(widget);
        }
    }
    return false; // the control's own handling goes on
}

void ToolTipManager::enter(QWidget* widget, QPoint globalPos, QPoint localPos) {
    // The popup is made once, on the first enter, and reused afterwards. It ignores the mouse so
    // that it does not itself take the pointer from the control.
    if (!label_) {
        popup_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        popup_->setAttribute(Qt::WA_ShowWithoutActivating);
        popup_->setAttribute(Qt::WA_TransparentForMouseEvents);
        popup_->setAttribute(Qt::WA_QuitOnClose, false);
        popup_->setObjectName(tag_ + "_popup");
        popup_->setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; }")
                                  .arg(popup_->objectName(), bg.name(), fg.name()));
        auto* layout = new QHBoxLayout(popup_);
        layout->setContentsMargins(1, 1, 1, 1);
        label_ = new QLabel(popup_);
        label_->setAlignment(Qt::AlignCenter);
        label_->setStyleSheet(
            QString("QLabel { color: %1; background: %2; border: none; padding: 0px 2px; }").arg(fg.name(), bg.name()));
        layout->addWidget(label_);
        popup_->hide();
        active_ = 0;
    }
    // A pointer at (100, 200) puts the popup's corner at (116, 210).
    xy_ = globalPos + offset;
    event_xy_ = localPos;
    waitingFor_ = widget;
    // Starting a running timer restarts it, so the delay counts from the latest enter.
    after_id_.start();
}

void ToolTipManager::display(QWidget* widget) {
    // A visible popup is kept as it is; leave must reset active_ before another text can appear.
    // label_ and popup_ exist only after enter has run.
    if (active_) return;
    QString text;
    const auto found = texts_.find(widget);
    if (found != texts_.end()) {
        if (const auto* fixed = std::get_if<QString>(&found->second))
            text = *fixed;
        else
            text = std::get<1>(found->second)(widget, event_xy_);
    }
    label_->setText(text);
    popup_->adjustSize();
    popup_->show();
    popup_->raise();
    popup_->move(xy_);
    active_ = 1;
    after_id_.stop();
    waitingFor_ = nullptr;
}

// The widget is ignored because the state belongs to the manager: whichever popup or wait is
// current is ended.
void ToolTipManager::leave(QWidget*) {
    if (active_ && popup_) {
        popup_->hide();
        active_ = 0;
    }
    if (after_id_.isActive()) after_id_.stop();
    waitingFor_ = nullptr;
}

ToolTipManager& toolTipManager() {
    // Never destroyed: its popup must not outlive the application object in a static destructor.
    static ToolTipManager* manager = new ToolTipManager();
    return *manager;
}

void registerToolTip(QWidget* widget, ToolTipText text) { toolTipManager().registerWidget(widget, std::move(text)); }

void unregisterToolTip(QWidget* widget) { toolTipManager().unregisterWidget(widget); }

} // namespace zub::ui
