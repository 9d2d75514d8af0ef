#include "core/settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/server_address.h"
#include "system/files.h"
#include "unicode/utf8.h"
#include "json/strict_json.h"

namespace orva::core {

namespace {

using nlohmann::json;

constexpr char k_no_config_dir[] = "Répertoire de configuration indisponible.";
constexpr char k_not_serializable[] = "Réglages non sérialisables.";
constexpr char k_not_saved[] = "Configuration non enregistrable.";
constexpr char k_no_server[] = "Aucun serveur n\u2019est encore configuré.";

// The one fixed temporary name that older versions used for every save. Each
// save now goes through a temporary file of its own (`system::replace_file`).
constexpr char k_old_temp_file_name[] = "desktop-settings.json.tmp";
constexpr char k_legacy_file_name[] = "server-url.txt";
constexpr char k_legacy_env_var[] = "ORVA_APP_URL";

// ---------------------------------------------------------------------------
// Files

// The settings file's text; nothing when it cannot be read, is larger than
// `k_max_settings_file_size` or is not UTF-8.
std::optional<std::string> read_settings_text(std::filesystem::path const& path) {
    auto file = system::read_regular_file(path, k_max_settings_file_size);
    if (!file || !file->whole || !unicode::is_valid_utf8(file->bytes)) {
        return std::nullopt;
    }
    return std::move(file->bytes);
}

// ---------------------------------------------------------------------------
// Reading

// Each reader stores a value of exactly its JSON type or refuses it; null is
// refused everywhere because no reader accepts it.
bool read_value(json const& value, std::string& out) {
    if (!value.is_string()) {
        return false;
    }
    out = value.get_ref<std::string const&>();
    return true;
}

bool read_value(json const& value, bool& out) {
    if (!value.is_boolean()) {
        return false;
    }
    out = value.get<bool>();
    return true;
}

// The parser keeps a JSON integer without a minus sign that fits 64 bits as
// an unsigned number; a minus sign (even "-0"), a fraction, an exponent or a
// larger integer gives another number type, all refused.
bool read_value(json const& value, std::uint64_t& out) {
    if (!value.is_number_unsigned()) {
        return false;
    }
    out = value.get<std::uint64_t>();
    return true;
}

bool read_value(json const& value, std::uint32_t& out) {
    std::uint64_t wide = 0;
    if (!read_value(value, wide) || wide > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    out = static_cast<std::uint32_t>(wide);
    return true;
}

bool read_value(json const& value, double& out) {
    if (!value.is_number()) {
        return false;
    }
    out = value.get<double>();
    return true;
}

template <class Record>
struct Field {
    std::string_view name;
    bool required;
    bool (*read)(json const& value, Record& record);
};

// A record is a JSON object (fields by name, unknown names skipped) or a JSON
// array (fields by position in declaration order; trailing fields may be
// left out, none may be added). Fields that are not given keep the values
// that `record` already holds.
template <class Record, std::size_t N>
bool read_record(json const& value, std::array<Field<Record>, N> const& fields, Record& record) {
    std::array<bool, N> given{};
    if (value.is_object()) {
        for (auto member = value.begin(); member != value.end(); ++member) {
            auto field = std::find_if(fields.begin(), fields.end(),
                                      [&](Field<Record> const& f) { return f.name == member.key(); });
            if (field == fields.end()) {
                continue;
            }
            if (!field->read(member.value(), record)) {
                return false;
            }
            given[static_cast<std::size_t>(field - fields.begin())] = true;
        }
    } else if (value.is_array()) {
        if (value.size() > N) {
            return false;
        }
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (!fields[i].read(value[i], record)) {
                return false;
            }
            given[i] = true;
        }
    } else {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].required && !given[i]) {
            return false;
        }
    }
    return true;
}

constexpr std::array<Field<ServerProfile>, 5> k_server_fields{{
    {"url", true, [](json const& v, ServerProfile& r) { return read_value(v, r.url); }},
    {"label", false, [](json const& v, ServerProfile& r) { return read_value(v, r.label); }},
    {"last_ok", false, [](json const& v, ServerProfile& r) { return read_value(v, r.last_ok); }},
    {"last_latency_ms", false,
     [](json const& v, ServerProfile& r) { return read_value(v, r.last_latency_ms); }},
    {"last_opened", false, [](json const& v, ServerProfile& r) { return read_value(v, r.last_opened); }},
}};

