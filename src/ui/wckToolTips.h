#pragma once

// Tooltips that appear 200 ms after the pointer enters a control, also on disabled controls (the
// toolkit's own tooltips are not shown there), and vanish when it leaves.

#include <QColor>
#include <QFrame>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <variant>

class QLabel;
class QPalette;
class QWidget;

namespace zub::ui {

// A fixed text, or an operation that gives the text for the control and the pointer position in it.
using ToolTipText = std::variant<QString, std::function<QString(QWidget*, QPoint)>>;

class ToolTipManager : public QObject {
    Q_OBJECT
public:
    static constexpr int delayMs = 200;
    static constexpr QPoint offset{16, 10}; // from the pointer to the popup's top-left corner

    ToolTipManager();
    ~ToolTipManager() override;

    // The name of the manager's binding ("ui_tooltip_<n>"); the first call also chooses the colours.
    QString getcontroller(QWidget* widget);
    // Gives the control its tooltip; the control keeps its own reactions to the pointer.
    void registerWidget(QWidget* widget, ToolTipText text);
    // Removes the tooltip behaviour; the stored text stays.
    void unregisterWidget(QWidget* widget);

    // The pointer entering and leaving a registered control, and the timer's work.
    void enter(QWidget* widget, QPoint globalPos, QPoint localPos);
    void leave(QWidget* widget);
    void display(QWidget* widget);

    // The platform's tooltip colours, or black on "#ffffe0" when the palette does not provide them.
    static std::pair<QColor, QColor> tooltipColours(const QPalette& palette);

    // State, for the window and its tests.
    const QString& tag() const { return tag_; }
    QColor bg, fg;
    QFrame* popup() const { return popup_; }
    QLabel* label() const { return label_; }
    int active() const { return active_; }
    QPoint xy() const { return xy_; }
    QPoint eventXy() const { return event_xy_; }
    bool pending() const { return after_id_.isActive(); }
    const QTimer& delayTimer() const { return after_id_; }
    bool isRegistered(QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString tag_;
    QPointer<QFrame> popup_;
    QLabel* label_ = nullptr;
    int active_ = 0;
    QPoint xy_;
    QPoint event_xy_;
    QTimer after_id_;
    QPointer<QWidget> waitingFor_;
    std::map<QWidget*, ToolTipText> texts_;
    std::map<QWidget*, bool> bound_;
};

// The one manager of the program, made on first use and kept for the life of the process.
ToolTipManager& toolTipManager();
// Module-level registration on that manager.
void registerToolTip(QWidget* widget, ToolTipText text);
void unregisterToolTip(QWidget* widget);

} // namespace zub::ui
