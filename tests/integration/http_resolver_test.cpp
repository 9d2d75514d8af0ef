// A name resolution that never ends must not outlive the total limit. The
// resolver is made to hang for real: a private mount and network namespace
// whose resolv.conf points at a loopback socket that never answers.

#include <gtest/gtest.h>

#include "support/temp_dir.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

std::string run(std::string const& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    pclose(pipe);
    return out;
}

TEST(HttpResolver, a_hanging_name_resolution_ends_at_the_total_limit) {
    if (run("unshare --mount --net -- true 2>&1 && echo usable").find("usable") == std::string::npos) {
        GTEST_SKIP() << "no permission for private mount and network namespaces";
    }
    orva::testing::TempDir const temp("orva-resolver");
    std::string const dir = temp.path().string();
    {
        // One query, answered never: glibc would wait 30 s for it.
        std::ofstream resolv(dir + "/resolv.conf");
        resolv << "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n";
    }
    std::string const script = "ip link set lo up && mount --bind " + dir +
                               "/resolv.conf /etc/resolv.conf && exec " + ORVA_HANGING_RESOLVER_HELPER;
    auto const output = run("timeout 60 unshare --mount --net -- sh -c '" + script + "'");

    auto const result = nlohmann::json::parse(output, nullptr, false);
    ASSERT_FALSE(result.is_discarded()) << output;
    EXPECT_EQ(result["kind"], "timeout") << result["detail"];
    // The limit is 1 s; the resolver alone would have taken 30 s. The bound
    // is loose on purpose: it tells "ended at the limit" from "waited for
    // the resolver", not how fast the client is.
    EXPECT_GE(result["elapsed_ms"].get<long long>(), 950);
    EXPECT_LT(result["elapsed_ms"].get<long long>(), 5000);
}

} // namespace
