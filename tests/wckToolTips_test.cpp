/*
 * Drives a ToolTipManager against two real controls in a shown window and checks when its popup
 * opens, what it says and where it sits. Most tests register a text for a control, send it a
 * synthetic enter event, then let the event loop run until the one-shot delay ends and the popup
 * is visible. A leave event has to hide the popup or cancel the delay. One test moves the pointer
 * through QTest instead, and the last one needs no window, since it only asks which colours a
 * palette yields.
 */
#include "wckToolTips.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using zub::ui::ToolTipManager;

namespace {

// A shown window with two controls, and a manager of the test's own.
class ToolTips : public ::testing::Test {
protected:
    // The controls are children of the window, so first and second are plain pointers that stay
    // valid only until window is reset.
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        first = new QPushButton("first", window.get());
        second = new QLabel("second", window.get());
        layout->addWidget(first);
        layout->addWidget(second);
        window->move(40, 40);
        window->show();
        // A failure here ends SetUp with manager still null; the test body is then skipped, while
        // TearDown still runs and can reset the null pointer.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        manager = std::make_unique<ToolTipManager>();
    }

    void TearDown() override {
        // The manager goes first, while the controls registered with it still exist.
        manager.reset();
        window.reset();
    }

    // The event carries the same point in control, window and screen coordinates. sendEvent
    // returns only after delivery, so a test can check the manager's state on the next line.
    static void enter(QWidget* widget, QPoint local) {
        QEnterEvent event(local, widget->mapTo(widget->window(), local), widget->mapToGlobal(local));
        QApplication::sendEvent(widget, &event);
    }

    static void leave(QWidget* widget) {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

    // The pointer is tested first because popup() may be null; a popup that exists but is hidden
    // counts as not shown.
    bool shown() const { return manager->popup() && manager->popup()->isVisible(); }

    std::unique_ptr<QWidget> window;
    QPushButton* first = nullptr;
    QLabel* second = nullptr;
    std::unique_ptr<ToolTipManager> manager;
};

TEST_F(ToolTips, AppearAfterTheDelayBesideThePointerAndVanishOnLeaving) {
    manager->registerWidget(first, QString("Help of first"));
    EXPECT_TRUE(manager->tag().startsWith("ui_tooltip_"));
    const QPoint local(5, 4);
    enter(first, local);
    EXPECT_FALSE(shown());
    // Entering starts the one-shot delay; its end shows the tooltip.
    ASSERT_TRUE(manager->pending());
    EXPECT_EQ(ToolTipManager::delayMs, 200);
    EXPECT_EQ(manager->delayTimer().interval(), ToolTipManager::delayMs);
    EXPECT_TRUE(manager->delayTimer().isSingleShot());
    // The 5000 ms is only an upper limit for slow machines: the macro runs the event loop and goes
    // on as soon as the popup is visible.
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->active(), 1);
    EXPECT_FALSE(manager->pending());
    EXPECT_EQ(manager->label()->text(), "Help of first");
    // The popup is offset from the pointer, not from the control: entering at (5, 4) puts it 21
    // right of and 14 below the control's top left corner.
    EXPECT_EQ(manager->xy(), first->mapToGlobal(local) + QPoint(16, 10));
    EXPECT_EQ(manager->popup()->pos(), manager->xy());
    leave(first);
    EXPECT_FALSE(shown());
    EXPECT_EQ(manager->active(), 0);
}

TEST_F(ToolTips, LeavingBeforeTheDelayShowsNothing) {
    manager->registerWidget(first, QString("Help"));
    enter(first, QPoint(2, 2));
    leave(first);
    EXPECT_FALSE(manager->pending());
    // Waits 300 ms, 100 more than the delay, so a timer that had survived the leave would have
    // fired by now.
    QTest::qWait(ToolTipManager::delayMs + 100);
    EXPECT_FALSE(shown());
}

TEST_F(ToolTips, ShowOnDisabledControlsAndMoveToTheNextControl) {
    first->setEnabled(false);
    manager->registerWidget(first, QString("Disabled help"));
    manager->registerWidget(second, QString("Second help"));
    enter(first, QPoint(3, 3));
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->label()->text(), "Disabled help");
    leave(first);
    enter(second, QPoint(1, 1));
    // The second control starts a delay of its own; having just shown another tooltip does not
    // shorten it.
    EXPECT_FALSE(shown());
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->label()->text(), "Second help");
}

TEST_F(ToolTips, TextsOfSeveralLinesEmptyTextsAndComputedTexts) {
    manager->registerWidget(first, QString("line one\nline two"));
    manager->registerWidget(second, [](QWidget* widget, QPoint at) {
        return QString("%1 at %2,%3").arg(widget->objectName()).arg(at.x()).arg(at.y());
    });
    // The name is set after registration, so finding it in the tooltip proves that the function
    // runs later, with the control and the pointer's local position.
    second->setObjectName("second");
    enter(first, QPoint(1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->label()->text(), "line one\nline two");
    EXPECT_TRUE(manager->label()->alignment() & Qt::AlignHCenter);
    const int twoLines = manager->popup()->height();
    leave(first);
    enter(second, QPoint(7, 8));
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->label()->text(), "second at 7,8");
    // The popup is fitted to each new text and does not keep the height of the two lines before.
    EXPECT_LT(manager->popup()->height(), twoLines);
    leave(second);
    // Registering a control again replaces its earlier text source, and a blank text still opens
    // the popup.
    manager->registerWidget(second, QString());
    enter(second, QPoint(1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->label()->text(), "");
}

TEST_F(ToolTips, UnregisteredControlsShowNothingAndKeepTheirOwnReactions) {
    int clicks = 0;
    QObject::connect(first, &QPushButton::clicked, [&clicks] { ++clicks; });
    manager->registerWidget(first, QString("Help"));
    // Clicked while still registered: the button must get the click exactly once.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    manager->unregisterWidget(first);
    EXPECT_FALSE(manager->isRegistered(first));
    enter(first, QPoint(1, 1));
    EXPECT_FALSE(manager->pending());
    QTest::qWait(ToolTipManager::delayMs + 100);
    EXPECT_FALSE(shown());
}

TEST_F(ToolTips, APointerMovedOntoADisabledControlShowsItsTooltip) {
    first->setEnabled(false);
    manager->registerWidget(first, QString("Disabled help"));
    // Starting on the other control makes the next move a real crossing into the disabled one.
    QTest::mouseMove(second, QPoint(2, 2));
    QTest::mouseMove(first, QPoint(4, 4));
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 5000);
    EXPECT_EQ(manager->label()->text(), "Disabled help");
    QTest::mouseMove(second, QPoint(3, 3));
    QTRY_VERIFY_WITH_TIMEOUT(!shown(), 5000);
}

TEST(ToolTipColours, ComeFromThePaletteOrFallBackToBlackOnLightYellow) {
    QPalette palette;
    palette.setColor(QPalette::Inactive, QPalette::ToolTipBase, QColor("#102030"));
    palette.setColor(QPalette::Inactive, QPalette::ToolTipText, QColor("#f0e0d0"));
    EXPECT_EQ(ToolTipManager::tooltipColours(palette), std::make_pair(QColor("#102030"), QColor("#f0e0d0")));
    // Only the base brush is cleared, yet both colours are expected to fall back, so a palette's
    // text colour is never paired with the fallback background.
    palette.setBrush(QPalette::Inactive, QPalette::ToolTipBase, QBrush());
    EXPECT_EQ(ToolTipManager::tooltipColours(palette), std::make_pair(QColor("#ffffe0"), QColor(Qt::black)));
}

} // namespace
