// The drawer and the saved servers: opening and closing, the two forms and
// their diagnostic lists, "Utiliser", editing and the two-step removal.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./helpers");

const env = h.environment(test);

const A = h.server("https://orva.ministere.example/", "Ministère", { last_ok: 1, last_latency_ms: 80 });
const B = h.server("https://siege.example:8443/", "", { last_ok: 0, last_latency_ms: 0 });
const C = h.server("https://formation.example/", "Formation", { last_ok: 1, last_latency_ms: 35 });

const STEPS = [
  "Adresse valide et sécurisée (HTTPS)",
  "Serveur Web Orva joignable",
  "Service de données (Backend) disponible"
];

async function diag(page, selector) {
  return page.$$eval(`${selector} li`, (items) =>
    items.map((li) => ({ text: li.textContent, state: li.dataset.state || "", summary: li.classList.contains("is-summary") }))
  );
}

function expectedDiag(states, message) {
  return STEPS.map((text, i) => ({ text, state: states[i], summary: false })).concat([
    { text: message, state: "", summary: true }
  ]);
}

async function rows(page) {
  return page.$$eval("[data-server-list] > *", (nodes) =>
    nodes.map((row) => ({
      cls: row.className,
      texts: Array.from(row.querySelectorAll("strong, small")).map((n) => n.textContent),
      buttons: Array.from(row.querySelectorAll("button")).map((b) => b.getAttribute("aria-label") || b.textContent)
    }))
  );
}

async function openWith(state, extra = {}) {
  const opened = await h.openPage(env, Object.assign({ fake: Object.assign({ state }, extra.fake || {}) }, extra.options || {}));
  await h.waitForView(opened.page, state.servers && state.servers.length ? "home" : "first");
  return opened;
}

async function openDrawer(page) {
  await page.click("[data-settings-toggle]");
  await page.waitForSelector("#server-settings.is-open");
}

test("the drawer opens and closes by its toggle, its close button, the backdrop and Escape", async () => {
  const { context, page, errors } = await openWith({ active: A.url, servers: [A] });
  try {
    const ways = [
      // The open drawer covers the toggle; keyboard users still reach it.
      { name: "toggle", close: () => page.$eval("[data-settings-toggle]", (b) => b.click()) },
      { name: "close button", close: () => page.click("#server-settings [data-drawer-close]") },
      { name: "backdrop", close: () => page.mouse.click(40, 300) },
      { name: "Escape", close: () => page.keyboard.press("Escape") }
    ];
    for (const way of ways) {
      await openDrawer(page);
      assert.equal(await page.getAttribute("#server-settings", "aria-hidden"), "false", way.name);
      assert.equal(await page.getAttribute("[data-settings-toggle]", "aria-expanded"), "true", way.name);
      assert.equal(await page.isVisible(".od-backdrop"), true, way.name);
      await page.waitForFunction(() => document.activeElement === document.getElementById("server"));
      await way.close();
      await page.waitForFunction(() => !document.getElementById("server-settings").classList.contains("is-open"));
      assert.equal(await page.getAttribute("#server-settings", "aria-hidden"), "true", way.name);
      assert.equal(await page.getAttribute("[data-settings-toggle]", "aria-expanded"), "false", way.name);
      await page.waitForFunction(() => document.querySelector(".od-backdrop").hidden);
      // Once slid out, nothing of the drawer can be reached.
      await page.waitForFunction(() => getComputedStyle(document.getElementById("server-settings")).visibility === "hidden");
    }
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("reopening right after closing keeps the backdrop", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A] });
  try {
    await openDrawer(page);
    await page.keyboard.press("Escape");
    await page.click("[data-settings-toggle]");
    await page.waitForTimeout(300);
    assert.equal(await page.isVisible(".od-backdrop"), true);
    assert.equal(await page.evaluate(() => document.getElementById("server-settings").classList.contains("is-open")), true);
  } finally {
    await context.close();
  }
});

