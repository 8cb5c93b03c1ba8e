/*
 * Builds the setup dialog: four tabs of labelled text boxes, one box per setup row, plus a
 * diagnostics tab of check boxes that shows the machine's bits. The constructor reads the rows and
 * diagnostics once, through beginSetupDialog, into form_ and diag_, and every box then shows
 * form_'s value. Edits stay in the boxes until takeBoxes copies them back for Save Changes or
 * Retrieve File. Each box's RowFilter checks what the operator adds, while text the dialog writes
 * itself goes in through setValue unfiltered. A 1 ms timer refreshes the diagnostics only while
 * their tab is current, and done stops it whenever the dialog closes.
 */
#include "app/cfgform.h"

#include "app/main_window.h"
#include "app/proportional_layout.h"
#include "app/qt_operator.h"
#include "core/station.h"
#include "station/setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QValidator>
#include <QVBoxLayout>

namespace quorlan {

namespace {

// The row's filter on every change of the box's text: the part that is new (typed, pasted,
// dropped or composed) passes acceptedText; a change whose new part is refused whole is undone.
// Text the dialog puts in itself passes untouched.
class RowFilter final : public QValidator {
public:
    // bypass is a reference to the box's own settingValue_ flag and is read on each call, so it is
    // true only while RowBox::setValue runs.
    RowFilter(const SetupRow& row, QLineEdit* box, const bool& bypass)
        : QValidator(box), row_(row), bypass_(bypass)
    {
        // previous_ follows every change of the box's text, including text the dialog sets, so
        // validate always compares the new input with the text last shown.
        connect(box, &QLineEdit::textChanged, this, [this](const QString& t) { previous_ = t; });
    }

    // Finds the new part by stripping the longest common prefix and then the longest common suffix
    // shared by input and previous_. Example: previous "1.5" and input "1.x5" give prefix 2
    // ("1."), suffix 1 ("5") and inserted "x". If acceptedText returns "x" the input stands; if it
    // returns nothing, the whole change is refused.
    State validate(QString& input, int& pos) const override
    {
        if (bypass_)
            return Acceptable;
        const qsizetype shorter = std::min(input.size(), previous_.size());
        qsizetype prefix = 0;
        while (prefix < shorter && input[prefix] == previous_[prefix])
            ++prefix;
        qsizetype suffix = 0;
        // The suffix stops at shorter - prefix so that prefix and suffix never overlap. Typing a
        // second "1" after "1" gives prefix 1, suffix 0 and inserted "1".
        while (suffix < shorter - prefix &&
               input[input.size() - 1 - suffix] == previous_[previous_.size() - 1 - suffix])
            ++suffix;
        const QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        // An empty middle also covers text that did not change. A selection replaced by new text
        // still leaves a non-empty middle, so it is filtered.
        if (inserted.isEmpty())
            return Acceptable; // a deletion: Backspace is always taken
        // acceptedText may cut the new part down to what the row takes; only the part it returns
        // goes in.
        const QString taken = qs(acceptedText(row_, ss(inserted)));
        if (taken.isEmpty())
            return Invalid;
        // Rebuilds the text around the kept part and puts the cursor right after it, so a partly
        // refused paste leaves the cursor at the end of what was taken.
        input = input.left(prefix) + taken + input.right(suffix);
        pos = static_cast<int>(prefix + taken.size());
        return Acceptable;
    }

private:
    // row_ and bypass_ are references, to a row of the dialog's form_ and to the box's flag, so
    // both must outlive this filter.
    const SetupRow& row_;
    const bool& bypass_;
    QString previous_;
};

// A box of the diagnostics tab that a click does not toggle by itself: the dialog decides.
class ControlBox final : public QCheckBox {
public:
    ControlBox(const QString& text, QWidget* parent, std::function<void(Qt::KeyboardModifiers)> click)
        : QCheckBox(text, parent), click_(std::move(click))
    {
    }

protected:
    // A left press hands its modifiers to the dialog, and the event is accepted without
    // QCheckBox's own handling. A click therefore never changes the check; only showBit sets it.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            click_(e->modifiers());
        e->accept();
    }
    // The release is swallowed as well, because QCheckBox toggles on release.
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

private:
    std::function<void(Qt::KeyboardModifiers)> click_;
};

// Sets the box's check and colours its caption red when the bit is set, or in the application's
// disabled text colour when it is clear.
void showBit(QCheckBox* box, bool set)
{
    box->setChecked(set);
    QPalette p = box->palette();
    const QColor clear = QApplication::palette().color(QPalette::Disabled, QPalette::WindowText);
    p.setColor(QPalette::WindowText, set ? QColor(255, 34, 34) : clear);
    box->setPalette(p);
}

// A tool's X row or the Z row beside it.
bool inToolLine(int row)
{
    // Example: if row 11 carries kBesideAbove, rows 10 and 11 both count as tool lines. The row +
    // 1 bound keeps the last row from looking past the table.
    return (setupRowSpec(row).setup & kBesideAbove) ||
           (row + 1 < kSetupRowCount && (setupRowSpec(row + 1).setup & kBesideAbove));
}

// One caption per tab, in addTab order, so index 3 is the diagnostics tab that kDiagsTab names.
// "&&" shows a single ampersand, and a single "&" marks the Alt mnemonic.
const char* const kTabCaptions[] = {" Sp&eeds  ", " &Home && Offset ", " Spi&ndle && Tools  ",
                                    " Diags  ", " Advanced "};

} // namespace

