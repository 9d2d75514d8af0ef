#pragma once
// The update service's transport on the project's HTTPS client.

#include <cstdint>
#include <string>

#include "updater/transport.h"

namespace orva::updater {

// GET requests with the system's certificate store (or the request's CA
// file). Redirects are followed to https addresses only; a redirect to any
// other scheme fails the request.
[[nodiscard]] Transport https_transport();

// A size for the service's English error texts ("512 MiB", "4 KiB", "17 bytes").
[[nodiscard]] std::string describe_size(std::uint64_t bytes);

} // namespace orva::updater
