/*
 * Builds the lathe's main window from fixed panels placed in twips and scaled by
 * ProportionalLayout. It holds the status and progress panel, the cut, plunge and spindle bars,
 * the X and Z readouts, the row of program buttons, and the jog panel, which shares its rectangle
 * with the preview area. The station core drives the window through its show and set methods, and
 * its controls call back into the core with st_, through setBarValue, rpm_Change, chgrpm_Click and
 * option3_MouseDown. The constructor only builds the window. load() must run next: it applies the
 * settings, enters the NoProgram phase, sets up the bars and jog glyphs, and starts posupdate_,
 * which drives PositionPace and the cycle label.
 */
#include "app/main_window.h"

#include "app/cycle_label.h"
#include "app/file_chooser_window.h"
#include "app/phase_view.h"
#include "app/position_pace.h"
#include "app/preview_area.h"
#include "app/qt_operator.h"
#include "core/station.h"
#include "core/text.h"
#include "files/file_chooser.h"
#include "manual/position_display.h"
#include "manual/speed_bars.h"
#include "nc/program_display.h"
#include "preview/preview_drawing.h"
#include "station/phase_machine.h"
#include "station/program_buttons.h"
#include "station/setup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>

namespace quorlan {

namespace {

// With bordered the frame is a sunken panel; without it, it is only a plain container for its
// children.
QFrame* panel(QWidget* parent, const char* name, QRect at, bool bordered = true)
{
    auto* p = new QFrame(parent);
    p->setObjectName(name);
    p->setGeometry(at);
    if (bordered)
        p->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return p;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect at, const QFont& font,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(at);
    l->setFont(font);
    l->setAlignment(align);
    return l;
}

// A command button whose caption wraps onto a second line when it is too long for one.
class WrappingButton final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // The style draws the button with its text cleared. The caption is then drawn over the
    // contents rectangle with word wrap and the & mnemonic shown, so a long caption breaks onto a
    // second line instead of being clipped.
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter p(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        const QString caption = option.text;
        option.text.clear();
        p.drawControl(QStyle::CE_PushButton, option);
        const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
        p.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic,
                       option.palette, isEnabled(), caption, QPalette::ButtonText);
    }
};

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect at,
                    const QFont& font)
{
    auto* b = new WrappingButton(text, parent);
    b->setObjectName(name);
    b->setGeometry(at);
    b->setFont(font);
    // No button made here takes the focus, so a click leaves the keyboard focus where it was.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QScrollBar* scrollBar(QWidget* parent, const char* name, Qt::Orientation o, QRect at, int small,
                      int large)
{
    auto* s = new QScrollBar(o, parent);
    s->setObjectName(name);
    s->setGeometry(at);
    s->setSingleStep(small);
    s->setPageStep(large);
    s->setFocusPolicy(Qt::NoFocus);
    return s;
}

// Shows a bar whose top (or left) end may hold the larger number, as the station's bars do.
void setBar(QScrollBar* s, int minimum, int maximum, int value)
{
    // Signals are blocked, so a value set by the core does not come back through valueChanged into
    // setBarValue or rpm_Change.
    const QSignalBlocker block(s);
    s->setRange(std::min(minimum, maximum), std::max(minimum, maximum));
    // For example, a minimum of 200 and a maximum of 50 give the range 50 to 200, shown and driven
    // inverted, so 200 is at the top or left end.
    s->setInvertedAppearance(minimum > maximum);
    s->setInvertedControls(minimum > maximum);
    s->setValue(value);
}

} // namespace

