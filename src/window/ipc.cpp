/*
 * Carries a page's command calls from the posted text to the reply text. parse_page_message checks
 * the size, the strict JSON and the shape, and yields a command name with an object of arguments.
 * The typed readers then pull named arguments out of that object, each failure naming the command
 * and the argument, and encode_reply writes the answer back as JSON. All copies of a Responder
 * point to one shared State. Its mutex and flag let at most one resolve or reject reach the
 * deliver callback, and its destructor rejects a call that nobody answered.
 */
#include "window/ipc.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "json/strict_json.h"

namespace orva::window {

// Shared through the shared_ptr by every copy of a Responder, so its destructor runs only after
// the last copy is dropped.
struct Responder::State {
    std::string command;
    Deliver deliver;
    std::mutex mutex;
    bool answered = false;

    // The callback is moved out under the lock and called after the lock is released. A callback
    // that calls answered() or answers again therefore does not block on this non-recursive mutex.
    void answer(Answer value) {
        Deliver target;
        {
            std::lock_guard lock(mutex);
            // A later resolve or reject, from any copy on any thread, returns here and has no
            // effect.
            if (answered) {
                return;
            }
            // Setting the flag before the callback is moved out keeps the destructor from
            // delivering a second answer.
            answered = true;
            target = std::move(deliver);
        }
        // Empty when the Responder was built with an empty Deliver; the answer is then dropped.
        if (target) {
            target(std::move(value));
        }
    }

    // No lock is taken because no copy remains that could reach this State. An unanswered call
    // still hands the callback a failing Answer carrying the no-answer text.
    ~State() {
        if (!answered && deliver) {
            deliver(Answer{false, no_answer_message(command)});
        }
    }
};

Responder::Responder(std::string command, Deliver deliver)
    : m_state(std::make_shared<State>()) {
    m_state->command = std::move(command);
    m_state->deliver = std::move(deliver);
}

void Responder::resolve(nlohmann::ordered_json value) const {
    m_state->answer(Answer{true, std::move(value)});
}

void Responder::reject(std::string message) const {
    m_state->answer(Answer{false, std::move(message)});
}

// Takes the lock because another copy may be answering on another thread at the same moment.
bool Responder::answered() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->answered;
}

std::string command_not_found_message(std::string_view command) {
    return "command \"" + std::string(command) + "\" not found";
}

std::string command_not_allowed_message(std::string_view command) {
    return "command \"" + std::string(command) + "\" not allowed for this window";
}

std::string no_answer_message(std::string_view command) {
    return "command \"" + std::string(command) + "\" gave no answer";
}

std::string command_failed_message(std::string_view command) {
    return "command \"" + std::string(command) + "\" failed";
}

namespace {

// Each type an argument may be asked to have: its name in messages and its test.
struct TypeRow {
    JsonType type;
    std::string_view name;
    bool (nlohmann::json::*test)() const noexcept;
};
// row_of searches this table linearly. "number" accepts integers and floats, while "integer"
// accepts only integral values: 3 passes both, 3.5 passes only "number".
constexpr TypeRow k_types[] = {
    {JsonType::string, "a string", &nlohmann::json::is_string},
    {JsonType::boolean, "a boolean", &nlohmann::json::is_boolean},
    {JsonType::number, "a number", &nlohmann::json::is_number},
    {JsonType::integer, "an integer", &nlohmann::json::is_number_integer},
    {JsonType::object, "an object", &nlohmann::json::is_object},
    {JsonType::array, "an array", &nlohmann::json::is_array},
};

TypeRow const* row_of(JsonType type) {
    auto const found = std::ranges::find(k_types, type, &TypeRow::type);
    return found == std::end(k_types) ? nullptr : &*found;
}

std::string_view type_name(JsonType type) {
    TypeRow const* row = row_of(type);
    // A JsonType without a row is named "a value" in messages, and has_type rejects every value
    // for it.
    return row ? row->name : "a value";
}

bool has_type(nlohmann::json const& value, JsonType type) {
    TypeRow const* row = row_of(type);
    // Calls the row's test member function on the value.
    return row && (value.*(row->test))();
}

std::string wrong_type_message(CommandCall const& call, std::string_view name, JsonType type) {
    return "command \"" + call.command + "\": argument \"" + std::string(name) + "\" must be " +
           std::string(type_name(type));
}

} // namespace

