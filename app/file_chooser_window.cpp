/*
 * Lets the operator pick an NC program, either from the folder being browsed or from a list filled
 * by a search of a whole drive. The constructor builds the widgets, sizes the dialog from the main
 * window and centres it there, and opens the start folder. It then starts a one-shot timer, so the
 * search runs from the event loop after construction. setFolder is the one place that changes
 * folder_: it refills the file list first, puts the old folder back if that fails, then rebuilds
 * the folder list and moves the drive box to match. OK hands the chosen path and name to
 * chooseProgram; search sets searchFlag_ to -1 while it runs, and okClicked and done set it back
 * to 0.
 */
#include "app/file_chooser_window.h"

#include "app/qt_operator.h"
#include "core/folder_walk.h"
#include "core/station.h"
#include "files/file_chooser.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTimer>

#include <cmath>

namespace fs = std::filesystem;

namespace quorlan {

namespace {

// Each folder-list item keeps its full path under this role, so a click can browse straight to it
// without rebuilding the path from the indented text.
constexpr int kPathRole = Qt::UserRole;

} // namespace

FileChooserWindow::FileChooserWindow(Station& st, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      st_(st),
      layout_(this, twipsSize(kDesignTwips))
{
    setObjectName("fileform");
    setWindowTitle("File");
    setModal(true);
    resize(layout_.designScale());
    build();
    // Called once build() has made every child, so the recorded layout covers all of them.
    layout_.record();

    // The size follows the main window's, in proportion to its design size.
    if (mainWindow) {
        const double rw = mainWindow->width() / 610.0, rh = mainWindow->height() / 390.0;
        setFixedSize(scaledTwips(kDesignTwips.width(), rw),
                     scaledTwips(kDesignTwips.height(), rh));
        // After setFixedSize the dialog is centred on the main window and laid out at once,
        // instead of waiting for a resize event.
        move(mainWindow->geometry().center() - rect().center());
        relayout();
    }

    const fs::path start = chooserStartFolder(st_);
    // The start folder may be missing or unreadable, so the program folder is tried next; if that
    // fails too, folder_ stays empty and both lists stay empty.
    if (!setFolder(start))
        setFolder(st_.programFolder);

    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &FileChooserWindow::search);
    // A 1 ms single shot: the search runs from the event loop rather than inside the constructor,
    // so exec() can show the window first.
    timer_->start(1);
}

void FileChooserWindow::build()
{
    const QFont font = arial(9.75);
    drives_ = new QComboBox(this);
    drives_->setObjectName("Drive1");
    drives_->setGeometry(twipsRect(120, 120, 7320, 330));
    drives_->setFont(font);
    // Only volumes that are valid and ready are offered.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady())
            drives_->addItem(v.rootPath());
    connect(drives_, &QComboBox::activated, this, &FileChooserWindow::driveChanged);

    folders_ = new QListWidget(this);
    folders_->setObjectName("Dir1");
    folders_->setGeometry(twipsRect(120, 570, 3540, 3045));
    folders_->setFont(font);
    connect(folders_, &QListWidget::itemClicked, this, &FileChooserWindow::folderClicked);

    files_ = new QListWidget(this);
    files_->setObjectName("File1");
    files_->setGeometry(twipsRect(3780, 570, 3660, 3045));
    files_->setFont(font);
    connect(files_, &QListWidget::itemDoubleClicked, this, &FileChooserWindow::okClicked);

    found_ = new QListWidget(this);
    found_->setObjectName("List1");
    // The search list sits exactly where the file list is; the Find button decides which of the
    // two is visible and on top.
    found_->setGeometry(files_->geometry());
    found_->setFont(font);
    found_->setSortingEnabled(true);
    found_->hide();
    connect(found_, &QListWidget::itemClicked, this, &FileChooserWindow::searchClicked);
    connect(found_, &QListWidget::itemDoubleClicked, this, &FileChooserWindow::okClicked);

    auto* remember = new QPushButton("&Remember this Folder", this);
    remember->setObjectName("Command3");
    remember->setGeometry(twipsRect(120, 3750, 2160, 525));
    remember->setFont(arial(6.75));
    // Only OK is the default button, so Enter presses OK and not the button that has the focus.
    remember->setAutoDefault(false);
    connect(remember, &QPushButton::clicked, this, &FileChooserWindow::rememberClicked);

    find_ = new QPushButton("Find", this);
    find_->setObjectName("Check1");
    find_->setCheckable(true);
    find_->setGeometry(twipsRect(2400, 3750, 1335, 525));
    find_->setFont(font);
    find_->setAutoDefault(false);
    connect(find_, &QPushButton::toggled, this, &FileChooserWindow::findToggled);

    auto* ok = new QPushButton("&OK", this);
    ok->setObjectName("Command1");
    ok->setGeometry(twipsRect(4740, 3750, 1335, 525));
    ok->setFont(font);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &FileChooserWindow::okClicked);

