// The home view: the active server's header (relative times, initials), the
// open buttons and Ctrl+O, the quick tiles, the switch and the update link.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./helpers");

const env = h.environment(test);

const URL_A = "https://orva.example/";
const START = new Date("2026-12-12T10:00:00Z").getTime();
// The page's paused clock stands one second after START (see helpers).
const NOW = START / 1000 + 1;

async function openHome(state = {}, fake = {}, options = {}) {
  const opened = await h.openPage(
    env,
    Object.assign(
      {
        fake: Object.assign(
          { state: Object.assign({ active: URL_A, servers: [h.server(URL_A, "Siège", { last_ok: NOW })] }, state) },
          fake
        )
      },
      options
    )
  );
  await h.waitForView(opened.page, "home");
  return opened;
}

// Replaces the native state's servers and asks the page to refresh.
async function refreshWith(page, servers) {
  await page.evaluate((list) => {
    window.__fake.state.servers = list;
    window.__fake.state.active = list[0].url;
    window.refreshDesktopState();
  }, servers);
  await page.waitForFunction(
    (list) => window.__fake.calls.filter((c) => c.command === "desktop_state").length > 0 &&
      document.querySelector("[data-active-host]").textContent.startsWith(list[0].url + " · "),
    servers
  );
}

test("relative times of the last successful check", async () => {
  const cases = [
    { name: "never", last_ok: 0, want: "jamais vérifié" },
    { name: "in the future", last_ok: NOW + 3600, want: "à l’instant" },
    { name: "59 s", last_ok: NOW - 59, want: "à l’instant" },
    { name: "60 s", last_ok: NOW - 60, want: "il y a 1 min" },
    { name: "89 s", last_ok: NOW - 89, want: "il y a 1 min" },
    { name: "90 s rounds up", last_ok: NOW - 90, want: "il y a 2 min" },
    { name: "59.5 min", last_ok: NOW - 3570, want: "il y a 60 min" },
    { name: "one hour", last_ok: NOW - 3600, want: "il y a 1 h" },
    { name: "1.5 h rounds up", last_ok: NOW - 5400, want: "il y a 2 h" },
    { name: "just under a day", last_ok: NOW - 86399, want: "il y a 24 h" },
    { name: "a day", last_ok: NOW - 86400, want: "11 déc. 2026" },
    { name: "long ago", last_ok: Date.UTC(2025, 4, 3, 12) / 1000, want: "3 mai 2025" }
  ];
  // The check never answers, so that it does not stamp a new time.
  const { context, page } = await openHome({}, { hold: { check_active: true } }, { clock: START });
  try {
    for (const c of cases) {
      const url = `https://t${cases.indexOf(c)}.example/`;
      await refreshWith(page, [h.server(url, "Test", { last_ok: c.last_ok })]);
      assert.equal(
        await h.text(page, "[data-active-host]"),
        `${url} · dernière connexion réussie : ${c.want}`,
        c.name
      );
    }
  } finally {
    await context.close();
  }
});

test("initials of a label, or of the host without one", async () => {
  const cases = [
    { label: "Ministère de la santé", name: "Ministère de la santé", want: "MD" },
    { label: "!!! — ???", name: "!!! — ???", want: "O" },
    { label: "siège", name: "siège", want: "S" },
    { label: "  santé   publique  ", name: "  santé   publique  ", want: "SP" },
    { label: "l’équipe projet", name: "l’équipe projet", want: "LÉ" },
    { label: "Ärzte—Nord", name: "Ärzte—Nord", want: "ÄN" },
    { label: "2e bureau", name: "2e bureau", want: "2B" },
    { label: "", name: "orva.example:8443", want: "OE", url: "https://orva.example:8443/" }
  ];
  const { context, page } = await openHome({}, { hold: { check_active: true } });
  try {
    for (const c of cases) {
      const url = c.url || `https://i${cases.indexOf(c)}.example/`;
      await refreshWith(page, [h.server(url, c.label, { last_ok: 0 })]);
      assert.equal(await h.text(page, "[data-active-initials]"), c.want, JSON.stringify(c.label));
      assert.equal(await h.text(page, "[data-active-label]"), c.name);
    }
    // The drawer's rows use the same rule.
    await page.click("[data-settings-toggle]");
    assert.equal(await h.text(page, ".od-srv__avatar"), "OE");
  } finally {
    await context.close();
  }
});