test("typing in the drawer at once keeps the keyboard where the user put it", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A] });
  try {
    // The page's timers run on a clock the test moves, so the user's click
    // always lands between the drawer showing and its delayed focus, however
    // slow the machine.
    await page.clock.install();
    await page.click("[data-settings-toggle]");
    await page.clock.runFor(20);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById("server-settings")).visibility), "visible");
    await page.focus("[data-server-label]");
    await page.clock.runFor(300);
    assert.equal(await page.evaluate(() => document.activeElement.matches("[data-server-label]")), true);
    await page.keyboard.type("Intranet");
    assert.equal(await page.inputValue("[data-server-label]"), "Intranet");
    assert.equal(await page.inputValue("[data-server]"), "");
  } finally {
    await context.close();
  }
});

test("server rows: active first style, names, check times and actions", async () => {
  const now = Math.floor(Date.now() / 1000);
  const recent = Object.assign({}, C, { last_ok: now - 120 });
  const { context, page } = await openWith({ active: A.url, servers: [A, B, recent] });
  try {
    await page.evaluate(() => (window.__fake.hold = { check_active: true }));
    await openDrawer(page);
    const got = await rows(page);
    assert.equal(got.length, 3);
    assert.equal(got[0].cls, "od-srv is-active");
    assert.equal(got[0].texts[0], "Ministère");
    assert.equal(got[0].texts[1], A.url);
    assert.match(got[0].texts[2], /^Actif · vérifié /);
    assert.deepEqual(got[0].buttons, ["Modifier Ministère", "Retirer Ministère"]);
    assert.deepEqual(got[1], {
      cls: "od-srv",
      texts: ["siege.example:8443", B.url, "Vérifié jamais vérifié"],
      buttons: ["Utiliser", "Modifier siege.example:8443", "Retirer siege.example:8443"]
    });
    assert.deepEqual(got[2].texts, ["Formation", C.url, "Vérifié il y a 2 min · 35 ms"]);
    const titles = await page.$$eval("[data-server-list] .od-icon", (b) => b.map((n) => n.title + " " + n.textContent));
    assert.deepEqual(titles.slice(0, 2), ["Modifier ✎", "Retirer 🗑"]);
    assert.equal(await page.locator("[data-server-list] .od-srv__avatar").first().textContent(), "M");
  } finally {
    await context.close();
  }
});

test("with no saved server the drawer says so", async () => {
  const { context, page } = await openWith({ servers: [] });
  try {
    await openDrawer(page);
    assert.deepEqual(await rows(page), [{ cls: "", texts: [], buttons: [] }]);
    assert.equal(await h.text(page, "[data-server-list] p"), "Aucun serveur enregistré.");
  } finally {
    await context.close();
  }
});

test("'Tester' shows a pending list, then the three steps and the message", async () => {
  const failing = "https://web-seul.example/";
  const cases = [
    { name: "all up", address: "orva.example", states: ["ok", "ok", "ok"], message: "Connexion vérifiée en 42 ms." },
    {
      name: "back end down",
      address: failing,
      states: ["ok", "ok", "bad"],
      message: "Le Web Orva répond, mais son service de données (Backend) est indisponible."
    },
    { name: "not an Orva server", address: "https://autre.example", states: ["ok", "bad", "skip"], message: "Ce serveur n’est pas un Web Orva." },
    { name: "bad address", address: "", states: ["bad", "skip", "skip"], message: "Indiquez l’adresse Web de votre institution." }
  ];
  const { context, page } = await openWith(
    { active: A.url, servers: [A] },
    {
      fake: {
        probes: {
          [failing]: { web_ok: true, backend_ok: false, message: cases[1].message },
          "https://autre.example/": { web_ok: false, backend_ok: false, message: cases[2].message }
        },
        hold: { probe_server: true }
      }
    }
  );
  try {
    await openDrawer(page);
    for (const c of cases) {
      await page.fill("[data-server]", c.address);
      await page.click("[data-probe]");
      assert.equal(await page.isDisabled("[data-probe]"), true, c.name);
      assert.deepEqual(
        await diag(page, "[data-diag]"),
        STEPS.map((text) => ({ text, state: "", summary: false })),
        c.name
      );
      await page.evaluate(() => window.__fake.release("probe_server"));
      await page.waitForFunction(() => !document.querySelector("[data-probe]").disabled);
      assert.deepEqual(await diag(page, "[data-diag]"), expectedDiag(c.states, c.message), c.name);
    }
    const probes = await h.calls(page, "probe_server");
    assert.deepEqual(probes.map((p) => p.args), cases.map((c) => ({ address: c.address })));
    assert.equal((await h.calls(page, "save_server")).length, 0);
  } finally {
    await context.close();
  }
});