    auto* cancel = new QPushButton("&Cancel", this);
    cancel->setObjectName("Command2");
    cancel->setGeometry(twipsRect(6105, 3750, 1335, 525));
    cancel->setFont(font);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &FileChooserWindow::reject);
}

bool FileChooserWindow::setFolder(const fs::path& folder)
{
    std::error_code ec;
    // Empty paths and paths that are not folders are refused before folder_ is touched; ec keeps a
    // missing or unreadable path from throwing.
    if (folder.empty() || !fs::is_directory(folder, ec))
        return false;
    const fs::path before = folder_;
    // For example "/home/op/./nc/" becomes "/home/op/nc/", and the next step strips the trailing
    // separator to give "/home/op/nc". A root such as "/" keeps its separator, because it equals
    // its own root_path.
    folder_ = fs::absolute(folder, ec).lexically_normal();
    if (folder_.filename().empty() && folder_.has_parent_path() && folder_ != folder_.root_path())
        folder_ = folder_.parent_path(); // no trailing separator
    // The file list is filled first because it is the step that can fail. On failure the previous
    // folder is restored, so folder_ and the lists still agree.
    if (!fillFileList()) {
        folder_ = before;
        return false;
    }
    fillFolderList();
    // The drive box follows the folder only when its mount point is one of the listed volumes;
    // otherwise the current selection is left as it is.
    const QString drive = qs(mountPointOf(folder_).string());
    const int i = drives_->findText(drive);
    if (i >= 0)
        drives_->setCurrentIndex(i);
    return true;
}

void FileChooserWindow::fillFolderList()
{
    folders_->clear();
    // The open path from the drive's root down, then the folders inside the current one.
    fs::path p;
    // Each level is indented by two more spaces. For "/home/op" the rows are "/", "  home" and "
    // op", and its subfolders follow with six spaces, one level deeper.
    int depth = 0;
    for (const auto& part : folder_) {
        p /= part;
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + qs(part.string()), folders_);
        item->setData(kPathRole, qs(p.string()));
        ++depth;
    }
    // The last row of the path, which is the current folder, is selected.
    folders_->setCurrentRow(folders_->count() - 1);
    std::vector<fs::path> subfolders;
    std::error_code ec;
    // The walk stops at the first iteration error. An entry whose type cannot be read is skipped
    // without ending the walk.
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (it->is_directory(fe))
            subfolders.push_back(it->path());
    }
    // Sorted by full path, which within one folder means by name.
    std::sort(subfolders.begin(), subfolders.end());
    for (const auto& s : subfolders) {
        auto* item = new QListWidgetItem(QString(depth * 2, ' ') + qs(s.filename().string()), folders_);
        item->setData(kPathRole, qs(s.string()));
    }
}

// listProgramFiles decides which files count as programs. On an error the old list is left as it
// was, and the caller gets false.
bool FileChooserWindow::fillFileList()
{
    std::error_code ec;
    const auto names = listProgramFiles(folder_, ec);
    if (ec)
        return false;
    files_->clear();
    for (const auto& n : names)
        files_->addItem(qs(n));
    return true;
}