MainWindow::MainWindow(Station& st, QWidget* parent)
    : QWidget(parent),
      st_(st),
      layout_(this, kDesignScale, ProportionalLayout::Options{QSize(8000, 6000), false, false})
{
    setObjectName("FORM10");
    setWindowTitle(kCaption);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    resize(kDesignScale);

    buildStatusPanel();
    buildSpeedPanel();
    buildPositionPanel();
    buildProgramButtons();
    buildJogPanel();

    // The red status line along the bottom edge, written by setStatusText.
    status_ = label(this, "Label3", QString(), twipsRect(30, 5700, 3765, 225), arial(6));
    status_->setStyleSheet("color: #ff0000; background: transparent;");

    posupdate_ = new QTimer(this);
    posupdate_->setObjectName("posupdate");
    // pace is a child of the timer, so it lives exactly as long as posupdate_.
    auto* pace = new PositionPace(st_, posupdate_); // the rate: see docs/architecture.md
    connect(posupdate_, &QTimer::timeout, pace, &PositionPace::tick);
    connect(posupdate_, &QTimer::timeout, cycle_, &CycleLabel::tick);
    // Made here with no slot connected: each is a 100 ms single shot owned by the window, known by
    // its object name.
    for (const char* name : {"gototriggertimer", "homezerotriggertimer"}) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(100);
        t->setSingleShot(true);
    }

    wireManualControls();

    // Initial state: File, Configure Defaults and Quit enabled; the rest waits for a program.
    showPhase(Phase::NoProgram);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildStatusPanel()
{
    QFrame* p = panel(this, "Picture3", twipsRect(120, 120, 3525, 1695));
    programName_ = label(p, "Label7", "Quorlan Lathe Interface", twipsRect(60, 30, 3405, 270), arial(12),
                         Qt::AlignCenter);
    // The cycle label wraps a QLabel in the status panel, and posupdate_ ticks it.
    cycle_ = new CycleLabel(st_, label(p, "cycleLabel", QString(), twipsRect(60, 285, 3405, 165),
                                       arial(8.25, false), Qt::AlignCenter),
                            this);

    progressFrame_ = panel(p, "Picture6", twipsRect(150, 450, 3165, 315), false);
    progressFrame_->setStyleSheet("#Picture6 { background: black; }");
    progressFill_ = new QFrame(progressFrame_);
    progressFill_->setObjectName("Shape1");
    progressFill_->setStyleSheet("#Shape1 { background: #008080; border: 2px solid #00c0c0; }");
    // The fill starts zero wide, and showProgress widens it.
    progressFill_->setGeometry(0, 0, 0, progressFrame_->height());
    // The percentage text covers the whole frame on a transparent background, so it stays centred
    // over the fill.
    progressText_ = label(progressFrame_, "Label8", "0%", QRect(QPoint(0, 0), progressFrame_->size()),
                          arial(9.75), Qt::AlignCenter);
    progressText_->setStyleSheet("color: white; background: transparent;");

    QFrame* lines = panel(p, "SSPanel3", twipsRect(150, 840, 3165, 780));
    for (int i = 0; i < 3; ++i) {
        const QByteArray name = "Label2(" + QByteArray::number(i) + ")";
        // Three program lines, stacked 240 twips apart.
        programLines_[i] = label(lines, name.constData(), QString(), twipsRect(45, 30 + 240 * i, 3075, 240),
                                 arial(8.25, false));
    }
}

