#pragma once
// The shell's shared application state, created once at start-up, never
// replaced, and alive until the process ends. Shared by the main thread and
// the runtime's workers.
//
// Locking: `settings` and `downloads` are each reachable only through
// `lock()`, which holds that value's own mutex for as long as the returned
// access lives. A writer of the settings goes through `change_settings`,
// which keeps one access for the whole change-and-save, so that two saves
// never interleave and the file always holds a state that existed in memory:
//
//     auto changed = change_settings(state, [&](Settings& settings) { settings.auto_open = enabled; });
//
// The mutexes are not re-entrant: never call `current_settings` (or `lock()`
// again) while holding an access, nor from inside a change, and never hold
// both values at once.

#include <atomic>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "base/result.h"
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

// A change to the live settings: it either cannot fail (`void`), or it checks
// what it finds first and answers why it refused (`Result<void>`), having
// changed nothing then.
template <class Change>
concept SettingsChange = std::invocable<Change&, Settings&> &&
    (std::same_as<std::invoke_result_t<Change&, Settings&>, void> ||
     std::same_as<std::invoke_result_t<Change&, Settings&>, Result<void>>);

// The one way to change the live settings: takes the lock, applies `change`,
// saves with `save_settings` and copies the settings, and only then lets the
// lock go. Answers the copy; a refused change answers its message and saves
// nothing. A failed save answers the save's message and leaves the change in
// memory: later copies carry it, and the next successful save writes it.
// Blocking file I/O on the caller's thread; `change` runs with the lock held,
// so it must neither lock the settings again nor wait on anything slow.
template <SettingsChange Change>
[[nodiscard]] Result<Settings> change_settings(AppState& state, Change&& change) {
    auto settings = state.settings.lock();
    if constexpr (std::same_as<std::invoke_result_t<Change&, Settings&>, void>) {
        std::invoke(change, *settings);
    } else if (auto changed = std::invoke(change, *settings); !changed) {
        return fail(std::move(changed.error()));
    }
    if (auto saved = save_settings(state.config_dir, *settings); !saved) {
        return fail(std::move(saved.error()));
    }
    return *settings;
}

} // namespace orva::core