test("the open buttons and Ctrl+O open their targets", async () => {
  const { context, page } = await openHome();
  try {
    await page.click("[data-open]");
    await page.click("[data-open-offline]");
    await page.click("[data-open-outbox]");
    await page.keyboard.press("Control+o");
    await page.keyboard.press("Control+Shift+O");
    await page.keyboard.press("Meta+o");
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === "open_platform").length === 6);
    assert.deepEqual(
      (await h.calls(page, "open_platform")).map((c) => c.args.target),
      ["home", "offline", "outbox", "home", "home", "home"]
    );
    assert.equal(await h.text(page, "[data-result]"), "");
  } finally {
    await context.close();
  }
});

test("Ctrl+O does nothing outside home and the browser's own action is suppressed", async () => {
  const { context, page } = await h.openPage(env, { fake: { state: { servers: [] } } });
  try {
    await h.waitForView(page, "first");
    const prevented = await page.evaluate(() => {
      const event = new KeyboardEvent("keydown", { key: "o", ctrlKey: true, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
    assert.equal((await h.calls(page, "open_platform")).length, 0);
  } finally {
    await context.close();
  }
});

test("a refused opening shows its text and the home view", async () => {
  const { context, page } = await openHome({}, { fail: { open_platform: "Destination inconnue." } });
  try {
    await page.click("[data-open-outbox]");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent === "Destination inconnue.");
    assert.equal(await h.view(page), "home");
  } finally {
    await context.close();
  }
});

test("quick tiles are made once, in order, with their symbols", async () => {
  const { context, page } = await openHome({
    quick: [...h.QUICK, { id: "translator", label: "<b>Traducteur</b>" }]
  });
  try {
    assert.equal(await page.isVisible("[data-quick-block]"), true);
    const chips = await page.$$eval("[data-quick] > *", (nodes) =>
      nodes.map((n) => ({
        tag: n.tagName + "." + n.className + ":" + n.type,
        icon: n.querySelector("b").textContent,
        hidden: n.querySelector("b").getAttribute("aria-hidden"),
        label: n.querySelector("span").textContent
      }))
    );
    assert.deepEqual(
      chips.map((c) => c.icon + " " + c.label),
      [
        "◔ Tableaux de bord",
        "☑ Mes tâches et attributions",
        "✉ Requêtes",
        "☏ Vimu",
        "☁ Cloud",
        "@ Webmail",
        "▦ Agenda",
        "✎ Outils du bureau",
        "› <b>Traducteur</b>"
      ]
    );
    assert.ok(chips.every((c) => c.tag === "BUTTON.od-chip:button" && c.hidden === "true"));

    await page.click("[data-quick] >> text=Vimu");
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === "open_platform"));
    assert.deepEqual((await h.calls(page, "open_platform")).map((c) => c.args), [{ target: "team" }]);

    // A later state with other entries does not rebuild them...
    await page.evaluate(() => {
      window.__fake.state.quick = [{ id: "cloud", label: "Cloud" }];
      window.refreshDesktopState();
    });
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === "desktop_state").length >= 2);
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === "check_active").length >= 2);
    assert.equal(await page.locator("[data-quick] .od-chip").count(), 9);
    // ...and an empty list hides the block.
    await page.evaluate(() => {
      window.__fake.state.quick = [];
      window.refreshDesktopState();
    });
    await page.waitForFunction(() => document.querySelector("[data-quick-block]").hidden);
  } finally {
    await context.close();
  }
});

