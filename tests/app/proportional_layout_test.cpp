#include "app/proportional_layout.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorlan;

namespace {

// A dialog-sized window with one of each kind the scheme treats apart: a labelled control, a
// combo box, a line, a control with a font too small to scale down, and a control of a
// control (a panel's child).
struct Toy {
    QWidget window;
    QLabel* label;
    QComboBox* combo;
    LineControl* line;
    QLabel* tiny;
    QWidget* panel;
    QLabel* inPanel;
    ProportionalLayout layout{&window, QSize(200, 100),
                              ProportionalLayout::Options{QSize(), false, true}};

    Toy()
    {
        window.resize(200, 100);
        label = new QLabel("Goto", &window);
        label->setObjectName("Label1");
        label->setGeometry(10, 20, 50, 10);
        label->setFont(QFont("Arial", 10));
        combo = new QComboBox(&window);
        combo->setObjectName("Combo1");
        combo->setGeometry(100, 10, 80, 22);
        line = new LineControl(&window);
        line->setObjectName("Line1");
        line->setLine(QPointF(10, 90), QPointF(190, 80));
        tiny = new QLabel("x", &window);
        tiny->setObjectName("Label2");
        tiny->setGeometry(10, 40, 20, 10);
        tiny->setFont(QFont("Arial", 1));
        panel = new QWidget(&window);
        panel->setObjectName("Frame1");
        panel->setGeometry(100, 40, 80, 40);
        inPanel = new QLabel("in", panel);
        inPanel->setObjectName("Label3");
        inPanel->setGeometry(10, 10, 20, 10);
        layout.record();
    }
};

TEST(ProportionalLayout, ScalesEveryKindOfControl)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    Toy t;
    EXPECT_EQ(t.layout.controls().size(), 6u); // the combo's inner widgets are not controls
    t.label->setFont(QFont("Courier", 10));    // a font changed since: the recorded one returns
    t.window.resize(400, 150);                 // rw 2, rh 1.5; wide, so fonts follow rh
    ASSERT_TRUE(t.layout.apply());

    EXPECT_EQ(t.label->geometry(), QRect(20, 30, 100, 15));
    EXPECT_EQ(t.label->font().pointSize(), 15);
    EXPECT_EQ(t.label->font().family(), "Arial");
    EXPECT_EQ(t.combo->geometry().topLeft(), QPoint(200, 15));
    EXPECT_EQ(t.combo->width(), 160);
    EXPECT_EQ(t.combo->height(), 22); // a combo box keeps its height
    EXPECT_EQ(t.line->start(), QPointF(20, 135));
    EXPECT_EQ(t.line->end(), QPointF(380, 120));
    EXPECT_EQ(t.inPanel->geometry(), QRect(20, 15, 40, 15)); // relative to its panel

    // Smaller: the 1-point font would become 0 and is left as it is; the rest still scales.
    t.window.resize(100, 90);
    ASSERT_TRUE(t.layout.apply());
    EXPECT_EQ(t.tiny->font().pointSize(), 1);
    EXPECT_EQ(t.label->font().pointSize(), 5); // tall (90/100 > 0.75): rw 0.5
    EXPECT_EQ(t.label->geometry(), QRect(5, 18, 25, 9));
}

TEST(ProportionalLayout, FontFactorFollowsTheWindowShape)
{
    EXPECT_DOUBLE_EQ(ProportionalLayout::fontFactor(QSize(400, 301), 2, 3), 2); // tall: rw
    EXPECT_DOUBLE_EQ(ProportionalLayout::fontFactor(QSize(400, 300), 2, 3), 3); // not taller
    EXPECT_DOUBLE_EQ(ProportionalLayout::fontFactor(QSize(0, 300), 2, 3), 2);   // no width: rw
}

} // namespace
