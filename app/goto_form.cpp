/*
 * Builds the Goto dialog: GO and Cancel on the left, and beside them two boxes for X and Z filled
 * from the given texts. Every key reaches key(), either through the event filter on each button
 * and box or through keyPressEvent. GotoForm_Key maps the typed character to Origin, Go, Cancel or
 * None, and GotoForm_CharacterAllowed decides what a box accepts. go() only sets going_ and
 * accepts, and choose() returns the texts only when going_ is set, so any other close counts as
 * Cancel.
 */
#include "app/goto_form.h"

#include "app/main_window.h"
#include "manual/home_zero_goto.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <cmath>

namespace quorlan {

GotoForm::GotoForm(QWidget* mainWindow, const QString& x, const QString& z)
    : QDialog(mainWindow, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowCloseButtonHint),
      layout_(this, twipsSize(kDesignTwips))
{
    setObjectName("GotoForm");
    setWindowTitle("Goto Position");
    setModal(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Light);
    resize(layout_.designScale());

    auto* goButton = new QPushButton("&GO", this);
    goButton->setObjectName("Command1");
    goButton->setGeometry(twipsRect(60, 60, 1455, 585));
    // The focus never rests on GO: it passes on to Cancel.
    goButton->setFocusPolicy(Qt::NoFocus);
    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("Command2");
    cancel->setGeometry(twipsRect(60, 750, 1455, 585));
    // The filter sits on each button and each box, so the dialog's keys work whichever control has
    // the focus.
    for (QPushButton* b : {goButton, cancel}) {
        b->setFont(arial(12));
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    // Both act on mouse-down.
    connect(goButton, &QPushButton::pressed, this, &GotoForm::go);
    connect(cancel, &QPushButton::pressed, this, &QDialog::reject);

    auto* box = new QFrame(this);
    box->setObjectName("Frame1");
    box->setGeometry(twipsRect(1620, 60, 2055, 1275));
    box->setFrameStyle(QFrame::Box);
    const QString texts[2] = {x, z};
    for (int k = 0; k < 2; ++k) {
        // The axis numbers are 0 for X and 2 for Z, the same numbers the main window uses for its
        // readouts; they appear in the object names such as Text1(2).
        const int axis = k * 2;
        auto* label = new QLabel(k == 0 ? "X" : "Z", box);
        label->setObjectName(QString("Label1(%1)").arg(axis));
        label->setGeometry(twipsRect(180, k == 0 ? 150 : 660, 255, 375));
        label->setFont(arial(12));
        auto* t = new QLineEdit(texts[k], box);
        t->setObjectName(QString("Text1(%1)").arg(axis));
        t->setGeometry(twipsRect(450, k == 0 ? 120 : 630, 1395, 375));
        t->setFont(arial(14.25));
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->installEventFilter(this);
        boxes_[static_cast<size_t>(k)] = t;
    }
    layout_.record();

    // The size scales with how large the main window is against its design scale; a main window
    // twice its design width gives a dialog twice as wide. The left edge sits at 48.5% of the main
    // window's width, and the bottom at 81.5% of its height.
    if (mainWindow) {
        const QSize design = MainWindow::kDesignScale;
        const double rw = static_cast<double>(mainWindow->width()) / design.width();
        const double rh = static_cast<double>(mainWindow->height()) / design.height();
        resize(scaledTwips(2802.5, rw), scaledTwips(1216, rh));
        const QRect main = mainWindow->frameGeometry();
        move(main.left() + static_cast<int>(0.485 * main.width()),
             main.top() + static_cast<int>(0.815 * main.height()) - height());
    }
    boxes_[0]->setFocus();
}

std::optional<std::array<QString, 2>> GotoForm::choose()
{
    exec();
    if (!going_)
        return std::nullopt;
    return std::array<QString, 2>{boxes_[0]->text(), boxes_[1]->text()};
}

void GotoForm::go()
{
    going_ = true;
    accept();
}

bool GotoForm::key(QObject* watched, QKeyEvent* e)
{
    const QString text = e->text();
    // Only the first character counts; 0 means the key types nothing.
    const char32_t typed = text.isEmpty() ? 0 : text.at(0).unicode();
    switch (GotoForm_Key(typed, e->key() == Qt::Key_Escape)) {
    case GotoKey::Origin:
        // Origin fills both boxes with kGotoOrigin and then goes, so choose() returns those texts.
        for (QLineEdit* b : boxes_)
            b->setText(kGotoOrigin);
        go();
        return true;
    case GotoKey::Go: go(); return true;
    case GotoKey::Cancel: reject(); return true;
    case GotoKey::None: break;
    }
    const bool inBox = watched == boxes_[0] || watched == boxes_[1];
    if (!inBox) {
        // Enter and Space press no button here: the buttons act on the mouse only. Tab still
        // moves the focus.
        return e->key() != Qt::Key_Tab && e->key() != Qt::Key_Backtab;
    }
    // Characters typed into a box: the few a number needs pass, every other one is dropped
    // (Enter too). Keys that type nothing (arrows, Delete, Tab) keep their editing use.
    if (typed == 0 || typed == U'\t' || typed == 0x7f)
        return false;
    // true drops the character. For example a digit or "-" passes, while a letter is dropped.
    return !GotoForm_CharacterAllowed(typed);
}

bool GotoForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress)
        return key(watched, static_cast<QKeyEvent*>(e));
    if (e->type() == QEvent::FocusIn && (watched == boxes_[0] || watched == boxes_[1])) {
        // The whole text selected, also after the click that gave the focus.
        auto* box = static_cast<QLineEdit*>(watched);
        // Queued with a zero-delay timer so that the selection happens after the mouse click has
        // placed the cursor.
        QTimer::singleShot(0, box, &QLineEdit::selectAll);
    }
    return QDialog::eventFilter(watched, e);
}

void GotoForm::keyPressEvent(QKeyEvent* e)
{
    // Only keys that key() neither used nor dropped reach QDialog, so Esc is not handled twice.
    if (!key(this, e))
        QDialog::keyPressEvent(e);
}

void GotoForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The proportional layout scales every child to the new size.
    layout_.apply();
}

} // namespace quorlan
