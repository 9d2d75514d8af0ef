// Shared set-up of the page tests: a static server for web/ with the policy
// the shell sends, Debian's chromium through playwright-core, and a page
// with the fake native side injected before its scripts.
"use strict";

const crypto = require("node:crypto");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { chromium } = require("playwright-core");

const WEB_DIR = path.resolve(__dirname, "../../web");
const FIXTURES = path.join(__dirname, "fixtures");
const FAKE_NATIVE = path.join(__dirname, "fake-native.js");
const SCREENSHOT_DIR =
  process.env.ORVA_PAGE_SCREENSHOTS || path.resolve(__dirname, "../../build/page-screenshots");

// What the program reports of itself in its desktop state, written out here
// for every page test and handed to the fake native side: its version and
// the eight quick-access entries of its pages table.
const VERSION = "0.4.3";
const QUICK = [
  { id: "dashboards", label: "Tableaux de bord" },
  { id: "tasks", label: "Mes tâches et attributions" },
  { id: "requests", label: "Requêtes" },
  { id: "team", label: "Vimu" },
  { id: "cloud", label: "Cloud" },
  { id: "mail", label: "Webmail" },
  { id: "agenda", label: "Agenda" },
  { id: "bureau", label: "Outils du bureau" }
];

const BASE_POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' 'unsafe-inline'";

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png"
};

function scriptHash(file) {
  const digest = crypto.createHash("sha256").update(fs.readFileSync(file)).digest("base64");
  return `'sha256-${digest}'`;
}

// The policy as the shell serves it: the base line with the hashes of the
// page's script files added to script-src. With hashes present, browsers
// ignore 'unsafe-inline', so an inline script in the page would be blocked.
function contentSecurityPolicy() {
  const hashes = ["main.js", "platform-toolbar.js"]
    .map((name) => path.join(WEB_DIR, name))
    .filter((file) => fs.existsSync(file))
    .map(scriptHash);
  return `${BASE_POLICY} ${hashes.join(" ")}`.trim();
}

function startServer() {
  const policy = contentSecurityPolicy();
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, "http://127.0.0.1");
    let relative = decodeURIComponent(url.pathname).replace(/^\/+/, "") || "index.html";
    let file = path.resolve(WEB_DIR, relative);
    if (!file.startsWith(WEB_DIR + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    // The images are drawn separately; until they exist a placeholder keeps
    // the layout honest.
    if (!fs.existsSync(file) && relative.startsWith("assets/") && relative.endsWith(".png")) {
      file = path.join(FIXTURES, "placeholder.png");
    }
    if (!fs.existsSync(file) || !fs.statSync(file).isFile()) {
      // Unknown local paths are answered with the page, as the shell does.
      file = path.join(WEB_DIR, "index.html");
    }
    const type = TYPES[path.extname(file)] || "application/octet-stream";
    const headers = { "Content-Type": type, "Cache-Control": "no-store" };
    if (type.startsWith("text/html")) {
      headers["Content-Security-Policy"] = policy;
    }
    response.writeHead(200, headers);
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      resolve({ server, origin: `http://127.0.0.1:${port}`, policy });
    });
  });
}

async function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--headless",
      // The tests run as root (CI and the development machines), where
      // chromium refuses to start with its sandbox on.
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync"
    ]
  });
}

// One environment per test file: server and browser started once.
function environment(test) {
  const env = {};
  test.before(async () => {
    Object.assign(env, await startServer());
    env.browser = await launchBrowser();
  });
  test.after(async () => {
    if (env.browser) {
      await env.browser.close();
    }
    if (env.server) {
      await new Promise((resolve) => env.server.close(resolve));
    }
  });
  return env;
}

// Opens the page with the fake native side configured by `fake` and returns
// { context, page, errors }. `errors` collects page errors, console errors
// and policy violations, which every test may check.
async function openPage(env, options = {}) {
  const context = await env.browser.newContext({
    viewport: options.viewport || { width: 980, height: 680 },
    colorScheme: options.colorScheme || "light",
    reducedMotion: options.reducedMotion || "no-preference",
    locale: "fr-FR",
    timezoneId: "Europe/Paris"
  });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (error) => errors.push(`pageerror: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") {
      errors.push(`console: ${message.text()}`);
    }
  });
  if (options.clock) {
    // Paused: the page's timers fire only when a test runs the clock.
    await page.clock.install({ time: options.clock });
    await page.clock.pauseAt(options.clock + 1000);
  }
  await page.addInitScript(
    ({ config, desktop }) => {
      window.__fakeConfig = config;
      window.__fakeDesktop = desktop;
      document.addEventListener("securitypolicyviolation", (event) => {
        window.__violations = window.__violations || [];
        window.__violations.push(event.violatedDirective + " " + event.blockedURI);
      });
    },
    { config: options.fake || {}, desktop: { version: VERSION, quick: QUICK } }
  );
  await page.addInitScript({ path: FAKE_NATIVE });
  if (options.beforeLoad) {
    await options.beforeLoad(page);
  }
  if (options.navigate !== false) {
    await page.goto(`${env.origin}/index.html`);
  }
  return { context, page, errors };
}

function server(url, label, extra = {}) {
  return Object.assign({ url, label, last_ok: 0, last_latency_ms: 0, last_opened: 0 }, extra);
}

async function calls(page, command) {
  const all = await page.evaluate(() => window.__fake.calls);
  return command ? all.filter((c) => c.command === command) : all;
}

async function view(page) {
  return page.getAttribute("body", "data-view");
}

async function waitForView(page, name) {
  await page.waitForFunction((v) => document.body.getAttribute("data-view") === v, name);
}

async function text(page, selector) {
  return page.textContent(selector);
}

async function screenshot(page, name) {
  fs.mkdirSync(SCREENSHOT_DIR, { recursive: true });
  const file = path.join(SCREENSHOT_DIR, name);
  await page.screenshot({ path: file });
  return file;
}

module.exports = {
  VERSION,
  QUICK,
  WEB_DIR,
  SCREENSHOT_DIR,
  environment,
  startServer,
  openPage,
  server,
  calls,
  view,
  waitForView,
  text,
  screenshot
};