void MainWindow::buildSpeedPanel()
{
    QFrame* p = panel(this, "Picture2", twipsRect(3810, 120, 3465, 1695));
    const QFont caption = arial(8.25);
    const QFont hint = arial(8.25, false);
    struct Column {
        int bar;
        const char* top;
        const char* bottom;
        const char* tip;
        const char* hintTop;
        const char* hintBottom;
    };
    const Column columns[] = {{BarCutSpeed, "Cut", "Speed", "Use F1, F2", "F1", "F2"},
                              {BarPlungeSpeed, "Plunge", "Speed", "Use F3, F4", "F3", "F4"}};
    for (const Column& c : columns) {
        // The bar number sets the column: each step of one moves it 1155 twips right, so a bar
        // numbered 1 starts at the panel's left edge.
        const int x = (c.bar - 1) * 1155;
        const QByteArray n = QByteArray::number(c.bar);
        QLabel* l1 = label(p, ("speedCaption(" + n + ")").constData(), c.top,
                           twipsRect(x + 60, 30, 1035, 225), caption, Qt::AlignCenter);
        QLabel* l2 = label(p, ("speedCaption2(" + n + ")").constData(), c.bottom,
                           twipsRect(x + 60, 240, 1035, 225), caption, Qt::AlignCenter);
        QScrollBar* bar = scrollBar(p, ("VScroll1(" + n + ")").constData(), Qt::Vertical,
                                    twipsRect(x + 120, 480, 255, 1155), 2, 8);
        QLabel* h1 = label(p, c.hintTop, c.hintTop, twipsRect(x + 420, 480, 300, 225), hint);
        QLabel* h2 = label(p, c.hintBottom, c.hintBottom, twipsRect(x + 420, 1410, 300, 225), hint);
        QLabel* value = label(p, ("Label5(" + n + ")").constData(), "130",
                              twipsRect(x + 720, 900, 420, 240), caption);
        // Every part of a column carries the tooltip, so hovering anywhere over it shows its keys.
        for (QWidget* w : {static_cast<QWidget*>(l1), static_cast<QWidget*>(l2),
                           static_cast<QWidget*>(bar), static_cast<QWidget*>(h1),
                           static_cast<QWidget*>(h2), static_cast<QWidget*>(value)})
            w->setToolTip(c.tip);
        // bars_ and barLabels_ are indexed by bar number, the same number that showSpeedBar and
        // setBarValue take.
        bars_[c.bar] = bar;
        barLabels_[c.bar] = value;
        if (c.bar == BarPlungeSpeed)
            plungeHint_ = h1;
        const int index = c.bar;
        // Only moves made by the operator arrive here; values set through setBar are blocked.
        connect(bar, &QScrollBar::valueChanged, this, [this, index](int v) { setBarValue(st_, index, v); });
    }

    const QString spindleTip = "Use F5, F6, or Double-Click";
    label(p, "spindleCaption", "Spindle", twipsRect(2370, 30, 1035, 225), caption, Qt::AlignCenter)
        ->setToolTip(spindleTip);
    label(p, "spindleCaption2", "RPM", twipsRect(2370, 240, 1035, 225), caption, Qt::AlignCenter)
        ->setToolTip(spindleTip);
    rpm_ = scrollBar(p, "rpm", Qt::Vertical, twipsRect(2430, 480, 255, 1155), 20, 200);
    connect(rpm_, &QScrollBar::valueChanged, this, [this](int v) {
        rpm_Change(st_, v);
        chgrpm_[0]->repaint();
    });
    // Its caption stays empty until showSpindleBar sets it.
    chgrpm_[0] = button(p, "chgrpm(0)", QString(), twipsRect(2745, 540, 660, 420), arial(8.25));
    chgrpm_[1] = button(p, "chgrpm(1)", "&OFF", twipsRect(2745, 1140, 660, 420), arial(8.25));
    for (int i = 0; i < 2; ++i)
        connect(chgrpm_[i], &QPushButton::clicked, this, [this, i] {
            // A click is dropped without any message when spindleButtonsAllowed refuses it.
            if (spindleButtonsAllowed(st_))
                chgrpm_Click(st_, i);
        });
}

void MainWindow::buildPositionPanel()
{
    QFrame* p = panel(this, "Picture1(0)", twipsRect(7440, 120, 1575, 1695));
    positionPanel_ = p;
    // The position panel is the control that keeps the focus; refocus() puts the focus back there
    // after each button or mode click.
    p->setFocusPolicy(Qt::StrongFocus);
    for (int axis : {0, 2}) {
        const QByteArray n = QByteArray::number(axis);
        const int y = axis == 0 ? 270 : 990;
        label(p, ("poslabel(" + n + ")").constData(), axis == 0 ? "X" : "Z", twipsRect(60, y + 45, 270, 360),
              arial(12));
        auto* t = new QLineEdit(p);
        t->setObjectName("text1(" + n + ")");
        t->setGeometry(twipsRect(330, y, 1185, 450));
        t->setFont(arial(12.75));
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The readouts only show values: they cannot be edited and never take the focus.
        t->setReadOnly(true);
        t->setFocusPolicy(Qt::NoFocus);
        readouts_[axis] = t;
    }
}

