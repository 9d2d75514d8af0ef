/*
 * Parses the embedded DER certificates one after another into a single X509_STORE, built once by a
 * function-local static and shared after that. A certificate that fails to parse or to be added, a
 * count that differs from the table's, or an empty table gives nullptr, and that result is kept
 * for the life of the process.
 */
#include "http/trust.h"

#include <openssl/x509.h>

#include "http/embedded_roots.h"

namespace orva::http::detail {
namespace {

X509_STORE* build_store() {
    auto const roots = embedded_roots();
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    unsigned char const* cursor = roots.der.data();
    unsigned char const* const end = roots.der.data() + roots.der.size();
    std::size_t count = 0;
    while (cursor < end) {
        X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(end - cursor));
        if (cert == nullptr || X509_STORE_add_cert(store, cert) != 1) {
            X509_free(cert);
            X509_STORE_free(store);
            return nullptr;
        }
        X509_free(cert);
        ++count;
    }
    if (count != roots.count || count == 0) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

} // namespace

X509_STORE* embedded_root_store() {
    // Built on first use and kept for the life of the process.
    static X509_STORE* const store = build_store();
    return store;
}

} // namespace orva::http::detail
