// How the page starts: outside the shell, without a server, with the
// automatic opening once per launch, and what a reload or a native refresh does.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./helpers");

const env = h.environment(test);

const SERVER_A = h.server("https://orva.ministere.example/", "Ministère de la santé", { last_ok: 1 });
const SERVER_B = h.server("https://siege.example:8443/", "", { last_ok: 1 });

test("outside the shell the page is only a notice with every control disabled", async () => {
  const { context, page, errors } = await h.openPage(env, { fake: { noInvoke: true } });
  try {
    await h.waitForView(page, "first");
    assert.equal(await h.text(page, "[data-result]"), "Ouvrez cet écran dans Orva Desktop.");
    const enabled = await page.$$eval("button, input", (nodes) =>
      nodes.filter((n) => !n.disabled).map((n) => n.outerHTML)
    );
    assert.deepEqual(enabled, []);
    // Only the two functions for the native side are added to the window,
    // and they do nothing before a desktop state was received.
    await page.evaluate(() => {
      window.showServerSettings();
      window.refreshDesktopState();
    });
    assert.equal(await page.getAttribute("#server-settings", "aria-hidden"), "true");
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the page adds nothing to the window but the two native entry points", async () => {
  const { context, page } = await h.openPage(env, { fake: { state: { servers: [] } } });
  try {
    await h.waitForView(page, "first");
    const added = await page.evaluate(() => {
      const frame = document.createElement("iframe");
      document.body.appendChild(frame);
      const clean = new Set(Object.getOwnPropertyNames(frame.contentWindow));
      frame.remove();
      return Object.getOwnPropertyNames(window).filter(
        (name) => !clean.has(name) && !name.startsWith("__") && name !== "frame"
      );
    });
    assert.deepEqual(added.sort(), ["refreshDesktopState", "showServerSettings"]);
  } finally {
    await context.close();
  }
});

test("without a saved server the first-launch form shows and takes the focus", async () => {
  const { context, page, errors } = await h.openPage(env, { fake: { state: { servers: [], os: "Linux" } } });
  try {
    await h.waitForView(page, "first");
    await page.waitForFunction(() => document.activeElement.matches("[data-first-address]"));
    assert.equal(await h.text(page, "[data-version]"), `v${h.VERSION} · Linux`);
    assert.equal(await h.text(page, "[data-open] kbd"), "Ctrl+O");
    assert.deepEqual(
      (await h.calls(page)).map((c) => c.command),
      ["desktop_state"]
    );
    assert.deepEqual(await page.evaluate(() => window.__violations || []), []);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the key hint reads Ctrl+O on every system but macOS", async () => {
  const cases = [
    { os: "Linux", hint: "Ctrl+O" },
    { os: "Windows", hint: "Ctrl+O" },
    { os: "macos", hint: "Ctrl+O" },
    { os: "macOS", hint: "⌘O" }
  ];
  for (const c of cases) {
    const { context, page } = await h.openPage(env, { fake: { state: { servers: [], os: c.os } } });
    try {
      await h.waitForView(page, "first");
      assert.equal(await h.text(page, "[data-open] kbd"), c.hint, c.os);
      assert.equal(await h.text(page, "[data-version]"), `v${h.VERSION} · ${c.os}`);
    } finally {
      await context.close();
    }
  }
});

test("a failing start shows the first-launch view with the native text", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { fail: { desktop_state: "Paramètres illisibles." } }
  });
  try {
    await h.waitForView(page, "first");
    assert.equal(await h.text(page, "[data-result]"), "Paramètres illisibles.");
  } finally {
    await context.close();
  }
});

test("automatic opening: splash, then the platform once the server answers; a reload goes home", async () => {
  const { context, page, errors } = await h.openPage(env, {
    fake: {
      state: { active: SERVER_A.url, servers: [SERVER_A], auto_open: true },
      hold: { check_active: true }
    }
  });
  try {
    await h.waitForView(page, "splash");
    assert.equal(await h.text(page, "[data-splash-host]"), "Ministère de la santé");
    assert.equal(await page.evaluate(() => sessionStorage.getItem("orva-desktop-auto")), "1");
    assert.equal(await page.evaluate(() => window.__fake.release("check_active")), 1);
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "open_platform"));
    const open = await h.calls(page, "open_platform");
    assert.deepEqual(open.map((c) => c.args), [{ target: "home" }]);
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent !== "");
    assert.equal(
      await h.text(page, "[data-result]"),
      "Plateforme ouverte automatiquement. Cette fenêtre reste disponible pour changer de serveur."
    );
    // The page stays on the splash while the native side hides the window.
    assert.equal(await h.view(page), "splash");

    // The native side closes the platform; a reload in the same launch
    // must not open it again.
    await page.evaluate(() => {
      window.__fake.state.platform_open = false;
      window.__fake.persist();
    });
    await page.reload();
    await h.waitForView(page, "home");
    await page.evaluate(() => window.__fake.release("check_active"));
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
    assert.deepEqual(
      (await h.calls(page, "open_platform")).length,
      0,
      "a reload in the same launch opened the platform again"
    );
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("automatic opening is skipped when the platform is open or the switch is off", async () => {
  const cases = [
    { name: "platform open", state: { auto_open: true, platform_open: true } },
    { name: "switch off", state: { auto_open: false, platform_open: false } }
  ];
  for (const c of cases) {
    const { context, page } = await h.openPage(env, {
      fake: { state: Object.assign({ active: SERVER_A.url, servers: [SERVER_A] }, c.state) }
    });
    try {
      await h.waitForView(page, "home");
      await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
      assert.equal((await h.calls(page, "open_platform")).length, 0, c.name);
    } finally {
      await context.close();
    }
  }
});

