"use strict";
// The page script's two waits that must end: the reload for the Mac-layout cookie on a site that
// takes the cookie away again, and the sign-in exchange on an endpoint that never answers. Periods
// run on the page's fake clock.

const { describe, test, before, after, afterEach } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { launch, openWindow, until } = require("./harness.js");

const COOKIE_RELOAD_MS = 30_000;
const EXCHANGE_MS = 30_000;
const NOT_COMPLETED = "Google sign-in could not be completed. Try again.";
// What a site answer sends that drops the cookie, as a full store or a policy would.
const DROPS_COOKIE = { "set-cookie": "varnelode_app=gone; Path=/; Max-Age=0" };

let env;
before(async () => {
    env = await launch();
});
after(() => env.close());
afterEach(() => env.site.reset());

const pageLoads = (path) => env.site.log().filter((entry) => entry.method === "GET" && entry.path === path);

// Waits until a document of `path` that finished loading after the first `since` loads of the window
// had got past the cookie step: it dresses only then.
function dressedSince(win, since, path) {
    const url = `${env.site.url}${path}`;
    return win.until(`${path} dressed`, () =>
        win.loads().slice(since).some((load) => load.url === url && load.classes.includes("varnelode-desktop")),
    );
}

async function loadUntilDressed(win, path) {
    const since = win.loads().length;
    await win.page.goto(`${env.site.url}${path}`);
    await dressedSince(win, since, path);
}

// The page script's block of pure helpers, evaluated on its own.
function pageHelpers() {
    const source = fs.readFileSync(path.resolve(__dirname, "..", "..", "src", "lib", "page-script.js"), "utf8");
    const block = source.slice(source.indexOf("// ---- pure helpers"), source.indexOf("// ---- end of pure helpers ----"));
    return vm.runInThisContext(`(() => {\n"use strict";\n${block}\nreturn { mayReloadForCookie, COOKIE_RELOAD_MS };\n})()`);
}

// A page whose session storage refuses every use, as where the browser keeps no site data.
const NO_STORAGE = () => {
    Object.defineProperty(window, "sessionStorage", {
        configurable: true,
        get() {
            throw new DOMException("The operation is insecure.", "SecurityError");
        },
    });
};

describe("cookie reload", () => {
    test("a site that drops the cookie at every answer gets one reload, then the page goes on", async () => {
        const rows = [
            { name: "with session storage", storage: true, sent: [null, "mac"], reloads: 1 },
            { name: "without session storage", storage: false, sent: [null], reloads: 0 },
        ];
        for (const row of rows) {
            env.site.reset();
            env.site.pageHeaders(DROPS_COOKIE);
            const win = await openWindow(env, { cookie: false, reportLoads: true, preamble: row.storage ? null : NO_STORAGE });
            await loadUntilDressed(win, "/feed");
            await win.waitForCall("desktop_update");

            await win.flush();
            assert.equal(win.navigations().filter((move) => move.type === "reload").length, row.reloads, row.name);
            const sent = pageLoads("/feed").map((entry) => entry.cookies.varnelode_app ?? null);
            assert.deepEqual(sent, row.sent, row.name);
            await win.close();
        }
    });

    test("without session storage a page does not reload, and its cookie goes with the next load", async () => {
        const win = await openWindow(env, { cookie: false, reportLoads: true, preamble: NO_STORAGE });
        await loadUntilDressed(win, "/feed");
        await loadUntilDressed(win, "/settings");
        await win.flush();
        assert.deepEqual(win.navigations(), [], "no reload");
        assert.deepEqual(pageLoads("/feed").map((entry) => entry.cookies.varnelode_app ?? null), [null]);
        assert.deepEqual(pageLoads("/settings").map((entry) => entry.cookies.varnelode_app ?? null), ["mac"]);
        await win.close();
    });

    test("later pages of the tab, within the period, do not reload for the cookie again", async () => {
        env.site.pageHeaders(DROPS_COOKIE);
        // The paused clock keeps every document of the tab at one time, well inside the period.
        const win = await openWindow(env, { cookie: false, clock: true, reportLoads: true });
        await loadUntilDressed(win, "/feed");
        await loadUntilDressed(win, "/settings");
        const since = win.loads().length;
        await win.page.reload();
        await dressedSince(win, since, "/settings");
        assert.equal(pageLoads("/feed").length, 2, "the first page reloads once");
        assert.equal(pageLoads("/settings").length, 2, "the next page loads once, and once more by the test");
        await win.close();
    });

    // Playwright's fake clock reaches a new document only after its first scripts have run, so the
    // period itself is checked on the script's own rule.
    test("the period ends 30 seconds after the tab's last reload for the cookie", () => {
        const { mayReloadForCookie, COOKIE_RELOAD_MS: period } = pageHelpers();
        assert.equal(period, COOKIE_RELOAD_MS);
        const rows = [
            { name: "never reloaded", last: null, now: 5_000, expected: true },
            { name: "just reloaded", last: "5000", now: 5_000, expected: false },
            { name: "a moment before the end", last: "5000", now: 5_000 + COOKIE_RELOAD_MS - 1, expected: false },
            { name: "at the end", last: "5000", now: 5_000 + COOKIE_RELOAD_MS, expected: true },
            { name: "long after", last: "5000", now: 5_000 + 10 * COOKIE_RELOAD_MS, expected: true },
            { name: "the clock went back", last: "90000", now: 5_000, expected: true },
            { name: "not a time", last: "soon", now: 5_000, expected: true },
        ];
        for (const row of rows) assert.equal(mayReloadForCookie(row.last, row.now), row.expected, row.name);
    });
});

describe("exchange time limit", () => {
    // A sign-in started on the sign-in page, its code back from the browser, and the exchange sent
    // to an endpoint that holds it without an answer.
    async function exchangeHeld() {
        const win = await openWindow(env, { clock: true });
        await win.page.goto(`${env.site.url}/sign-in`);
        await win.page.evaluate(() => window.varnelodeMac.google("/s/0123456789abcdef01234567"));
        env.site.scriptExchange([{ hold: true }]);
        // Not awaited: the promise settles only when the page has gone elsewhere.
        await win.page.evaluate(() => {
            void window.varnelodeMac.finishGoogle({ code: "some-code" });
        });
        await until("the exchange request", () =>
            env.site.log().some((entry) => entry.path === "/api/auth/app-exchange"),
        );
        assert.equal(await win.page.evaluate(() => localStorage.getItem("varnelode_pkce")), null);
        return win;
    }

    const pathOf = (url) => url.pathname + url.search;

    test("an exchange without an answer ends on the failure page when the limit is reached", async () => {
        const win = await exchangeHeld();
        await win.page.clock.runFor(EXCHANGE_MS);
        await win.page.waitForURL((url) => pathOf(url) === `/sign-in?error=${encodeURIComponent(NOT_COMPLETED)}`);
        assert.equal(await win.page.textContent("#error"), NOT_COMPLETED);
        await win.close();
    });

    test("an answer just inside the limit still completes the sign-in", async () => {
        const win = await exchangeHeld();
        await win.page.clock.runFor(EXCHANGE_MS - 1);
        env.site.releaseHeld({ status: 200, json: { ok: true } });
        await win.page.waitForURL((url) => pathOf(url) === "/s/0123456789abcdef01234567");
        await win.close();
    });
});
