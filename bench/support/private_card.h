#pragma once

// A virtual card of the benchmark's own: quorlan-cardsim started on a socket folder in a fresh
// temporary folder, and the library pointed at it (no real PCI tree), so a benchmark never
// touches a card a person runs. The folder goes when the object does.

#include "cardlib/test_hooks.h"
#include "sim/cardsim/cardsim_process.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace quorlan::bench {

class PrivateCard {
public:
    // `daemon`: the quorlan-cardsim binary; `name`: the temporary folder's prefix.
    PrivateCard(const std::string& daemon, const std::string& name)
    {
        std::string base = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
        if (!mkdtemp(base.data())) {
            std::perror("mkdtemp");
            return;
        }
        folder_ = base;
        kit::Places places;
        places.sysfsRoot = base + "/none";
        places.socketFolder = base + "/sock";
        process_ = std::make_unique<cardsim::CardsimProcess>(daemon, places.socketFolder);
        cardlib::setPlacesForTests(places);
    }
    ~PrivateCard()
    {
        process_.reset();
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }
    PrivateCard(const PrivateCard&) = delete;
    PrivateCard& operator=(const PrivateCard&) = delete;

    bool running() const { return process_ && process_->running(); }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::unique_ptr<cardsim::CardsimProcess> process_;
};

} // namespace quorlan::bench
