#pragma once
// The configuration of a private D-Bus session bus for tests that start their
// own: no service files (nothing starts on demand), anyone may own a name, and
// monitors may eavesdrop.

namespace orva::testing {

inline constexpr char k_private_session_bus_config[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace orva::testing
