#pragma once
// Page commands: a page calls `window.__ORVA__.core.invoke(command, args)`,
// which answers a promise. The shell serves its built-in commands itself and
// hands every other name to the application's dispatcher with a responder.
//
// Threads: the dispatcher is called on the main thread. A `Responder` may be
// copied and answered from any thread, later; the first answer counts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace orva::window {

// One call of a page, as the shell saw it.
struct CommandCall {
    std::string command;
    nlohmann::json args = nlohmann::json::object(); // always a JSON object
    std::string window_label;                       // the calling window
    std::string webview_label;                      // its web view (the same label here)
    // The URL of the document committed in the calling web view when the call
    // arrived; a navigation that has started but not committed plays no part.
    std::string url;
};

// Answers one call. Copies share the answer: the first `resolve` or `reject`
// is delivered, later ones are ignored. If every copy is dropped without an
// answer, the page's call is rejected with `no_answer_message`.
class Responder {
public:
    struct Answer {
        bool ok = false;
        // Keeps the order of object members as given: replies are written in
        // a fixed key order that the page and its tests rely on.
        nlohmann::ordered_json value; // ok: the result; otherwise the error text as a JSON string
    };
    using Deliver = std::function<void(Answer answer)>;

    // `deliver` is called once, on the thread that answers.
    Responder(std::string command, Deliver deliver);

    void resolve(nlohmann::ordered_json value) const;
    void reject(std::string message) const;
    [[nodiscard]] bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Called for every call that is not a built-in command. Answers true when it
// took the call (and answers through the responder, now or later); false
// makes the shell reject the call with `command_not_found_message`.
using CommandHandler = std::function<bool(CommandCall const& call, Responder responder)>;

// The shell's own texts.
[[nodiscard]] std::string command_not_found_message(std::string_view command);
[[nodiscard]] std::string command_not_allowed_message(std::string_view command);
[[nodiscard]] std::string no_answer_message(std::string_view command);
// The code serving the command failed: an exception stopped it.
[[nodiscard]] std::string command_failed_message(std::string_view command);

// Named arguments of a call. Each reader fails with the shell's own text,
// naming the command and the argument.
enum class JsonType { string, boolean, number, integer, object, array };

// The argument `name` of type `type`; missing, null or of another type fail.
[[nodiscard]] Result<nlohmann::json> required_arg(CommandCall const& call, std::string_view name,
                                                  JsonType type);
// Absent or null answer nothing; another type fails.
[[nodiscard]] Result<std::optional<nlohmann::json>> optional_arg(CommandCall const& call,
                                                                 std::string_view name, JsonType type);

[[nodiscard]] Result<std::string> required_string(CommandCall const& call, std::string_view name);
[[nodiscard]] Result<std::optional<std::string>> optional_string(CommandCall const& call,
                                                                 std::string_view name);
[[nodiscard]] Result<bool> required_bool(CommandCall const& call, std::string_view name);
[[nodiscard]] Result<std::optional<bool>> optional_bool(CommandCall const& call, std::string_view name);

// Reads the message a page posted: a JSON text {"command": string, "args":
// object (optional)}. Fails with the shell's text for a malformed message.
// Any page may post, so a message is bounded: one larger than
// `k_max_page_message_size` bytes, or that the strict JSON reading refuses
// (json/strict_json.h: nesting beyond its depth limit among others), is
// malformed. The local page's calls are a few hundred bytes.
inline constexpr std::size_t k_max_page_message_size = 1024 * 1024;
struct PageMessage {
    std::string command;
    nlohmann::json args;
};
[[nodiscard]] Result<PageMessage> parse_page_message(std::string_view text);

// The reply text the page script reads: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}.
[[nodiscard]] std::string encode_reply(Responder::Answer const& answer);

} // namespace orva::window
