#pragma once
// The shell's shared application state, created once at start-up, never
// replaced, and alive until the process ends. Shared by the main thread and
// the runtime's workers.
//
// Locking: `settings` and `downloads` are each reachable only through
// `lock()`, which holds that value's own mutex for as long as the returned
// access lives. A writer of the settings keeps one access for the whole
// change-and-save, so that two saves never interleave and the file always
// holds a state that existed in memory:
//
//     auto settings = state.settings.lock();
//     settings->auto_open = enabled;
//     return save_settings(state.config_dir, *settings);
//
// The mutexes are not re-entrant: never call `current_settings` (or `lock()`
// again) while holding an access, and never hold both values at once.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "core/settings.h"

namespace orva::core {

// A value next to the mutex that guards it; the value can be reached only
// through an access that holds the mutex.
template <class T>
class Guarded {
public:
    // Holds the mutex until destroyed. Do not keep references to the value
    // beyond its lifetime.
    template <class Value>
    class Access {
    public:
        Value& operator*() const { return *m_value; }
        Value* operator->() const { return m_value; }

    private:
        friend class Guarded;
        Access(std::mutex& mutex, Value& value)
            : m_lock(mutex)
            , m_value(&value) {}

        std::unique_lock<std::mutex> m_lock;
        Value* m_value;
    };

    Guarded() = default;
    explicit Guarded(T value)
        : m_value(std::move(value)) {}
    Guarded(Guarded const&) = delete;
    Guarded& operator=(Guarded const&) = delete;

    // Blocks until the mutex is free.
    [[nodiscard]] Access<T> lock() { return Access<T>(m_mutex, m_value); }
    [[nodiscard]] Access<T const> lock() const { return Access<T const>(m_mutex, m_value); }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

struct AppState {
    AppState(std::filesystem::path config_dir, Settings settings);
    AppState(AppState const&) = delete;
    AppState& operator=(AppState const&) = delete;

    // Folder of the settings file; every writer passes it to `save_settings`.
    // Created by the first save, not before.
    std::filesystem::path const config_dir;
    // The one live copy of the settings.
    Guarded<Settings> settings;
    // Numbers extra and pop-up platform windows: each takes the previous
    // value + 1 with a single fetch-and-add, so the first is 1.
    std::atomic<std::uint64_t> window_counter{0};
    // Downloads in flight of the platform windows: URL text to file name.
    Guarded<std::map<std::string, std::string>> downloads;
};

// A copy of the live settings; holds the settings mutex only while copying.
[[nodiscard]] Settings current_settings(AppState const& state);

} // namespace orva::core
