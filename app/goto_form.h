#pragma once

#include "app/proportional_layout.h"

#include <QDialog>

#include <array>
#include <optional>

class QLineEdit;

namespace quorlan {

// GotoForm: the target of a Goto in program coordinates, X and Z. The boxes open on the
// position readouts and take only digits, backspace, ".", "-" and "+"; the keys O (go to the
// origin), G (go) and C or Esc (cancel) act whichever control has the focus. Going only records
// the texts: the main window's trigger timer moves once the dialog has closed.
class GotoForm final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignTwips{3765, 1410};

    // Sized and placed from `mainWindow`; the boxes hold `x` and `z`.
    GotoForm(QWidget* mainWindow, const QString& x, const QString& z);

    // Shown modally: the two texts (X, Z) when the operator chose to go, nullopt for Cancel.
    std::optional<std::array<QString, 2>> choose();
    const ProportionalLayout& layout() const { return layout_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // A key seen before any control; true when it was used or dropped.
    bool key(QObject* watched, QKeyEvent* e);
    void go();

    ProportionalLayout layout_;
    std::array<QLineEdit*, 2> boxes_{};
    bool going_ = false;
};

} // namespace quorlan