test("saving from the drawer: success, a failed test, and a refused address", async () => {
  const down = "https://panne.example/";
  const { context, page } = await openWith(
    { active: A.url, servers: [A] },
    { fake: { probes: { [down]: { web_ok: false, backend_ok: false, latency_ms: 0, message: "Serveur injoignable." } } } }
  );
  try {
    await openDrawer(page);

    // A refusal: the text as summary, nothing saved, both buttons usable again.
    await page.fill("[data-server]", "http://intranet");
    await page.fill("[data-server-label]", "Intranet");
    await page.click("[data-test]");
    await page.waitForFunction(() => document.querySelector("[data-diag] .is-summary"));
    assert.deepEqual(
      await diag(page, "[data-diag]"),
      expectedDiag(["bad", "skip", "skip"], "L’adresse doit commencer par https://.")
    );
    assert.equal(await page.isEnabled("[data-test]"), true);
    assert.equal(await page.isEnabled("[data-probe]"), true);
    assert.equal(await page.inputValue("[data-server]"), "http://intranet");

    // A test that fails: the diagnostic, nothing saved, the fields kept.
    await page.fill("[data-server]", down);
    await page.click("[data-test]");
    await page.waitForFunction(() => document.querySelector("[data-diag] .is-summary")?.textContent === "Serveur injoignable.");
    assert.equal((await rows(page)).length, 1);
    assert.equal(await page.inputValue("[data-server]"), down);

    // Success: fields emptied, rows rebuilt, home shown, message, drawer open.
    await page.fill("[data-server]", "Nouveau.example");
    await page.fill("[data-server-label]", "  Nouveau site  ");
    await page.click("[data-test]");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent !== "");
    assert.equal(await h.text(page, "[data-result]"), "Serveur vérifié et enregistré sur ce PC.");
    assert.equal(await page.inputValue("[data-server]"), "");
    assert.equal(await page.inputValue("[data-server-label]"), "");
    const got = await rows(page);
    assert.deepEqual(got.map((r) => r.texts[0]), ["Nouveau site", "Ministère"]);
    assert.equal(got[0].cls, "od-srv is-active");
    assert.equal(await h.view(page), "home");
    assert.equal(await h.text(page, "[data-active-label]"), "Nouveau site");
    assert.equal(await page.getAttribute("#server-settings", "aria-hidden"), "false");

    const saves = await h.calls(page, "save_server");
    assert.deepEqual(saves.map((c) => c.args), [
      { address: "http://intranet", label: "Intranet" },
      { address: down, label: "Intranet" },
      { address: "Nouveau.example", label: "  Nouveau site  " }
    ]);
  } finally {
    await context.close();
  }
});

test("both save buttons are disabled while saving", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A] }, { fake: { hold: { save_server: true } } });
  try {
    await openDrawer(page);
    await page.fill("[data-server]", "https://autre.example");
    await page.press("[data-server]", "Enter");
    await page.waitForFunction(() => window.__fake.held.length === 1);
    assert.equal(await page.isDisabled("[data-test]"), true);
    assert.equal(await page.isDisabled("[data-probe]"), true);
    assert.equal(await page.locator("[data-diag] li").count(), 3);
    await page.evaluate(() => window.__fake.release("save_server"));
    await page.waitForFunction(() => !document.querySelector("[data-test]").disabled);
    assert.equal(await page.isEnabled("[data-probe]"), true);
  } finally {
    await context.close();
  }
});

