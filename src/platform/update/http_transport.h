#pragma once
// The update service's transport on the project's HTTPS client.

#include "platform/update/transport.h"

namespace orva::platform::update {

// GET requests with the system's certificate store (or the request's CA file).
[[nodiscard]] Transport https_transport();

} // namespace orva::platform::update
