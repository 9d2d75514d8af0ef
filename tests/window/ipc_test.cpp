/*
 * Checks the layer between a page and the commands it calls: reading typed arguments out of a
 * CommandCall, parsing the raw text a page posts, encoding replies, and the Responder that hands
 * one answer back through a callback. Each test builds its input directly and compares the
 * returned Result or error string word for word, so the tests pin the exact wording a page
 * receives. No window or loop is involved. The responder tests collect answers in the callback to
 * count how many arrive and when.
 */
#include "window/ipc.h"
#include "json/strict_json.h"

#include <gtest/gtest.h>

#include <thread>

namespace orva::window {
namespace {

// Every argument test goes through this helper, so each expected error message names the command
// "save_server".
CommandCall call_with(nlohmann::json args) {
    CommandCall call;
    call.command = "save_server";
    call.args = std::move(args);
    return call;
}

TEST(ipc_args, required_string) {
    struct Case {
        char const* name;
        nlohmann::json args;
        Result<std::string> expected;
    };
    // An empty string counts as present and is returned as is, while a null value fails with the
    // same message as a missing key; any other non-string type gets the "must be a string" error
    // instead.
    Case const cases[] = {
        {"present", {{"address", "https://a.example"}}, std::string("https://a.example")},
        {"empty text", {{"address", ""}}, std::string()},
        {"missing", nlohmann::json::object(),
         fail("command \"save_server\": missing required argument \"address\"")},
        {"null",
         {{"address", nullptr}},
         fail("command \"save_server\": missing required argument \"address\"")},
        {"number", {{"address", 3}}, fail("command \"save_server\": argument \"address\" must be a string")},
        {"object",
         {{"address", {{"x", 1}}}},
         fail("command \"save_server\": argument \"address\" must be a string")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(required_string(call_with(c.args), "address"), c.expected);
    }
}

TEST(ipc_args, optional_arguments) {
    using OptString = Result<std::optional<std::string>>;
    // Absent and null both give an empty optional rather than an error; only a present value of
    // the wrong type fails.
    EXPECT_EQ(optional_string(call_with(nlohmann::json::object()), "label"), OptString{std::nullopt});
    EXPECT_EQ(optional_string(call_with({{"label", nullptr}}), "label"), OptString{std::nullopt});
    EXPECT_EQ(optional_string(call_with({{"label", "Bureau"}}), "label"), OptString{"Bureau"});
    EXPECT_EQ(optional_string(call_with({{"label", false}}), "label"),
              Result<std::optional<std::string>>(
                  fail("command \"save_server\": argument \"label\" must be a string")));
    EXPECT_EQ(optional_bool(call_with({{"offline", true}}), "offline"), Result<std::optional<bool>>{true});
    EXPECT_EQ(
        optional_bool(call_with({{"offline", "true"}}), "offline"),
        Result<std::optional<bool>>(fail("command \"save_server\": argument \"offline\" must be a boolean")));
    // The number 1 is rejected here; only a real JSON true or false passes as a boolean.
    EXPECT_EQ(required_bool(call_with({{"enabled", 1}}), "enabled"),
              Result<bool>(fail("command \"save_server\": argument \"enabled\" must be a boolean")));
    EXPECT_EQ(required_bool(call_with({{"enabled", false}}), "enabled"), Result<bool>(false));
}

TEST(ipc_args, numeric_types) {
    // JsonType::number accepts both 1.5 and 2, while JsonType::integer rejects 1.5, so integer is
    // the stricter of the two checks.
    EXPECT_TRUE(required_arg(call_with({{"zoom", 1.5}}), "zoom", JsonType::number));
    EXPECT_TRUE(required_arg(call_with({{"zoom", 2}}), "zoom", JsonType::number));
    EXPECT_FALSE(required_arg(call_with({{"n", 1.5}}), "n", JsonType::integer));
    EXPECT_EQ(required_arg(call_with({{"n", 1.5}}), "n", JsonType::integer).error(),
              "command \"save_server\": argument \"n\" must be an integer");
}

TEST(ipc_message, parse) {
    auto good = parse_page_message(R"({"command":"probe_server","args":{"address":"x"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->command, "probe_server");
    EXPECT_EQ(good->args, (nlohmann::json{{"address", "x"}}));

    // A message without "args" parses with an empty object rather than null, so the argument
    // helpers can still look keys up on it.
    auto no_args = parse_page_message(R"({"command":"desktop_state"})");
    ASSERT_TRUE(no_args);
    EXPECT_EQ(no_args->args, nlohmann::json::object());

    struct Case {
        char const* text;
        char const* error;
    };
    // The error depends on how far parsing got. Text that is not a JSON object gives only
    // "malformed command message". A missing or non-string command adds "no command name". Once
    // the name is known, bad arguments are reported under that command.
    static constexpr Case k_bad[] = {
        {"", "malformed command message"},
        {"[1]", "malformed command message"},
        {"{\"command\":1}", "malformed command message: no command name"},
        {"{\"args\":{}}", "malformed command message: no command name"},
        {"{\"command\":\"x\",\"args\":[1]}", "command \"x\": the arguments must be a JSON object"},
        {"{\"command\":\"x\",\"args\":\"a\"}", "command \"x\": the arguments must be a JSON object"},
    };
    for (auto const& c : k_bad) {
        SCOPED_TRACE(c.text);
        auto result = parse_page_message(c.text);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
    }
}

// Pages may post anything: a message is bounded in size and nesting before
// the JSON library sees it.
TEST(ipc_message, bounded_before_parsing) {
    // nested(d) puts d-2 opening and d-2 closing brackets under args.a, and the two enclosing
    // objects bring the depth to d; for d=5 the text is {"command":"echo","args":{"a":[[[]]]}},
    // that is 2+3 levels.
    auto nested = [](std::size_t depth) {
        return R"({"command":"echo","args":{"a":)" + std::string(depth - 2, '[') +
               std::string(depth - 2, ']') + "}}";
    };
    // sized(n) pads a string value with 'x' so the whole message is exactly n bytes; head is 31
    // bytes and tail 3, so n must be at least 34.
    auto sized = [](std::size_t size) {
        std::string head = R"({"command":"echo","args":{"a":")";
        std::string tail = "\"}}";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    struct Case {
        char const* name;
        std::string text;
        bool accepted;
    };
    // The "brackets inside a string" case shows that the depth bound counts only structural
    // brackets, not bracket characters inside a string literal that also holds escaped quotes and
    // backslashes.
    Case const k_cases[] = {
        {"at the depth limit", nested(json::k_max_json_depth), true},
        {"one level deeper", nested(json::k_max_json_depth + 1), false},
        {"far deeper", nested(200000), false},
        {"brackets inside a string",
         R"({"command":"echo","args":{"a":")" + std::string(1000, '[') + R"(\"]\\{"}})", true},
        {"at the size limit", sized(k_max_page_message_size), true},
        {"one byte larger", sized(k_max_page_message_size + 1), false},
    };
    for (auto const& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto result = parse_page_message(c.text);
        EXPECT_EQ(result.has_value(), c.accepted);
        // A message refused by the size or depth bound reports the same "malformed command
        // message" prefix as text that is not valid JSON.
        if (!c.accepted && !result) {
            EXPECT_TRUE(result.error().starts_with("malformed command message"));
        }
    }
}

TEST(ipc_reply, encoding) {
    // When ok is set, the payload goes under "value"; otherwise it goes under "error". In every
    // case "ok" comes first.
    EXPECT_EQ(encode_reply({true, nlohmann::json{{"a", 1}}}), R"({"ok":true,"value":{"a":1}})");
    EXPECT_EQ(encode_reply({true, nullptr}), R"({"ok":true,"value":null})");
    EXPECT_EQ(encode_reply({false, "Serveur inconnu sur ce poste."}),
              R"({"ok":false,"error":"Serveur inconnu sur ce poste."})");
    // Text that is not UTF-8 is replaced, never thrown on.
    EXPECT_EQ(encode_reply({true, std::string("a\xff")}), "{\"ok\":true,\"value\":\"a\xef\xbf\xbd\"}");
}

TEST(ipc_reply, keeps_the_member_order_of_the_reply) {
    // Replies such as the desktop state fix their key order; the page gets it unchanged.
    auto value = nlohmann::ordered_json::parse(R"({"active":"","auto_open":true,"servers":[]})");
    EXPECT_EQ(encode_reply({true, value}),
              R"({"ok":true,"value":{"active":"","auto_open":true,"servers":[]}})");
    std::string delivered;
    // The callback encodes the answer, so the member-order check covers the Responder path as well
    // as direct encoding.
    Responder responder("desktop_state", [&](Responder::Answer answer) { delivered = encode_reply(answer); });
    responder.resolve(nlohmann::ordered_json::parse(R"({"url":"x","address_ok":true})"));
    EXPECT_EQ(delivered, R"({"ok":true,"value":{"url":"x","address_ok":true}})");
}

TEST(ipc_responder, first_answer_counts_from_any_thread) {
    std::vector<Responder::Answer> answers;
    std::mutex mutex;
    {
        Responder responder("probe_server", [&](Responder::Answer a) {
            std::lock_guard lock(mutex);
            answers.push_back(std::move(a));
        });
        // The worker gets a copy of the responder. Copies share the answered state, so the
        // worker's resolve counts, and the later reject on the original is dropped.
        std::thread worker([copy = responder] { copy.resolve(42); });
        worker.join();
        responder.reject("late");
        EXPECT_TRUE(responder.answered());
    }
    // This is checked after the scope ends, so destroying the answered responder added no second
    // answer.
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].ok);
    EXPECT_EQ(answers[0].value, 42);
}

TEST(ipc_responder, dropped_without_answer_rejects) {
    std::optional<Responder::Answer> answer;
    {
        Responder responder("check_active", [&](Responder::Answer a) { answer = std::move(a); });
        // The responder and its copy are both dropped without an answer, and the callback still
        // receives a failed answer whose value names the command.
        Responder copy = responder;
    }
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, "command \"check_active\" gave no answer");
}

} // namespace
} // namespace orva::window
