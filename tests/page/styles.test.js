// The style rules that matter: view selection, the hidden attribute, the
// narrow-window rules, the drawer at the edge, dark tokens, reduced motion,
// long texts; and screenshots of the main views for a human to look at.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const h = require("./helpers");

const env = h.environment(test);

const URL_A = "https://orva.ministere-sante.example/";
const SERVERS = [
  h.server(URL_A, "Ministère de la santé", { last_ok: Math.floor(Date.now() / 1000) - 300, last_latency_ms: 84 }),
  h.server("https://siege.example:8443/", "Siège — production", { last_ok: Math.floor(Date.now() / 1000) - 7200, last_latency_ms: 120 }),
  h.server("https://formation.example/", "", { last_ok: 0 })
];

async function openHome(options = {}) {
  const opened = await h.openPage(
    env,
    Object.assign({ fake: { state: { active: URL_A, servers: SERVERS } } }, options)
  );
  await h.waitForView(opened.page, "home");
  return opened;
}

function computed(page, selector, property, pseudo) {
  return page.$eval(
    selector,
    (node, args) => getComputedStyle(node, args.pseudo || null).getPropertyValue(args.property),
    { property, pseudo }
  );
}

test("the style sheet loads no font and no image; the page has no inline script or handler", () => {
  const css = fs.readFileSync(path.join(h.WEB_DIR, "styles.css"), "utf8");
  assert.doesNotMatch(css, /@font-face|@import|url\(/i);
  const html = fs.readFileSync(path.join(h.WEB_DIR, "index.html"), "utf8");
  assert.deepEqual(html.match(/<script[^>]*>[^<]+<\/script>/gi), null);
  assert.deepEqual(html.match(/\son[a-z]+\s*=/gi), null);
  assert.deepEqual(html.match(/<script[^>]*>/gi), ['<script src="main.js">']);
});

test("static texts keep their typography", async () => {
  const { context, page } = await h.openPage(env, { fake: { noInvoke: true } });
  try {
    // The document as served, before the script changes anything.
    await page.evaluate(async () => {
      const source = await (await fetch("index.html")).text();
      const parsed = new DOMParser().parseFromString(source, "text/html");
      document.body.replaceWith(document.adoptNode(parsed.body));
    });
    const cases = [
      { selector: "[data-net] span", want: "Réseau…" },
      { selector: "[data-version]", want: "v—" },
      { selector: ".od-splash h1", want: "Connexion à votre serveur…" },
      { selector: "[data-first-label]", attr: "placeholder", want: "Ex. Ministère — production" },
      { selector: "[data-server-label]", attr: "placeholder", want: "Ex. Siège — production" },
      { selector: "[data-first-label]", attr: "maxlength", want: "60" },
      { selector: "[data-server-label]", attr: "maxlength", want: "60" },
      { selector: "[data-open] kbd", want: "⌘O" },
      { selector: "[data-active-label]", want: "—" },
      { selector: ".od-brand__points li:nth-child(3) small", want: "Rien n’est annoncé comme reçu sans accusé du serveur." },
      {
        selector: ".od-help > p",
        want:
          "Préparez vos espaces depuis la plateforme : bouton d’état en haut à droite, puis Préparer cette page, ou menu Plateforme › Préparer mes espaces de travail pour emporter d’un coup ceux de votre profil."
      },
      {
        selector: ".od-note",
        want: "Seule l’adresse publique du serveur est conservée sur ce PC, jamais vos identifiants. Les adresses doivent être en HTTPS."
      }
    ];
    for (const c of cases) {
      const got = c.attr ? await page.getAttribute(c.selector, c.attr) : (await h.text(page, c.selector)).replace(/\s+/g, " ").trim();
      assert.equal(got, c.want, c.selector);
    }
    assert.equal(await page.evaluate(() => document.body.lastElementChild.outerHTML), '<script src="main.js"></script>');
    assert.equal(await page.evaluate(() => document.body.dataset.view), "loading");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "fr");
  } finally {
    await context.close();
  }
});

