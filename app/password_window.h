#pragma once

#include <QDialog>

#include <optional>
#include <string>

class QLineEdit;

namespace quorlan {

// passform as the password check shows it: a box that echoes "*", OK and Cancel.
class PasswordWindow final : public QDialog {
    Q_OBJECT
public:
    explicit PasswordWindow(QWidget* parent = nullptr);

    // Shown modally with an empty box: the text typed when OK or Enter closed it; nullopt for
    // Cancel, Esc or the close box.
    std::optional<std::string> ask();

private:
    QLineEdit* text_;
};

} // namespace quorlan
