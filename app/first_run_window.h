#pragma once

#include <QDialog>

class QLabel;
class QTimer;

namespace quorlan {

// The password window, reused while the first-run search runs: a message with running dots;
// Ctrl+F12 stops the search.
class FirstRunWindow final : public QDialog {
    Q_OBJECT
public:
    explicit FirstRunWindow(bool* stopSearch, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void tick();

    bool* stopSearch_;
    QLabel* label_;
    QTimer* timer_;
    size_t base_ = 0;
};

} // namespace quorlan
