// Downloads of the web views: the window's download handler decides whether
// a download proceeds and where it goes, then hears how it ended.
//
// Measured with WebKitGTK 2.50.6: a download outlives its web view (the
// window may be destroyed while the transfer goes on, and "finished" still
// fires), so the window's record is kept with the download and its handler
// hears the end with `window_open` false. The engine writes to the
// destination followed by ".wkdownload" and renames that at the end (first
// moving a file of that name to ".wkdownload~"); it refuses an existing
// destination unless it may overwrite it, and on every failure it deletes
// the destination, whoever made it: the handler's destination is a file it
// reserved for this download, and only it, under a name whose ".wkdownload"
// and ".wkdownload~" names were free (shell/download_file.h).
#include "window/gtk/shell_impl.h"

namespace orva::window::gtk {

namespace {

struct DownloadState {
    // The window whose web view started the download, kept until its end.
    std::shared_ptr<WebWindow> window;
    std::string url;
    std::shared_ptr<void> kept; // the handler's, from the start
    bool failed = false;
    // Cancelled by the handler at its start: its end is not reported.
    bool cancelled = false;
};

bool window_open(DownloadState const& state) {
    return !state.window->destroyed;
}

// Where a started download goes: the engine's choice (empty), a path of the
// handler's, or nowhere (cancelled).
struct Destination {
    bool proceed = true;
    std::string path;
};

Destination decide_destination(DownloadState& state, char const* suggested_name) {
    WebWindow& window = *state.window;
    if (!window.on_download) {
        return {};
    }
    DownloadEvent event;
    event.kind = DownloadEvent::Kind::started;
    event.url = state.url;
    event.suggested_name = suggested_name ? suggested_name : "";
    event.window_open = window_open(state);
    if (!window.allows_download(event)) {
        return {false, {}};
    }
    state.kept = std::move(event.kept);
    return {true, std::move(event.destination)};
}

gboolean on_decide_destination(WebKitDownload* download, char* suggested_name, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    auto destination = guard_callback("decide-destination", Destination{false, {}},
                                      [&] { return decide_destination(*state, suggested_name); });
    if (!destination.proceed) {
        state->cancelled = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    if (destination.path.empty()) {
        return FALSE; // the engine's own choice
    }
    // The handler's file exists already (it reserved it): without leave to
    // overwrite it the engine would fail, and then delete it.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination.path.c_str());
    return TRUE;
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) {
    guard_callback("download failed", [&] { static_cast<DownloadState*>(data)->failed = true; });
}

void on_download_finished(WebKitDownload* download, gpointer data) {
    guard_callback("download finished", [&] {
        auto* state = static_cast<DownloadState*>(data);
        if (state->cancelled || !state->window->on_download) {
            return;
        }
        char const* destination = webkit_download_get_destination(download);
        DownloadEvent event;
        event.kind = DownloadEvent::Kind::finished;
        event.url = state->url;
        event.destination = destination ? destination : "";
        event.success = !state->failed;
        event.kept = std::move(state->kept);
        event.window_open = window_open(*state);
        (void)state->window->allows_download(event);
    });
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
    bool followed = guard_callback("download-started", false, [&] {
        auto window = window_of_view(webkit_download_get_web_view(download));
        if (!window) {
            return true; // not a window's download: the engine's own choices
        }
        char const* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        auto* state = new DownloadState{std::move(window), uri ? uri : "", nullptr, false, false};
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

} // namespace orva::window::gtk
