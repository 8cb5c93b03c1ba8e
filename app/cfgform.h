#pragma once

#include "config/setup_form.h"
#include "servo/diagnostics.h"

#include <QDialog>
#include <QLineEdit>

#include <array>

class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace quorlan {

struct Station;

// One row's text box: what it takes, typed, pasted or dropped, goes through the row's filter;
// the work offset rows offer the last jog position on a right click.
class RowBox final : public QLineEdit {
    Q_OBJECT
public:
    RowBox(const SetupRow& row, int index, QWidget* parent);
    // Text put in by the dialog (a file's value), not typed: taken as it is.
    void setValue(const QString& text);
    int index() const { return index_; }

signals:
    void focused(int row);
    void jogMenuRequested(int row, const QPoint& globalPos);

protected:
    void focusInEvent(QFocusEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    int index_;
    bool settingValue_ = false; // the filter lets the dialog's own text through
};

// cfgform: the setup dialog. It reads its rows once per showing; edits live in its boxes until
// Save Changes.
class CfgForm final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kDiagsTab = 3;

    CfgForm(Station& st, const QString& caption, QWidget* parent = nullptr);
    ~CfgForm() override;

    // The Retrieve button after its file dialog: fill the rows from the chosen file.
    void retrieve(const QString& chosen);
    // The value item of the last jog position menu of a row, as it would be shown; empty when
    // the menu would not show.
    QString jogMenuCaption(int row) const;
    // Choosing "Last Jog Position" or the value item for a row.
    void takeJogPosition(int row, const QString& caption);
    bool diagnosticsRunning() const;
    // The diagnostics tab's click on a "CtrlReg" (group 0) or "Outputs" (group 1) box.
    void controlBoxClicked(int group, int bit, Qt::KeyboardModifiers modifiers);

    void done(int result) override;

private:
    QWidget* buildRowsTab(SetupTab tab);
    QWidget* buildDiagnosticsTab();
    void showRows();
    void takeBoxes();
    void save();
    void chooseRetrieveFile();
    void tabChanged(int index);
    void showJogMenu(int row, const QPoint& globalPos);
    void refreshDiagnostics();
    void showDiagnostics();
    static int tabOfRow(int row);

    Station& st_;
    SetupForm form_;
    DiagnosticsState diag_;
    QTabWidget* tabs_ = nullptr;
    std::array<QLabel*, kSetupRowCount> labels_{};
    std::array<RowBox*, kSetupRowCount> boxes_{};
    QLabel* message_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* retrieve_ = nullptr;
    QTimer* diagTimer_ = nullptr;
    struct BoxGroup {
        std::array<QCheckBox*, 8> boxes{};
    };
    BoxGroup inputsLow_, inputsHigh_, control_, outputs_, ctrlInputs_, home_;
    QCheckBox* tick_ = nullptr;
    std::array<QLineEdit*, 3> positions_{};
};

} // namespace quorlan
