#pragma once
// The update that the last successful check found and nobody has installed
// yet: one per process, empty at start, never saved.
//
// Threads: any thread. The mutex is held only while the content is replaced
// or taken, never while another lock is held or anything is shown.

#include <mutex>
#include <optional>

#include "updater/updater.h"

namespace orva::update {

class Pending {
public:
    // A check found `update`: it takes the place of any earlier one.
    void replace(updater::AvailableUpdate update);
    // The installation takes the update, leaving nothing behind, so that a
    // second acceptance finds nothing to install.
    [[nodiscard]] std::optional<updater::AvailableUpdate> take();

private:
    std::mutex m_mutex;
    std::optional<updater::AvailableUpdate> m_update;
};

} // namespace orva::update
