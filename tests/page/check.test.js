// The active-server check: its states, the retry schedule with its countdown,
// "Réessayer" and the browser's network events. The page's clock is driven
// by playwright instead of waiting.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./helpers");

const env = h.environment(test);

const URL_A = "https://orva.example/";
const SERVER_A = h.server(URL_A, "Siège", { last_ok: 1 });
const START = new Date("2026-12-12T10:00:00Z").getTime();

const DOWN = { web_ok: false, backend_ok: false, latency_ms: 0, message: "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet." };
const DEGRADED = {
  web_ok: true,
  backend_ok: false,
  message:
    "Le Web Orva répond, mais son service de données (Backend) est indisponible. Réessayez plus tard ou travaillez hors connexion."
};

async function status(page) {
  return page.evaluate(() => ({
    kind: document.querySelector(".od-status").dataset.status,
    title: document.querySelector("[data-status-title]").textContent,
    detail: document.querySelector("[data-status-detail]").textContent,
    hint: !document.querySelector("[data-offline-hint]").hidden,
    retry: document.querySelector("[data-retry-in]").textContent,
    recheckShown: getComputedStyle(document.querySelector("[data-recheck]")).display !== "none"
  }));
}

async function checkCount(page) {
  return (await h.calls(page, "check_active")).length;
}

async function waitForChecks(page, n) {
  await page.waitForFunction(
    (count) => window.__fake.calls.filter((c) => c.command === "check_active").length >= count,
    n
  );
  // Let the answer of the last check reach the status box.
  await page.evaluate(() => new Promise((resolve) => queueMicrotask(resolve)));
}

test("the status box shows each outcome of the check", async () => {
  const cases = [
    {
      name: "all up",
      probes: {},
      want: { kind: "ok", title: "Serveur disponible", detail: "Connexion vérifiée en 42 ms.", hint: false, recheckShown: false }
    },
    {
      name: "back end down",
      probes: { [URL_A]: DEGRADED },
      want: { kind: "degraded", title: "Service de données indisponible", detail: DEGRADED.message, hint: true, recheckShown: true }
    },
    {
      name: "server down",
      probes: { [URL_A]: DOWN },
      want: { kind: "down", title: "Serveur injoignable", detail: DOWN.message, hint: true, recheckShown: true }
    },
    {
      name: "check refused",
      fail: { check_active: "Aucun serveur n’est encore configuré." },
      want: { kind: "down", title: "Vérification impossible", detail: "Aucun serveur n’est encore configuré.", hint: true, recheckShown: true }
    }
  ];
  for (const c of cases) {
    const { context, page, errors } = await h.openPage(env, {
      fake: { state: { active: URL_A, servers: [SERVER_A] }, probes: c.probes, fail: c.fail }
    });
    try {
      await page.waitForFunction(() => document.querySelector(".od-status").dataset.status !== "checking");
      const got = await status(page);
      delete got.retry;
      assert.deepEqual(got, c.want, c.name);
      assert.deepEqual(errors, [], c.name);
    } finally {
      await context.close();
    }
  }
});

test("while checking, the status names the host and the hint is hidden", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: "https://orva.example:8443/", servers: [h.server("https://orva.example:8443/", "")] }, hold: { check_active: true } }
  });
  try {
    await h.waitForView(page, "home");
    const got = await status(page);
    assert.equal(got.kind, "checking");
    assert.equal(got.title, "Vérification de la connexion…");
    assert.equal(got.detail, "orva.example:8443");
    assert.equal(got.hint, false);
  } finally {
    await context.close();
  }
});

test("a server that keeps failing is checked again after 15, 30, 60, 60 s", async () => {
  const { context, page } = await h.openPage(env, {
    clock: START,
    fake: { state: { active: URL_A, servers: [SERVER_A] }, probes: { [URL_A]: DOWN } }
  });
  try {
    await waitForChecks(page, 1);
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "down");
    assert.equal((await status(page)).retry, "dans 15 s");
    await page.clock.runFor(1000);
    assert.equal((await status(page)).retry, "dans 14 s");
    await page.clock.runFor(13000);
    assert.equal((await status(page)).retry, "dans 1 s");
    assert.equal(await checkCount(page), 1);

    const schedule = [
      { wait: 15000, next: "dans 30 s" },
      { wait: 30000, next: "dans 60 s" },
      { wait: 60000, next: "dans 60 s" },
      { wait: 60000, next: "dans 60 s" }
    ];
    let elapsed = 14000;
    let expected = 1;
    for (const step of schedule) {
      await page.clock.runFor(step.wait - elapsed - 1);
      assert.equal(await checkCount(page), expected, `no check before ${step.wait} ms`);
      await page.clock.runFor(1);
      expected += 1;
      await waitForChecks(page, expected);
      await page.waitForFunction((t) => document.querySelector("[data-retry-in]").textContent === t, step.next);
      elapsed = 0;
    }
    assert.equal(await checkCount(page), 5);
  } finally {
    await context.close();
  }
});

