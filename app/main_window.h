#pragma once

#include "app/proportional_layout.h"
#include "core/operator.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTimer;

namespace quorlan {

struct Station;
class CycleLabel;
class ManualInput;
class PreviewArea;

// FORM10, the operator's main window.
class MainWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Lathe GCODE Interface  v4.07";
    // Client area at design size, pixels (9150 x 5850 twips).
    static constexpr QSize kDesignScale{610, 390};
    // The glyph font: file in the program folder and the family it holds.
    static constexpr const char* kGlyphFontFile = "quorlan1.ttf";
    static constexpr const char* kGlyphFontFamily = "NewWGL4Font";

    explicit MainWindow(Station& st, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window's load: settings, bars, glyphs and jog mode, in the station's creation order.
    void load();

    void setStatusText(const QString& text);
    QString statusText() const;
    // The five program buttons as the phase shows them (app/phase_view.h).
    void showPhase(Phase phase);
    void showProgress(double percent);
    void showProgramLines(const QString& top, const QString& middle, const QString& bottom);
    void showProgramName(const QString& name, const QString& path);
    void showSpeedBar(int bar, int minimum, int maximum, int value, const QString& label);
    void showJogMode(bool continuous);
    void showSpindleBar(int minimum, int maximum, int value, const QString& caption);
    void showReadout(int axis, const QString& text);
    void setRpmButtonEnabled(bool enabled);
    PreviewArea* previewArea() const { return preview_; }

    // The jog panel and the preview area share one place on the window.
    void hideJogPanel();
    void showJogPanel();
    // Keyboard focus to the position panel; a failure is ignored.
    void refocus();

    // The program editor on the loaded program, modal (app/main_window_edit.cpp).
    void openEditor();
    // Home, Zero and Goto, out while a service test runs.
    void setHomeZeroGotoEnabled(bool enabled);

    const ProportionalLayout& layout() const { return layout_; }
    QSize designScale() const { return kDesignScale; }
    Station& station() const { return st_; }

    // Manual control (main_window_manual.cpp).
    void setPanelEnabled(Panel panel, bool enabled);
    void focusPanel(Panel panel);
    void showJogButtonDown(int index, bool down);
    void armTriggerTimer(TriggerTimer timer);
    std::string showHZDialog(const std::string& caption);
    std::optional<std::array<std::string, 2>> showGotoForm(const std::string& x,
                                                         const std::string& z);
    // The key handler, for every key press of the window before its controls see it: true when
    // the key was consumed.
    bool manualKey(QKeyEvent* e);
    // True when `p` (client coordinates) lies strictly inside the centre stop button.
    bool onStopButton(QPoint p) const;
    // Runs and the preview.
    void programButtonClicked(int number);
    void setPositionTimer(bool running);
    void setFileButtonEnabled(bool enabled);
    bool fileButtonEnabled() const;
    // Ends the process after a close during an operation, once the shutdown has run; a test
    // replaces it.
    std::function<void()> endProcess;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildStatusPanel();
    void buildSpeedPanel();
    void buildPositionPanel();
    void buildProgramButtons();
    void setProgramButton(int number, const QString& caption, bool enabled);
    void buildJogPanel();
    void setJogGlyphs();
    void placeSpeedLabels();
    void fileClicked();
    void wireManualControls();
    QWidget* panelWidget(Panel panel) const;

    Station& st_;
    ProportionalLayout layout_;
    QLabel* status_ = nullptr;
    QLabel* programName_ = nullptr;
    CycleLabel* cycle_ = nullptr;
    QWidget* progressFrame_ = nullptr;
    QWidget* progressFill_ = nullptr;
    QLabel* progressText_ = nullptr;
    std::array<QLabel*, 3> programLines_{};
    // Program buttons by run-control number: 1 Command1, 2 Command5, 3 Command2, 4 Command6,
    // 5 Command3.
    std::array<QPushButton*, 6> buttons_{};
    std::array<QScrollBar*, 4> bars_{};
    std::array<QLabel*, 4> barLabels_{};
    QLabel* plungeHint_ = nullptr; // "F3": its height keeps the value labels clear of the hints
    QScrollBar* rpm_ = nullptr;
    std::array<QPushButton*, 2> chgrpm_{};
    QWidget* positionPanel_ = nullptr;
    std::array<QLineEdit*, 3> readouts_{};
    QWidget* jogPanel_ = nullptr;
    std::array<QPushButton*, 11> jogButtons_{};
    std::array<QLabel*, 5> axisLabels_{};
    std::array<QRadioButton*, 2> modes_{};
    PreviewArea* preview_ = nullptr;
    QTimer* posupdate_ = nullptr;
    ManualInput* manualInput_ = nullptr;
    QPushButton* file_ = nullptr;
};

} // namespace quorlan
