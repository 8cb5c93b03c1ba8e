#include "app/cycle_label.h"

#include "config/settings.h"
#include "core/station.h"
#include "station/cycle_time.h"
#include "tools/dryrun/dryrun.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>

#include <cmath>
#include <cstdio>
#include <system_error>

namespace quorlan {

namespace {

// How often the files and the machine behind the estimate are looked at for a change, seconds.
constexpr double kFilesLook = 1.0;

std::string fileStamp(const std::filesystem::path& file)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return file.string() + ":none;";
    const auto time = std::filesystem::last_write_time(file, ec).time_since_epoch().count();
    return file.string() + ":" + std::to_string(size) + ":" + std::to_string(time) + ";";
}

// Where the machine stands, to the count: the homing before a run and its first moves start
// there.
std::string standStamp(const MachineStand& stand)
{
    std::string out;
    for (size_t a = 0; a < stand.position.size(); ++a) {
        char text[96];
        std::snprintf(text, sizeof text, "%.6f:%.6f:%.6f;", stand.position[a],
                      stand.switchAt[a].value_or(std::nan("")), stand.originOffset[a]);
        out += text;
    }
    return out;
}

} // namespace

CycleLabel::CycleLabel(Station& st, QLabel* label, QObject* parent)
    : QObject(parent), st_(st), label_(label)
{
}

CycleLabel::~CycleLabel()
{
    if (cancel_)
        *cancel_ = true;
    if (worker_.joinable())
        worker_.join();
}

std::string CycleLabel::inputsStamp(const MachineStand& stand) const
{
    const std::string& program = st_.program.path;
    if (program.empty())
        return {};
    return fileStamp(program) + fileStamp(programSettingsFileOf(program)) +
           fileStamp(st_.programFolder / kMachineFile) +
           fileStamp(settingsFolderOf(st_) / kDefaultsFile) + standStamp(stand);
}

void CycleLabel::refresh()
{
    // The estimate under way is of files that changed: given up, and its thread ended here (it
    // stops at its next event), so that no finished thread waits for the window's close.
    if (cancel_)
        *cancel_ = true;
    if (worker_.joinable())
        worker_.join();
    cancel_ = std::make_shared<std::atomic<bool>>(false);
    const MachineStand stand = machineStandOf(st_);
    stamp_ = inputsStamp(stand);
    st_.cycle.estimate.reset();
    st_.cycle.working = !stamp_.empty();
    if (stamp_.empty())
        return;
    // What the worker needs, copied: it reads the files itself, on a station of its own.
    DryRunOptions options;
    options.program = st_.program.path;
    options.settingsFolder = st_.programFolder;
    options.defaultsFolder = settingsFolderOf(st_);
    options.cancel = cancel_.get();
    options.machine = stand;
    const long long generation = ++generation_;
    QPointer<CycleLabel> self(this);
    auto cancel = cancel_;
    worker_ = std::thread([self, options, generation, cancel] {
        std::optional<CycleEstimate> estimate;
        try {
            const DryRunResult result = dryRun(options);
            if (!result.cancelled)
                estimate = cycleEstimateOf(result);
        } catch (const std::exception&) {
            // A program or settings file that cannot be read: no cycle time to show.
        }
        if (*cancel)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, estimate, generation] {
                if (!self || generation != self->generation_)
                    return;
                self->st_.cycle.working = false;
                if (estimate && estimate->completed)
                    self->st_.cycle.estimate = estimate;
            },
            Qt::QueuedConnection);
    });
}

void CycleLabel::tick()
{
    // Between operations only: the chips are read.
    if (!st_.run.running && !insideOperation(st_)) {
        const double now = st_.clock.now();
        if (now - lastLook_ >= kFilesLook) {
            lastLook_ = now;
            if (inputsStamp(machineStandOf(st_)) != stamp_)
                refresh();
        }
    }
    show(QString::fromStdString(cycleLabelTick(st_)));
}

void CycleLabel::show(const QString& text)
{
    if (label_->text() != text)
        label_->setText(text);
}

} // namespace quorlan