test("while loading no panel shows, the identity column and the top bar do", async () => {
  const { context, page } = await h.openPage(env, { fake: { hold: { desktop_state: true } } });
  try {
    assert.equal(await h.view(page), "loading");
    assert.deepEqual(await page.$$eval(".od-panel", (p) => p.map((n) => getComputedStyle(n).display)), ["none", "none", "none"]);
    assert.equal(await page.isVisible(".od-brand"), true);
    assert.equal(await page.isVisible(".od-top"), true);
    assert.equal(await page.isVisible("[data-check-update]"), true);
    // Any other value shows no panel either.
    await page.evaluate(() => document.body.setAttribute("data-view", "other"));
    assert.deepEqual(await page.$$eval(".od-panel", (p) => p.map((n) => getComputedStyle(n).display)), ["none", "none", "none"]);
  } finally {
    await context.close();
  }
});

test("the hidden attribute wins over every display rule", async () => {
  const { context, page } = await openHome();
  try {
    const shown = await page.evaluate(() => {
      const selectors = [
        "[data-quick-block]",
        "[data-offline-hint]",
        "[data-first-diag]",
        "[data-diag]",
        ".od-backdrop",
        "[data-open]",
        ".od-status",
        ".od-app"
      ];
      return selectors.filter((s) => {
        const node = document.querySelector(s);
        node.hidden = true;
        return getComputedStyle(node).display !== "none";
      });
    });
    assert.deepEqual(shown, []);
  } finally {
    await context.close();
  }
});

test("status dots and diagnostic markers follow their state", async () => {
  const { context, page } = await openHome({ fake: { state: { active: URL_A, servers: SERVERS }, hold: { check_active: true } } });
  try {
    const dot = async (kind) => {
      await page.evaluate((k) => document.querySelector(".od-status").setAttribute("data-status", k), kind);
      return {
        color: await computed(page, ".od-status > i", "background-color"),
        animation: await computed(page, ".od-status > i", "animation-name"),
        retry: await computed(page, "[data-recheck]", "display")
      };
    };
    assert.deepEqual(await dot("checking"), { color: "rgb(56, 116, 255)", animation: "od-pulse", retry: "flex" });
    assert.deepEqual(await dot("ok"), { color: "rgb(37, 176, 3)", animation: "none", retry: "none" });
    assert.deepEqual(await dot("degraded"), { color: "rgb(229, 120, 11)", animation: "none", retry: "flex" });
    assert.deepEqual(await dot("down"), { color: "rgb(237, 32, 0)", animation: "none", retry: "flex" });
    assert.deepEqual(await dot("unknown"), { color: "rgb(110, 120, 145)", animation: "none", retry: "flex" });

    const markers = await page.evaluate(() => {
      const list = document.querySelector("[data-first-diag]");
      list.hidden = false;
      ["", "ok", "bad", "skip", "summary"].forEach((state) => {
        const li = document.createElement("li");
        if (state === "summary") li.className = "is-summary";
        else if (state) li.dataset.state = state;
        li.textContent = state;
        list.appendChild(li);
      });
      document.body.dataset.view = "first";
      return Array.from(list.children).map((li) => {
        const before = getComputedStyle(li, "::before");
        return [before.content, before.display === "none" ? "none" : before.backgroundColor, getComputedStyle(li).color];
      });
    });
    const muted = "rgb(110, 120, 145)";
    assert.deepEqual(markers, [
      ['"…"', "rgb(245, 247, 250)", "rgb(49, 55, 74)"],
      ['"✓"', "rgb(37, 176, 3)", "rgb(49, 55, 74)"],
      ['"✕"', "rgb(237, 32, 0)", "rgb(49, 55, 74)"],
      ['"…"', "rgb(245, 247, 250)", muted],
      [markers[4][0], "none", muted]
    ]);
  } finally {
    await context.close();
  }
});

