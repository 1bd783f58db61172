"use strict";
// Links and sub-windows: the page script's link handler together with the opener's link-click
// script, the replaced window.open, and the New stream window's watch for the new stream's page.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openWindow } = require("./harness.js");
const { STREAM_ID } = require("../site/server.js");

let env;
before(async () => {
    env = await launch();
});
after(() => env.close());

// Clicks a link and reports what became of the click: the host calls, whether the click reached the
// end of the page's listeners with its default prevented, and where the page went.
async function clickLink(win, selector, modifiers = []) {
    await win.page.evaluate(() => {
        window.__clickEnd = null;
        // Registered after the opener's listener, so it sees the click last; it keeps every click
        // that nobody took from running the browser's own default (navigation, new tab, download).
        window.addEventListener("click", (event) => {
            window.__clickEnd = event.defaultPrevented;
            event.preventDefault();
        });
    });
    win.clear();
    await win.page.click(selector, { modifiers });
    const prevented = await win.page.evaluate(() => window.__clickEnd).catch(() => "navigated");
    const calls = (await win.flush()).map((call) => [call.command, call.args]);
    return { calls, prevented };
}

// Each row has a window of its own, so a few run side by side; more would only open more tabs, at
// a second of processor time each, while three keep two cores busy.
describe("link clicks", { concurrency: 3 }, () => {
    const rows = [
        // Main window, with a bridge.
        { name: "site link, from a span inside it", link: "#nested-span", calls: [], prevented: false },
        { name: "site link with Control goes to the browser", link: "#nested", keys: ["Control"], opens: "/feed?nested=1" },
        { name: "site link with Shift goes to the browser", link: "#nested", keys: ["Shift"], opens: "/feed?nested=1" },
        { name: "site link with Control and Command is left alone", link: "#nested", keys: ["Control", "Meta"], calls: [], prevented: false },
        { name: "site link with Shift and Option is left alone", link: "#nested", keys: ["Shift", "Alt"], calls: [], prevented: false },
        { name: "/create opens the New stream window", link: "#create", calls: [["open_subwindow", { kind: "create" }]], prevented: true },
        { name: "/create with a query opens it without the query", link: "#create-query", calls: [["open_subwindow", { kind: "create" }]], prevented: true },
        { name: "/create with Control still opens the window", link: "#create", keys: ["Control"], calls: [["open_subwindow", { kind: "create" }]], prevented: true },
        { name: "/create/ is an ordinary link", link: "#create-slash", calls: [], prevented: false },
        { name: "/settings opens the Settings window", link: "#settings", calls: [["open_subwindow", { kind: "settings" }]], prevented: true },
        { name: "same-site link to a new tab opens here", link: "#blank-same", goes: "/feed?tab=1" },
        { name: "another site", link: "#other", other: true },
        { name: "another site in a new tab, opened once", link: "#other-blank", other: true },
        { name: "another site with Command", link: "#other", keys: ["Meta"], other: true },
        { name: "another site with Option and Shift", link: "#other", keys: ["Alt", "Shift"], other: true },
        { name: "another site that the page handled", link: "#handled", calls: [], prevented: true },
        { name: "mailto is left to the navigation guard", link: "#mailto", calls: [], prevented: false },
        { name: "mailto to a new window goes to the mail application", link: "#mailto-blank", opensRaw: "mailto:someone@example.com" },
        { name: "mailto with Shift", link: "#mailto", keys: ["Shift"], opensRaw: "mailto:someone@example.com" },
        { name: "mailto with Shift and Command is left alone", link: "#mailto", keys: ["Shift", "Meta"], calls: [], prevented: false },
        { name: "tel with Control", link: "#tel", keys: ["Control"], opensRaw: "tel:+15551234567" },
        { name: "custom scheme with Shift", link: "#custom", keys: ["Shift"], calls: [], prevented: false },
        { name: "unresolvable href with Shift", link: "#broken", keys: ["Shift"], calls: [], prevented: false },
        { name: "a without href", link: "#no-href", keys: ["Shift"], calls: [], prevented: false },
        // Sub-windows.
        { name: "Settings window: /settings navigates inside it", label: "settings", page: "/settings", link: "#settings", calls: [], prevented: false },
        { name: "Settings window: /create is ordinary", label: "settings", page: "/settings", link: "#create", calls: [], prevented: false },
        { name: "Settings window: same-site new tab opens here", label: "settings", page: "/settings", link: "#blank-same", goes: "/feed?tab=1" },
        { name: "Settings window: another site", label: "settings", page: "/settings", link: "#other", other: true },
        { name: "New stream window: same-site new tab opens here", label: "create", page: "/create", link: "#blank-same", goes: "/feed?tab=1" },
        // Main window, no bridge or a refusing host.
        { name: "no bridge: /create goes there in this window", bridge: "none", link: "#create", goes: "/create" },
        { name: "no bridge: another site stays, nothing opens", bridge: "none", link: "#other", calls: [], prevented: true },
        { name: "no bridge: mailto to a new window is left alone", bridge: "none", link: "#mailto-blank", calls: [], prevented: false },
        { name: "refused window: /create falls back to this window", rejects: ["open_subwindow"], link: "#create", goes: "/create", calls: [["open_subwindow", { kind: "create" }]] },
        { name: "refused window: the fallback keeps the query", rejects: ["open_subwindow"], link: "#create-query", goes: "/create?x=1", calls: [["open_subwindow", { kind: "create" }]] },
        { name: "refused browser: another site stays", rejects: ["host/opener/open_url"], link: "#other", other: true },
        { name: "bridge without a label counts as main", label: null, link: "#settings", calls: [["open_subwindow", { kind: "settings" }]], prevented: true },
    ];

    for (const row of rows) {
        test(row.name, async () => {
            const win = await openWindow(env, { label: row.label === undefined ? "main" : row.label, bridge: row.bridge, rejects: row.rejects });
            const start = `${env.site.url}${row.page ?? "/feed"}`;
            await win.page.goto(start);
            if (row.bridge !== "none") await win.waitForCall("desktop_update");
            const { calls, prevented } = await clickLink(win, row.link, row.keys);
            const pageCalls = calls.filter(([command]) => command !== "desktop_update");

            if (row.goes) {
                await win.page.waitForURL(`${env.site.url}${row.goes}`);
                assert.deepEqual(pageCalls, row.calls ?? []);
                assert.deepEqual(win.navigations().map((move) => move.url), [`${env.site.url}${row.goes}`], "one move");
            } else {
                let expectedCalls = row.calls;
                if (row.other) expectedCalls = [["host/opener/open_url", { url: `${env.otherOrigin}/feed` }]];
                if (row.opens) expectedCalls = [["host/opener/open_url", { url: `${env.site.url}${row.opens}` }]];
                if (row.opensRaw) expectedCalls = [["host/opener/open_url", { url: row.opensRaw }]];
                assert.deepEqual(pageCalls, expectedCalls);
                assert.equal(prevented, row.prevented ?? true);
                assert.deepEqual(win.navigations(), [], "the page asks to go nowhere");
                assert.equal(win.page.url(), start, "the window keeps its page");
            }
            assert.equal(win.context.pages().length, 1, "no new window");
            assert.deepEqual(win.errors, []);
            await win.close();
        });
    }
});

