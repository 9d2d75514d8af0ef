#pragma once
// How GoogleTest prints the window shell's navigation requests, so that a
// failed comparison shows them as text (found by argument-dependent lookup).

#include <ostream>

#include "window/navigation_request.h"

namespace orva::window {

inline void PrintTo(NavigationRequest const& request, std::ostream* out) {
    *out << '{' << request.url << (request.frame == NavigationFrame::main ? " main" : " maybe_inner")
         << (request.stage == NavigationStage::action ? " action" : " response")
         << (request.initiator == NavigationInitiator::user ? " user" : " page");
    if (request.download) {
        *out << " download=\"" << *request.download << '"';
    }
    *out << '}';
}

} // namespace orva::window
