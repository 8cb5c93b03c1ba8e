#pragma once

#include <QObject>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

class QLabel;

namespace quorlan {

struct MachineStand;
struct Station;

// The cycle label under the program's name: the loaded program's cycle time, worked out on the
// simulated lathe in a thread of its own from the program and settings files and from where the
// machine stands, again whenever one of them changes; during a run the elapsed and remaining
// time. The window's position timer calls tick().
class CycleLabel final : public QObject {
    Q_OBJECT
public:
    CycleLabel(Station& st, QLabel* label, QObject* parent = nullptr);
    ~CycleLabel() override;

    void tick();
    // Works the loaded program's cycle time out anew (a load, a settings change).
    void refresh();

private:
    std::string inputsStamp(const MachineStand& stand) const;
    void show(const QString& text);

    Station& st_;
    QLabel* label_;
    std::thread worker_; // the estimate under way, or the last one
    std::shared_ptr<std::atomic<bool>> cancel_;
    long long generation_ = 0;
    std::string stamp_;       // the files the estimate was made from, as they stood
    double lastLook_ = -1e9;  // station clock of the last look at the files
};

} // namespace quorlan