// --- RowBox ----------------------------------------------------------------------------------

RowBox::RowBox(const SetupRow& row, int index, QWidget* parent) : QLineEdit(parent), index_(index)
{
    setObjectName(QString("Text1(%1)").arg(index));
    setFont(arial(11.25));
    // The filter is made a child of the box, and its bypass flag is this box's settingValue_.
    setValidator(new RowFilter(row, this, settingValue_));
    // A drop would bypass nothing, but dragging text between rows is no way to set a machine.
    setAcceptDrops(false);
}

void RowBox::setValue(const QString& text)
{
    // The flag is raised only around setText, so the filter passes this text whole and anything
    // typed afterwards is filtered again.
    settingValue_ = true;
    setText(text);
    settingValue_ = false;
}

void RowBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    // CfgForm shows the row's help text in its message line on this signal.
    emit focused(index_);
}

void RowBox::contextMenuEvent(QContextMenuEvent* e)
{
    // Rows with a jog field get the jog position menu instead of the standard edit menu; the other
    // rows keep QLineEdit's menu.
    if (setupRowSpec(index_).jogField >= 0) {
        emit jogMenuRequested(index_, e->globalPos());
        return;
    }
    QLineEdit::contextMenuEvent(e);
}

// --- CfgForm ---------------------------------------------------------------------------------

