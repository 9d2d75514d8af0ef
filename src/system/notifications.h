#pragma once
// Desktop notifications (freedesktop notifications through libnotify, under
// the application name "Orva Desktop").

#include <string>

namespace orva::system {

// Asks for a notification with this title and body; every other setting is
// the notification service's default. Returns at once: the notification is
// shown from the service's own thread, which makes the D-Bus round trip to
// the notification daemon, in the order of the calls. Thread-safe, and since
// it never waits it may be called from the main thread too. Failures (no
// session bus, no daemon) are ignored: nothing is shown, nothing reported.
void notify(std::string const& title, std::string const& body);

} // namespace orva::system
