#pragma once

#include <QDialog>

#include <functional>

namespace quorlan {

// Form3: "Initializing..." while the controller is initialised. Its first activation repaints it,
// runs the work and closes it.
class SplashWindow final : public QDialog {
    Q_OBJECT
public:
    explicit SplashWindow(std::function<void()> work, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::function<void()> work_;
    bool ran_ = false;
};

} // namespace quorlan