test("the first-launch form saves, opens the platform and shows home", async () => {
  const { context, page, errors } = await openWith({ servers: [] });
  try {
    // The browser's own validation is off: an empty field reaches the native side.
    await page.click("[data-first-form] button");
    await page.waitForFunction(() => document.querySelector("[data-first-diag] .is-summary"));
    assert.deepEqual(
      await diag(page, "[data-first-diag]"),
      expectedDiag(["bad", "skip", "skip"], "Indiquez l’adresse Web de votre institution.")
    );
    assert.equal(await h.view(page), "first");

    await page.fill("[data-first-address]", "orva.example");
    await page.fill("[data-first-label]", "Ministère — production");
    await page.click("[data-first-form] button");
    await h.waitForView(page, "home");
    const opens = await h.calls(page, "open_platform");
    assert.deepEqual(opens.map((c) => c.args), [{ target: "home" }]);
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
    assert.equal(
      await h.text(page, "[data-result]"),
      "Plateforme ouverte automatiquement. Cette fenêtre reste disponible pour changer de serveur."
    );
    assert.equal(await h.text(page, "[data-active-label]"), "Ministère — production");
    assert.equal(await h.text(page, "[data-active-initials]"), "MP");
    assert.equal(await page.isEnabled("[data-first-form] button"), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the first-launch form: a failed opening leaves its text and shows home", async () => {
  const { context, page } = await openWith({ servers: [] }, { fake: { fail: { open_platform: "Fenêtre indisponible." } } });
  try {
    await page.fill("[data-first-address]", "https://orva.example");
    await page.click("[data-first-form] button");
    await h.waitForView(page, "home");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent === "Fenêtre indisponible.");
  } finally {
    await context.close();
  }
});

test("'Utiliser' selects a server when the platform is closed and only warns when it is open", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A, C], platform_open: true });
  try {
    await openDrawer(page);
    await page.click(".od-srv:nth-child(2) >> text=Utiliser");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent !== "");
    assert.equal(
      await h.text(page, "[data-result]"),
      "Fermez d’abord la fenêtre de la plateforme pour changer de serveur."
    );
    assert.equal((await h.calls(page, "select_server")).length, 0);

    // The platform window closed without this page hearing of it: the page
    // asks again before refusing.
    await page.evaluate(() => {
      window.__fake.state.platform_open = false;
    });
    const checks = (await h.calls(page, "check_active")).length;
    await page.click(".od-srv:nth-child(2) >> text=Utiliser");
    await page.waitForFunction(() => document.querySelector("[data-active-label]").textContent === "Formation");
    assert.deepEqual((await h.calls(page, "select_server")).map((c) => c.args), [{ url: C.url }]);
    const got = await rows(page);
    assert.equal(got[1].cls, "od-srv is-active");
    assert.deepEqual(got[0].buttons, ["Utiliser", "Modifier Ministère", "Retirer Ministère"]);
    // Home checks the new active server.
    await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.command === "check_active").length > n, checks);
  } finally {
    await context.close();
  }
});

test("'Utiliser' leaves the splash for home", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: A.url, servers: [A, C], auto_open: true }, hold: { check_active: true } }
  });
  try {
    await h.waitForView(page, "splash");
    await openDrawer(page);
    await page.click(".od-srv:nth-child(2) >> text=Utiliser");
    await h.waitForView(page, "home");
  } finally {
    await context.close();
  }
});

test("the edit button fills the drawer form", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A, B] });
  try {
    await openDrawer(page);
    await page.click("[aria-label='Modifier Ministère']");
    assert.equal(await page.inputValue("[data-server]"), A.url);
    assert.equal(await page.inputValue("[data-server-label]"), "Ministère");
    assert.equal(await page.evaluate(() => document.activeElement.id), "server");
    await page.click("[aria-label='Modifier siege.example:8443']");
    assert.equal(await page.inputValue("[data-server]"), B.url);
    assert.equal(await page.inputValue("[data-server-label]"), "");
  } finally {
    await context.close();
  }
});

