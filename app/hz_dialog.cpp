/*
 * Builds the axis chooser for Home and Zero: X, Z, ALL and Cancel buttons, whose captions kChoices
 * maps to and from the choice strings of manual/home_zero_goto.h. A mouse-down on a button, or a
 * typed key, calls chosen(). That records the first caption in tag_ and accepts. choose() runs the
 * dialog modally and returns tag_.
 */
#include "app/hz_dialog.h"

#include "app/main_window.h"
#include "app/qt_operator.h"
#include "manual/home_zero_goto.h"

#include <QKeyEvent>
#include <QPushButton>

#include <cmath>

namespace quorlan {

namespace {

struct Choice {
    const char* caption;
    const char* choice;
};
// The buttons top to bottom.
constexpr Choice kChoices[] = {{"X", kChooseX}, {"Z", kChooseZ}, {"AL&L", kChooseAll},
                               {"Cancel", kChooseCancel}};

} // namespace

std::string HZDialog::choiceOf(const QString& caption)
{
    // The match is exact and includes the mnemonic ampersand, so "AL&L" matches but "ALL" gives an
    // empty string.
    for (const Choice& c : kChoices)
        if (caption == QLatin1String(c.caption))
            return c.choice;
    return {};
}

QString HZDialog::captionOf(const std::string& choice)
{
    // A choice that is not in kChoices gives an empty caption.
    for (const Choice& c : kChoices)
        if (choice == c.choice)
            return QString::fromLatin1(c.caption);
    return {};
}

HZDialog::HZDialog(QWidget* mainWindow, const QString& caption)
    : QDialog(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      layout_(this, twipsSize(kDesignTwips),
              ProportionalLayout::Options{QSize(), true, true})
{
    setObjectName("HZDialog");
    setWindowTitle(caption);
    setModal(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Light);
    resize(layout_.designScale());

    QFont font("Arial");
    font.setPointSizeF(9);
    font.setBold(true);
    struct Button {
        int index, y;
        const char* caption;
    };
    QPushButton* cancel = nullptr;
    // The indices 0, 2, 4 and 5 only name the buttons. Index 5 is Cancel, the one button left able
    // to take the focus.
    for (const Button& b : {Button{0, 60, kChoices[0].caption}, Button{2, 510, kChoices[1].caption},
                            Button{4, 960, kChoices[2].caption}, Button{5, 1410, kChoices[3].caption}}) {
        auto* button = new QPushButton(QString::fromLatin1(b.caption), this);
        button->setObjectName(QString("Command1(%1)").arg(b.index));
        button->setGeometry(twipsRect(60, b.y, 810, 405));
        button->setFont(font);
        button->setAutoDefault(false);
        button->installEventFilter(this);
        // The buttons act on mouse-down; the focus always rests on Cancel.
        connect(button, &QPushButton::pressed, this, [this, button] { chosen(button->text()); });
        if (b.index == 5)
            cancel = button;
        else
            button->setFocusPolicy(Qt::NoFocus);
    }
    layout_.record();
    cancel->setFocus();

    if (mainWindow) {
        const QSize design = MainWindow::kDesignScale;
        const double rw = static_cast<double>(mainWindow->width()) / design.width();
        const double rh = static_cast<double>(mainWindow->height()) / design.height();
        setFixedSize(scaledTwips(1250, rw), scaledTwips(2090, rh));
        const QRect main = mainWindow->frameGeometry();
        // With the caption "HOME" the bottom sits at 60% of the main window's height; with any
        // other caption it sits at 70.8%.
        const double bottom = caption == "HOME" ? 0.6 : 0.708;
        move(main.left() + static_cast<int>(0.4835 * main.width()),
             main.top() + static_cast<int>(bottom * main.height()) - height());
    }
}

QString HZDialog::choose()
{
    exec();
    return tag_;
}

void HZDialog::chosen(const QString& caption)
{
    // Only the first choice counts, so a second press or key while the dialog closes changes
    // nothing.
    if (!tag_.isEmpty())
        return;
    tag_ = caption;
    accept();
}

// A key typed in the chooser chooses, whichever control has the focus: X, Z, A or L, and
// anything else (Enter, Space and Esc too) cancels. Keys that type nothing choose nothing.
bool HZDialog::typed(QKeyEvent* e)
{
    QString text = e->text();
    // Esc is given the escape character, so it reaches HZDialog_KeyChoice and cancels instead of
    // being ignored as a key that types nothing.
    if (e->key() == Qt::Key_Escape)
        text = QStringLiteral("\x1b");
    if (text.isEmpty())
        return false;
    chosen(captionOf(HZDialog_KeyChoice(text.at(0).unicode())));
    return true;
}

bool HZDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress)
        return typed(static_cast<QKeyEvent*>(e)) || QDialog::eventFilter(watched, e);
    return QDialog::eventFilter(watched, e);
}

void HZDialog::keyPressEvent(QKeyEvent* e)
{
    if (!typed(e))
        QDialog::keyPressEvent(e);
}

void HZDialog::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layout_.apply();
}

} // namespace quorlan
