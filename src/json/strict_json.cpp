#include "json/strict_json.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "unicode/utf8.h"

namespace orva::json {
namespace {

using nlohmann::json;

// Builds the value from the parser's events, and stops the parse at the first
// key named twice in one object or the first array or object too deep. The
// parser itself does not recurse (it keeps its own stack); neither does this.
class StrictBuilder {
public:
    bool null() { return place(json(nullptr)) != nullptr; }
    bool boolean(bool value) { return place(json(value)) != nullptr; }
    bool number_integer(json::number_integer_t value) { return place(json(value)) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return place(json(value)) != nullptr; }
    bool number_float(json::number_float_t value, json::string_t const&) {
        return place(json(value)) != nullptr;
    }
    bool string(json::string_t& value) { return place(json(value)) != nullptr; }
    bool binary(json::binary_t&) { return false; } // JSON text has no binary values

    bool start_object(std::size_t) { return open(json::object()); }
    bool key(json::string_t& name) {
        // The parser would keep the last of two equal keys; refuse instead.
        // Names are compared after their escapes are decoded.
        auto [member, inserted] = m_open.back()->get_ref<json::object_t&>().emplace(name, nullptr);
        m_member = &member->second;
        return inserted;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(json::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t, std::string const&, json::exception const&) { return false; }

    json take() { return std::move(m_root); }

private:
    // Puts a value where the parse stands: the root, the next element of the
    // innermost open array, or the member whose key came last. Only the
    // innermost open container changes, so the pointers to the outer ones
    // stay valid.
    json* place(json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        json& parent = *m_open.back();
        if (parent.is_array()) {
            auto& elements = parent.get_ref<json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool open(json container) {
        if (m_open.size() >= k_max_json_depth) {
            return false;
        }
        m_open.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        m_open.pop_back();
        return true;
    }

    json m_root;
    std::vector<json*> m_open; // the open arrays and objects, innermost last
    json* m_member = nullptr;  // the member of the innermost object whose key came last
};

} // namespace

std::optional<json> parse_json_strictly(std::string_view text) {
    // The parser skips a byte-order mark, which is no JSON white space, and it
    // takes a NUL byte for the end of the input, which would hide whatever
    // follows it. Neither may stand anywhere (inside a string a NUL must be
    // escaped).
    if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos ||
        !unicode::is_valid_utf8(text)) {
        return std::nullopt;
    }
    try {
        StrictBuilder builder;
        if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false)) {
            return std::nullopt;
        }
        return builder.take();
    } catch (std::exception const&) {
        // Only resource exhaustion gets here; such a text is not read either.
        return std::nullopt;
    }
}

} // namespace orva::json