CfgForm::CfgForm(Station& st, const QString& caption, QWidget* parent) : QDialog(parent), st_(st)
{
    setObjectName("cfgform");
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(twips(9495), twips(6750));

    // Once per showing: a message box closing activates the dialog again, and must not read
    // the files over the operator's edits.
    beginSetupDialog(st_, form_, diag_);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("SSTab1");
    tabs_->tabBar()->setFont(arial(8.25, false));
    tabs_->setUsesScrollButtons(false);
    // Tabs go in the order of kTabCaptions; the diagnostics page must be the fourth, so that index
    // kDiagsTab starts its timer.
    tabs_->addTab(buildRowsTab(SetupTab::Speeds), kTabCaptions[0]);
    tabs_->addTab(buildRowsTab(SetupTab::HomeAndOffset), kTabCaptions[1]);
    tabs_->addTab(buildRowsTab(SetupTab::SpindleAndTools), kTabCaptions[2]);
    tabs_->addTab(buildDiagnosticsTab(), kTabCaptions[3]);
    tabs_->addTab(buildRowsTab(SetupTab::Advanced), kTabCaptions[4]);

    message_ = new QLabel(this);
    message_->setObjectName("Label2");
    message_->setFont(arial(9.75));
    message_->setStyleSheet("color: rgb(192, 0, 0);");
    message_->setWordWrap(true);
    message_->setMinimumHeight(twips(500));

    const QFont buttonFont = arial(11.25);
    save_ = new QPushButton("&Save Changes", this);
    save_->setObjectName("Command1");
    discard_ = new QPushButton("&Discard Changes", this);
    discard_->setObjectName("Command2");
    retrieve_ = new QPushButton("&Retrieve File", this);
    retrieve_->setObjectName("Command3");
    // The second setText replaces the first caption with a two-line one; the mnemonic stays on R.
    retrieve_->setText("&Retrieve\n   File");
    for (QPushButton* b : {save_, discard_, retrieve_}) {
        b->setFont(buttonFont);
        b->setMinimumHeight(twips(900));
        // With autoDefault off no button becomes the default, so Enter in a row box does not press
        // Save Changes.
        b->setAutoDefault(false);
    }
    // Save Changes starts enabled or disabled as form_.saveEnabled says after beginSetupDialog.
    save_->setEnabled(form_.saveEnabled);
    connect(save_, &QPushButton::clicked, this, &CfgForm::save);
    // Discard Changes rejects without saving form_; done still runs and stops the diagnostics
    // timer.
    connect(discard_, &QPushButton::clicked, this, &QDialog::reject);
    connect(retrieve_, &QPushButton::clicked, this, &CfgForm::chooseRetrieveFile);

    auto* left = new QVBoxLayout;
    left->addWidget(tabs_, 1);
    left->addWidget(message_);
    auto* right = new QVBoxLayout;
    right->addSpacing(twips(400));
    right->addWidget(save_);
    right->addWidget(discard_);
    right->addWidget(retrieve_);
    right->addStretch(1);
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->addLayout(left, 1);
    lay->addLayout(right);

    // Keyboard: Ctrl+Tab and Ctrl+Shift+Tab step through the tabs, round the ends.
    auto step = [this](int by) {
        // Adding count keeps the sum non-negative before the modulo. From tab 0, stepping -1 with
        // 5 tabs gives (0 - 1 + 5) % 5 = 4, the last tab.
        tabs_->setCurrentIndex((tabs_->currentIndex() + by + tabs_->count()) % tabs_->count());
    };
    for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::Key_Tab)})
        connect(new QShortcut(k, this), &QShortcut::activated, this, [step] { step(1); });
    // Ctrl+Shift+Tab can arrive as Tab or as Backtab, with or without Shift, so all three
    // sequences step back.
    for (const QKeySequence& k : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                  QKeySequence(Qt::CTRL | Qt::Key_Backtab)})
        connect(new QShortcut(k, this), &QShortcut::activated, this, [step] { step(-1); });

    diagTimer_ = new QTimer(this);
    diagTimer_->setObjectName("diagtimer");
    // At 1 ms, refreshes run as often as the event loop allows, but only while the timer runs,
    // which tabChanged and done control.
    diagTimer_->setInterval(1);
    connect(diagTimer_, &QTimer::timeout, this, &CfgForm::refreshDiagnostics);
    connect(tabs_, &QTabWidget::currentChanged, this, &CfgForm::tabChanged);

    // Fills the boxes and check boxes from what beginSetupDialog read, before the dialog shows.
    showRows();
    showDiagnostics();
    // The rows outside the tool lines in the order of their numbers.
    QWidget* previous = nullptr;
    // Every boxes_ entry must be set by now. This loop, showRows and takeBoxes all index every
    // row, so each row's tab has to be one of the four row tabs.
    for (int r = 0; r < kSetupRowCount; ++r) {
        if (inToolLine(r))
            continue;
        if (previous)
            setTabOrder(previous, boxes_[static_cast<size_t>(r)]);
        previous = boxes_[static_cast<size_t>(r)];
    }
}

CfgForm::~CfgForm() = default;

