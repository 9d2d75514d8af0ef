#pragma once
// The bytes of a reply value as the page receives them: the value's part of
// the text that `window::encode_reply` writes for a success.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "window/ipc.h"

namespace orva::testing {

inline std::string reply_text(nlohmann::ordered_json const& value) {
    constexpr std::string_view k_envelope = R"({"ok":true,"value":)";
    std::string reply = window::encode_reply({true, value});
    EXPECT_TRUE(reply.starts_with(k_envelope) && reply.ends_with('}')) << reply;
    return reply.substr(k_envelope.size(), reply.size() - k_envelope.size() - 1);
}

} // namespace orva::testing