test("an empty quick list keeps the block hidden", async () => {
  const { context, page } = await openHome({ quick: [] });
  try {
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
    assert.equal(await page.isVisible("[data-quick-block]"), false);
    assert.equal(await page.locator("[data-quick] > *").count(), 0);
  } finally {
    await context.close();
  }
});

test("the automatic-opening switch saves its position and says what happens next", async () => {
  const { context, page } = await openHome({ auto_open: false, platform_open: true });
  try {
    assert.equal(await page.isChecked("[data-auto-open]"), false);
    await page.click(".od-switch");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent !== "");
    assert.equal(await h.text(page, "[data-result]"), "La plateforme s’ouvrira automatiquement au prochain démarrage.");
    await page.click(".od-switch");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent.startsWith("Cet"));
    assert.equal(await h.text(page, "[data-result]"), "Cet écran s’affichera au prochain démarrage.");
    // The keyboard reaches the hidden checkbox.
    await page.focus("[data-auto-open]");
    await page.keyboard.press("Space");
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.command === "set_auto_open").length === 3);
    assert.deepEqual(
      (await h.calls(page, "set_auto_open")).map((c) => c.args),
      [{ enabled: true }, { enabled: false }, { enabled: true }]
    );

    await page.evaluate(() => (window.__fake.fail.set_auto_open = "Enregistrement impossible."));
    await page.click(".od-switch");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent === "Enregistrement impossible.");
    assert.equal(await page.isChecked("[data-auto-open]"), false);
  } finally {
    await context.close();
  }
});

test("the update link: a searching message that clears 4 s after the answer", async () => {
  const { context, page } = await openHome({}, {}, { clock: START });
  try {
    await page.click("[data-check-update]");
    assert.equal(await h.text(page, "[data-result]"), "Recherche d’une mise à jour…");
    assert.equal((await h.calls(page, "check_update")).length, 1);
    await page.clock.runFor(3999);
    assert.equal(await h.text(page, "[data-result]"), "Recherche d’une mise à jour…");
    await page.clock.runFor(1);
    assert.equal(await h.text(page, "[data-result]"), "");

    // A message that arrives in the meantime is not wiped.
    await page.click("[data-check-update]");
    await page.click("[data-open-offline]");
    await page.evaluate(() => (window.__fake.fail.open_platform = "Fenêtre indisponible."));
    await page.click("[data-open]");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent === "Fenêtre indisponible.");
    await page.clock.runFor(5000);
    assert.equal(await h.text(page, "[data-result]"), "Fenêtre indisponible.");

    await page.evaluate(() => (window.__fake.fail.check_update = "Vérification des mises à jour indisponible."));
    await page.click("[data-check-update]");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent.startsWith("Vérification"));
    await page.clock.runFor(5000);
    assert.equal(await h.text(page, "[data-result]"), "Vérification des mises à jour indisponible.");
  } finally {
    await context.close();
  }
});

test("names and messages from the native side are shown as text, never as markup", async () => {
  const label = '<img src=x onerror="window.__owned=1">Siège';
  const { context, page } = await openHome(
    { servers: [h.server(URL_A, label, { last_ok: 1 })] },
    { fail: { open_platform: "<i>refus</i>" } }
  );
  try {
    assert.equal(await h.text(page, "[data-active-label]"), label);
    await page.click("[data-open]");
    await page.waitForFunction(() => document.querySelector("[data-result]").textContent === "<i>refus</i>");
    await page.click("[data-settings-toggle]");
    await page.click(".od-srv .od-icon[title='Retirer']");
    assert.equal(await h.text(page, ".od-srv__confirm span"), `Retirer « ${label} » de ce PC ?`);
    assert.equal(await page.locator("img[src='x']").count(), 0);
    assert.equal(await page.evaluate(() => window.__owned), undefined);
  } finally {
    await context.close();
  }
});