constexpr std::array<Field<WindowState>, 4> k_window_fields{{
    {"width", true, [](json const& v, WindowState& r) { return read_value(v, r.width); }},
    {"height", true, [](json const& v, WindowState& r) { return read_value(v, r.height); }},
    {"maximized", false, [](json const& v, WindowState& r) { return read_value(v, r.maximized); }},
    {"zoom", false, [](json const& v, WindowState& r) { return read_value(v, r.zoom); }},
}};

bool read_value(json const& value, std::vector<ServerProfile>& out) {
    if (!value.is_array()) {
        return false;
    }
    std::vector<ServerProfile> servers;
    servers.reserve(value.size());
    for (auto const& element : value) {
        ServerProfile server;
        if (!read_record(element, k_server_fields, server)) {
            return false;
        }
        servers.push_back(std::move(server));
    }
    out = std::move(servers);
    return true;
}

bool read_value(json const& value, WindowState& out) {
    WindowState window;
    if (!read_record(value, k_window_fields, window)) {
        return false;
    }
    out = window;
    return true;
}

constexpr std::array<Field<Settings>, 5> k_settings_fields{{
    {"version", false, [](json const& v, Settings& r) { return read_value(v, r.version); }},
    {"active", false, [](json const& v, Settings& r) { return read_value(v, r.active); }},
    {"auto_open", false, [](json const& v, Settings& r) { return read_value(v, r.auto_open); }},
    {"servers", false, [](json const& v, Settings& r) { return read_value(v, r.servers); }},
    {"window", false, [](json const& v, Settings& r) { return read_value(v, r.window); }},
}};

// ---------------------------------------------------------------------------
// Writing

// A JSON string: quotation mark, backslash and control characters escaped,
// everything else as UTF-8. Nothing when `text` is not UTF-8.
std::optional<std::string> json_string(std::string const& text) {
    try {
        return json(text).dump(-1, ' ', false, json::error_handler_t::strict);
    } catch (json::exception const&) {
        return std::nullopt;
    }
}

// The shortest decimal form that reads back to the same value, with ".0" on
// whole numbers. (The JSON library's own float output is not always the
// shortest, and the file's bytes are fixed.) Plain decimals for the
// magnitudes a window or a zoom can have, an exponent far outside them.
std::string json_float(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    double magnitude = std::fabs(value);
    bool plain = magnitude == 0.0 || (magnitude >= 1e-5 && magnitude < 1e16);
    std::array<char, 64> buffer;
    auto written =
        plain ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed)
              : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), written.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string json_bool(bool value) {
    return value ? "true" : "false";
}

using Members = std::vector<std::pair<std::string_view, std::string>>;

std::string indentation(int level) {
    return std::string(static_cast<std::size_t>(level) * 2, ' ');
}

// An object whose opening brace stands on a line indented by `level`; each
// value is already in its final text.
std::string object_text(Members const& members, int level) {
    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += indentation(level + 1);
        text += '"';
        text += members[i].first;
        text += "\": ";
        text += members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    text += indentation(level);
    text += '}';
    return text;
}

std::string array_text(std::vector<std::string> const& elements, int level) {
    if (elements.empty()) {
        return "[]";
    }
    std::string text = "[\n";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        text += indentation(level + 1);
        text += elements[i];
        text += i + 1 < elements.size() ? ",\n" : "\n";
    }
    text += indentation(level);
    text += ']';
    return text;
}

// ---------------------------------------------------------------------------
// Start-up repair

void clamp(double& value, double low, double high) {
    if (value < low) {
        value = low;
    } else if (value > high) {
        value = high;
    }
}

// Whether the first `bound` bytes of `bytes` (which holds more) are UTF-8,
// leaving out the character that the bound cuts in two: the continuation
// bytes after the bound (three at most) lead back to where it starts. One
// pass over the prefix, which may be many MiB long.
bool is_valid_utf8_up_to(std::string_view bytes, std::size_t bound) {
    std::size_t end = bound;
    while (end > 0 && bound - end < 3 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) {
        --end;
    }
    return unicode::is_valid_utf8(bytes.substr(0, end));
}