test("a failing session storage counts as not tried", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: SERVER_A.url, servers: [SERVER_A], auto_open: true } },
    beforeLoad: (p) =>
      p.addInitScript(() => {
        Object.defineProperty(window, "sessionStorage", {
          get() {
            throw new Error("denied");
          }
        });
      })
  });
  try {
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "open_platform"));
  } finally {
    await context.close();
  }
});

test("a failed automatic check shows home; the next success still opens the platform", async () => {
  const url = SERVER_A.url;
  const { context, page } = await h.openPage(env, {
    fake: {
      state: { active: url, servers: [SERVER_A], auto_open: true },
      probes: { [url]: { web_ok: false, backend_ok: false, latency_ms: 0, message: "Serveur injoignable." } }
    }
  });
  try {
    await h.waitForView(page, "home");
    assert.equal(await page.getAttribute(".od-status", "data-status"), "down");
    assert.equal((await h.calls(page, "open_platform")).length, 0);
    await page.evaluate((u) => delete window.__fake.probes[u], url);
    await page.click("[data-recheck]");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "open_platform"));
    // A later success does not open it again.
    const checks = (await h.calls(page, "check_active")).length;
    await page.evaluate(() => window.refreshDesktopState());
    await page.waitForFunction(
      (n) => window.__fake.calls.filter((c) => c.command === "check_active").length > n,
      checks
    );
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
    assert.equal((await h.calls(page, "open_platform")).length, 1);
  } finally {
    await context.close();
  }
});

test("a refresh from the native side leaves the splash for home", async () => {
  const { context, page } = await h.openPage(env, {
    fake: {
      state: { active: SERVER_A.url, servers: [SERVER_A], auto_open: true },
      hold: { check_active: true }
    }
  });
  try {
    await h.waitForView(page, "splash");
    await page.evaluate(() => window.refreshDesktopState());
    await h.waitForView(page, "home");
    assert.equal(await h.text(page, "[data-active-label]"), "Ministère de la santé");
  } finally {
    await context.close();
  }
});

test("'Rester sur cet écran' abandons the automatic opening", async () => {
  const { context, page } = await h.openPage(env, {
    fake: {
      state: { active: SERVER_A.url, servers: [SERVER_A], auto_open: true },
      hold: { check_active: true }
    }
  });
  try {
    await h.waitForView(page, "splash");
    await page.click("[data-cancel-auto]");
    await h.waitForView(page, "home");
    await page.evaluate(() => {
      window.__fake.hold = {};
      window.__fake.release("check_active");
    });
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
    assert.equal((await h.calls(page, "open_platform")).length, 0);
  } finally {
    await context.close();
  }
});

test("refresh from the native side: home with servers, first without, text on failure", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: SERVER_A.url, servers: [SERVER_A, SERVER_B] } }
  });
  try {
    await h.waitForView(page, "home");
    assert.equal(await h.text(page, "[data-active-label]"), "Ministère de la santé");
    assert.equal(await h.text(page, "[data-active-initials]"), "MD");

    await page.evaluate((b) => {
      window.__fake.state.active = b;
      window.__fake.state.platform_open = true;
      window.refreshDesktopState();
    }, SERVER_B.url);
    await page.waitForFunction(() => document.querySelector("[data-active-label]").textContent === "siege.example:8443");
    assert.equal(await h.text(page, "[data-open] span"), "Revenir à la plateforme");
    assert.equal(await h.text(page, "[data-active-initials]"), "SE");

    await page.evaluate(() => {
      window.__fake.fail.desktop_state = "État indisponible.";
      window.refreshDesktopState();
    });
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent === "État indisponible.");
    assert.equal(await h.view(page), "home");

    await page.evaluate(() => {
      delete window.__fake.fail.desktop_state;
      window.__fake.state.servers = [];
      window.__fake.state.active = "";
      window.refreshDesktopState();
    });
    await h.waitForView(page, "first");
  } finally {
    await context.close();
  }
});

test("showServerSettings opens the drawer once a state was received", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: SERVER_A.url, servers: [SERVER_A] } }
  });
  try {
    await h.waitForView(page, "home");
    await page.evaluate(() => window.showServerSettings());
    await page.waitForSelector("#server-settings.is-open");
    assert.equal(await page.getAttribute("#server-settings", "aria-hidden"), "false");
    assert.equal(await page.locator("[data-server-list] .od-srv").count(), 1);
  } finally {
    await context.close();
  }
});

test("showServerSettings after the automatic opening leaves the splash for home", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: SERVER_A.url, servers: [SERVER_A], auto_open: true } }
  });
  try {
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "open_platform"));
    assert.equal(await h.view(page), "splash");
    await page.evaluate(() => window.showServerSettings());
    await page.waitForSelector("#server-settings.is-open");
    assert.equal(await h.view(page), "home");
  } finally {
    await context.close();
  }
});

test("the page runs under the shell's policy, which blocks inline scripts", async () => {
  const { context, page } = await h.openPage(env, { fake: { state: { servers: [] } }, navigate: false });
  try {
    const response = await page.goto(`${env.origin}/index.html`);
    assert.equal(response.headers()["content-security-policy"], env.policy);
    assert.match(env.policy, /script-src 'self' 'unsafe-inline' 'sha256-[A-Za-z0-9+/]{43}=' 'sha256-/);
    await h.waitForView(page, "first");
    const ran = await page.evaluate(async () => {
      const script = document.createElement("script");
      script.textContent = "window.__inline = 1;";
      document.body.appendChild(script);
      await new Promise((resolve) => setTimeout(resolve, 50));
      return { inline: window.__inline, violations: window.__violations || [] };
    });
    assert.equal(ran.inline, undefined);
    assert.equal(ran.violations.length, 1);
    assert.match(ran.violations[0], /^script-src/);
  } finally {
    await context.close();
  }
});
