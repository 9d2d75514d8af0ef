#pragma once
// Code-point level percent-encoding for the parser (private).

#include "url/percent_encoding.h"

#include <string>

namespace orva::url::detail {

void append_percent_encoded_byte(std::string& out, unsigned char byte);
// https://url.spec.whatwg.org/#code-point-percent-encode (UTF-8).
void append_percent_encoded(std::string& out, char32_t code_point, EncodeSet set);

} // namespace orva::url::detail
