// A stand-in for the desktop shell's native side, injected before the page's
// own scripts. It publishes the same page-wide object as the shell
// (window.__ORVA__.core.invoke) and answers the nine commands from a scripted
// state, recording every call. Tests steer it through window.__fake.
//
// The configuration comes from window.__fakeConfig, set by an earlier init
// script: { state, probes, fail, hold, noInvoke }; the program's version and
// quick-access entries from window.__fakeDesktop, set by the same script
// (helpers.js holds them for every page test).
(function () {
  "use strict";
  var config = window.__fakeConfig || {};
  if (config.noInvoke) {
    return;
  }

  var desktop = window.__fakeDesktop;
  var TARGETS = ["home", "offline", "outbox", "projects", "dossiers", "documents", "collaboration"];

  // Survives reloads within one page so that a reload sees what the native
  // side saved (as the real settings would).
  var persisted = null;
  try {
    persisted = JSON.parse(window.name.indexOf("fake:") === 0 ? window.name.slice(5) : "null");
  } catch (error) {
    persisted = null;
  }

  var native = persisted || {
    active: "",
    auto_open: false,
    servers: [],
    version: desktop.version,
    os: "Linux",
    platform_open: false,
    quick: desktop.quick
  };
  if (!persisted && config.state) {
    Object.keys(config.state).forEach(function (key) {
      native[key] = config.state[key];
    });
  }

  var fake = {
    state: native,
    calls: [],
    // url -> { address_ok, web_ok, backend_ok, latency_ms, message }; missing: all up.
    probes: config.probes || {},
    // command -> error text: the call is rejected with it.
    fail: config.fail || {},
    // command -> true: calls wait until fake.release(command) is called.
    hold: config.hold || {},
    held: [],
    release: function (command) {
      var waiting = fake.held.filter(function (h) {
        return h.command === command;
      });
      fake.held = fake.held.filter(function (h) {
        return h.command !== command;
      });
      waiting.forEach(function (h) {
        h.go();
      });
      return waiting.length;
    },
    persist: function () {
      window.name = "fake:" + JSON.stringify(native);
    }
  };
  window.__fake = fake;

  function snapshot() {
    return JSON.parse(JSON.stringify(native));
  }

  function nowSecs() {
    return Math.floor(Date.now() / 1000);
  }

  function normalize(address) {
    var text = String(address).trim();
    if (text === "") {
      throw "Indiquez l’adresse Web de votre institution.";
    }
    if (!/^[a-z][a-z0-9+.-]*:/i.test(text)) {
      text = "https://" + text;
    }
    var url;
    try {
      url = new URL(text);
    } catch (error) {
      throw "Adresse invalide.";
    }
    if (url.protocol !== "https:") {
      throw "L’adresse doit commencer par https://.";
    }
    return url.origin + "/";
  }

  function probe(url) {
    var scripted = fake.probes[url];
    var result = {
      url: url,
      address_ok: true,
      web_ok: true,
      backend_ok: true,
      latency_ms: 42,
      message: "Connexion vérifiée en 42 ms."
    };
    if (scripted) {
      Object.keys(scripted).forEach(function (key) {
        result[key] = scripted[key];
      });
    }
    return result;
  }

  function fullySuccessful(result) {
    return result.address_ok && result.web_ok && result.backend_ok;
  }

  var commands = {
    desktop_state: function () {
      return snapshot();
    },
    check_active: function () {
      if (!native.active) {
        throw "Aucun serveur n’est encore configuré.";
      }
      var result = probe(native.active);
      if (fullySuccessful(result)) {
        native.servers.forEach(function (s) {
          if (s.url === native.active) {
            s.last_ok = nowSecs();
            s.last_latency_ms = result.latency_ms;
          }
        });
      }
      return result;
    },
    probe_server: function (args) {
      var url;
      try {
        url = normalize(args.address);
      } catch (message) {
        return {
          url: args.address,
          address_ok: false,
          web_ok: false,
          backend_ok: false,
          latency_ms: 0,
          message: message
        };
      }
      return probe(url);
    },
    save_server: function (args) {
      var url = normalize(args.address);
      var result = probe(url);
      if (!fullySuccessful(result)) {
        return { diagnostic: result, state: snapshot() };
      }
      var label = String(args.label || "").trim();
      label = label ? Array.from(label).slice(0, 60).join("") : new URL(url).host;
      native.servers = native.servers.filter(function (s) {
        return s.url !== url;
      });
      native.servers.unshift({
        url: url,
        label: label,
        last_ok: nowSecs(),
        last_latency_ms: result.latency_ms,
        last_opened: 0
      });
      native.active = url;
      return { diagnostic: result, state: snapshot() };
    },
    select_server: function (args) {
      var url = normalize(args.url);
      var found = native.servers.some(function (s) {
        return s.url === url;
      });
      if (!found) {
        throw "Serveur inconnu sur ce poste.";
      }
      native.active = url;
      return snapshot();
    },
    remove_server: function (args) {
      var key = args.url;
      native.servers = native.servers.filter(function (s) {
        return s.url !== key;
      });
      if (native.active === key) {
        native.active = native.servers.length ? native.servers[0].url : "";
      }
      return snapshot();
    },
    set_auto_open: function (args) {
      if (typeof args.enabled !== "boolean") {
        throw "invalid args `enabled` for command `set_auto_open`";
      }
      native.auto_open = args.enabled;
      return snapshot();
    },
    open_platform: function (args) {
      var target = args.target === undefined || args.target === null ? "home" : args.target;
      var known =
        TARGETS.indexOf(target) >= 0 ||
        native.quick.some(function (q) {
          return q.id === target;
        });
      if (!known) {
        throw "Destination inconnue.";
      }
      if (!native.active) {
        throw "Aucun serveur n’est encore configuré.";
      }
      native.platform_open = true;
      return null;
    },
    check_update: function () {
      return null;
    }
  };

  function invoke(command, args) {
    var copy = JSON.parse(JSON.stringify(args === undefined ? {} : args));
    fake.calls.push({ command: command, args: copy, at: Date.now() });
    var run = function () {
      if (Object.prototype.hasOwnProperty.call(fake.fail, command)) {
        return Promise.reject(fake.fail[command]);
      }
      var handler = commands[command];
      if (!handler) {
        return Promise.reject("command " + command + " not found");
      }
      try {
        var reply = handler(copy);
        fake.persist();
        return Promise.resolve(reply);
      } catch (error) {
        return Promise.reject(error);
      }
    };
    if (fake.hold[command]) {
      return new Promise(function (resolve, reject) {
        fake.held.push({
          command: command,
          go: function () {
            run().then(resolve, reject);
          }
        });
      });
    }
    return run();
  }

  var api = {};
  Object.defineProperty(api, "core", { value: Object.freeze({ invoke: invoke }), enumerable: true });
  Object.defineProperty(window, "__ORVA__", { value: api, enumerable: false });
})();
