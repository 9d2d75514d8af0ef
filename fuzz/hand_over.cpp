// The single-instance message (system/single_instance.h): the reading of
// a hand-over text, and the writing of a launch that reads it back.
//
// Input: a hand-over text. When its first byte is not ASCII, the launch read
// from it is also made larger (every field repeated 8 to 1024 times, up to
// megabytes) so that the writer has to shorten it to the size cap.
//
// Properties: a launch read from any text is written with the tag and the
// length of its text, within the cap; a launch whose text fits reads back
// the same; a shortened one keeps its folder or none, its identity values or
// none, and the first of its arguments.

#include "fuzz_check.h"

#include <string>

#include "system/single_instance.h"

namespace {

using orva::system::SecondLaunch;

std::string repeated(std::string const& text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        out += text;
    }
    return out;
}

SecondLaunch scaled(SecondLaunch const& launch, std::size_t times) {
    SecondLaunch out{repeated(launch.cwd, times), {}, {}};
    for (auto const& arg : launch.args) {
        out.args.push_back(repeated(arg, times));
    }
    out.identity.startup_id = repeated(launch.identity.startup_id, times);
    out.identity.activation_token = repeated(launch.identity.activation_token, times);
    return out;
}

// The size of the text when nothing is left out.
std::size_t full_size(SecondLaunch const& launch) {
    std::size_t size = launch.cwd.size();
    for (auto const& arg : launch.args) {
        size += 1 + arg.size();
    }
    // An extension field: "|", NUL, its name, "=" and its value.
    auto const field_size = [](std::string_view name, std::string const& value) {
        return value.empty() ? 0 : 3 + name.size() + value.size();
    };
    size += field_size("DESKTOP_STARTUP_ID", launch.identity.startup_id);
    size += field_size("XDG_ACTIVATION_TOKEN", launch.identity.activation_token);
    return size;
}

std::uint32_t read_u32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (char byte : bytes.substr(0, 4)) {
        value = (value << 8) | static_cast<unsigned char>(byte);
    }
    return value;
}

void check_round_trip(SecondLaunch const& launch, std::string_view input) {
    std::string const bytes = orva::system::encode_hand_over(launch);
    ORVA_FUZZ_CHECK(bytes.size() >= 8, input);
    std::string_view const text = std::string_view(bytes).substr(8);
    ORVA_FUZZ_CHECK(read_u32(bytes) == orva::system::k_hand_over_tag, input);
    ORVA_FUZZ_CHECK(read_u32(std::string_view(bytes).substr(4)) == text.size(), input);
    ORVA_FUZZ_CHECK(text.size() <= orva::system::k_max_hand_over_size, input);

    SecondLaunch const read = orva::system::parse_hand_over_text(text);
    if (full_size(launch) <= orva::system::k_max_hand_over_size) {
        ORVA_FUZZ_CHECK(read == launch, input, text);
        return;
    }
    ORVA_FUZZ_CHECK(read.cwd == launch.cwd || read.cwd.empty(), input);
    ORVA_FUZZ_CHECK(read.args.size() <= launch.args.size(), input);
    for (std::size_t i = 0; i < read.args.size(); ++i) {
        ORVA_FUZZ_CHECK(read.args[i] == launch.args[i], input);
    }
    auto const& identity = launch.identity;
    ORVA_FUZZ_CHECK(read.identity.startup_id == identity.startup_id || read.identity.startup_id.empty(),
                    input);
    ORVA_FUZZ_CHECK(read.identity.activation_token == identity.activation_token ||
                        read.identity.activation_token.empty(),
                    input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    std::string_view const text = orva::fuzz::as_text(data, size);
    SecondLaunch const launch = orva::system::parse_hand_over_text(text);
    // What a text gives can always be written: the folder and the arguments
    // hold no "|", and no argument starts with the NUL of an extension field.
    for (auto const& arg : launch.args) {
        ORVA_FUZZ_CHECK(arg.find('|') == std::string::npos && !arg.starts_with('\0'), text, arg);
    }
    ORVA_FUZZ_CHECK(launch.cwd.find('|') == std::string::npos, text);
    check_round_trip(launch, text);

    if (size > 0 && data[0] >= 0x80) {
        std::size_t const times = (data[0] - 0x7FU) * 8U;
        check_round_trip(scaled(launch, times), text);
    }
    return 0;
}