QWidget* CfgForm::buildRowsTab(SetupTab tab)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    grid->setVerticalSpacing(2);
    const QFont font = arial(11.25);
    int line = -1;
    bool toolLines = false;
    for (int r = 0; r < kSetupRowCount; ++r) {
        const SettingSpec& spec = setupRowSpec(r);
        if (spec.tab != tab)
            continue;
        const auto& row = form_.rows[static_cast<size_t>(r)];
        // A beside row takes the line of the row placed just before it, so it relies on its X row
        // coming directly before it on the same tab.
        const bool beside = spec.setup & kBesideAbove;
        // Example: with tool rows 10 (X) and 11 (Z, beside) on a tab, row 10 first adds the X/Z
        // heading line and then its own line; row 11 goes on that same line in column 2.
        if (!beside && inToolLine(r) && !toolLines) {
            // The first tool line: the heads of its X and Z boxes above it.
            toolLines = true;
            ++line;
            auto* x = new QLabel("X", page);
            auto* z = new QLabel("Z", page);
            for (QLabel* head : {x, z}) {
                head->setFont(font);
                head->setAlignment(Qt::AlignCenter);
            }
            grid->addWidget(x, line, 1);
            grid->addWidget(z, line, 2);
        }
        if (!beside)
            ++line;
        auto* label = new QLabel(qs(row.label), page);
        label->setObjectName(QString("Label1(%1)").arg(r));
        label->setFont(font);
        auto* box = new RowBox(row, r, page);
        if (beside) {
            // The Z box shares its tool's line; only the X row's label shows.
            label->hide();
            grid->addWidget(box, line, 2);
        } else {
            grid->addWidget(label, line, 0);
            grid->addWidget(box, line, 1, 1, (spec.setup & kFolder) ? 2 : 1);
        }
        // Hidden Z labels are still stored, so showRows can treat every row alike.
        labels_[static_cast<size_t>(r)] = label;
        boxes_[static_cast<size_t>(r)] = box;
        // Rows with an empty label show no help text, and the message line keeps what it had.
        connect(box, &RowBox::focused, this, [this](int i) {
            const auto& fr = form_.rows[static_cast<size_t>(i)];
            if (!fr.label.empty())
                message_->setText(qs(fr.helpText));
        });
        connect(box, &RowBox::jogMenuRequested, this, &CfgForm::showJogMenu);
    }
    // The stretch below the last line keeps the rows packed at the top.
    grid->setRowStretch(line + 1, 1);
    grid->setColumnStretch(1, 1);
    // Column 2 stretches only on tabs with tool lines, so the X and Z boxes share the width.
    if (toolLines)
        grid->setColumnStretch(2, 1);
    return page;
}

// Builds six groups of eight check boxes, plus the timer tick and three position fields. The group
// lambda records each box in its BoxGroup at its bit index, which showDiagnostics relies on.
QWidget* CfgForm::buildDiagnosticsTab()
{
    auto* page = new QWidget;
    page->setObjectName("diagspage");
    const QFont small = arial(6.75, false);
    auto group = [&](const char* caption, const char* name, BoxGroup& g,
                     const std::array<const char*, 8>& captions, int clickGroup) {
        auto* box = new QGroupBox(caption, page);
        box->setFont(small);
        auto* lay = new QVBoxLayout(box);
        lay->setSpacing(0);
        lay->setContentsMargins(4, 2, 4, 2);
        for (int i = 0; i < 8; ++i) {
            // A negative clickGroup gives a plain box. CtrlReg (0) and Outputs (1) get
            // ControlBoxes, whose clicks go to controlBoxClicked with their group and bit.
            QCheckBox* c = clickGroup < 0
                               ? new QCheckBox(captions[static_cast<size_t>(i)], box)
                               : new ControlBox(captions[static_cast<size_t>(i)], box,
                                                [this, clickGroup, i](Qt::KeyboardModifiers m) {
                                                    controlBoxClicked(clickGroup, i, m);
                                                });
            c->setObjectName(QString("%1(%2)").arg(name).arg(i));
            c->setFont(small);
            // No diagnostics box takes focus, so keyboard focus never lands on one.
            c->setFocusPolicy(Qt::NoFocus);
            lay->addWidget(c);
            g.boxes[static_cast<size_t>(i)] = c;
            showBit(c, false);
        }
        return box;
    };
    auto* grid = new QGridLayout(page);
    grid->setSpacing(4);
    grid->addWidget(group("Inputs", "InputsLow", inputsLow_,
                          {"Input 0", "Input 1", "Input 2", "Not used", "Not used", "Input 5",
                           "Input 6", "Input 7"},
                          -1),
                    0, 0);
    grid->addWidget(group("Inputs", "InputsHigh", inputsHigh_,
                          {"Input 8", "Input 9", "Input 10", "Input 11", "Input 12", "Input 13",
                           "Input 14", "Input 15"},
                          -1),
                    0, 1);
    grid->addWidget(group("CtrlReg", "CtrlReg", control_,
                          {"enable momen", "enable const", "brake release", "spindle", "not used",
                           "LC coolant", "lock solenoid", "not used"},
                          0),
                    0, 2);
    grid->addWidget(group("Outputs", "Outputs", outputs_,
                          {"coolant", "cone cleaner", "chuck", "safety slide", "spindle swap",
                           "sc1", "sc2", "sc3"},
                          1),
                    0, 3);
    QGroupBox* ctrl = group("Ctrl Inputs", "CtrlInputs", ctrlInputs_,
                            {"power disabled", "door closed", "door unlocked", "inverter stopped",
                             "inverter status", "brake", "touchpad jack", "not used"},
                            -1);
    // The tick box sits at the foot of the Ctrl Inputs group; its caption and colour come from
    // diag_ on each refresh.
    tick_ = new QCheckBox("Timer tick", ctrl);
    tick_->setObjectName("TimerTick");
    tick_->setFont(arial(6.75, true));
    tick_->setFocusPolicy(Qt::NoFocus);
    ctrl->layout()->addWidget(tick_);
    showBit(tick_, false);
    grid->addWidget(ctrl, 1, 0);
    grid->addWidget(group("Home", "Home", home_,
                          {"Home 1 closed", "Home 2 closed", "Home 3 closed", "Home 4 closed",
                           "OT1", "OT2", "OT3", "OT4"},
                          -1),
                    1, 1);
    auto* pos = new QGroupBox("Position", page);
    pos->setFont(small);
    auto* pl = new QGridLayout(pos);
    const char* names[] = {"X (M1)", "Z (M3)", "Spindle (M4)"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(names[i], pos);
        l->setFont(small);
        // These read-only fields show 0.0000 until showDiagnostics writes diag_.positions.
        auto* t = new QLineEdit("0.0000", pos);
        t->setObjectName(QString("Position(%1)").arg(i));
        t->setReadOnly(true);
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->setFont(small);
        t->setFocusPolicy(Qt::NoFocus);
        pl->addWidget(l, i, 0);
        pl->addWidget(t, i, 1);
        positions_[static_cast<size_t>(i)] = t;
    }
    // The position group spans columns 2 and 3 of the second grid row.
    grid->addWidget(pos, 1, 2, 1, 2, Qt::AlignTop);
    return page;
}

