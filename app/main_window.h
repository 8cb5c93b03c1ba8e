#pragma once

#include <QWidget>

#include <array>

class QLabel;
class QPushButton;

namespace quorlan {

struct Station;

// FORM10, the operator's main window.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Lathe GCODE Interface  v4.07";

    explicit MainWindow(Station& st, QWidget* parent = nullptr);

    void setStatusText(const QString& text);
    QString statusText() const;
    void setProgramButton(int number, const QString& caption, bool enabled);
    QString programButtonCaption(int number) const;
    bool programButtonEnabled(int number) const;
    void showProgress(double percent);

private:
    QPushButton* makeButton(QWidget* parent, const char* name, const QString& caption, int x);

    Station& st_;
    QLabel* status_;
    // Program buttons by run-control number: 1 Command1, 2 Command5, 3 Command2, 4 Command6,
    // 5 Command3.
    std::array<QPushButton*, 6> buttons_{};
};

} // namespace quorlan
