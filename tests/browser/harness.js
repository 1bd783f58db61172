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

// For conditions outside the page, such as the site's log; what a window's documents report is
// waited for with the window's own until(), which costs the page nothing.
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

// One browser for the whole process, started by the first file that needs it and closed after the
// last; the tabs it has open wait in pools between windows (below).
let shared = null;

async function holdBrowser() {
    if (!shared) {
        shared = {
            users: 0,
            browser: chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: CHROMIUM_ARGS }),
            idle: { plain: [], clock: [] },
        };
    }
    const held = shared;
    held.users += 1;
    const browser = await held.browser;
    let released = false;
    return {
        browser,
        idle: held.idle,
        release: async () => {
            if (released) return;
            released = true;
            held.users -= 1;
            if (held.users > 0) return;
            if (shared === held) shared = null;
            await browser.close();
        },
    };
}

// A site of its own per test file, and the shared browser. ownTabs: the file's windows use tabs that
// no other file's windows use (for tests of the hand-over itself).
async function launch({ ownTabs = false } = {}) {
    const site = await start({ idleSeconds: 300 });
    const { browser, idle, release } = await holdBrowser();
    const origin = new URL(site.url);
    return {
        site,
        browser,
        idle: ownTabs ? { plain: [], clock: [] } : idle,
        otherOrigin: `http://${OTHER_HOST}:${origin.port}`,
        idpOrigin: `http://${IDP_HOST}:${origin.port}`,
        close: async () => {
            await site.close();
            await release();
        },
    };
}

// Opening a tab costs the browser about a second of processor time (a renderer process and the
// browser's own side of a tab), five times what loading a page in it costs; on a loaded machine that
// was most of the suite's time. So a tab goes from one window to the next, wiped as clean as a new
// one: its cookies, storage and cache, its window name, its scripts, bindings, routes and listeners,
// and any page it opened. Only its history stays, which no test reads.
// Playwright's fake clock cannot be taken off a tab again, so a tab with a clock goes only to windows
// that ask for one, and only while its clock is still paused. The next window finds it paused at a
// later time, which no test minds: tests count time from their own start.
async function newTab(browser, withClock) {
    const context = await browser.newContext();
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    const tab = { context, page, cdp, owner: null, reusable: true, disposables: [], origins: new Set() };

    // The fake host: answers a window's calls for as long as the tab is that window's. A call from a
    // document of an earlier window carries that window's generation and is dropped.
    await page.exposeBinding("__fakeHostCall", (source, generation, command, args) => {
        const win = tab.owner;
        if (!win || win.generation !== generation) return null;
        return win.receive(source.frame, command, args);
    });
    // The origins whose storage the window's documents, and those of the pages it opened, could use.
    const visit = (frame) => {
        const { origin } = new URL(frame.url(), "about:blank");
        if (origin !== "null") tab.origins.add(origin);
    };
    page.on("framenavigated", visit);
    context.on("page", (opened) => opened.on("framenavigated", visit));
    if (withClock) {
        // Paused, so that only the test moves time on: a flowing fake clock runs with real time too.
        await page.clock.install({ time: 1_000_000 });
        await page.clock.pauseAt(1_001_000);
    }

    // Whatever a test adds to the page through these goes with its window.
    for (const name of ["addInitScript", "exposeBinding", "exposeFunction"]) {
        const add = page[name].bind(page);
        page[name] = async (...args) => {
            const disposable = await add(...args);
            tab.disposables.push(disposable);
            return disposable;
        };
    }
    // A clock that a test set going or set to a time is not the paused clock that a window expects.
    for (const name of Object.getOwnPropertyNames(Object.getPrototypeOf(page.clock))) {
        if (name === "constructor" || typeof page.clock[name] !== "function") continue;
        const call = page.clock[name].bind(page.clock);
        page.clock[name] = (...args) => {
            if (!(withClock && name === "runFor")) tab.reusable = false;
            return call(...args);
        };
    }
    tab.restoreListeners = [page, context].map(keepListeners);
    tab.pool = withClock ? "clock" : "plain";
    return tab;
}

// Returns a function that takes off every listener added to `emitter` since.
function keepListeners(emitter) {
    const kept = new Map(emitter.eventNames().map((event) => [event, new Set(emitter.rawListeners(event))]));
    return () => {
        for (const event of emitter.eventNames()) {
            const keep = kept.get(event) ?? new Set();
            for (const listener of emitter.rawListeners(event)) if (!keep.has(listener)) emitter.removeListener(event, listener);
        }
    };
}

async function releaseTab(env, tab) {
    tab.owner = null;
    if (!tab.reusable || tab.page.isClosed()) {
        await tab.context.close();
        return;
    }
    const { context, page, cdp } = tab;
    for (const other of context.pages()) if (other !== page) await other.close();
    await Promise.all(tab.disposables.splice(0).map((disposable) => disposable.dispose()));
    await page.unrouteAll();
    for (const restore of tab.restoreListeners) restore();
    // Ends the window's document, its timers and its requests with it.
    await page.goto("about:blank");
    await page.evaluate(() => {
        window.name = "";
    });
    await context.clearCookies();
    // Clears session storage too, which no other call reaches without loading a page of the origin.
    for (const origin of tab.origins) await cdp.send("Storage.clearDataForOrigin", { origin, storageTypes: "all" });
    tab.origins.clear();
    await cdp.send("Network.clearBrowserCache");
    env.idle[tab.pool].push(tab);
}

let generations = 0;

