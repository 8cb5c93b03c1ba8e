#pragma once

#include <QDialog>

#include <array>

class QPushButton;
class QRadioButton;

namespace quorlan {

struct Station;

// Form5, the Tool Setup window: choose a tool, Save Tool Offset stores the present position as
// its offsets.
class ToolSetupWindow final : public QDialog {
    Q_OBJECT
public:
    ToolSetupWindow(Station& st, const QString& caption, QWidget* parent = nullptr);

    // The Save button's action, as its click runs it.
    void saveClicked();

private:
    Station& st_;
    std::array<QRadioButton*, 8> tools_{};
    QPushButton* save_ = nullptr;
};

} // namespace quorlan