describe("window.open", () => {
    let win;
    before(async () => {
        win = await openWindow(env, { label: "main" });
        await win.page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");
    });
    after(() => win.close());

    const rows = [
        { name: "another site goes to the browser", url: (e) => `${e.otherOrigin}/feed`, opens: (e) => `${e.otherOrigin}/feed` },
        { name: "a refused scheme opens nothing", url: () => "custom-scheme:thing", opens: () => "custom-scheme:thing" },
        { name: "the blank page by its URL opens nothing", url: () => "about:blank", opens: () => "about:blank" },
        { name: "mailto goes to the mail application", url: () => "mailto:a@example.com", opens: () => "mailto:a@example.com" },
        { name: "the site gets the host's own window", url: () => "/feed?popup=1", popup: (e) => `${e.site.url}/feed?popup=1` },
        { name: "the identity host gets the host's own window", url: (e) => `${e.idpOrigin}/sign-in`, popup: (e) => `${e.idpOrigin}/sign-in` },
        { name: "an empty URL gets the host's own window", url: () => "", popup: () => "about:blank" },
        { name: "no URL at all gets the host's own window", url: () => undefined, popup: () => "about:blank" },
    ];
    for (const [index, row] of rows.entries()) {
        test(row.name, async () => {
            win.clear();
            // A name of its own: a window still closing from the row before would be reused otherwise.
            const name = `window-${index}`;
            const popup = row.popup ? win.page.waitForEvent("popup") : null;
            const returned = await win.page.evaluate(
                ([url, target]) => {
                    const opened = url === null ? window.open() : window.open(url, target, "popup");
                    return opened === null ? null : { name: opened.name };
                },
                [row.url(env) === undefined ? null : row.url(env), name],
            );
            const calls = (await win.flush()).map((call) => [call.command, call.args]);
            if (row.popup) {
                const opened = await popup;
                await opened.waitForLoadState("domcontentloaded");
                assert.equal(opened.url(), row.popup(env));
                assert.notEqual(returned, null);
                if (row.url(env) !== undefined) assert.equal(returned.name, name, "the page's arguments are passed on");
                assert.deepEqual(calls, []);
                await opened.close();
            } else {
                assert.equal(returned, null);
                assert.deepEqual(calls, [["host/opener/open_url", { url: row.opens(env) }]]);
                assert.equal(win.context.pages().length, 1);
            }
            assert.deepEqual(win.errors, []);
        });
    }
});