void MainWindow::buildProgramButtons()
{
    QFrame* row = panel(this, "Picture9", twipsRect(30, 1920, 7545, 705), false);
    QFrame* quit = panel(this, "Picture4", twipsRect(7620, 1920, 1485, 705), false);
    // Frames in the button face colour behind every program button but File.
    for (int i = 0; i < 5; ++i) {
        QWidget* parent = i < 4 ? row : quit;
        // The four row frames start at 1590 twips and are 1500 apart, behind Command1, 1 Step,
        // Start and Preview; the fifth stands at 0 in the quit panel.
        const int x = i < 4 ? 1590 + 1500 * i : 0;
        auto* frame = new QFrame(parent);
        frame->setObjectName(QString("buttonFrame(%1)").arg(i));
        frame->setGeometry(twipsRect(x, 60, 1410, 600));
        frame->setAutoFillBackground(true);
        frame->setBackgroundRole(QPalette::Button);
    }
    const QFont font = arial(9.75);
    auto* file = button(row, "CommandFile", "&File", twipsRect(127, 97, 1335, 525), font);
    file_ = file;
    connect(file, &QPushButton::clicked, this, &MainWindow::fileClicked);
    // The captions of buttons 1 and 5 are replaced as soon as showPhase gives a caption for them.
    buttons_[1] = button(row, "Command1", "command1", twipsRect(1627, 97, 1335, 525), arial(9));
    buttons_[2] = button(row, "Command5", "1 Step", twipsRect(3127, 97, 1335, 525), font);
    buttons_[3] = button(row, "Command2", "Start", twipsRect(4627, 97, 1335, 525), font);
    buttons_[4] = button(row, "Command6", "&Preview", twipsRect(6127, 97, 1335, 525), font);
    buttons_[5] = button(quit, "Command3", "command3", twipsRect(37, 97, 1335, 525), font);
    // Only Command1 starts enabled; from here on, showPhase decides.
    for (int i = 2; i <= 5; ++i)
        buttons_[i]->setEnabled(false);
    for (int i = 1; i <= 5; ++i)
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] { programButtonClicked(i); });
    for (QPushButton* b : {file, buttons_[1], buttons_[2], buttons_[3], buttons_[4], buttons_[5]})
        connect(b, &QPushButton::released, this, &MainWindow::refocus);
}