test("removal asks first; 'Annuler' takes the question back; a second click adds no second box", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A, C] });
  try {
    await openDrawer(page);
    await page.click("[aria-label='Retirer Formation']");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Retirer");
    await page.click("[aria-label='Retirer Formation']");
    assert.equal(await page.locator(".od-srv__confirm").count(), 1);
    const box = await page.$eval(".od-srv__confirm", (b) => ({
      role: b.getAttribute("role"),
      question: b.querySelector("span").textContent,
      buttons: Array.from(b.querySelectorAll("button")).map((x) => x.className + "|" + x.textContent)
    }));
    assert.deepEqual(box, {
      role: "alert",
      question: "Retirer « Formation » de ce PC ?",
      buttons: ["od-btn is-small is-remove|Retirer", "od-btn is-small is-ghost|Annuler"]
    });
    await page.click(".od-srv__confirm .is-ghost");
    assert.equal(await page.locator(".od-srv__confirm").count(), 0);
    assert.equal((await h.calls(page, "remove_server")).length, 0);

    await page.click("[aria-label='Retirer Ministère']");
    assert.equal(
      await h.text(page, ".od-srv__confirm span"),
      "Retirer « Ministère » de ce PC ? Un autre serveur enregistré deviendra actif."
    );
  } finally {
    await context.close();
  }
});

test("removal with the platform open: the active server is refused, another one goes", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A, C], platform_open: true });
  try {
    await openDrawer(page);
    await page.click("[aria-label='Retirer Ministère']");
    await page.click(".od-srv__confirm .is-remove");
    await page.waitForFunction(() => document.querySelector(".od-srv__confirm span").textContent.startsWith("Fermez"));
    assert.equal(
      await h.text(page, ".od-srv__confirm span"),
      "Fermez d’abord la fenêtre de la plateforme ouverte sur ce serveur, puis recommencez."
    );
    assert.equal(await page.isEnabled(".od-srv__confirm .is-remove"), true);
    assert.equal((await h.calls(page, "remove_server")).length, 0);

    await page.click("[aria-label='Retirer Formation']");
    await page.click(".od-srv:nth-child(2) .od-srv__confirm .is-remove");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent !== "");
    assert.equal(await h.text(page, "[data-result]"), "« Formation » a été retiré de ce PC.");
    assert.deepEqual((await h.calls(page, "remove_server")).map((c) => c.args), [{ url: C.url }]);
    assert.deepEqual((await rows(page)).map((r) => r.texts[0]), ["Ministère"]);
    assert.equal(await h.view(page), "home");
  } finally {
    await context.close();
  }
});

test("removing the active server makes the next one active", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A, C] });
  try {
    await openDrawer(page);
    await page.click("[aria-label='Retirer Ministère']");
    await page.click(".od-srv__confirm .is-remove");
    await page.waitForFunction(() => document.querySelector("[data-active-label]").textContent === "Formation");
    const got = await rows(page);
    assert.equal(got.length, 1);
    assert.equal(got[0].cls, "od-srv is-active");
  } finally {
    await context.close();
  }
});

test("a refused removal keeps the row and lets the user try again", async () => {
  const { context, page } = await openWith(
    { active: A.url, servers: [A, C] },
    { fake: { fail: { remove_server: "Enregistrement impossible." } } }
  );
  try {
    await openDrawer(page);
    await page.click("[aria-label='Retirer Formation']");
    await page.click(".od-srv__confirm .is-remove");
    await page.waitForFunction(() => document.querySelector(".od-srv__confirm span").textContent.startsWith("Retrait"));
    assert.equal(await h.text(page, ".od-srv__confirm span"), "Retrait impossible : Enregistrement impossible.");
    assert.equal(await page.isEnabled(".od-srv__confirm .is-remove"), true);
    assert.equal(await page.isEnabled(".od-srv__confirm .is-ghost"), true);
    assert.equal((await rows(page)).length, 2);
  } finally {
    await context.close();
  }
});

test("removing the last server closes the drawer and shows the first-launch form", async () => {
  const { context, page } = await openWith({ active: A.url, servers: [A] });
  try {
    await openDrawer(page);
    await page.click("[aria-label='Retirer Ministère']");
    assert.equal(await h.text(page, ".od-srv__confirm span"), "Retirer « Ministère » de ce PC ?");
    await page.click(".od-srv__confirm .is-remove");
    await h.waitForView(page, "first");
    assert.equal(await h.text(page, "[data-result]"), "« Ministère » a été retiré de ce PC.");
    assert.equal(await page.getAttribute("#server-settings", "aria-hidden"), "true");
    await page.waitForFunction(() => document.querySelector(".od-backdrop").hidden);
    assert.equal(await page.isVisible("[data-first-form]"), true);
  } finally {
    await context.close();
  }
});