test("breakpoints: two columns above 760 px, one at 760, stacked actions at 480", async () => {
  const cases = [
    { width: 761, columns: 2, points: "grid", actions: 2, help: 2 },
    { width: 760, columns: 1, points: "none", actions: 2, help: 1 },
    { width: 481, columns: 1, points: "none", actions: 2, help: 1 },
    { width: 480, columns: 1, points: "none", actions: 1, help: 1 },
    { width: 420, columns: 1, points: "none", actions: 1, help: 1 }
  ];
  for (const c of cases) {
    const { context, page } = await openHome({ viewport: { width: c.width, height: 600 } });
    try {
      const got = await page.evaluate(() => {
        const cols = (s) => getComputedStyle(document.querySelector(s)).gridTemplateColumns.split(" ").length;
        return {
          columns: cols(".od-app"),
          points: getComputedStyle(document.querySelector(".od-brand__points")).display,
          foot: getComputedStyle(document.querySelector(".od-brand__foot")).display,
          actions: cols(".od-actions"),
          help: cols(".od-help__grid"),
          overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth
        };
      });
      assert.deepEqual(got, {
        columns: c.columns,
        points: c.points,
        foot: c.points === "none" ? "none" : "flex",
        actions: c.actions,
        help: c.help,
        overflow: 0
      }, `${c.width} px`);
    } finally {
      await context.close();
    }
  }
});

test("the drawer covers narrow windows and leaves nothing at the edge when closed", async () => {
  for (const width of [980, 420]) {
    const { context, page } = await openHome({ viewport: { width, height: 560 } });
    try {
      const closed = await page.$eval("#server-settings", (d) => {
        const r = d.getBoundingClientRect();
        const s = getComputedStyle(d);
        return { left: r.left, visibility: s.visibility, shadow: s.boxShadow };
      });
      assert.ok(closed.left >= width + 0.04 * Math.min(460, width), `closed drawer at ${closed.left} in ${width}`);
      assert.equal(closed.visibility, "hidden");
      assert.equal(closed.shadow, "none");

      await page.click("[data-settings-toggle]");
      await page.waitForSelector("#server-settings.is-open");
      await page.waitForFunction(() => document.getElementById("server-settings").getBoundingClientRect().right <= innerWidth + 0.5 &&
        getComputedStyle(document.getElementById("server-settings")).transform === "none");
      await page.waitForTimeout(300);
      const open = await page.$eval("#server-settings", (d) => {
        const r = d.getBoundingClientRect();
        return { left: r.left, width: r.width, shadow: getComputedStyle(d).boxShadow };
      });
      assert.equal(open.width, Math.min(460, width));
      assert.equal(open.left, width - open.width);
      assert.equal(open.shadow, "rgba(11, 40, 84, 0.2) -24px 0px 60px 0px");

      await page.keyboard.press("Escape");
      // The shadow goes at once; the drawer is hidden once it has slid out.
      assert.equal(await computed(page, "#server-settings", "box-shadow"), "none");
      await page.waitForFunction(() => getComputedStyle(document.getElementById("server-settings")).visibility === "hidden");
      const left = await page.$eval("#server-settings", (d) => d.getBoundingClientRect().left);
      assert.ok(left >= width, `closed drawer at ${left}`);
    } finally {
      await context.close();
    }
  }
});

