/*
 * Shows the program editor modally only when its load succeeds, and switches the Home, Zero and
 * Goto buttons, found by object name, skipping any absent.
 */
#include "app/edit_form.h"
#include "app/main_window.h"

#include <QPushButton>

namespace quorlan {

void MainWindow::openEditor()
{
    EditForm editor(st_, this);
    if (editor.load())
        editor.exec();
}

void MainWindow::setHomeZeroGotoEnabled(bool enabled)
{
    for (const char* name : {"homebutton", "ZeroButton", "GotoButton"})
        if (auto* b = findChild<QPushButton*>(name))
            b->setEnabled(enabled);
}

} // namespace quorlan