describe("the New stream window's watch", { concurrency: 2 }, () => {
    const donePaths = async (win) =>
        (await win.flush()).filter((call) => call.command === "subwindow_done").map((call) => call.args);

    // The watch runs on a paused fake clock: the test moves time on, so a slow machine changes nothing
    // and a period other than 400 ms fails.
    test("the site moving to a stream page ends the window at the next 400 ms check, once", async () => {
        const win = await openWindow(env, { label: "create", clock: true });
        await win.page.goto(`${env.site.url}/create`);
        await win.waitForCall("desktop_update");
        for (const path of [`/s/${STREAM_ID.toUpperCase()}`, `/s/${STREAM_ID.slice(1)}`, "/create?step=2"]) {
            await win.page.evaluate((to) => history.pushState({}, "", to), path);
            await win.page.clock.runFor(400);
            assert.deepEqual(await donePaths(win), [], `${path} is not a stream page`);
        }
        await win.page.click("#make-stream");
        await win.page.clock.runFor(399);
        assert.deepEqual(await donePaths(win), [], "not before the next check");
        await win.page.clock.runFor(1);
        const [done] = await win.waitForCall("subwindow_done");
        assert.deepEqual(done.args, { label: "create", path: `/s/${STREAM_ID}?from=create` });
        await win.page.clock.runFor(2000);
        assert.equal((await donePaths(win)).length, 1, "the watch has stopped");
        await win.close();
    });

    test("a full load of a stream page ends the window at once and sets up nothing else", async () => {
        const win = await openWindow(env, { label: "create" });
        await win.page.goto(`${env.site.url}/s/${STREAM_ID}/members?tab=new#top`);
        const [done] = await win.waitForCall("subwindow_done");
        assert.deepEqual(done.args, { label: "create", path: `/s/${STREAM_ID}/members?tab=new` });
        await win.page.mouse.click(700, 10);
        const state = await win.page.evaluate(() => ({
            className: document.documentElement.className,
            open: window.open.toString().includes("[native code]"),
            mac: typeof window.varnelodeMac?.finishGoogle,
        }));
        assert.deepEqual(state, { className: "", open: true, mac: "function" });
        assert.deepEqual((await win.flush()).map((call) => call.command), ["subwindow_done"]);
        await win.close();
    });

    const quiet = [
        { name: "upper-case digits are not a stream page", label: "create", path: `/s/${STREAM_ID.toUpperCase()}` },
        { name: "23 digits are not a stream page", label: "create", path: `/s/${STREAM_ID.slice(1)}` },
        { name: "the Settings window never watches", label: "settings", path: `/s/${STREAM_ID}` },
        { name: "the main window never watches", label: "main", path: `/s/${STREAM_ID}` },
    ];
    for (const row of quiet) {
        test(row.name, async () => {
            const win = await openWindow(env, { label: row.label, clock: true });
            await win.page.goto(`${env.site.url}${row.path}`);
            await win.waitForCall("desktop_update");
            await win.page.clock.runFor(1200);
            assert.deepEqual(await donePaths(win), []);
            await win.close();
        });
    }
});
