"use strict";
// The page script's frame: the Mac-layout cookie, the once-per-page flag, dressing the page, and
// moving the window by its top edge.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { PAGE_SCRIPT, launch, openWindow } = require("./harness.js");

let env;
before(async () => {
    env = await launch();
});
after(() => env.close());

const pageLoads = (path) => env.site.log().filter((entry) => entry.method === "GET" && entry.path === path);

describe("Mac-layout cookie", () => {
    test("a fresh web view sets the cookie, reloads once, and only the reloaded page is set up", async () => {
        env.site.reset();
        const win = await openWindow(env, { cookie: false });
        await win.page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");

        assert.deepEqual((await win.flush()).map((call) => call.command), ["desktop_update"]);
        assert.deepEqual(win.navigations(), [{ url: `${env.site.url}/feed`, type: "reload" }], "the page reloads itself once");
        const loads = pageLoads("/feed");
        assert.deepEqual(loads.map((entry) => entry.cookies.varnelode_app ?? null), [null, "mac"]);
        assert.equal(pageLoads("/api/desktop/updates").length, 1, "the first load never polls");

        const [cookie] = (await win.context.cookies()).filter((c) => c.name === "varnelode_app");
        assert.equal(cookie.value, "mac");
        assert.equal(cookie.path, "/");
        assert.equal(cookie.sameSite, "Lax");
        assert.equal(cookie.secure, false, "http pages get no Secure cookie");
        const lifetime = cookie.expires - Date.now() / 1000;
        assert.ok(Math.abs(lifetime - 31536000) < 120, `cookie lives ${lifetime} s`);
        assert.match(await win.page.getAttribute("html", "class"), /varnelode-desktop/);
        await win.close();
    });

    // A page that cannot keep the cookie would otherwise reload at every load (or, where the
    // cookie text cannot even be read, stop the script before the page is set up).
    test("pages that keep no cookie go on without it and load once", async () => {
        const rows = [
            { name: "data page", url: () => "data:text/html,<title>data</title><p>data page</p>" },
            { name: "blank page", url: () => "about:blank" },
            { name: "site page whose cookie the site pinned", url: () => `${env.site.url}/feed`, pinned: true },
        ];
        for (const row of rows) {
            env.site.reset();
            const win = await openWindow(env, { cookie: false });
            if (row.pinned) {
                await win.context.addCookies([{ name: "varnelode_app", value: "web", url: env.site.url, httpOnly: true }]);
            }
            let navigations = 0;
            win.page.on("framenavigated", (frame) => {
                if (frame === win.page.mainFrame()) navigations += 1;
            });
            await win.page.goto(row.url());
            // The script reloads, if at all, before it sets the page up. So a page that is set up, in
            // the only document the tab has loaded, was not reloaded; data and blank pages report no
            // moves of their own, so the set-up is checked first and the loads after it.
            assert.equal(await win.page.evaluate(() => typeof window.varnelodeMac?.google), "function", row.name);
            assert.match(await win.page.getAttribute("html", "class"), /varnelode-desktop/, row.name);
            await win.flush();
            assert.equal(navigations, 1, `${row.name}: loads once`);
            assert.deepEqual(win.navigations(), [], `${row.name}: asks for no reload`);
            if (row.pinned) assert.equal(pageLoads("/feed").length, 1, row.name);
            assert.deepEqual(win.errors, [], row.name);
            await win.close();
        }
    });
});