void MainWindow::buildJogPanel()
{
    jogPanel_ = panel(this, "Picture1(2)", twipsRect(120, 2700, 8895, 2985));
    // The preview is a child of the window, not of the jog panel, so hiding the panel leaves the
    // preview visible.
    preview_ = new PreviewArea(this);
    preview_->setObjectName("prev");

    struct Jog {
        int index, x, y;
    };
    // Indices 0 to 3 are the top, bottom, left and right buttons, and 10 is the centre one;
    // setJogGlyphs uses the same numbers.
    for (const Jog& j : {Jog{0, 1440, 180}, Jog{1, 1440, 1980}, Jog{2, 450, 1080},
                         Jog{3, 2430, 1080}, Jog{10, 1440, 1080}}) {
        const QByteArray name = "command9(" + QByteArray::number(j.index) + ")";
        // Large enough for the arrows; the resize scheme scales from this size.
        jogButtons_[j.index] = button(jogPanel_, name.constData(), QString(),
                                      twipsRect(j.x, j.y, 915, 825), arial(18));
    }
    struct Axis {
        int index, x, y;
        const char* text;
    };
    // Labels 1 and 2 are the X ends; load() swaps their texts on a wood lathe.
    for (const Axis& a : {Axis{1, 2400, 300, "X-"}, Axis{2, 2400, 2130, "X+"},
                          Axis{3, 150, 1230, "Z-"}, Axis{4, 3390, 1230, "Z+"}}) {
        const QByteArray name = "Label1(" + QByteArray::number(a.index) + ")";
        axisLabels_[a.index] = label(jogPanel_, name.constData(), a.text, twipsRect(a.x, a.y, 480, 330), arial(12));
    }
    const QFont font = arial(9.75);
    // Home, Zero and Goto get no handler in this function; only Tool is connected here.
    button(jogPanel_, "homebutton", "&Home", twipsRect(4260, 240, 1185, 465), font);
    button(jogPanel_, "ZeroButton", "&Zero", twipsRect(4260, 900, 1185, 465), font);
    button(jogPanel_, "GotoButton", "&Goto", twipsRect(4260, 1560, 1185, 465), font);
    auto* tool = button(jogPanel_, "ToolButton", "&Tool", twipsRect(4260, 2220, 1185, 465), font);
    connect(tool, &QPushButton::clicked, this, [this] { openToolSetup(st_); });

    const QFont caption = arial(9);
    const QFont hint = arial(8.25, false);
    struct Horizontal {
        int bar, y;
        const char* caption;
        const char* tip;
        const char* left;
        const char* right;
    };
    for (const Horizontal& h : {Horizontal{BarJogSpeed, 285, "Jog Speed", "Use F5, F6, or Double-Click", "F5", "F6"},
                                Horizontal{BarJogStep, 1005, "Jog Step Size", "Use F7, F8, or Double-Click", "F7", "F8"}}) {
        const QByteArray n = QByteArray::number(h.bar);
        QLabel* c = label(jogPanel_, ("Label4(" + n + ")").constData(), h.caption,
                          twipsRect(6270, h.y, 1440, 240), caption);
        QLabel* v = label(jogPanel_, ("Label5(" + n + ")").constData(), QString(),
                          twipsRect(7710, h.y - 15, 525, 240), caption, Qt::AlignRight | Qt::AlignVCenter);
        // The jog step bar moves by 1 for both a small and a large step; the jog speed bar moves
        // by 2 and 8.
        QScrollBar* bar = scrollBar(jogPanel_, ("HScroll1(" + n + ")").constData(), Qt::Horizontal,
                                    twipsRect(6420, h.y + 225, 1815, 255), h.bar == BarJogStep ? 1 : 2,
                                    h.bar == BarJogStep ? 1 : 8);
        QLabel* l = label(jogPanel_, ("hint" + QByteArray(h.left)).constData(), h.left,
                          twipsRect(6120, h.y + 225, 300, 255), hint);
        QLabel* r = label(jogPanel_, ("hint" + QByteArray(h.right)).constData(), h.right,
                          twipsRect(8265, h.y + 225, 300, 255), hint);
        for (QWidget* w : {static_cast<QWidget*>(c), static_cast<QWidget*>(v),
                           static_cast<QWidget*>(bar), static_cast<QWidget*>(l),
                           static_cast<QWidget*>(r)})
            w->setToolTip(h.tip);
        bars_[h.bar] = bar;
        barLabels_[h.bar] = v;
        const int index = h.bar;
        connect(bar, &QScrollBar::valueChanged, this, [this, index](int value) { setBarValue(st_, index, value); });
    }

    QFrame* box = panel(jogPanel_, "Picture7", twipsRect(6450, 1710, 2100, 960), false);
    const char* modeNames[] = {"Continuous", "Step"};
    for (int i = 0; i < 2; ++i) {
        auto* o = new QRadioButton(modeNames[i], box);
        o->setObjectName(QString("option3(%1)").arg(i));
        o->setGeometry(twipsRect(0, 60 + 480 * i, 1500, 360));
        o->setFont(arial(9, false));
        o->setFocusPolicy(Qt::NoFocus);
        // The mode acts on press; its release hands the focus back to the position panel.
        connect(o, &QRadioButton::pressed, this, [this, i] { option3_MouseDown(st_, i); });
        connect(o, &QRadioButton::released, this, &MainWindow::refocus);
        modes_[i] = o;
    }
    // Only Continuous carries the F9 tooltip.
    modes_[0]->setToolTip("F9");
    label(box, "hintF9", "F9", twipsRect(1560, 60, 360, 360), hint);
    label(box, "hintF8mode", "F8", twipsRect(1560, 540, 360, 360), hint);
}

void MainWindow::load()
{
    // The jog panel is shown and the preview put on its geometry before record(), so both are
    // recorded on the same rectangle.
    showJogPanel();
    preview_->setGeometry(jogPanel_->geometry());
    // manual.loading stays true while the settings, bars and jog mode are applied, and is cleared
    // only after the wood-lathe labels are set.
    st_.manual.loading = true;
    layout_.record();
    repaint();

    applyProgramSettings(st_, LoadMode::Full);
    enterPhase(st_, Phase::NoProgram);
    setupSpindleBar(st_);
    // Both the X and Z jog limits start from a default JogLimit.
    for (int axis : {AxisX, AxisZ})
        st_.manual.JogLimits[axis] = JogLimit{};
    setJogGlyphs();
    SCROLLERSETUP(st_);
    // 0 selects Continuous and 1 selects Step, the same indices as modes_.
    option3_MouseDown(st_, st_.settings.jogContinuousDefault ? 0 : 1);
    if (st_.settings.woodLathe) {
        axisLabels_[1]->setText("X+");
        axisLabels_[2]->setText("X-");
    }
    st_.manual.loading = false;
    // The position timer starts last, after everything above has been set up.
    posupdate_->start();
}