test("dark scheme: the tokens take their dark values, fixed colours stay", async () => {
  const tokens = {
    "--od-primary": ["#3874ff", "#5e91f2"],
    "--od-primary-soft": ["#e5edff", "#1b2a4d"],
    "--od-night": ["#0b2854", "#0b2854"],
    "--od-text": ["#31374a", "#cbd0dd"],
    "--od-strong": ["#141824", "#eff2f6"],
    "--od-muted": ["#6e7891", "#9fa6bc"],
    "--od-bg": ["#f5f7fa", "#0f111a"],
    "--od-surface": ["#fff", "#141824"],
    "--od-border": ["#e3e6ed", "#31374a"],
    "--od-field": ["#cbd0dd", "#3e465b"],
    "--od-ok": ["#25b003", "#25b003"],
    "--od-ok-soft": ["#d9fbd0", "#18331a"],
    "--od-warn": ["#e5780b", "#e5780b"],
    "--od-warn-soft": ["#fff2d9", "#3a2a10"],
    "--od-bad": ["#ed2000", "#ed2000"],
    "--od-bad-soft": ["#ffe0db", "#3d1712"]
  };
  const fixed = {};
  for (const [index, scheme] of ["light", "dark"].entries()) {
    const { context, page } = await openHome({ colorScheme: scheme });
    try {
      const got = await page.evaluate((names) => {
        const style = getComputedStyle(document.documentElement);
        return Object.fromEntries(names.map((n) => [n, style.getPropertyValue(n).trim()]));
      }, Object.keys(tokens));
      assert.deepEqual(got, Object.fromEntries(Object.entries(tokens).map(([k, v]) => [k, v[index]])), scheme);
      fixed[scheme] = {
        brand: await computed(page, ".od-brand", "background-image"),
        brandColor: await computed(page, ".od-brand", "color"),
        avatar: await computed(page, ".od-server__avatar", "background-image"),
        body: await computed(page, "body", "background-color")
      };
    } finally {
      await context.close();
    }
  }
  assert.equal(fixed.dark.brand, fixed.light.brand);
  assert.equal(fixed.dark.brandColor, fixed.light.brandColor);
  assert.equal(fixed.dark.avatar, fixed.light.avatar);
  assert.equal(fixed.light.body, "rgb(245, 247, 250)");
  assert.equal(fixed.dark.body, "rgb(15, 17, 26)");
});

test("reduced motion: panels appear without animation, the spinner turns every 3 s", async () => {
  const cases = [
    { motion: "no-preference", panel: "od-in", spin: "1s" },
    { motion: "reduce", panel: "none", spin: "3s" }
  ];
  for (const c of cases) {
    const { context, page } = await h.openPage(env, {
      reducedMotion: c.motion,
      fake: { state: { active: URL_A, servers: SERVERS, auto_open: true }, hold: { check_active: true } }
    });
    try {
      await h.waitForView(page, "splash");
      assert.equal(await computed(page, ".od-splash", "animation-name"), c.panel, c.motion);
      assert.equal(await computed(page, ".od-ring", "animation-name", "::before"), "od-spin");
      assert.equal(await computed(page, ".od-ring", "animation-duration", "::before"), c.spin, c.motion);
      assert.equal(await computed(page, ".od-ring", "animation-iteration-count", "::before"), "infinite");
      // The status pulse is unchanged.
      assert.equal(await computed(page, ".od-status > i", "animation-duration"), "1s");
    } finally {
      await context.close();
    }
  }
});

test("long addresses and names wrap; long quick labels are cut on one line", async () => {
  const longHost = "tres-long-sous-domaine-de-test-".repeat(4) + "institution.example";
  const longUrl = `https://${longHost}/`;
  const longLabel = "Directiongénéraledesservicesinformatiquesetdelatransformationnumérique".repeat(2);
  for (const width of [980, 420]) {
    const { context, page } = await h.openPage(env, {
      viewport: { width, height: 560 },
      fake: {
        state: {
          active: longUrl,
          servers: [h.server(longUrl, longLabel, { last_ok: 1 }), SERVERS[1]],
          quick: [
            {
              id: "tasks",
              label:
                "Mes tâches et attributions, demandes en attente, validations et bien d’autres choses encore à traiter aujourd’hui même"
            }
          ]
        },
        fail: { open_platform: "Erreur:" + "x".repeat(300) }
      }
    });
    try {
      await h.waitForView(page, "home");
      await page.click("[data-open]");
      await page.waitForFunction(() => document.querySelector("[data-result]").textContent.startsWith("Erreur"));
      const overflow = () => page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
      assert.equal(await overflow(), 0, `home at ${width}`);
      const chip = await page.$eval(".od-chip span", (s) => ({
        height: s.getBoundingClientRect().height,
        lineHeight: parseFloat(getComputedStyle(s).lineHeight) || 20,
        cut: s.scrollWidth > s.clientWidth,
        ellipsis: getComputedStyle(s).textOverflow
      }));
      assert.equal(chip.ellipsis, "ellipsis");
      assert.ok(chip.cut, "the long label is cut");
      assert.ok(chip.height < 2 * chip.lineHeight, "the long label stays on one line");

      await page.click("[data-settings-toggle]");
      await page.waitForSelector("#server-settings.is-open");
      await page.click(".od-srv .od-icon[title='Retirer']");
      const drawer = await page.$eval("#server-settings", (d) => ({
        body: d.querySelector(".od-drawer__body").scrollWidth - d.querySelector(".od-drawer__body").clientWidth,
        rows: Array.from(d.querySelectorAll(".od-srv")).map((r) => r.scrollWidth - r.clientWidth)
      }));
      assert.deepEqual(drawer, { body: 0, rows: [0, 0] }, `drawer at ${width}`);
      assert.equal(await overflow(), 0);
      await h.screenshot(page, `long-texts-${width}.png`);
    } finally {
      await context.close();
    }
  }
});

