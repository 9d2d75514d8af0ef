// Downloads of the web views: the window's download handler decides whether
// a download proceeds and where it goes, then hears how it ended. A download
// belongs to the window whose web view started it; once that window is gone
// its handler is not asked any more and the engine's own choices apply.
#include "platform/gtk/shell_impl.h"

namespace orva::platform::gtk {

namespace {

struct DownloadState {
    std::weak_ptr<WebWindow> window;
    std::string url;
    bool failed = false;
};

std::shared_ptr<WebWindow> live_window(DownloadState const& state) {
    auto window = state.window.lock();
    return window && !window->destroyed ? window : nullptr;
}

// Where a started download goes: the engine's choice (empty), a path of the
// handler's, or nowhere (cancelled).
struct Destination {
    bool proceed = true;
    std::string path;
};

Destination decide_destination(DownloadState const& state) {
    auto window = live_window(state);
    if (!window || !window->on_download) {
        return {};
    }
    DownloadEvent event{DownloadEvent::Kind::started, state.url, {}, false};
    if (!window->allows_download(event)) {
        return {false, {}};
    }
    return {true, std::move(event.destination)};
}

gboolean on_decide_destination(WebKitDownload* download, char*, gpointer data) {
    auto destination = guard_callback("decide-destination", Destination{false, {}},
                                      [&] { return decide_destination(*static_cast<DownloadState*>(data)); });
    if (!destination.proceed) {
        webkit_download_cancel(download);
        return TRUE;
    }
    if (destination.path.empty()) {
        return FALSE; // the engine's own choice
    }
    webkit_download_set_destination(download, destination.path.c_str());
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) {
    guard_callback("download failed", [&] { static_cast<DownloadState*>(data)->failed = true; });
}

void on_download_finished(WebKitDownload* download, gpointer data) {
    guard_callback("download finished", [&] {
        auto* state = static_cast<DownloadState*>(data);
        auto window = live_window(*state);
        if (!window || !window->on_download) {
            return;
        }
        char const* destination = webkit_download_get_destination(download);
        DownloadEvent event{DownloadEvent::Kind::finished, state->url, destination ? destination : "",
                            !state->failed};
        (void)window->allows_download(event);
    });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    bool followed = guard_callback("download-started", false, [&] {
        auto window = window_of_view(webkit_download_get_web_view(download));
        if (!window) {
            return true; // not a window's download: the engine's own choices
        }
        char const* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        auto* state = new DownloadState{window, uri ? uri : "", false};
        g_object_set_data_full(G_OBJECT(download), "orva-download", state, [](gpointer p) {
            guard_callback("download release", [&] { delete static_cast<DownloadState*>(p); });
        });
        g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
        g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
        g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), state);
        return true;
    });
    // A download that its window's handler can never see is denied.
    if (!followed) {
        webkit_download_cancel(download);
    }
}

} // namespace

void watch_downloads(GtkWindowShell::Impl& shell) {
    g_signal_connect(shell.context, "download-started", G_CALLBACK(on_download_started), &shell);
}

} // namespace orva::platform::gtk
