"use strict";
// Shared set-up of the browser tests: the mock site, Debian's chromium, and windows that carry what
// the host puts into its pages (the host bridge, the opener's link-click script, the page script).

const fs = require("node:fs");
const path = require("node:path");
const { start } = require("../site/server.js");

let chromium;
try {
    ({ chromium } = require("playwright-core"));
} catch {
    throw new Error("playwright-core is not installed: run `npm ci` in tests/browser");
}

const ROOT = path.resolve(__dirname, "..", "..");
// Both resolve to 127.0.0.1 through the browser's resolver rules, so the one mock site plays them.
const IDP_HOST = "accounts.test";
const OTHER_HOST = "localhost";
const PAGE_SCRIPT_SOURCE = fs.readFileSync(path.join(ROOT, "src", "lib", "page-script.js"), "utf8");
const PAGE_SCRIPT = PAGE_SCRIPT_SOURCE.replace("__VARNELODE_IDP_HOST__", IDP_HOST);
const OPENER_SCRIPT = fs.readFileSync(path.join(ROOT, "host", "opener-link-clicks.js"), "utf8");
const OPENER_SCHEMES = ["http:", "https:", "mailto:", "tel:"];

const CHROMIUM_ARGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--no-first-run",
    `--host-resolver-rules=MAP ${IDP_HOST} 127.0.0.1`,
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The deadline only ends a wait that would never be met: on a loaded machine a page, or a browser
// starting up, may take seconds to reach a condition that an idle one meets at once.
async function until(what, condition, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const value = await condition();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(20);
    }
}

// One site and one browser per test file.
async function launch() {
    const site = await start({ idleSeconds: 300 });
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS });
    const origin = new URL(site.url);
    return {
        site,
        browser,
        otherOrigin: `http://${OTHER_HOST}:${origin.port}`,
        idpOrigin: `http://${IDP_HOST}:${origin.port}`,
        close: async () => {
            await browser.close();
            await site.close();
        },
    };
}

// Opens a page as one of the application's windows would show it.
//   label: the window's label ("main", "create", "settings"), or null for a bridge without one.
//   bridge: "record" (answers null), "none" (no host bridge at all).
//   rejects: commands that the fake host refuses. Like the real host, it also refuses every call
//   from a page off the site's origin and every open_url of a scheme that pages may not open.
//   cookie: whether the Mac-layout cookie is already there. clock: install a paused fake clock first.
//   scripts: how many times the page script is injected (0 leaves the page without it).
//   preamble: a function that every page runs before the host's scripts (a changed browser API).
async function openWindow(env, options = {}) {
    const { label = "main", bridge = "record", rejects = [], cookie = true, clock = false, scripts = 1 } = options;
    const { preamble = null } = options;
    const context = await env.browser.newContext();
    if (cookie) await context.addCookies([{ name: "varnelode_app", value: "mac", url: env.site.url }]);
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));
    if (clock) {
        // Paused, so that only the test moves time on: a flowing fake clock runs with real time too.
        await page.clock.install({ time: 1_000_000 });
        await page.clock.pauseAt(1_001_000);
    }

    if (preamble) await page.addInitScript(preamble);

    const calls = [];
    const siteOrigin = new URL(env.site.url).origin;
    // Present in every variant, so that flush() works with or without a bridge.
    await page.exposeBinding("__fakeHostCall", ({ frame }, command, args) => {
        if (command === "__flush") {
            calls.push({ command });
            return null;
        }
        const url = frame.url();
        calls.push({ command, args, url });
        if (rejects.includes(command)) throw new Error(`${command} not allowed`);
        if (new URL(url).origin !== siteOrigin) throw new Error(`${command} not allowed on ${url}`);
        if (command === "host/opener/open_url" && !OPENER_SCHEMES.includes(new URL(args.url).protocol)) {
            throw new Error("open_url: scheme not allowed");
        }
        return null;
    });
    if (bridge === "record") {
        await page.addInitScript((windowLabel) => {
            if (window !== window.top) return;
            const invoke = (command, args) =>
                window.__fakeHostCall(command, args).catch((error) => {
                    throw String(error.message);
                });
            window.__hostBridge = windowLabel === null ? { invoke } : { label: windowLabel, invoke };
        }, label);
    }
    await page.addInitScript({ content: OPENER_SCRIPT });
    for (let i = 0; i < scripts; ++i) await page.addInitScript({ content: PAGE_SCRIPT });

    const host = {
        context,
        page,
        errors,
        calls,
        // The host calls made so far, without the flush markers.
        commands: () => calls.filter((call) => call.command !== "__flush"),
        // Every host call that the page made before this one has been recorded when it returns.
        // A page that is moving to another document is asked again once the new one is there.
        async flush() {
            const before = calls.length;
            for (let attempt = 1; ; ++attempt) {
                try {
                    await page.evaluate(() => window.__fakeHostCall("__flush", {}));
                    break;
                } catch (error) {
                    if (attempt === 5) throw error;
                    await page.waitForLoadState("domcontentloaded").catch(() => {});
                }
            }
            await until("the flush marker", () => calls.slice(before).some((call) => call.command === "__flush"));
            return host.commands();
        },
        clear() {
            calls.length = 0;
        },
        waitForCall(command, count = 1, timeoutMs = 20000) {
            return until(`${count} call(s) of ${command}`, () => {
                const matching = host.commands().filter((call) => call.command === command);
                return matching.length >= count ? matching : null;
            }, timeoutMs);
        },
        close: () => context.close(),
    };
    return host;
}

module.exports = {
    IDP_HOST,
    PAGE_SCRIPT,
    PAGE_SCRIPT_SOURCE,
    launch,
    openWindow,
    sleep,
    until,
};