describe("once per page", () => {
    test("a second injection into the same page changes nothing", async () => {
        env.site.reset();
        const win = await openWindow(env, { scripts: 2 });
        const { page } = win;
        await page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");
        assert.equal(await page.locator("#varnelode-desktop-css").count(), 1);

        await page.mouse.click(5, 5);
        await page.click("#other");
        const commands = (await win.flush()).map((call) => call.command);
        assert.deepEqual(commands, ["desktop_update", "host/window/start_dragging", "host/opener/open_url"]);
        assert.equal(pageLoads("/api/desktop/updates").length, 1);
        await win.close();
    });

    test("a page that already carries the flag is left alone, cookie or not", async () => {
        env.site.reset();
        const win = await openWindow(env, { cookie: false, scripts: 0 });
        await win.page.addInitScript(() => {
            window.__varnelodeDesktop = true;
        });
        await win.page.addInitScript({ content: PAGE_SCRIPT });
        await win.page.goto(`${env.site.url}/feed`);
        await win.flush();
        assert.deepEqual(win.navigations(), [], "no reload");
        assert.equal(pageLoads("/feed").length, 1, "no reload");
        const state = await win.page.evaluate(() => ({
            className: document.documentElement.className,
            style: document.getElementById("varnelode-desktop-css") !== null,
            mac: "varnelodeMac" in window,
            open: window.open.toString().includes("[native code]"),
        }));
        assert.deepEqual(state, { className: "", style: false, mac: false, open: true });
        await win.page.mouse.click(5, 5);
        assert.deepEqual(await win.flush(), []);
        await win.close();
    });

    test("the script adds two globals to the page and nothing else", async () => {
        const names = async (scripts) => {
            const win = await openWindow(env, { scripts });
            await win.page.goto(`${env.site.url}/feed`);
            const list = await win.page.evaluate(() => Object.getOwnPropertyNames(window));
            await win.close();
            return list;
        };
        const without = new Set(await names(0));
        const added = (await names(1)).filter((name) => !without.has(name)).sort();
        assert.deepEqual(added, ["__varnelodeDesktop", "varnelodeMac"]);
    });

    test("a script that starts after the page has loaded dresses it at once and polls", async () => {
        const win = await openWindow(env, { scripts: 0 });
        await win.page.goto(`${env.site.url}/feed`);
        const className = await win.page.evaluate(`${PAGE_SCRIPT}\ndocument.documentElement.className`);
        assert.equal(className, "varnelode-desktop");
        await win.waitForCall("desktop_update");
        await win.close();
    });
});

describe("dressing the page", () => {
    const rows = [
        { name: "main window", label: "main", path: "/feed", sub: false },
        { name: "Settings window", label: "settings", path: "/settings", sub: true },
        { name: "New stream window", label: "create", path: "/create", sub: true },
        { name: "bridge without a label counts as main", label: null, path: "/feed", sub: false },
        { name: "page without a bridge counts as main", label: "settings", bridge: "none", path: "/settings", sub: false },
    ];
    for (const row of rows) {
        test(row.name, async () => {
            const win = await openWindow(env, { label: row.label, bridge: row.bridge ?? "record" });
            await win.page.goto(`${env.site.url}${row.path}`);
            const seen = await win.page.evaluate(() => {
                const style = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
                const sheet = document.getElementById("varnelode-desktop-css");
                return {
                    classes: [...document.documentElement.classList],
                    styleInHead: sheet?.parentElement === document.head,
                    styleElements: document.querySelectorAll("#varnelode-desktop-css").length,
                    rules: sheet?.sheet.cssRules.length,
                    sidebarStrip: style("aside > div.sticky", "paddingTop"),
                    header: style("header.sticky", "paddingTop"),
                    sidebar: style("aside[data-mac-sidebar]", "display"),
                    container: style(".mac-page", "paddingTop"),
                    title: style(".mac-page .page-title", "marginTop"),
                };
            });
            assert.deepEqual(seen.classes, row.sub ? ["varnelode-desktop", "mac-subwindow"] : ["varnelode-desktop"]);
            assert.equal(seen.styleInHead, true);
            assert.equal(seen.styleElements, 1);
            assert.equal(seen.rules, 5);
            assert.equal(seen.sidebarStrip, "46px");
            assert.equal(seen.header, "0px");
            assert.equal(seen.sidebar, row.sub ? "none" : "block");
            assert.equal(seen.container, row.sub ? "32px" : "0px");
            assert.equal(seen.title === "-32px", row.sub);
            if (row.bridge !== "none") await win.waitForCall("desktop_update");
            assert.deepEqual(win.errors, []);
            await win.close();
        });
    }
});