void MainWindow::setJogGlyphs()
{
    const QString file = qs((st_.programFolder / kGlyphFontFile).string());
    // Whether the font was added is judged below, from the family the buttons actually get.
    QFontDatabase::addApplicationFont(file);
    for (int i : {0, 1, 2, 3, 10}) {
        QFont f = jogButtons_[i]->font();
        f.setFamily(kGlyphFontFamily);
        jogButtons_[i]->setFont(f);
    }
    // The family the button really got: without the font file Qt falls back to another one.
    const bool glyphs = QFontInfo(jogButtons_[0]->font()).family().contains("WGL");
    // Indexed by jog button number; only 0 to 3 and 10 are filled. Without the glyph font, plain
    // text arrows and an X are used instead.
    const char* captions[11] = {};
    if (glyphs) {
        captions[0] = "C", captions[1] = "D", captions[2] = "A", captions[3] = "B", captions[10] = "G";
    } else {
        captions[0] = "/\\", captions[1] = "\\/", captions[2] = "<", captions[3] = ">", captions[10] = "X";
    }
    for (int i : {0, 1, 2, 3, 10})
        jogButtons_[i]->setText(captions[i]);
}

void MainWindow::fileClicked()
{
    if (!fileButtonAllowed(st_))
        return;
    // openProgram decides whether the callback runs. The chooser is a local modal dialog, so it is
    // gone as soon as exec() returns.
    openProgram(st_, [this] {
        FileChooserWindow chooser(st_, this);
        chooser.exec();
    });
}

void MainWindow::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // When apply() returns false nothing else changes; otherwise the preview is cleared and
    // rescaled to the new size, and the speed labels move with their bars.
    if (!layout_.apply())
        return;
    preview_->clear();
    setPreviewScale(st_);
    placeSpeedLabels();
}

bool MainWindow::event(QEvent* e)
{
    // A dialog closing in the middle of a run or a preview must not move what is being drawn.
    if (e->type() == QEvent::WindowActivate && !st_.run.running && currentPhase(st_) != Phase::Previewing) {
        // Each activation outside a run or a preview resets the preview window and places the
        // speed labels again.
        previewActivationWindow(st_);
        placeSpeedLabels();
    }
    return QWidget::event(e);
}

void MainWindow::placeSpeedLabels()
{
    // The cut bar's geometry serves for both labels, because both bars share the same top and
    // height. speedLabelTop sets only the y, from the bar's value against its minimum; each label
    // keeps its x.
    const QRect cut = bars_[BarCutSpeed]->geometry();
    const int lh = barLabels_[BarCutSpeed]->height();
    const int kh = plungeHint_->height();
    for (int bar : {BarCutSpeed, BarPlungeSpeed}) {
        const BarState& b = st_.manual.bars[bar];
        const double top = speedLabelTop(cut.top(), cut.height(), lh, kh, b.value, b.minimum);
        QLabel* l = barLabels_[bar];
        l->move(l->x(), static_cast<int>(top));
    }
}

void MainWindow::setStatusText(const QString& text)
{
    status_->setText(text);
    // repaint() draws the new text at once instead of waiting for the event loop.
    status_->repaint();
}

QString MainWindow::statusText() const { return status_->text(); }

void MainWindow::setProgramButton(int number, const QString& caption, bool enabled)
{
    // Only buttons 1 to 5 exist; any other number is ignored.
    if (number < 1 || number > 5)
        return;
    buttons_[number]->setText(caption);
    buttons_[number]->setEnabled(enabled);
    // The caption "Set&up" switches button 1 from its 9 pt font to the 9.75 pt font of 1 Step;
    // later captions keep whichever font it has.
    if (number == 1 && caption == "Set&up")
        buttons_[1]->setFont(buttons_[2]->font());
}