// Opens a page as one of the application's windows would show it.
//   label: the window's label ("main", "create", "settings"), or null for a bridge without one.
//   bridge: "record" (answers null), "none" (no host bridge at all).
//   rejects: commands that the fake host refuses. Like the real host, it also refuses every call
//   from a page off the site's origin and every open_url of a scheme that pages may not open.
//   cookie: whether the Mac-layout cookie is already there.
//   clock: a paused fake clock, there before the page's first script; only the test moves it on.
//   scripts: how many times the page script is injected (0 leaves the page without it).
//   reportLoads: every document reports when it has finished loading (see loads()).
//   preamble: a function that every page runs before the host's scripts (a changed browser API). It
//   gets the window's generation, with which `window.__fakeHostCall(generation, "__note", value)`
//   leaves a note for the test, in order with the page's host calls.
async function openWindow(env, options = {}) {
    const { label = "main", bridge = "record", rejects = [], cookie = true, clock = false, scripts = 1 } = options;
    const { preamble = null, reportLoads = false } = options;
    const tab = env.idle[clock ? "clock" : "plain"].pop() ?? (await newTab(env.browser, clock));
    const { context, page } = tab;
    const generation = ++generations;
    if (cookie) await context.addCookies([{ name: "varnelode_app", value: "mac", url: env.site.url }]);
    const errors = [];
    page.on("pageerror", (error) => errors.push(error));

    if (preamble) await page.addInitScript(preamble, generation);

    // What the window's documents have reported, in the order they reported it.
    const calls = [];
    const navigations = [];
    const loads = [];
    const notes = [];
    const waiters = new Set();
    const siteOrigin = new URL(env.site.url).origin;
    await page.addInitScript(
        ([windowGeneration, windowLabel, withBridge, withLoads]) => {
            if (window !== window.top) return;
            const call = (command, args) => window.__fakeHostCall(windowGeneration, command, args);
            // Every move that the page itself asks for (a link, location, history, a reload) is
            // recorded in order with its host calls, so that a test can tell that a page stayed where
            // it was without waiting to see. Pages of no origin (data, blank) have no such events.
            window.navigation?.addEventListener("navigate", (event) => {
                call("__navigate", { url: event.destination.url, type: event.navigationType }).catch(() => {});
            });
            // After every listener of the page's own, so the page script has set the page up by then.
            if (withLoads) {
                window.addEventListener("load", () => {
                    call("__loaded", { url: location.href, classes: [...document.documentElement.classList] }).catch(() => {});
                });
            }
            if (!withBridge) return;
            const invoke = (command, args) =>
                call(command, args).catch((error) => {
                    throw String(error.message);
                });
            window.__hostBridge = windowLabel === null ? { invoke } : { label: windowLabel, invoke };
        },
        [generation, label, bridge === "record", reportLoads],
    );
    await page.addInitScript({ content: OPENER_SCRIPT });
    for (let i = 0; i < scripts; ++i) await page.addInitScript({ content: PAGE_SCRIPT });

    const reports = { __navigate: navigations, __loaded: loads, __note: notes };
    const answer = (frame, command, args) => {
        if (command in reports) {
            reports[command].push(args);
            return null;
        }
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
    };

    const host = {
        generation,
        context,
        page,
        errors,
        calls,
        receive(frame, command, args) {
            try {
                return answer(frame, command, args);
            } finally {
                for (const waiter of waiters) waiter();
            }
        },
        // The host calls made so far, without the flush markers.
        commands: () => calls.filter((call) => call.command !== "__flush"),
        // The moves that the page asked for so far: {url, type} with the Navigation API's type.
        navigations: () => navigations.slice(),
        // With reportLoads, the documents that have finished loading: {url, classes} with the root
        // element's classes once the page's own load listeners have run.
        loads: () => loads.slice(),
        // The notes that the window's preamble left.
        notes: () => notes.slice(),
        // Every host call, move and note that the page made before this one has been recorded when
        // it returns, and the page has seen the answers to its calls.
        // A page that is moving to another document is asked again once the new one is there.
        async flush() {
            for (let attempt = 1; ; ++attempt) {
                try {
                    await page.evaluate((windowGeneration) => window.__fakeHostCall(windowGeneration, "__flush", {}), generation);
                    break;
                } catch (error) {
                    if (attempt === 5) throw error;
                    await page.waitForLoadState("domcontentloaded").catch(() => {});
                }
            }
            return host.commands();
        },
        clear() {
            calls.length = 0;
            navigations.length = 0;
            loads.length = 0;
            notes.length = 0;
        },
        // Resolves with condition()'s first truthy value; it is asked again at each report from the
        // window's documents, so waiting costs the page nothing.
        until(what, condition, timeoutMs = 20000) {
            return new Promise((resolve, reject) => {
                const settle = (done) => {
                    waiters.delete(check);
                    clearTimeout(timer);
                    done();
                };
                const check = () => {
                    try {
                        const value = condition();
                        if (value) settle(() => resolve(value));
                    } catch (error) {
                        settle(() => reject(error));
                    }
                };
                const timer = setTimeout(() => settle(() => reject(new Error(`timed out waiting for ${what}`))), timeoutMs);
                waiters.add(check);
                check();
            });
        },
        waitForCall(command, count = 1, timeoutMs = 20000) {
            return host.until(`${count} call(s) of ${command}`, () => {
                const matching = host.commands().filter((call) => call.command === command);
                return matching.length >= count ? matching : null;
            }, timeoutMs);
        },
        close: () => releaseTab(env, tab),
    };
    tab.owner = host;
    return host;
}

module.exports = {
    IDP_HOST,
    PAGE_SCRIPT,
    PAGE_SCRIPT_SOURCE,
    holdBrowser,
    launch,
    openWindow,
    until,
};
