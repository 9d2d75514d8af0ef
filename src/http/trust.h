#pragma once
// The embedded roots, parsed once per process into one certificate store that
// every TLS context shares. Parsing some 140 roots costs OpenSSL about 20 ms;
// doing it per connection would land inside every measured latency.

typedef struct x509_store_st X509_STORE;

namespace orva::http::detail {

// The shared store, or nullptr when the embedded roots cannot be parsed.
// Never modified after it is built; callable from any thread.
X509_STORE* embedded_root_store();

} // namespace orva::http::detail
