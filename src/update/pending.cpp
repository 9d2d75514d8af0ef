#include "update/pending.h"

#include <utility>

namespace orva::update {

void Pending::replace(updater::AvailableUpdate update) {
    std::optional<updater::AvailableUpdate> previous;
    {
        std::lock_guard lock(m_mutex);
        previous = std::exchange(m_update, std::move(update));
    }
    // The discarded update is destroyed only once the lock is free again.
}

std::optional<updater::AvailableUpdate> Pending::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_update, std::nullopt);
}

} // namespace orva::update