// Uses the row's SetupTab value directly as the page index, so SetupTab values must equal their
// pages' indices in the addTab order above.
int CfgForm::tabOfRow(int row) { return static_cast<int>(setupRowSpec(row).tab); }

// Called once, from the constructor. It only ever hides, so a row hidden here stays hidden, and
// the label and the box are enabled together.
void CfgForm::showRows()
{
    for (int r = 0; r < kSetupRowCount; ++r) {
        const SetupRow& row = form_.rows[static_cast<size_t>(r)];
        QLabel* label = labels_[static_cast<size_t>(r)];
        RowBox* box = boxes_[static_cast<size_t>(r)];
        // setValue lets the file's value in without the row filter.
        box->setValue(qs(row.value));
        box->setEnabled(row.enabled);
        label->setEnabled(row.enabled);
        if (row.hidden) {
            box->hide();
            label->hide();
        }
    }
}

// Copies every box back into form_, disabled and hidden ones too, so saveSetup and
// retrieveSetupFile work on the operator's current text.
void CfgForm::takeBoxes()
{
    for (int r = 0; r < kSetupRowCount; ++r)
        form_.rows[static_cast<size_t>(r)].value = ss(boxes_[static_cast<size_t>(r)]->text());
}

void CfgForm::save()
{
    takeBoxes();
    // A successful save closes the dialog through accept.
    if (saveSetup(st_, form_)) {
        accept();
        return;
    }
    // On failure, a row whose text is not a number gets its tab raised and its text selected for
    // retyping; otherwise the dialog simply stays open.
    if (const auto row = rowNotANumber(form_)) {
        RowBox* box = boxes_[static_cast<size_t>(*row)];
        tabs_->setCurrentIndex(tabOfRow(*row));
        box->setFocus();
        box->selectAll();
    }
}

void CfgForm::chooseRetrieveFile()
{
    // Starts in retrieveFolder and lists .CFG files in either case; the Qt dialog is used rather
    // than the platform's own.
    QFileDialog dialog(this, QString(), qs(retrieveFolder(st_).string()), "*.CFG *.cfg");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.selectFile("*.CFG");
    // A cancelled dialog, or one with no file chosen, leaves the rows untouched.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    retrieve(dialog.selectedFiles().front());
}

void CfgForm::retrieve(const QString& chosen)
{
    // form_ is first brought in line with the boxes, so retrieveSetupFile works on the text now
    // shown.
    takeBoxes();
    // Only on success are the boxes rewritten, all of them, through setValue. Enabled and hidden
    // states stay as they were.
    if (retrieveSetupFile(st_, form_, ss(chosen)))
        for (int r = 0; r < kSetupRowCount; ++r)
            boxes_[static_cast<size_t>(r)]->setValue(qs(form_.rows[static_cast<size_t>(r)].value));
}

