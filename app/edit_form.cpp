/*
 * Shows the loaded program in a modal text editor with File and Edit menus, and saves, reopens and
 * searches it through station functions. load and openClicked read the program into file_ and the
 * text area. The document's modified flag is cleared on each show and each successful save, and it
 * decides whether Open, Exit or closing must first ask about saving. EditArea passes each typed
 * character through typedCharacter before inserting it. askSaveName and showChooser are function
 * members set in the constructor, so the save dialog and the file chooser can be replaced.
 */
#include "app/edit_form.h"

#include "app/file_chooser_window.h"
#include "app/proportional_layout.h"
#include "app/qt_operator.h"
#include "core/station.h"
#include "files/file_chooser.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace quorlan {

namespace {

constexpr int kMargin = 120;      // twips from the window's edges to the text area
constexpr int kSmallest = 500;    // twips: the text area never gets smaller
constexpr double kOpenRatio = 0.9; // of the main window's width and height

// Converts using the string's size, so the text is taken whole, embedded NUL characters included.
QString toQ(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

// Returns the chosen path, or an empty string when the dialog is cancelled; a name typed without a
// suffix gets .NC added.
QString defaultSaveName(QWidget* parent, const QString& start)
{
    QFileDialog dialog(parent, QString(), start, "NC Files (*.NC*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("NC");
    // The editor asks itself before replacing another program; its own program is replaced as
    // the operator asked by saving.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    // Preselects the current program's path.
    dialog.selectFile(start);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

void EditArea::keyPressEvent(QKeyEvent* e)
{
    // Whatever the modifiers: a key whose text is a letter is entered as that letter (a control
    // key's text is a control character, and shortcuts go by the key, not its text).
    const QString typed = e->text();
    // Only single-unit text is checked; a character outside the basic plane arrives as two units
    // and passes unchanged. When typedCharacter changes the typed character, a copy of the event
    // carrying the new character goes to QPlainTextEdit, and its acceptance is copied back.
    if (typed.size() == 1) {
        const char32_t c = typed.at(0).unicode();
        const char32_t upper = typedCharacter(c);
        if (upper != c) {
            QKeyEvent shifted(e->type(), e->key(), e->modifiers(), QString(QChar(upper)),
                              e->isAutoRepeat(), static_cast<quint16>(e->count()));
            QPlainTextEdit::keyPressEvent(&shifted);
            e->setAccepted(shifted.isAccepted());
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(e);
}

EditForm::EditForm(Station& st, QWidget* mainWindow)
    : QDialog(mainWindow), st_(st), main_(mainWindow)
{
    setObjectName("EditForm");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(true);
    build();
    // These are the default save-name prompt and chooser; both are plain functions that other code
    // can replace.
    askSaveName = [this](const QString& start) { return defaultSaveName(this, start); };
    showChooser = [this] {
        FileChooserWindow chooser(st_, main_);
        chooser.exec();
    };
    // With a main window, the editor opens at 90% of its size and centred on it. For a 1000 × 800
    // main window the editor is 900 × 720, placed 450 left and 360 up from the main window's
    // centre.
    if (main_) {
        const QSize size(static_cast<int>(main_->width() * kOpenRatio),
                         static_cast<int>(main_->height() * kOpenRatio));
        resize(size);
        const QPoint centre = main_->mapToGlobal(main_->rect().center());
        move(centre - QPoint(size.width() / 2, size.height() / 2));
    }
}

void EditForm::build()
{
    menu_ = new QMenuBar(this);
    menu_->setObjectName("menuBar");
    text_ = new EditArea(this);
    text_->setObjectName("Text1");
    // The fixed-width font and no wrapping keep one column per character and long lines whole.
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);

    struct Item {
        const char* text;
        const char* shortcut;
        std::function<void()> action;
    };
    // Each menu gets a separator before and after every item, and they stay visible because
    // collapsing is off. Only Open, Save and Find get shortcuts.
    auto addMenu = [this](const char* title, const char* name, std::initializer_list<Item> items) {
        QMenu* m = menu_->addMenu(title);
        m->setObjectName(name);
        m->setSeparatorsCollapsible(false);
        m->addSeparator();
        for (const Item& i : items) {
            QAction* a = m->addAction(i.text);
            if (i.shortcut)
                a->setShortcut(QKeySequence(i.shortcut));
            // The action is copied into the connection, so the item list can go out of scope.
            connect(a, &QAction::triggered, this, [action = i.action] { action(); });
            m->addSeparator();
        }
    };
    addMenu("&File", "mnuFile",
            {{"&Open", "Ctrl+O", [this] { openClicked(); }},
             {"&Save...", "Ctrl+S", [this] { saveClicked(); }},
             {"E&xit", nullptr, [this] { exitClicked(); }}});
    addMenu("&Edit", "mnuEdit",
            {{"Cu&t", nullptr, [this] { cutClicked(); }},
             {"&Copy", nullptr, [this] { copyClicked(); }},
             {"&Paste", nullptr, [this] { pasteClicked(); }},
             {"&Find", "Ctrl+F", [this] { findClicked(); }}});
}

bool EditForm::load()
{
    // Returns false when the station has no readable program, leaving the text area as it was.
    const auto file = readLoadedProgram(st_);
    if (!file)
        return false;
    showFile(*file);
    return true;
}

void EditForm::showFile(const EditorFile& file)
{
    // Each shown file resets the last search text and the modified flag, so it counts as unchanged
    // until it is edited.
    file_ = file;
    lastSearchText_.clear();
    text_->setPlainText(toQ(file_.text));
    text_->document()->setModified(false);
    setWindowTitle(toQ(editorCaption(file_.path)));
}

bool EditForm::modified() const { return text_->document()->isModified(); }

std::u16string EditForm::shownText16() const
{
    // The raw text keeps every character; paragraph and line separators are the line ends.
    std::u16string s = text_->document()->toRawText().toStdU16String();
    // The one-for-one replacement keeps every offset, so positions in this string match the text
    // cursor positions that findClicked passes to editorFind.
    std::replace(s.begin(), s.end(), char16_t(0x2029), u'\n');
    std::replace(s.begin(), s.end(), char16_t(0x2028), u'\n');
    return s;
}

std::string EditForm::shownText() const { return utf16ToUtf8(shownText16()); }

void EditForm::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // The menu bar and text area are placed by hand. The bar runs across the top at its preferred
    // height; the text area is inset by kMargin twips on each side and is never smaller than
    // kSmallest twips either way.
    const int bar = menu_->sizeHint().height();
    menu_->setGeometry(0, 0, width(), bar);
    const int w = std::max(width() - twips(2 * kMargin), twips(kSmallest));
    const int h = std::max(height() - bar - twips(2 * kMargin), twips(kSmallest));
    text_->setGeometry(twips(kMargin), bar + twips(kMargin), w, h);
}

void EditForm::openClicked()
{
    // Yes saves first and stops if that save fails or is cancelled; No goes on without saving; any
    // other answer stops.
    if (modified()) {
        const Answer answer = askSaveChanges(st_);
        if (answer == AnswerYes) {
            if (!saveClicked())
                return;
        } else if (answer != AnswerNo) {
            return;
        }
    }
    // openProgram may change the loaded program, so the program is read again afterwards.
    openProgram(st_, showChooser);
    const auto file = readLoadedProgram(st_);
    // done is called directly rather than reject, so mayClose does not ask about saving again.
    if (!file) {
        // Nothing readable to edit: the editor closes rather than offer an empty text.
        QDialog::done(QDialog::Rejected);
        return;
    }
    showFile(*file);
}

bool EditForm::saveClicked()
{
    // Without askSaveName, or when it is cancelled, nothing is saved and false goes back to
    // openClicked or mayClose.
    const QString chosen = askSaveName ? askSaveName(qs(st_.program.path)) : QString();
    if (chosen.isEmpty())
        return false;
    const std::string path = ss(chosen);
    // mayReplace decides whether a file already at that path may be overwritten; the default save
    // dialog skips its own overwrite question.
    if (!mayReplace(st_, path))
        return false;
    if (!saveEditorFile(st_, file_, shownText(), path))
        return false;
    // Only a successful save clears the modified flag and retitles the window from file_.path.
    text_->document()->setModified(false);
    setWindowTitle(toQ(editorCaption(file_.path)));
    return true;
}

bool EditForm::mayClose()
{
    if (!modified())
        return true;
    // Only No lets the editor close. Yes saves and still returns false, and any other answer keeps
    // the text as well.
    const Answer answer = askSaveChanges(st_);
    if (answer == AnswerYes)
        saveClicked(); // and the editor stays open
    return answer == AnswerNo;
}

void EditForm::exitClicked()
{
    if (mayClose())
        QDialog::done(QDialog::Accepted);
}

void EditForm::reject()
{
    // Esc and the window's close button both reach reject, so they too ask about unsaved changes.
    if (mayClose())
        QDialog::reject();
}

void EditForm::cutClicked() { text_->cut(); }
void EditForm::copyClicked() { text_->copy(); }
void EditForm::pasteClicked() { text_->paste(); }

void EditForm::findClicked()
{
    QTextCursor cursor = text_->textCursor();
    const auto start = static_cast<std::size_t>(cursor.selectionStart());
    const auto end = static_cast<std::size_t>(cursor.selectionEnd());
    // The current selection goes in as a start and a length in UTF-16 units, along with
    // lastSearchText_ and the shown text. The selection editorFind returns is applied with the
    // anchor at its start and the cursor at its end.
    const TextSelection shown =
        editorFind(st_, lastSearchText_, shownText16(), TextSelection{start, end - start});
    cursor.setPosition(static_cast<int>(shown.start));
    cursor.setPosition(static_cast<int>(shown.start + shown.length), QTextCursor::KeepAnchor);
    text_->setTextCursor(cursor);
}

} // namespace quorlan
