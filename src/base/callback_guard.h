#pragma once
// The edge between C code and ours. GTK, GLib, WebKit and libcurl call back
// into C++ through C frames, and a thread's entry function has no caller at
// all: an exception that reached either would end the process. Every such
// callback runs its body through `guard_callback`, which answers the body's
// result, or, when the body throws, writes one line on the standard error
// stream naming the callback and answers the safe value the callback gave:
// refuse the navigation, deny the request, stop the transfer, drop the task.
//
//   gboolean on_create(…) { return guard_callback("create", FALSE, [&] { … }); }
//
// A callback whose safe answer is an action (reject a page's command, cancel
// a download) lets the guarded body answer whether it completed, then acts:
//
//   if (!guard_callback("page command", false, [&] { serve(call); return true; })) {
//       responder.reject(command_failed_message(call.command));
//   }
//
// Any thread. The line names the callback and the exception's text only.

#include <cstdio>
#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>

#include "identity.h"

namespace orva {

// Writes "<program>: the callback "<callback>" failed: <what>" on the
// standard error stream, for the exception being handled (in a catch block).
// Header-only, so that the libraries below this folder (http/) use it too.
inline void report_callback_failure(std::string_view callback) noexcept {
    char const* what = "an exception that is not a std::exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (std::exception const& error) {
            what = error.what();
        } catch (...) {
        }
    }
    std::fprintf(stderr, "%s: the callback \"%.*s\" failed: %s\n", identity::k_program_name,
                 static_cast<int>(callback.size()), callback.data(), what);
    std::fflush(stderr);
}

// Answers `body()`, or `safe` when it throws.
template <class R, class F>
R guard_callback(std::string_view callback, R safe, F&& body) noexcept {
    static_assert(std::is_convertible_v<std::invoke_result_t<F&>, R>, "the body answers the callback's type");
    try {
        return std::forward<F>(body)();
    } catch (...) {
        report_callback_failure(callback);
        return safe;
    }
}

// Runs `body()`; when it throws, the rest of it is dropped.
template <class F>
void guard_callback(std::string_view callback, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        report_callback_failure(callback);
    }
}

} // namespace orva