QString CfgForm::jogMenuCaption(int row) const
{
    const auto caption = lastJogPositionText(st_, row);
    // An empty string means no menu is to be shown.
    return caption ? qs(*caption) : QString();
}

void CfgForm::takeJogPosition(int row, const QString& caption)
{
    // Out-of-range rows are ignored; the caption goes in through setValue, past the row filter.
    if (row >= 0 && row < kSetupRowCount)
        boxes_[static_cast<size_t>(row)]->setValue(caption);
}

void CfgForm::showJogMenu(int row, const QPoint& globalPos)
{
    // With no last jog position, a right click on the row does nothing.
    const QString caption = jogMenuCaption(row);
    if (caption.isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName("jogmenu");
    QAction* last = menu.addAction("Last Jog Position");
    QAction* value = menu.addAction(caption);
    menu.addAction("Cancel");
    RowBox* box = boxes_[static_cast<size_t>(row)];
    // The box is disabled while the menu is open, then gets back the row's own enabled state
    // rather than simply true.
    box->setEnabled(false);
    QAction* chosen = menu.exec(globalPos);
    box->setEnabled(form_.rows[static_cast<size_t>(row)].enabled);
    // Both the heading item and the value item write the caption; Cancel or a dismissed menu
    // leaves the box as it was.
    if (chosen == last || chosen == value)
        takeJogPosition(row, caption);
}

void CfgForm::tabChanged(int index)
{
    // Any tab change clears the message line, whether it held help text or a notice.
    message_->clear();
    if (index == kDiagsTab)
        diagTimer_->start();
    else
        diagTimer_->stop();
}

bool CfgForm::diagnosticsRunning() const { return diagTimer_->isActive(); }

void CfgForm::refreshDiagnostics()
{
    // diagnosticsPass is told whether the diagnostics tab is current and returns whether there is
    // anything to show. A non-empty notice then replaces the message line.
    if (!diagnosticsPass(st_, diag_, tabs_->currentIndex() == kDiagsTab))
        return;
    showDiagnostics();
    if (!diag_.notice.empty())
        message_->setText(qs(diag_.notice));
}

void CfgForm::showDiagnostics()
{
    // Redraws all six groups bit by bit from diag_. Runs after each refresh and after each control
    // box click.
    for (int i = 0; i < 8; ++i) {
        const auto b = static_cast<size_t>(i);
        showBit(inputsLow_.boxes[b], diag_.inputsLow[b]);
        showBit(inputsHigh_.boxes[b], diag_.inputsHigh[b]);
        showBit(control_.boxes[b], diag_.control[b]);
        showBit(outputs_.boxes[b], diag_.outputs[b]);
        showBit(ctrlInputs_.boxes[b], diag_.ctrlInputs[b]);
        showBit(home_.boxes[b], diag_.home[b]);
    }
    tick_->setText(qs(diag_.tickCaption));
    showBit(tick_, diag_.tickInRange);
    for (size_t i = 0; i < 3; ++i)
        positions_[i]->setText(qs(diag_.positions[i]));
}

void CfgForm::controlBoxClicked(int group, int bit, Qt::KeyboardModifiers modifiers)
{
    // Without Shift, Ctrl or Alt held, a warning asks first, with Cancel as the default, and only
    // OK goes on. With any of those keys held, the click acts at once.
    if (!(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
        QMessageBox box(QMessageBox::Warning, MainWindow::kCaption, kDiagnosticsWarning,
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setObjectName("diagswarning");
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Ok)
            return;
    }
    // Outputs bits flip only in diag_ here. CtrlReg bits go through toggleControlBox, and any
    // reason it returns is shown as a warning message.
    if (group == 1) {
        diag_.outputs[static_cast<size_t>(bit)] = !diag_.outputs[static_cast<size_t>(bit)];
    } else if (auto why = toggleControlBox(st_, diag_, bit)) {
        st_.ui.message(*why, Buttons::Ok, Icon::Warning);
    }
    // Redraws whether or not a bit changed, so a refused toggle shows the bit unchanged.
    showDiagnostics();
}

void CfgForm::done(int result)
{
    // Every close goes through done, whether Save, Discard, Esc or the close button, so the timer
    // stops before the dialog goes away.
    diagTimer_->stop();
    QDialog::done(result);
}

} // namespace quorlan
