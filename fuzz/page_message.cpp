// The page-message reader and the argument readers (window/ipc.h) on any
// text a page can post.
//
// Properties: an accepted message has a command name and an object of
// arguments; every reader answers each argument by its type alone (a value
// of the type is given back as it is, null or absent count as absent, any
// other type is refused); the reply the page reads back is strict JSON
// whatever the value or error text.

#include "fuzz_check.h"

#include <string>
#include <vector>

#include "window/ipc.h"
#include "json/strict_json.h"

namespace {

using nlohmann::json;
using namespace orva::window;

constexpr JsonType k_types[] = {JsonType::string,  JsonType::boolean, JsonType::number,
                                JsonType::integer, JsonType::object,  JsonType::array};

bool has_type(json const& value, JsonType type) {
    switch (type) {
    case JsonType::string:
        return value.is_string();
    case JsonType::boolean:
        return value.is_boolean();
    case JsonType::number:
        return value.is_number();
    case JsonType::integer:
        return value.is_number_integer();
    case JsonType::object:
        return value.is_object();
    case JsonType::array:
        return value.is_array();
    }
    return false;
}

void check_readers(CommandCall const& call, std::string const& name, std::string_view input) {
    auto const found = call.args.find(name);
    bool const absent = found == call.args.end() || found->is_null();

    for (JsonType type : k_types) {
        auto const optional = optional_arg(call, name, type);
        auto const required = required_arg(call, name, type);
        if (absent) {
            ORVA_FUZZ_CHECK(optional && !*optional && !required, input, name);
        } else if (has_type(*found, type)) {
            ORVA_FUZZ_CHECK(optional && *optional && **optional == *found, input, name);
            ORVA_FUZZ_CHECK(required && *required == *found, input, name);
        } else {
            ORVA_FUZZ_CHECK(!optional && !required, input, name);
        }
        if (!required) {
            // The text names the command and the argument.
            ORVA_FUZZ_CHECK(required.error().find(name) != std::string::npos, input, required.error());
        }
    }

    auto const string = required_string(call, name);
    auto const optional_text = optional_string(call, name);
    ORVA_FUZZ_CHECK(string.has_value() == (!absent && found->is_string()), input, name);
    ORVA_FUZZ_CHECK(optional_text.has_value() == (absent || found->is_string()), input, name);
    auto const boolean = required_bool(call, name);
    auto const optional_boolean = optional_bool(call, name);
    ORVA_FUZZ_CHECK(boolean.has_value() == (!absent && found->is_boolean()), input, name);
    ORVA_FUZZ_CHECK(optional_boolean.has_value() == (absent || found->is_boolean()), input, name);
}

void check_reply(Responder::Answer const& answer, std::string_view input) {
    std::string const reply = encode_reply(answer);
    auto const read = orva::json::parse_json_strictly(reply);
    ORVA_FUZZ_CHECK(read && read->is_object() && read->contains("ok"), input, reply);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);
    auto const message = parse_page_message(text);
    if (!message) {
        check_reply({false, message.error()}, text);
        return 0;
    }
    ORVA_FUZZ_CHECK(message->args.is_object(), text);

    CommandCall const call{message->command, message->args, "main", "main", "orva://localhost/index.html"};
    std::vector<std::string> names{"url", "label", "enabled", ""};
    for (auto const& [name, value] : message->args.items()) {
        names.push_back(name);
    }
    for (auto const& name : names) {
        check_readers(call, name, text);
    }

    check_reply({true, nlohmann::ordered_json(message->args)}, text);
    check_reply({false, command_not_found_message(message->command)}, text);
    check_reply({false, nlohmann::ordered_json(message->args)}, text);
    return 0;
}