Result<std::optional<nlohmann::json>> optional_arg(CommandCall const& call, std::string_view name,
                                                   JsonType type) {
    // When args is not an object, every argument reads as absent instead of failing.
    if (!call.args.is_object()) {
        return std::optional<nlohmann::json>{};
    }
    auto found = call.args.find(name);
    // An argument that is explicitly null counts as absent, the same as a missing key.
    if (found == call.args.end() || found->is_null()) {
        return std::optional<nlohmann::json>{};
    }
    if (!has_type(*found, type)) {
        return fail(wrong_type_message(call, name, type));
    }
    return std::optional<nlohmann::json>{*found};
}

Result<nlohmann::json> required_arg(CommandCall const& call, std::string_view name, JsonType type) {
    // Two levels: the Result fails on a wrong type, and the optional is empty when the argument is
    // missing or null. For a command "c", {"path": null} gets the missing-argument text, while
    // {"path": 5} read as a string gets 'command "c": argument "path" must be a string'.
    auto value = optional_arg(call, name, type);
    if (!value) {
        return fail(value.error());
    }
    if (!*value) {
        return fail("command \"" + call.command + "\": missing required argument \"" + std::string(name) +
                    "\"");
    }
    return std::move(**value);
}

Result<std::string> required_string(CommandCall const& call, std::string_view name) {
    auto value = required_arg(call, name, JsonType::string);
    if (!value) {
        return fail(value.error());
    }
    // get cannot meet a wrong type here, because has_type already required is_string.
    return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string(CommandCall const& call, std::string_view name) {
    auto value = optional_arg(call, name, JsonType::string);
    if (!value) {
        return fail(value.error());
    }
    if (!*value) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>{(*value)->get<std::string>()};
}

Result<bool> required_bool(CommandCall const& call, std::string_view name) {
    auto value = required_arg(call, name, JsonType::boolean);
    if (!value) {
        return fail(value.error());
    }
    return value->get<bool>();
}

Result<std::optional<bool>> optional_bool(CommandCall const& call, std::string_view name) {
    auto value = optional_arg(call, name, JsonType::boolean);
    if (!value) {
        return fail(value.error());
    }
    if (!*value) {
        return std::optional<bool>{};
    }
    return std::optional<bool>{(*value)->get<bool>()};
}

Result<PageMessage> parse_page_message(std::string_view text) {
    // The size is checked before parsing, so oversized text is refused without being read.
    if (text.size() > k_max_page_message_size) {
        return fail("malformed command message: larger than " + std::to_string(k_max_page_message_size) +
                    " bytes");
    }
    // Read strictly: bounded nesting, so that no copy of the value can run
    // out of stack, and nothing hidden after the message.
    auto parsed = json::parse_json_strictly(text);
    if (!parsed) {
        return fail("malformed command message");
    }
    nlohmann::json message = std::move(*parsed);
    if (!message.is_object()) {
        return fail("malformed command message");
    }
    auto command = message.find("command");
    if (command == message.end() || !command->is_string()) {
        return fail("malformed command message: no command name");
    }
    // args defaults to an empty object, so a missing or null "args" still gives handlers an
    // object.
    PageMessage result{command->get<std::string>(), nlohmann::json::object()};
    auto args = message.find("args");
    if (args != message.end() && !args->is_null()) {
        if (!args->is_object()) {
            // The command name is already known at this point, so this error names it.
            return fail("command \"" + result.command + "\": the arguments must be a JSON object");
        }
        result.args = *args;
    }
    return result;
}

std::string encode_reply(Responder::Answer const& answer) {
    // ordered_json keeps "ok" before "value" or "error" in the written text.
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["ok"] = answer.ok;
    if (answer.ok) {
        reply["value"] = answer.value;
    } else {
        // The error is always written as a string. A non-string error value is replaced by its
        // JSON text, so the value 42 becomes "error":"42".
        reply["error"] =
            answer.value.is_string() ? answer.value : nlohmann::ordered_json(answer.value.dump());
    }
    // Replacement characters instead of a throw for text that is not UTF-8.
    return reply.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace orva::window
