/*
 * Builds the tool setup dialog: eight exclusive radio buttons, one per tool, with Save and Close
 * buttons beside them. Save finds the checked tool and passes it to saveToolOffset with a callback
 * that marks the button green and "SAVED"; the dialog accepts only when the save reports success.
 */
#include "app/tool_setup.h"

#include "app/proportional_layout.h"
#include "station/setup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QPushButton>
#include <QRadioButton>

namespace quorlan {

ToolSetupWindow::ToolSetupWindow(Station& st, const QString& caption, QWidget* parent)
    : QDialog(parent), st_(st)
{
    setObjectName("Form5");
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // 296 by 236 pixels: (4440 + 7) / 15 and (3540 + 7) / 15, rounded down.
    setFixedSize(twips(4440), twips(3540));
    QFont font("Arial");
    font.setPointSizeF(12);
    font.setBold(true);
    setFont(font);

    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(0);
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 8; ++i) {
        auto* o = new QRadioButton("Tool" + QString(" %1").arg(i + 1), this);
        o->setObjectName(QString("Option1(%1)").arg(i));
        // Button ids run from 1 to 8, matching the tool numbers, while the object names run from
        // Option1(0) to Option1(7).
        group->addButton(o, i + 1);
        grid->addWidget(o, i, 0);
        tools_[static_cast<size_t>(i)] = o;
    }
    save_ = new QPushButton("Save Tool Offset", this);
    save_->setObjectName("Command1");
    save_->setAutoDefault(false);
    auto* close = new QPushButton("Close", this);
    close->setObjectName("Command2");
    close->setAutoDefault(false);
    // Save spans rows 2 and 3 and Close spans rows 5 and 6 of column 1, beside the tool buttons in
    // column 0.
    grid->addWidget(save_, 2, 1, 2, 1);
    grid->addWidget(close, 5, 1, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setContentsMargins(8, 6, 8, 6);
    connect(save_, &QPushButton::clicked, this, &ToolSetupWindow::saveClicked);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void ToolSetupWindow::saveClicked()
{
    // The group makes the buttons exclusive, so at most one is checked. tool stays 0 when none is
    // checked, and 0 is what is passed on.
    int tool = 0;
    for (int i = 0; i < 8; ++i)
        if (tools_[static_cast<size_t>(i)]->isChecked())
            tool = i + 1;
    const bool saved = saveToolOffset(st_, tool, [this] {
        // repaint draws the change at once, so it shows even while saveToolOffset goes on before
        // returning.
        save_->setStyleSheet("background-color: rgb(0, 255, 0);");
        save_->setText("SAVED");
        save_->repaint();
    });
    // A false result leaves the dialog open so the operator can choose again.
    if (saved)
        accept();
}

} // namespace quorlan
