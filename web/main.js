// Behaviour of the local settings page. Every text that comes from the native
// side or from the user is written with textContent, never parsed as markup.
(function () {
  "use strict";

  var SESSION_KEY = "orva-desktop-auto";
  var AUTO_OPEN_MESSAGE =
    "Plateforme ouverte automatiquement. Cette fenêtre reste disponible pour changer de serveur.";
  var QUICK_ICONS = {
    dashboards: "◔",
    tasks: "☑",
    requests: "✉",
    team: "☏",
    cloud: "☁",
    mail: "@",
    agenda: "▦",
    bureau: "✎"
  };
  var DIAG_STEPS = [
    "Adresse valide et sécurisée (HTTPS)",
    "Serveur Web Orva joignable",
    "Service de données (Backend) disponible"
  ];
  var FIRST_RETRY_DELAY = 15;
  var LONGEST_RETRY_DELAY = 60;

  // The shell publishes its invoke function on a page-wide object; any step
  // of the lookup may be missing when the page is opened elsewhere.
  var invoke = (function () {
    try {
      var api = window.__ORVA__;
      var core = api && api.core;
      var fn = core && core.invoke;
      return typeof fn === "function" ? fn.bind(core) : null;
    } catch (error) {
      return null;
    }
  })();

  var state = null;
  var autoPending = false;
  var retryDelay = FIRST_RETRY_DELAY;
  var retryTimer = null;
  var countdownTimer = null;
  var drawerOpen = false;
  var backdropTimer = null;
  var updateMessageTimer = null;

  function $(selector) {
    return document.querySelector(selector);
  }

  var el = {
    body: document.body,
    version: $("[data-version]"),
    net: $("[data-net]"),
    toggle: $("[data-settings-toggle]"),
    splashHost: $("[data-splash-host]"),
    cancelAuto: $("[data-cancel-auto]"),
    firstForm: $("[data-first-form]"),
    firstAddress: $("[data-first-address]"),
    firstLabel: $("[data-first-label]"),
    firstDiag: $("[data-first-diag]"),
    activeInitials: $("[data-active-initials]"),
    activeLabel: $("[data-active-label]"),
    activeHost: $("[data-active-host]"),
    status: $(".od-status[data-status]"),
    statusTitle: $("[data-status-title]"),
    statusDetail: $("[data-status-detail]"),
    recheck: $("[data-recheck]"),
    open: $("[data-open]"),
    openOffline: $("[data-open-offline]"),
    openOutbox: $("[data-open-outbox]"),
    quickBlock: $("[data-quick-block]"),
    quick: $("[data-quick]"),
    offlineHint: $("[data-offline-hint]"),
    retryIn: $("[data-retry-in]"),
    autoOpen: $("[data-auto-open]"),
    result: $("[data-result]"),
    checkUpdate: $("[data-check-update]"),
    drawer: document.getElementById("server-settings"),
    serverList: $("[data-server-list]"),
    serverForm: $("[data-server-form]"),
    server: $("[data-server]"),
    serverLabel: $("[data-server-label]"),
    probe: $("[data-probe]"),
    test: $("[data-test]"),
    diag: $("[data-diag]")
  };
  // The shade behind the drawer is the close hook that lies outside it.
  el.backdrop = Array.prototype.find.call(document.querySelectorAll("[data-drawer-close]"), function (node) {
    return !el.drawer.contains(node);
  });

  // ---- Text helpers ------------------------------------------------------

  function errorText(error) {
    if (typeof error === "string") {
      return error;
    }
    if (error && typeof error.message === "string") {
      return error.message;
    }
    return String(error);
  }

  function hostOf(text) {
    try {
      // URL.host already leaves out a port that is the scheme's default.
      return new URL(text).host;
    } catch (error) {
      return text;
    }
  }

  function initials(label) {
    var text = label || "O";
    var words = text
      .replace(/[^\p{L}\p{N}\s]/gu, " ")
      .trim()
      .split(/\s+/)
      .filter(Boolean)
      .slice(0, 2);
    var letters = words
      .map(function (word) {
        return Array.from(word)[0];
      })
      .join("")
      .toUpperCase();
    return letters || "O";
  }

  var dateFormat = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });

  function relativeTime(seconds) {
    if (!seconds) {
      return "jamais vérifié";
    }
    var elapsed = Math.max(0, Date.now() / 1000 - seconds);
    if (elapsed < 60) {
      return "à l’instant";
    }
    if (elapsed < 3600) {
      return "il y a " + Math.floor(elapsed / 60 + 0.5) + " min";
    }
    if (elapsed < 86400) {
      return "il y a " + Math.floor(elapsed / 3600 + 0.5) + " h";
    }
    return dateFormat.format(new Date(seconds * 1000));
  }

  function activeProfile() {
    if (!state || !Array.isArray(state.servers)) {
      return null;
    }
    for (var i = 0; i < state.servers.length; i += 1) {
      if (state.servers[i].url === state.active) {
        return state.servers[i];
      }
    }
    return null;
  }

  function hasServers() {
    return Boolean(state && Array.isArray(state.servers) && state.servers.length > 0);
  }

  function nameOf(profile) {
    return profile.label || hostOf(profile.url);
  }

  function showMessage(text) {
    if (updateMessageTimer !== null) {
      clearTimeout(updateMessageTimer);
      updateMessageTimer = null;
    }
    el.result.textContent = text || "";
  }

  function setView(view) {
    el.body.setAttribute("data-view", view);
  }

  function currentView() {
    return el.body.getAttribute("data-view");
  }

  function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className) {
      node.className = className;
    }
    if (text !== undefined) {
      node.textContent = text;
    }
    return node;
  }

  // ---- Network pill and version -----------------------------------------

  function renderNetwork() {
    var offline = navigator.onLine === false;
    el.net.classList.toggle("is-offline", offline);
    el.net.querySelector("span").textContent = offline ? "Hors connexion" : "Réseau disponible";
  }

  function renderVersion() {
    el.version.textContent = "v" + state.version + " · " + state.os;
    if (state.os !== "macOS") {
      el.open.querySelector("kbd").textContent = "Ctrl+O";
    }
  }

  async function loadState() {
    state = await invoke("desktop_state", {});
  }

  // ---- Home --------------------------------------------------------------

  function renderQuick() {
    var quick = Array.isArray(state.quick) ? state.quick : [];
    el.quickBlock.hidden = quick.length === 0;
    // Made once per page load, so that a refresh never moves a tile under
    // the pointer.
    if (quick.length === 0 || el.quick.children.length > 0) {
      return;
    }
    quick.forEach(function (entry) {
      var chip = make("button", "od-chip");
      chip.type = "button";
      chip.title = entry.label;
      var icon = make("b", "", Object.prototype.hasOwnProperty.call(QUICK_ICONS, entry.id) ? QUICK_ICONS[entry.id] : "›");
      icon.setAttribute("aria-hidden", "true");
      chip.appendChild(icon);
      chip.appendChild(make("span", "", entry.label));
      chip.addEventListener("click", function () {
        openPlatform(entry.id, false);
      });
      el.quick.appendChild(chip);
    });
  }

  function renderHome() {
    var profile = activeProfile();
    if (!profile) {
      return;
    }
    var name = nameOf(profile);
    el.activeLabel.textContent = name;
    el.activeHost.textContent = profile.url + " · dernière connexion réussie : " + relativeTime(profile.last_ok);
    el.activeInitials.textContent = initials(name);
    el.autoOpen.checked = state.auto_open === true;
    el.open.querySelector("span").textContent = state.platform_open ? "Revenir à la plateforme" : "Ouvrir la plateforme";
    renderQuick();
  }

  function showHome() {
    setView("home");
    renderHome();
    checkActive();
  }

  function showFirst() {
    setView("first");
  }

  function setStatus(kind, title, detail) {
    el.status.setAttribute("data-status", kind);
    el.statusTitle.textContent = title;
    el.statusDetail.textContent = detail || "";
    el.offlineHint.hidden = kind === "ok" || kind === "checking";
  }

  // ---- Active-server check and its retries --------------------------------

  function stopRetry() {
    if (retryTimer !== null) {
      clearTimeout(retryTimer);
      retryTimer = null;
    }
    if (countdownTimer !== null) {
      clearInterval(countdownTimer);
      countdownTimer = null;
    }
  }

  function scheduleRetry() {
    // Two checks may overlap; only one retry may ever be pending.
    stopRetry();
    var delay = retryDelay;
    var left = delay;
    retryDelay = Math.min(LONGEST_RETRY_DELAY, 2 * retryDelay);
    el.retryIn.textContent = "dans " + left + " s";
    countdownTimer = setInterval(function () {
      left -= 1;
      el.retryIn.textContent = "dans " + Math.max(0, left) + " s";
    }, 1000);
    retryTimer = setTimeout(function () {
      retryTimer = null;
      stopRetry();
      checkActive();
    }, delay * 1000);
  }

  async function checkActive() {
    stopRetry();
    setStatus("checking", "Vérification de la connexion…", state ? hostOf(state.active) : "");
    var result;
    try {
      result = await invoke("check_active", {});
    } catch (error) {
      setStatus("down", "Vérification impossible", errorText(error));
      return false;
    }
    if (result && result.web_ok === true && result.backend_ok === true) {
      retryDelay = FIRST_RETRY_DELAY;
      setStatus("ok", "Serveur disponible", result.message);
      try {
        await loadState();
      } catch (error) {
        // The check itself succeeded; the previous state stays on screen.
      }
      renderHome();
      if (autoPending) {
        autoPending = false;
        openPlatform("home", true);
      }
      return true;
    }
    if (result && result.web_ok === true) {
      setStatus("degraded", "Service de données indisponible", result.message);
    } else {
      setStatus(
        "down",
        navigator.onLine === false ? "Ce PC est hors connexion" : "Serveur injoignable",
        result ? result.message : ""
      );
    }
    scheduleRetry();
    return false;
  }

  // ---- Opening the platform ---------------------------------------------

  async function openPlatform(target, automatic) {
    try {
      await invoke("open_platform", { target: target });
      showMessage(automatic ? AUTO_OPEN_MESSAGE : "");
    } catch (error) {
      showMessage(errorText(error));
      setView("home");
    }
  }

  // ---- Diagnostic lists --------------------------------------------------

  function renderPendingDiag(list) {
    list.hidden = false;
    list.textContent = "";
    DIAG_STEPS.forEach(function (text) {
      list.appendChild(make("li", "", text));
    });
  }

  function renderDiag(list, result) {
    var addressOk = result.address_ok === true;
    var webOk = result.web_ok === true;
    var backendOk = result.backend_ok === true;
    var states = [
      addressOk ? "ok" : "bad",
      !addressOk ? "skip" : webOk ? "ok" : "bad",
      !webOk ? "skip" : backendOk ? "ok" : "bad"
    ];
    list.hidden = false;
    list.textContent = "";
    DIAG_STEPS.forEach(function (text, index) {
      var item = make("li", "", text);
      item.setAttribute("data-state", states[index]);
      list.appendChild(item);
    });
    list.appendChild(make("li", "is-summary", result.message === undefined ? "" : String(result.message)));
  }

  function setDisabled(buttons, disabled) {
    buttons.forEach(function (button) {
      button.disabled = disabled;
    });
  }

  async function testAndSave(address, label, list, buttons) {
    setDisabled(buttons, true);
    renderPendingDiag(list);
    try {
      var reply = await invoke("save_server", { address: address, label: label });
      renderDiag(list, reply.diagnostic);
      var d = reply.diagnostic;
      if (!(d.address_ok === true && d.web_ok === true && d.backend_ok === true)) {
        return false;
      }
      state = reply.state;
      return true;
    } catch (error) {
      renderDiag(list, { address_ok: false, web_ok: false, backend_ok: false, message: errorText(error) });
      return false;
    } finally {
      setDisabled(buttons, false);
    }
  }

  // ---- Drawer ------------------------------------------------------------

  function openDrawer() {
    if (backdropTimer !== null) {
      clearTimeout(backdropTimer);
      backdropTimer = null;
    }
    drawerOpen = true;
    buildServerRows();
    el.backdrop.hidden = false;
    requestAnimationFrame(function () {
      // A close in the same frame wins.
      if (drawerOpen) {
        el.drawer.classList.add("is-open");
      }
    });
    el.drawer.setAttribute("aria-hidden", "false");
    el.toggle.setAttribute("aria-expanded", "true");
    setTimeout(function () {
      // Someone quick may already be typing in the drawer: leave them there.
      if (drawerOpen && !el.drawer.contains(document.activeElement)) {
        el.server.focus();
      }
    }, 120);
  }

  function closeDrawer() {
    var hadFocus = el.drawer.contains(document.activeElement);
    drawerOpen = false;
    el.drawer.classList.remove("is-open");
    el.drawer.setAttribute("aria-hidden", "true");
    el.toggle.setAttribute("aria-expanded", "false");
    if (hadFocus) {
      // The drawer becomes unfocusable; keep the keyboard where it came from.
      el.toggle.focus();
    }
    if (backdropTimer !== null) {
      clearTimeout(backdropTimer);
    }
    backdropTimer = setTimeout(function () {
      backdropTimer = null;
      if (!drawerOpen) {
        el.backdrop.hidden = true;
      }
    }, 220);
  }

  // The page's own rule forbids changing server while the platform is open.
  // The native side refreshes this page when the platform window closes, but
  // not when it opens from a menu, so ask for the current answer.
  async function platformIsOpen() {
    try {
      state = await invoke("desktop_state", {});
    } catch (error) {
      // Keep deciding on the last known state.
    }
    return Boolean(state && state.platform_open);
  }

  function buildServerRows() {
    var list = el.serverList;
    list.textContent = "";
    if (!hasServers()) {
      list.appendChild(make("p", "", "Aucun serveur enregistré."));
      return;
    }
    state.servers.forEach(function (profile) {
      list.appendChild(serverRow(profile));
    });
  }

  function serverRow(profile) {
    var isActive = profile.url === state.active;
    var name = nameOf(profile);
    var row = make("div", isActive ? "od-srv is-active" : "od-srv");

    var avatar = make("div", "od-srv__avatar", initials(name));
    avatar.setAttribute("aria-hidden", "true");
    row.appendChild(avatar);

    var info = make("div");
    info.appendChild(make("strong", "", name));
    info.appendChild(make("small", "", profile.url));
    var checked;
    if (isActive) {
      checked = "Actif · vérifié " + relativeTime(profile.last_ok);
    } else {
      checked = "Vérifié " + relativeTime(profile.last_ok);
      if (profile.last_latency_ms) {
        checked += " · " + profile.last_latency_ms + " ms";
      }
    }
    info.appendChild(make("small", "", checked));
    row.appendChild(info);

    var actions = make("div", "od-srv__actions");
    if (!isActive) {
      var use = make("button", "od-btn is-small is-ghost", "Utiliser");
      use.type = "button";
      use.addEventListener("click", function () {
        useServer(profile);
      });
      actions.appendChild(use);
    }
    var edit = make("button", "od-icon", "✎");
    edit.type = "button";
    edit.title = "Modifier";
    edit.setAttribute("aria-label", "Modifier " + name);
    edit.addEventListener("click", function () {
      el.server.value = profile.url;
      el.serverLabel.value = profile.label || "";
      el.server.focus();
    });
    actions.appendChild(edit);
    var remove = make("button", "od-icon", "🗑");
    remove.type = "button";
    remove.title = "Retirer";
    remove.setAttribute("aria-label", "Retirer " + name);
    remove.addEventListener("click", function () {
      askRemoval(row, profile, name);
    });
    actions.appendChild(remove);
    row.appendChild(actions);
    return row;
  }

  async function useServer(profile) {
    if (await platformIsOpen()) {
      showMessage("Fermez d’abord la fenêtre de la plateforme pour changer de serveur.");
      return;
    }
    try {
      state = await invoke("select_server", { url: profile.url });
    } catch (error) {
      showMessage(errorText(error));
      return;
    }
    buildServerRows();
    showHome();
  }

  function askRemoval(row, profile, name) {
    if (row.querySelector(".od-srv__confirm")) {
      return;
    }
    var box = make("div", "od-srv__confirm");
    box.setAttribute("role", "alert");
    var isActive = profile.url === state.active;
    var question =
      isActive && state.servers.length > 1
        ? "Retirer « " + name + " » de ce PC ? Un autre serveur enregistré deviendra actif."
        : "Retirer « " + name + " » de ce PC ?";
    var text = make("span", "", question);
    var confirm = make("button", "od-btn is-small is-remove", "Retirer");
    confirm.type = "button";
    var cancel = make("button", "od-btn is-small is-ghost", "Annuler");
    cancel.type = "button";
    box.appendChild(text);
    box.appendChild(confirm);
    box.appendChild(cancel);
    row.appendChild(box);
    confirm.focus();

    cancel.addEventListener("click", function () {
      box.remove();
    });
    confirm.addEventListener("click", async function () {
      setDisabled([confirm, cancel], true);
      if (profile.url === state.active && (await platformIsOpen())) {
        text.textContent = "Fermez d’abord la fenêtre de la plateforme ouverte sur ce serveur, puis recommencez.";
        setDisabled([confirm, cancel], false);
        return;
      }
      try {
        state = await invoke("remove_server", { url: profile.url });
      } catch (error) {
        text.textContent = "Retrait impossible : " + errorText(error);
        setDisabled([confirm, cancel], false);
        return;
      }
      buildServerRows();
      showMessage("« " + name + " » a été retiré de ce PC.");
      if (hasServers()) {
        showHome();
      } else {
        stopRetry();
        closeDrawer();
        showFirst();
      }
    });
  }

  // ---- Events ------------------------------------------------------------

  function bindEvents() {
    el.toggle.addEventListener("click", function () {
      if (drawerOpen) {
        closeDrawer();
      } else {
        openDrawer();
      }
    });
    document.querySelectorAll("[data-drawer-close]").forEach(function (node) {
      node.addEventListener("click", closeDrawer);
    });

    document.addEventListener("keydown", function (event) {
      if (event.key === "Escape" && drawerOpen) {
        event.preventDefault();
        closeDrawer();
        return;
      }
      if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === "o" || event.key === "O")) {
        event.preventDefault();
        if (currentView() === "home") {
          openPlatform("home", false);
        }
      }
    });

    el.cancelAuto.addEventListener("click", function () {
      autoPending = false;
      showHome();
    });

    el.recheck.addEventListener("click", function () {
      retryDelay = FIRST_RETRY_DELAY;
      checkActive();
    });

    el.open.addEventListener("click", function () {
      openPlatform("home", false);
    });
    el.openOffline.addEventListener("click", function () {
      openPlatform("offline", false);
    });
    el.openOutbox.addEventListener("click", function () {
      openPlatform("outbox", false);
    });

    el.autoOpen.addEventListener("change", async function () {
      var enabled = el.autoOpen.checked;
      try {
        state = await invoke("set_auto_open", { enabled: enabled });
      } catch (error) {
        showMessage(errorText(error));
        return;
      }
      showMessage(
        enabled
          ? "La plateforme s’ouvrira automatiquement au prochain démarrage."
          : "Cet écran s’affichera au prochain démarrage."
      );
    });

    el.checkUpdate.addEventListener("click", async function () {
      var searching = "Recherche d’une mise à jour…";
      showMessage(searching);
      try {
        await invoke("check_update", {});
      } catch (error) {
        showMessage(errorText(error));
        return;
      }
      updateMessageTimer = setTimeout(function () {
        updateMessageTimer = null;
        // Leave alone a message that a later action has put there.
        if (el.result.textContent === searching) {
          showMessage("");
        }
      }, 4000);
    });

    el.probe.addEventListener("click", async function () {
      el.probe.disabled = true;
      renderPendingDiag(el.diag);
      try {
        renderDiag(el.diag, await invoke("probe_server", { address: el.server.value }));
      } catch (error) {
        showMessage(errorText(error));
      } finally {
        el.probe.disabled = false;
      }
    });

    el.serverForm.addEventListener("submit", async function (event) {
      event.preventDefault();
      var saved = await testAndSave(el.server.value, el.serverLabel.value, el.diag, [el.probe, el.test]);
      if (!saved) {
        return;
      }
      el.server.value = "";
      el.serverLabel.value = "";
      buildServerRows();
      showHome();
      showMessage("Serveur vérifié et enregistré sur ce PC.");
    });

    el.firstForm.addEventListener("submit", async function (event) {
      event.preventDefault();
      var button = el.firstForm.querySelector("button");
      var saved = await testAndSave(el.firstAddress.value, el.firstLabel.value, el.firstDiag, [button]);
      if (!saved) {
        return;
      }
      showMessage("Serveur vérifié et enregistré. Ouverture de la plateforme…");
      await openPlatform("home", true);
      showHome();
    });

    window.addEventListener("online", function () {
      renderNetwork();
      if (currentView() === "home") {
        retryDelay = FIRST_RETRY_DELAY;
        checkActive();
      }
    });
    window.addEventListener("offline", renderNetwork);
  }

  // ---- Start and refresh -------------------------------------------------

  function readSessionFlag() {
    var tried = false;
    try {
      tried = window.sessionStorage.getItem(SESSION_KEY) === "1";
    } catch (error) {
      tried = false;
    }
    try {
      window.sessionStorage.setItem(SESSION_KEY, "1");
    } catch (error) {
      // Without session storage every load counts as the first of the launch.
    }
    return tried;
  }

  async function start() {
    renderNetwork();
    if (!invoke) {
      setView("first");
      showMessage("Ouvrez cet écran dans Orva Desktop.");
      document.querySelectorAll("button, input").forEach(function (control) {
        control.disabled = true;
      });
      return;
    }
    bindEvents();
    await loadState();
    renderVersion();
    if (!hasServers()) {
      showFirst();
      setTimeout(function () {
        el.firstAddress.focus();
      }, 50);
      return;
    }
    var tried = readSessionFlag();
    if (state.auto_open === true && !state.platform_open && !tried) {
      var profile = activeProfile();
      el.splashHost.textContent = (profile && profile.label) || hostOf(state.active);
      setView("splash");
      autoPending = true;
      if (!(await checkActive())) {
        setView("home");
        renderHome();
      }
      return;
    }
    showHome();
  }

  async function refresh() {
    await loadState();
    renderVersion();
    if (!hasServers()) {
      showFirst();
      return;
    }
    showHome();
  }

  window.showServerSettings = function () {
    if (state) {
      // After the automatic opening the splash ("Connexion à …") is left on
      // screen while the window is hidden; once the user brings the window
      // back for the server settings, it would show a connection that is long
      // done.
      if (currentView() === "splash" && !autoPending) {
        showHome();
      }
      openDrawer();
    }
  };

  window.refreshDesktopState = function () {
    if (state) {
      refresh().catch(function (error) {
        showMessage(errorText(error));
      });
    }
  };

  start().catch(function (error) {
    setView("first");
    showMessage(errorText(error));
  });
})();
