#pragma once

#include "files/editor.h"

#include <QDialog>
#include <QPlainTextEdit>

#include <functional>
#include <string>

class QAction;
class QMenuBar;

namespace quorlan {

struct Station;

// The editor's text area: a typed lower-case letter a to z goes in as upper case.
class EditArea final : public QPlainTextEdit {
    Q_OBJECT
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// EditForm: the loaded NC program in a plain text editor, with open, save, cut, copy, paste and
// find. Modal; its file handling is the core's (files/editor.h).
class EditForm final : public QDialog {
    Q_OBJECT
public:
    // `mainWindow` gives the size, the centre and the file chooser's owner.
    EditForm(Station& st, QWidget* mainWindow);

    // Reads the loaded program into the text area; false (the operator told why) when it
    // cannot be read, and the editor is then not to be shown.
    bool load();

    bool modified() const;
    EditArea* textArea() const { return text_; }
    QMenuBar* menuBar() const { return menu_; }
    // The text as shown, lines separated by '\n'.
    std::string shownText() const;

    // Replaceable for tests: the save dialog (start path in, chosen path out, empty when
    // cancelled) and the file chooser of Open.
    std::function<QString(const QString& startPath)> askSaveName;
    std::function<void()> showChooser;

    // The menu commands.
    void openClicked();
    bool saveClicked();
    void exitClicked();
    void cutClicked();
    void copyClicked();
    void pasteClicked();
    void findClicked();

protected:
    void resizeEvent(QResizeEvent* e) override;
    // Esc and the close box: "Save changes?" first, as Exit asks.
    void reject() override;

private:
    void build();
    void showFile(const EditorFile& file);
    bool mayClose();
    std::u16string shownText16() const;

    Station& st_;
    QWidget* main_;
    QMenuBar* menu_ = nullptr;
    EditArea* text_ = nullptr;
    EditorFile file_;
    std::u16string lastSearchText_;
};

} // namespace quorlan