describe("moving the window", () => {
    let win;
    before(async () => {
        win = await openWindow(env, { label: "main" });
        await win.page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");
        // Presses here must not turn into clicks that leave the page.
        await win.page.evaluate(() => {
            window.addEventListener("click", (event) => event.preventDefault(), true);
            window.__pressCancelled = [];
            window.addEventListener("mousedown", (event) => window.__pressCancelled.push(event.defaultPrevented));
        });
    });
    after(() => win.close());

    async function centre(selector) {
        const box = await win.page.locator(selector).boundingBox();
        return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }

    async function press(point, { button = "left", clickCounts = [1] } = {}) {
        win.clear();
        await win.page.mouse.move(point.x, point.y);
        for (const clickCount of clickCounts) {
            await win.page.mouse.down({ button, clickCount });
            await win.page.mouse.up({ button, clickCount });
        }
        return (await win.flush()).map((call) => [call.command, call.args.label]);
    }

    test("presses in the top strip and on marked elements move the window; controls keep theirs", async () => {
        const start = ["host/window/start_dragging", "main"];
        const rows = [
            { name: "plain text in the strip", at: () => centre("#strip-text"), expected: [start] },
            { name: "empty strip at 28 px", at: async () => ({ x: 700, y: 28 }), expected: [start] },
            { name: "header below the strip", at: async () => ({ x: 700, y: 30 }), expected: [] },
            { name: "button in the strip", at: () => centre("#strip-button"), expected: [] },
            { name: "link in the strip", at: () => centre("#strip-link"), expected: [] },
            { name: "input in the strip", at: () => centre("#strip-input"), expected: [] },
            { name: "label in the strip", at: () => centre("#strip-label"), expected: [] },
            { name: "role button in the strip", at: () => centre("#strip-role"), expected: [] },
            { name: "editable text in the strip", at: () => centre("#strip-editable"), expected: [] },
            { name: "text inside a drag element far down", at: () => centre("#drag-text"), expected: [start] },
            { name: "empty part of a drag element", at: async () => ({ x: 480, y: 470 }), expected: [start] },
            { name: "link inside a drag element", at: () => centre("#drag-link"), expected: [] },
            { name: "the page title", at: () => centre(".page-title"), expected: [] },
            { name: "secondary button in the strip", at: () => centre("#strip-text"), button: "right", expected: [] },
            { name: "middle button in the strip", at: () => centre("#strip-text"), button: "middle", expected: [] },
        ];
        for (const row of rows) {
            const point = await row.at();
            assert.deepEqual(await press(point, { button: row.button }), row.expected, row.name);
        }
        const cancelled = await win.page.evaluate(() => window.__pressCancelled);
        assert.ok(cancelled.length >= rows.length && cancelled.every((flag) => flag === false), "presses are never cancelled");
    });

    test("a double click zooms, after its first press has started a move; a third press moves again", async () => {
        const point = await centre("#strip-text");
        assert.deepEqual(await press(point, { clickCounts: [1, 2, 3] }), [
            ["host/window/start_dragging", "main"],
            ["host/window/toggle_maximize", "main"],
            ["host/window/start_dragging", "main"],
        ]);
    });

    test("a sub-window moves and zooms itself", async () => {
        const settings = await openWindow(env, { label: "settings" });
        await settings.page.goto(`${env.site.url}/settings`);
        await settings.page.evaluate(() => window.addEventListener("click", (event) => event.preventDefault(), true));
        settings.clear();
        await settings.page.mouse.move(700, 10);
        await settings.page.mouse.down({ clickCount: 1 });
        await settings.page.mouse.up({ clickCount: 1 });
        await settings.page.mouse.down({ clickCount: 2 });
        await settings.page.mouse.up({ clickCount: 2 });
        const calls = (await settings.flush()).filter((call) => call.command.startsWith("host/window/"));
        assert.deepEqual(
            calls.map((call) => [call.command, call.args]),
            [
                ["host/window/start_dragging", { label: "settings" }],
                ["host/window/toggle_maximize", { label: "settings" }],
            ],
        );
        await settings.close();
    });

    test("without a bridge a press in the strip does nothing and raises nothing", async () => {
        const bare = await openWindow(env, { bridge: "none" });
        await bare.page.goto(`${env.site.url}/feed`);
        await bare.page.mouse.click(700, 10, { clickCount: 1 });
        assert.deepEqual(await bare.flush(), []);
        assert.deepEqual(bare.errors, []);
        await bare.close();
    });
});