// The legacy address: the whole text of "server-url.txt", or, only when that
// file cannot be read as UTF-8 text, the environment variable. Whatever the
// file holds decides once it is read, even a text that is no address, so the
// file's size must not make it count as unreadable: it has a bound of its
// own, far above the settings file's. A longer file is read as far as the
// bound and refused (no address could be so long), unless those bytes
// already show that it is not UTF-8 text, which makes it unreadable like any
// such file; its bytes past the bound are not looked at.
std::optional<std::string> legacy_address(std::filesystem::path const& config_dir,
                                          EnvReader const& read_env) {
    if (auto file =
            system::read_regular_file(config_dir / k_legacy_file_name, k_max_legacy_address_file_size)) {
        if (file->whole && unicode::is_valid_utf8(file->bytes)) {
            return std::move(file->bytes);
        }
        if (!file->whole && is_valid_utf8_up_to(file->bytes, k_max_legacy_address_file_size)) {
            return std::nullopt;
        }
    }
    auto value = read_env(k_legacy_env_var);
    if (!value || !unicode::is_valid_utf8(*value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<Settings> parse_settings(std::string_view text) {
    try {
        auto document = orva::json::parse_json_strictly(text);
        if (!document) {
            return std::nullopt;
        }
        Settings settings;
        settings.version = 0; // a file without "version" predates it
        if (!read_record(*document, k_settings_fields, settings)) {
            return std::nullopt;
        }
        return settings;
    } catch (std::exception const&) {
        // Only resource exhaustion can get here; it is one more unusable file.
        return std::nullopt;
    }
}

Result<std::string> serialize_settings(Settings const& settings) {
    std::vector<std::string> servers;
    for (auto const& server : settings.servers) {
        auto url = json_string(server.url);
        auto label = json_string(server.label);
        if (!url || !label) {
            return fail(k_not_serializable);
        }
        servers.push_back(object_text(
            {
                {"url", *url},
                {"label", *label},
                {"last_ok", std::to_string(server.last_ok)},
                {"last_latency_ms", std::to_string(server.last_latency_ms)},
                {"last_opened", std::to_string(server.last_opened)},
            },
            2));
    }
    auto active = json_string(settings.active);
    if (!active) {
        return fail(k_not_serializable);
    }
    WindowState const& window = settings.window;
    return object_text(
        {
            {"version", std::to_string(settings.version)},
            {"active", *active},
            {"auto_open", json_bool(settings.auto_open)},
            {"servers", array_text(servers, 1)},
            {"window", object_text(
                           {
                               {"width", json_float(window.width)},
                               {"height", json_float(window.height)},
                               {"maximized", json_bool(window.maximized)},
                               {"zoom", json_float(window.zoom)},
                           },
                           1)},
        },
        0);
}

std::optional<std::string> read_env_var(std::string const& name) {
    char const* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

Settings load_settings(std::filesystem::path const& config_dir, EnvReader const& read_env) {
    // A failed save of an older version left its temporary file behind, and
    // anything planted at that fixed name would stay there for good. Removing
    // it cleans up after ourselves; it writes no settings. (unlink removes a
    // symbolic link itself, never what it points to, and leaves a folder.)
    (void)::unlink((config_dir / k_old_temp_file_name).c_str());
    system::remove_stale_temporary_files(config_dir / k_settings_file_name);

    Settings settings;
    if (auto text = read_settings_text(config_dir / k_settings_file_name)) {
        settings = parse_settings(*text).value_or(Settings{});
    }

    // Servers are told apart by their exact text, so a stored address must
    // already be a server URL text; it is not re-normalised.
    std::erase_if(settings.servers,
                  [](ServerProfile const& server) { return !is_normalized_server_url(server.url); });

    clamp(settings.window.zoom, 0.5, 2.0);
    clamp(settings.window.width, 860.0, 7680.0);
    clamp(settings.window.height, 640.0, 4320.0);

    if (settings.servers.empty()) {
        if (auto candidate = legacy_address(config_dir, read_env)) {
            if (auto url = normalize_server_address(*candidate)) {
                std::string text = url->serialize();
                settings.servers.push_back(ServerProfile{.url = text, .label = default_server_label(*url)});
                settings.active = std::move(text);
            }
        }
    }

    if (settings.servers.empty()) {
        settings.active.clear();
    } else if (std::none_of(settings.servers.begin(), settings.servers.end(),
                            [&](ServerProfile const& server) { return server.url == settings.active; })) {
        settings.active = settings.servers.front().url;
    }

    settings.version = 1;
    return settings;
}

Result<void> save_settings(std::filesystem::path const& config_dir, Settings const& settings) {
    std::error_code error;
    std::filesystem::create_directories(config_dir, error);
    if (error) {
        return fail(k_no_config_dir);
    }
    auto text = serialize_settings(settings);
    if (!text) {
        return fail(std::move(text.error()));
    }
    if (!system::replace_file(config_dir / k_settings_file_name, *text)) {
        return fail(k_not_saved);
    }
    return {};
}

Result<url::Url> active_server_url(std::string_view active) {
    if (active.empty()) {
        return fail(k_no_server);
    }
    return normalize_server_address(active);
}

} // namespace orva::core
