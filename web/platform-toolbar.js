// Platform pages of servers that have no desktop centre of their own get a
// button "Connexion serveur" that leads back to the desktop shell's server
// settings. The shell intercepts the navigation to the route; no page loads.
(function () {
  "use strict";

  // Read before the page's own scripts run, so that nothing a page does to
  // the shell object changes where the button leads.
  var shell = window.OrvaDesktopShell;
  var route =
    shell && typeof shell.settingsRoute === "string" && shell.settingsRoute !== ""
      ? shell.settingsRoute
      : "/__orva_desktop_server_settings__";

  function mount() {
    if (typeof window.OrvaDesktopCenter !== "undefined") {
      return;
    }
    if (document.getElementById("orva-desktop-server")) {
      return;
    }
    var button = document.createElement("button");
    button.id = "orva-desktop-server";
    button.type = "button";
    button.textContent = "Connexion serveur";
    button.style.cssText =
      "flex-shrink:0;border:1px solid #cbd0dd;border-radius:20px;padding:6px 12px;margin:0 8px;" +
      "color:#3874ff;background:#fff;font:600 12px system-ui;cursor:pointer";
    button.addEventListener("click", function () {
      window.location.href = route;
    });
    var bar = document.querySelector(".navbar-top");
    if (bar) {
      bar.appendChild(button);
      return;
    }
    button.style.position = "fixed";
    button.style.top = "12px";
    button.style.right = "12px";
    button.style.zIndex = "2000";
    document.body.appendChild(button);
  }

  if (document.readyState === "complete") {
    mount();
  } else {
    window.addEventListener("load", mount, { once: true });
  }
})();
