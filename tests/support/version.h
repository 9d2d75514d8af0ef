#pragma once
// The version the tests expect the program to carry and report. Written out
// here, never taken from the build (project(), the generated identity.h):
// the tests are its oracle. A macro, so that it joins the literals it stands
// in (URLs, JSON texts, banner texts) and each expected text stays one
// literal, compared byte for byte.
//
// The page tests (tests/page/helpers.js) and the Windows resource check
// (tests/manifest/windows_resources_check.sh) hold a copy each.

#define ORVA_TEST_VERSION "0.4.3"