test("screenshots of the main views", async (t) => {
  const shots = [
    { name: "home-980x680-light.png", viewport: { width: 980, height: 680 }, scheme: "light" },
    { name: "home-980x680-dark.png", viewport: { width: 980, height: 680 }, scheme: "dark" },
    { name: "home-420x560-light.png", viewport: { width: 420, height: 560 }, scheme: "light" },
    { name: "home-420x560-dark.png", viewport: { width: 420, height: 560 }, scheme: "dark" },
    {
      name: "home-down-980x680-light.png",
      viewport: { width: 980, height: 680 },
      scheme: "light",
      probes: { [URL_A]: { web_ok: false, backend_ok: false, latency_ms: 0, message: "Serveur injoignable. Vérifiez l’adresse et votre connexion Internet." } },
      scroll: true
    },
    {
      name: "drawer-980x680-light.png",
      viewport: { width: 980, height: 680 },
      scheme: "light",
      act: async (page) => {
        await page.click("[data-settings-toggle]");
        await page.waitForTimeout(350);
        await page.click(".od-srv:nth-child(2) .od-icon[title='Retirer']");
      }
    },
    {
      name: "drawer-980x680-dark.png",
      viewport: { width: 980, height: 680 },
      scheme: "dark",
      act: async (page) => {
        await page.click("[data-settings-toggle]");
        await page.waitForTimeout(350);
        await page.fill("[data-server]", "orva.example");
        await page.click("[data-probe]");
        await page.locator(".od-drawer__body").evaluate((b) => (b.scrollTop = b.scrollHeight));
      }
    },
    {
      name: "drawer-420x560-light.png",
      viewport: { width: 420, height: 560 },
      scheme: "light",
      act: async (page) => {
        await page.click("[data-settings-toggle]");
        await page.waitForTimeout(350);
      }
    },
    { name: "first-980x680-light.png", viewport: { width: 980, height: 680 }, scheme: "light", first: true },
    { name: "first-420x560-dark.png", viewport: { width: 420, height: 560 }, scheme: "dark", first: true },
    { name: "splash-980x680-dark.png", viewport: { width: 980, height: 680 }, scheme: "dark", splash: true },
    { name: "splash-420x560-light.png", viewport: { width: 420, height: 560 }, scheme: "light", splash: true }
  ];
  for (const shot of shots) {
    const state = shot.first ? { servers: [] } : { active: URL_A, servers: SERVERS, auto_open: Boolean(shot.splash) };
    const { context, page, errors } = await h.openPage(env, {
      viewport: shot.viewport,
      colorScheme: shot.scheme,
      // Still pictures: no animation half-way.
      reducedMotion: "reduce",
      fake: { state, probes: shot.probes || {}, hold: shot.splash ? { check_active: true } : {} }
    });
    try {
      await h.waitForView(page, shot.first ? "first" : shot.splash ? "splash" : "home");
      if (!shot.first && !shot.splash) {
        await page.waitForFunction(() => document.querySelector(".od-status").dataset.status !== "checking");
      }
      if (shot.act) {
        await shot.act(page);
      }
      if (shot.scroll) {
        await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
      }
      await page.mouse.move(0, 0);
      await page.waitForTimeout(300);
      const file = await h.screenshot(page, shot.name);
      t.diagnostic(file);
      assert.deepEqual(errors, [], shot.name);
      assert.deepEqual(await page.evaluate(() => window.__violations || []), [], shot.name);
    } finally {
      await context.close();
    }
  }
});
