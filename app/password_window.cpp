/*
 * Builds a modal password box whose text is masked, with OK and Cancel buttons, and hands back one
 * entry per call to ask. ask empties the box and focuses it, runs the dialog through exec, and
 * returns the text only when the dialog was accepted, emptying the box again before it returns.
 */
#include "app/password_window.h"

#include "app/qt_operator.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorlan {

PasswordWindow::PasswordWindow(QWidget* parent) : QDialog(parent), text_(new QLineEdit(this))
{
    setObjectName("passform");
    setWindowTitle("Password Required");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(274, 116); // 4110 x 1740 twips
    text_->setObjectName("Text1");
    text_->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("Command1");
    // As the default button, OK also accepts the dialog when Enter is pressed in the box.
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("Command2");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(text_);
    lay->addLayout(buttons);
}

std::optional<std::string> PasswordWindow::ask()
{
    text_->clear();
    text_->setFocus();
    // Any other result of exec, a rejection included, gives nullopt.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    std::string typed = ss(text_->text());
    text_->clear(); // the word does not stay in the window
    return typed;
}

} // namespace quorlan
