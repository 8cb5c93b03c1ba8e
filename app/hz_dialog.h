#pragma once

#include "app/proportional_layout.h"

#include <QDialog>

#include <string>

namespace quorlan {

// HZDialog: the axis chooser of Home and Zero, captioned "HOME" or "ZERO". A mouse-down on a
// button, or any key typed in it, records the choice and closes it; the main window's trigger
// timer acts on the choice once it has closed.
class HZDialog final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignTwips{915, 1860};

    // Sized and placed from `mainWindow`.
    HZDialog(QWidget* mainWindow, const QString& caption);

    // Shown modally: the caption of the button chosen ("X", "Z", "AL&L", "Cancel").
    QString choose();
    // The choice a button's caption stands for (manual/home_zero_goto.h), and back.
    static std::string choiceOf(const QString& caption);
    static QString captionOf(const std::string& choice);
    QString tag() const { return tag_; }
    const ProportionalLayout& layout() const { return layout_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    bool typed(QKeyEvent* e);
    void chosen(const QString& caption);

    ProportionalLayout layout_;
    QString tag_;
};

} // namespace quorlan