// A directory_iterator probes the folder first, so an unreadable folder reports the system's error
// text; a folder that opens but that setFolder refuses reports "Path not found". Retry tries
// again, and any other answer gives up while the old folder is still shown.
bool FileChooserWindow::browseTo(const fs::path& folder)
{
    for (;;) {
        std::error_code ec;
        fs::directory_iterator probe(folder, ec);
        if (!ec && setFolder(folder))
            return true;
        const std::string why = ec ? ec.message() : std::string("Path not found");
        if (st_.ui.message(why, Buttons::RetryCancel, Icon::Warning) != AnswerRetry)
            return false;
    }
}

void FileChooserWindow::driveChanged(int index)
{
    browseTo(ss(drives_->itemText(index)));
}

void FileChooserWindow::folderClicked(QListWidgetItem* item)
{
    browseTo(ss(item->data(kPathRole).toString()));
}

// Clicking found entries changes folder_, so turning Find on first remembers the folder being
// browsed, and turning it off returns there. If a found entry is already selected, its folder is
// shown at once.
void FileChooserWindow::findToggled(bool on)
{
    if (on) {
        rememberedFolder_ = folder_;
        found_->show();
        found_->raise();
        if (QListWidgetItem* item = found_->currentItem())
            searchClicked(item);
    } else {
        setFolder(rememberedFolder_);
        found_->hide();
        files_->raise();
    }
}

// The entry's text is parsed back into a folder, so the two lists show where the found program
// lives.
void FileChooserWindow::searchClicked(QListWidgetItem* item)
{
    if (item)
        setFolder(parseSearchEntry(ss(item->text())).folder);
}

// With Find on, the path is the parsed folder and name joined by plain concatenation, so it relies
// on the folder ending in a separator. With Find off, the name comes from the file-list selection
// and is joined to folder_. If nothing is selected, OK acts as Cancel.
void FileChooserWindow::okClicked()
{
    searchFlag_ = 0;
    std::string path, name;
    if (find_->isChecked()) {
        QListWidgetItem* item = found_->currentItem();
        if (!item) {
            reject();
            return;
        }
        const SearchEntry e = parseSearchEntry(ss(item->text()));
        path = e.folder + e.name;
        name = e.name;
    } else {
        QListWidgetItem* item = files_->currentItem();
        if (!item) {
            reject();
            return;
        }
        name = ss(item->text());
        path = (folder_ / name).string();
    }
    chooseProgram(st_, path, name);
    accept();
}

void FileChooserWindow::rememberClicked()
{
    // A failed write is told to the operator there; the chooser stays as it is.
    static_cast<void>(rememberThisFolder(st_, folder_.string()));
}

void FileChooserWindow::search()
{
    // The timer is single-shot, so this runs once for each time the window is built.
    timer_->stop();
    searchFlag_ = -1;
    found_->setCursor(Qt::BusyCursor);
    // The repaint and letEventsIn make the busy cursor show before the walk, which adds each entry
    // to the hidden list as it is found.
    repaint();
    letEventsIn(st_);
    // Without a configured search root, the search covers the drive that holds the program folder.
    const fs::path root = st_.program.chooserSearchRoot.empty() ? mountPointOf(st_.programFolder)
                                                               : st_.program.chooserSearchRoot;
    searchPrograms(st_, root, searchFlag_, [this](const std::string& entry) {
        found_->addItem(qs(entry));
    });
    found_->unsetCursor();
}

// Every way of closing, whether OK, Cancel or reject, passes here and sets searchFlag_ to 0.
void FileChooserWindow::done(int result)
{
    searchFlag_ = 0;
    QDialog::done(result);
}

void FileChooserWindow::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    relayout();
}

void FileChooserWindow::relayout()
{
    // The search list and the folder list are set again after the scaling, so they follow the file
    // list's scaled geometry.
    layout_.apply();
    // The search list lies exactly over the file list; the folder list is as tall.
    found_->setGeometry(files_->geometry());
    folders_->resize(folders_->width(), files_->height());
}

bool FileChooserWindow::event(QEvent* e)
{
    // Each time the window becomes active the file list is read again, so files added meanwhile
    // appear.
    if (e->type() == QEvent::WindowActivate)
        fillFileList(); // a failure leaves the list as it was
    return QDialog::event(e);
}

} // namespace quorlan
