#pragma once
// Serves the settings page's files from a folder of the source tree on a
// custom scheme, as the bare WebKitGTK programs of the benchmarks load it
// (bench/startup, bench/session): no ".." in a path, unknown files answer
// "not found".
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace orva::bench {

inline char const* web_content_type(std::string const& path) {
    for (auto [suffix, type] : {std::pair{".html", "text/html"}, std::pair{".css", "text/css"},
                                std::pair{".js", "text/javascript"}, std::pair{".png", "image/png"}}) {
        std::string const s(suffix);
        if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
            return type;
        }
    }
    return "application/octet-stream";
}

inline void serve_web_dir(WebKitURISchemeRequest* request, std::string const& dir) {
    std::string const path = webkit_uri_scheme_request_get_path(request);
    std::string const file = dir + path;
    gchar* data = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (path.find("..") != std::string::npos || !g_file_get_contents(file.c_str(), &data, &size, &error)) {
        if (error == nullptr) {
            error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        }
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(data, static_cast<gssize>(size), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), web_content_type(path));
    g_object_unref(stream);
}

} // namespace orva::bench
