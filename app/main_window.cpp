#include "app/main_window.h"

#include "core/station.h"

#include <QLabel>
#include <QPushButton>

namespace quorlan {

namespace {
constexpr int twips(int t) { return t / 15; }
} // namespace

MainWindow::MainWindow(Station& st, QWidget* parent) : QWidget(parent), st_(st)
{
    setObjectName("FORM10");
    setWindowTitle(kCaption);
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint);
    resize(twips(9150), twips(5850));

    auto* row = new QWidget(this);
    row->setObjectName("Picture9");
    row->setGeometry(twips(30), twips(1920), twips(7545), twips(705));
    makeButton(row, "CommandFile", "&File", 0);
    buttons_[1] = makeButton(row, "Command1", "command1", 1);
    buttons_[2] = makeButton(row, "Command5", "1 Step", 2);
    buttons_[3] = makeButton(row, "Command2", "Start", 3);
    buttons_[4] = makeButton(row, "Command6", "&Preview", 4);
    auto* quit = new QWidget(this);
    quit->setObjectName("Picture4");
    quit->setGeometry(twips(7620), twips(1920), twips(1485), twips(705));
    buttons_[5] = makeButton(quit, "Command3", "command3", 0);
    connect(buttons_[5], &QPushButton::clicked, this, &QWidget::close);

    status_ = new QLabel(this);
    status_->setObjectName("Label3");
    status_->setGeometry(twips(30), twips(5700), twips(3765), twips(225));
    QFont f("Arial", 6);
    f.setBold(true);
    status_->setFont(f);
    status_->setStyleSheet("color: #ff0000; background: transparent;");

    // Initial state: File, Configure Defaults and Quit enabled; the rest waits for a program.
    setProgramButton(1, "&Configure Defaults", true);
    setProgramButton(2, "&Edit", false);
    setProgramButton(3, "&Start", false);
    setProgramButton(4, "Pre&view", false);
    setProgramButton(5, "&Quit", true);
}

QPushButton* MainWindow::makeButton(QWidget* parent, const char* name, const QString& caption,
                                    int slot)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(twips(1500) * slot + twips(60), twips(90), twips(1335), twips(525));
    QFont f("Arial", 9);
    f.setBold(true);
    b->setFont(f);
    return b;
}

void MainWindow::setStatusText(const QString& text)
{
    status_->setText(text);
    status_->repaint();
}

QString MainWindow::statusText() const { return status_->text(); }

void MainWindow::setProgramButton(int number, const QString& caption, bool enabled)
{
    if (number < 1 || number > 5)
        return;
    buttons_[number]->setText(caption);
    buttons_[number]->setEnabled(enabled);
}

QString MainWindow::programButtonCaption(int number) const
{
    return number >= 1 && number <= 5 ? buttons_[number]->text() : QString();
}

bool MainWindow::programButtonEnabled(int number) const
{
    return number >= 1 && number <= 5 && buttons_[number]->isEnabled();
}

void MainWindow::showProgress(double) {}

} // namespace quorlan