test("'Réessayer' checks at once and restarts the schedule at 15 s; success stops it", async () => {
  const { context, page } = await h.openPage(env, {
    clock: START,
    fake: { state: { active: URL_A, servers: [SERVER_A] }, probes: { [URL_A]: DOWN } }
  });
  try {
    await waitForChecks(page, 1);
    await page.clock.runFor(15000);
    await waitForChecks(page, 2);
    await page.waitForFunction(() => document.querySelector("[data-retry-in]").textContent === "dans 30 s");

    await page.click("[data-recheck]");
    await waitForChecks(page, 3);
    await page.waitForFunction(() => document.querySelector("[data-retry-in]").textContent === "dans 15 s");
    // The 30 s retry was replaced by one at 15 s.
    await page.clock.runFor(15000);
    await waitForChecks(page, 4);
    assert.equal(await checkCount(page), 4);

    // The server comes back: the next automatic check succeeds and no more are scheduled.
    await page.evaluate((u) => delete window.__fake.probes[u], URL_A);
    await page.clock.runFor(30000);
    await waitForChecks(page, 5);
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "ok");
    await page.clock.runFor(120000);
    assert.equal(await checkCount(page), 5);
    // A success reads the state again and shows the new time of the check.
    assert.match(await h.text(page, "[data-active-host]"), /dernière connexion réussie : à l’instant$/);
  } finally {
    await context.close();
  }
});

test("a refused check schedules no retry", async () => {
  const { context, page } = await h.openPage(env, {
    clock: START,
    fake: { state: { active: URL_A, servers: [SERVER_A] }, fail: { check_active: "Aucun serveur n’est encore configuré." } }
  });
  try {
    await waitForChecks(page, 1);
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "down");
    await page.clock.runFor(180000);
    assert.equal(await checkCount(page), 1);
  } finally {
    await context.close();
  }
});

test("offline and online: the pill, the title of a failure, and a check at once", async () => {
  const { context, page } = await h.openPage(env, {
    fake: { state: { active: URL_A, servers: [SERVER_A] }, probes: { [URL_A]: DOWN } }
  });
  try {
    await page.waitForFunction(() => document.querySelector(".od-status").dataset.status === "down");
    assert.equal(await h.text(page, "[data-net] span"), "Réseau disponible");
    assert.equal(await page.evaluate(() => document.querySelector("[data-net]").classList.contains("is-offline")), false);

    await context.setOffline(true);
    await page.waitForFunction(() => document.querySelector("[data-net] span").textContent === "Hors connexion");
    assert.equal(await page.evaluate(() => document.querySelector("[data-net]").classList.contains("is-offline")), true);
    await page.click("[data-recheck]");
    await page.waitForFunction(() => document.querySelector("[data-status-title]").textContent === "Ce PC est hors connexion");

    const before = await checkCount(page);
    await context.setOffline(false);
    await page.waitForFunction(() => document.querySelector("[data-net] span").textContent === "Réseau disponible");
    await waitForChecks(page, before + 1);
    await page.waitForFunction(() => document.querySelector("[data-status-title]").textContent === "Serveur injoignable");
    assert.equal((await status(page)).retry, "dans 15 s");
  } finally {
    await context.close();
  }
});

test("coming back online outside home does not check", async () => {
  const { context, page } = await h.openPage(env, { fake: { state: { servers: [] } } });
  try {
    await h.waitForView(page, "first");
    await context.setOffline(true);
    await context.setOffline(false);
    await page.waitForFunction(() => document.querySelector("[data-net] span").textContent === "Réseau disponible");
    assert.equal(await checkCount(page), 0);
  } finally {
    await context.close();
  }
});

test("two overlapping checks leave a single retry pending", async () => {
  const { context, page } = await h.openPage(env, {
    clock: START,
    fake: { state: { active: URL_A, servers: [SERVER_A] }, probes: { [URL_A]: DOWN }, hold: { check_active: true } }
  });
  try {
    await waitForChecks(page, 1);
    await page.click("[data-recheck]");
    await waitForChecks(page, 2);
    await page.evaluate(() => {
      window.__fake.hold = {};
      window.__fake.release("check_active");
    });
    // Each answer schedules (the second one with the doubled delay), but
    // only the last schedule stays: one check at 30 s, none at 15 s.
    await page.waitForFunction(() => document.querySelector("[data-retry-in]").textContent === "dans 30 s");
    await page.clock.runFor(29999);
    assert.equal(await checkCount(page), 2);
    await page.clock.runFor(1);
    await waitForChecks(page, 3);
    await page.clock.runFor(1000);
    assert.equal(await checkCount(page), 3);
  } finally {
    await context.close();
  }
});