void MainWindow::showPhase(Phase phase)
{
    // Button b reads row b - 1 of the phase view. A null caption keeps the current text and
    // Lit::Kept keeps the enabled state, so a phase can leave some buttons as they are.
    const PhaseView& view = phaseView(phase);
    for (int b = 1; b <= 5; ++b) {
        const ButtonView& v = view[static_cast<size_t>(b - 1)];
        const QString caption = v.caption ? QString::fromLatin1(v.caption) : buttons_[b]->text();
        const bool enabled = v.lit == Lit::Kept ? buttons_[b]->isEnabled() : v.lit == Lit::On;
        setProgramButton(b, caption, enabled);
    }
    // Where Preview can start, its other way is told.
    const auto preview = phaseRow(phase, kPreviewButton);
    buttons_[kPreviewButton]->setToolTip(
        preview && preview->press == Press::Preview
            ? "Shift+click or Shift+Alt+V: the whole toolpath drawn at once"
            : QString());
}

void MainWindow::showProgress(double percent)
{
    progressText_->setText(qs(fixedText(percent, 0)) + "% complete");
    // For example, 40 percent on a frame 300 px wide gives a fill 120 px wide. The text is fitted
    // to the frame again each time, in case the frame has been rescaled.
    progressFill_->setGeometry(0, 0, static_cast<int>(percent / 100.0 * progressFrame_->width()),
                               progressFrame_->height());
    progressText_->setGeometry(QRect(QPoint(0, 0), progressFrame_->size()));
}

void MainWindow::showProgramLines(const QString& top, const QString& middle, const QString& bottom)
{
    programLines_[0]->setText(top);
    programLines_[1]->setText(middle);
    programLines_[2]->setText(bottom);
}

void MainWindow::showProgramName(const QString& name, const QString& path)
{
    programName_->setText(name);
    // The full path is kept in the "tag" property and shown as the tooltip; the cycle label is
    // then refreshed for the new program.
    programName_->setProperty("tag", path);
    programName_->setToolTip(path);
    cycle_->refresh();
}

void MainWindow::showSpeedBar(int bar, int minimum, int maximum, int value, const QString& text)
{
    // Only bars 0 to 3 are accepted, and only the cut and plunge labels move with their value.
    if (bar < 0 || bar > 3)
        return;
    setBar(bars_[bar], minimum, maximum, value);
    barLabels_[bar]->setText(text);
    if (bar == BarCutSpeed || bar == BarPlungeSpeed)
        placeSpeedLabels();
}

void MainWindow::showJogMode(bool continuous)
{
    QRadioButton* on = modes_[continuous ? 0 : 1];
    QRadioButton* off = modes_[continuous ? 1 : 0];
    // The selected mode is shown in bold and the other in the normal weight.
    on->setChecked(true);
    QFont f = on->font();
    f.setBold(true);
    on->setFont(f);
    f.setBold(false);
    off->setFont(f);
}

void MainWindow::showSpindleBar(int minimum, int maximum, int value, const QString& caption)
{
    setBar(rpm_, minimum, maximum, value);
    chgrpm_[0]->setText(caption);
}

void MainWindow::showReadout(int axis, const QString& text)
{
    // buildPositionPanel fills only axes 0 (X) and 2 (Z); the null test turns away any empty slot.
    if (axis < 0 || axis > 2 || !readouts_[axis])
        return;
    readouts_[axis]->setText(text);
    readouts_[axis]->repaint();
}

void MainWindow::setRpmButtonEnabled(bool enabled)
{
    chgrpm_[0]->setEnabled(enabled);
    // The spindle bar is repainted only when the button is enabled again.
    if (enabled)
        rpm_->repaint();
}

void MainWindow::hideJogPanel()
{
    // Both widgets cover the same rectangle, so the one shown is also raised above the other.
    jogPanel_->hide();
    preview_->show();
    preview_->raise();
}

void MainWindow::showJogPanel()
{
    preview_->hide();
    jogPanel_->show();
    jogPanel_->raise();
}

// Called on the release of each program button and mode button.
void MainWindow::refocus() { positionPanel_->setFocus(); }

} // namespace quorlan
