#pragma once
// The public key of the key pair that signs this application's update
// packages: the standard Base64 of the minisign public-key file
//
//     untrusted comment: minisign public key 1DCB55C854A1F9B0
//     RWSw+aFUyFXLHbN+bltPWBR9Qk/2BWWS5K16ulqFyjX4qEZSvdjPmQN1
//
// The file is 113 bytes, so its Base64 is 152 characters with one "=" of
// padding. The secret key is kept outside the source tree.

#include <string_view>

namespace orva::platform::updater {

inline constexpr std::string_view k_update_public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMURDQjU1Qzg1NEExRjlCMApSV1N3K2FGVXlGWExIYk4rYmx0UFdC"
    "UjlRay8yQldXUzVLMTZ1bHFGeWpYNHFFWlN2ZGpQbVFOMQo=";

} // namespace orva::platform::updater
