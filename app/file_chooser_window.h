#pragma once

#include "app/proportional_layout.h"

#include <QDialog>

#include <filesystem>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTimer;

namespace quorlan {

struct Station;

// fileform: choose the NC program to load. Browses the drives and folders, and searches the
// program's drive for programs meanwhile ("Find" shows what it found).
class FileChooserWindow final : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize kDesignTwips{7560, 4620};

    // `mainWindow` gives the size and the centre; the drive search starts when the window shows.
    FileChooserWindow(Station& st, QWidget* mainWindow);

    int searchFlag() const { return searchFlag_; }
    std::filesystem::path folder() const { return folder_; }
    // Shows `folder` in the folder and file lists; false when it cannot be read.
    bool setFolder(const std::filesystem::path& folder);
    const ProportionalLayout& layout() const { return layout_; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;
    void done(int result) override;

private:
    void build();
    void relayout();
    void fillFolderList();
    bool fillFileList();
    void driveChanged(int index);
    void folderClicked(QListWidgetItem* item);
    void findToggled(bool on);
    void searchClicked(QListWidgetItem* item);
    void okClicked();
    void rememberClicked();
    void search();
    // Shows a folder, asking Retry or Cancel while it cannot be read.
    bool browseTo(const std::filesystem::path& folder);

    Station& st_;
    ProportionalLayout layout_;
    QComboBox* drives_ = nullptr;
    QListWidget* folders_ = nullptr;
    QListWidget* files_ = nullptr;
    QListWidget* found_ = nullptr;
    QPushButton* find_ = nullptr;
    QTimer* timer_ = nullptr;
    std::filesystem::path folder_;
    std::filesystem::path rememberedFolder_;
    int searchFlag_ = 0;
};

} // namespace quorlan
