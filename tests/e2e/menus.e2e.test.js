"use strict";
// End-to-end tests of the menus on the GTK host: the status-bar menu as a desktop panel works it over
// dbusmenu (the panel is status_panel.cpp, the watcher of the test's own session bus), and the
// application menu's shortcuts pressed with xdotool. Each test starts the application on a fresh web
// profile and checks what the choice did: the page that loaded, the windows on screen, the exit status.
const test = require("node:test");
const assert = require("node:assert/strict");
const h = require("./harness.js");

const STREAM = "/s/0123456789abcdef01234567";
const SIGNED_IN = {
    signed_in: true,
    unread_total: 2,
    notifications: [],
    latest: [
        { title: "Comet over the ridge", stream: "Night sky", path: STREAM, unread: true },
        // Not a site path: choosing it only brings the main window forward.
        { title: "Moss on the wall", stream: "Garden", path: "feed?relative=1", unread: false },
    ],
};

let site;
test.before(async () => {
    site = await h.startSite();
});
test.after(async () => {
    await site.close();
});

// One application run with a status-bar panel that its icon has registered with, and the site's
// updates answered as scripted.
const withApp = (updates, body) => h.withApp(site, () => h.scriptUpdates(updates), body, { panel: true });
const onScreen = h.onScreen;

const loads = (path) => site.log().filter((entry) => entry.path === path && entry.method === "GET").length;
const polls = () => site.requests("/api/desktop/updates").length;
const shown = async (title) => (await h.visibleWindows(title)).length;

// The menu once its first entry reads `first` (each update rebuilds it whole, with new item ids).
function menuStartingWith(panel, first) {
    return h.waitFor(`the status-bar menu starting with "${first}"`, async () => {
        const menu = await h.panelMenu(panel);
        return menu && menu.length > 0 && menu[0].label === first && menu;
    });
}

// Chooses the item with this label in the menu as it is now, as a click in the panel would.
async function choose(panel, label) {
    const menu = await h.panelMenu(panel);
    const item = menu.find((entry) => entry.label === label);
    assert.ok(item, `no item "${label}" in ${JSON.stringify(menu)}`);
    assert.deepEqual(await panel.command(`click ${item.id}`), { ok: true });
}

// Hides the main window with its close button's shortcut and waits until it is off the screen.
async function hideMain(main) {
    await h.pressIn(main, "ctrl+w");
    await h.waitFor("the main window hidden", async () => (await shown("Varnelode")) === 0);
}

test("status-bar menu: the exported layout, a find, a find that is not a site path, Pause twice, Open and Quit", async (t) => {
    await withApp([{ status: 200, json: SIGNED_IN }], async ({ app, panel }) => {
        const menu = await menuStartingWith(panel, "Latest finds");
        const [main] = await onScreen("Varnelode");
        // The shortcuts as the panel reads them: Open and Quit carry theirs, no other item has one.
        const shortcuts = Object.fromEntries(menu.filter((e) => e.shortcut).map((e) => [e.label, e.shortcut]));
        t.diagnostic(`exported shortcuts: ${JSON.stringify(shortcuts)}`);
        assert.deepEqual(
            menu.map(({ label, enabled, toggle, toggled, separator }) =>
                separator ? "---" : `${label}${enabled ? "" : " (disabled)"}${toggle ? ` [${toggle}${toggled ? " on" : " off"}]` : ""}`),
            [
                "Latest finds (disabled)",
                "● Comet over the ridge — Night sky",
                "Moss on the wall — Garden",
                "---",
                "Pause notifications for 1 hour [checkmark off]",
                "Open Varnelode",
                "---",
                "Quit Varnelode",
            ],
        );
        assert.deepEqual(shortcuts["Open Varnelode"], [["Control", "o"]]);
        assert.deepEqual(shortcuts["Quit Varnelode"], [["Control", "q"]]);
        assert.deepEqual(Object.keys(shortcuts).filter((label) => !["Open Varnelode", "Quit Varnelode"].includes(label)), []);

        // A find opens its page in the main window.
        const before = loads(STREAM);
        await choose(panel, "● Comet over the ridge — Night sky");
        await h.waitFor("the find's page in the main window", () => loads(STREAM) > before);

        // Pause flips its mark at once; a second choice flips it back. The menu is read back each time.
        await choose(panel, "Pause notifications for 1 hour");
        await h.waitFor("the pause mark set", async () =>
            (await h.panelMenu(panel)).find((e) => e.label === "Pause notifications for 1 hour").toggled);
        await choose(panel, "Pause notifications for 1 hour");
        await h.waitFor("the pause mark cleared", async () =>
            !(await h.panelMenu(panel)).find((e) => e.label === "Pause notifications for 1 hour").toggled);

        // With the main window hidden, Open brings it back with the page it had.
        await hideMain(main);
        assert.ok(app.running(), "closing the main window does not end the application");
        const pollsHidden = polls();
        const builtBefore = await h.panelMenu(panel);
        await choose(panel, "Open Varnelode");
        await h.waitFor("the main window back on screen", async () => (await shown("Varnelode")) === 1);
        // Becoming visible again makes the page poll, and the update rebuilds the menu whole: the panel
        // sees items of new ids, which is what it must choose from next.
        await h.waitFor("the poll of the page shown again", () => polls() > pollsHidden);
        await h.waitFor("the menu rebuilt", async () => (await h.panelMenu(panel)).at(-1).id !== builtBefore.at(-1).id);

        // A find whose path is not a site path loads nothing and only brings the main window forward.
        await hideMain(main);
        const pagesBefore = site.log().filter((entry) => !entry.path.startsWith("/api/")).length;
        const pollsHiddenAgain = polls();
        const builtAgain = await h.panelMenu(panel);
        await choose(panel, "Moss on the wall — Garden");
        await h.waitFor("the main window back on screen", async () => (await shown("Varnelode")) === 1);
        await h.waitFor("the poll of the page shown again", () => polls() > pollsHiddenAgain);
        await h.waitFor("the menu rebuilt", async () => (await h.panelMenu(panel)).at(-1).id !== builtAgain.at(-1).id);
        assert.equal(site.log().filter((entry) => !entry.path.startsWith("/api/")).length, pagesBefore, "no page loaded");
        assert.equal(loads(STREAM), before + 1, "the window kept the find's page");

        await choose(panel, "Quit Varnelode");
        assert.deepEqual(await app.exited, { code: 0, signal: null });
    });
});

test("status-bar menu: signed out, the sign-in item opens the sign-in page in the main window", async () => {
    await withApp([{ status: 401, json: { error: "signed out" } }], async ({ panel }) => {
        const menu = await menuStartingWith(panel, "Sign in to Varnelode…");
        assert.deepEqual(menu.map((e) => (e.separator ? "---" : e.label)), [
            "Sign in to Varnelode…",
            "---",
            "Pause notifications for 1 hour",
            "Open Varnelode",
            "---",
            "Quit Varnelode",
        ]);
        assert.ok(menu[0].enabled);
        await choose(panel, "Sign in to Varnelode…");
        await h.waitFor("the sign-in page in the main window", () => loads("/sign-in") > 0);
        await h.waitFor("the main window on screen", async () => (await shown("Varnelode")) === 1);
    });
});

test("application menu: New Stream, Settings, Reload of a sub-window alone, Close Window on the main window, Quit", async () => {
    await withApp([{ status: 200, json: SIGNED_IN }], async ({ app }) => {
        await h.waitFor("the first poll", () => polls() > 0);
        const [main] = await onScreen("Varnelode");

        await h.pressIn(main, "ctrl+n");
        const [create] = await onScreen("New stream");
        await h.waitFor("the New stream page", () => loads("/create") > 0);

        await h.pressIn(main, "ctrl+comma");
        const [settings] = await onScreen("Settings");
        await h.waitFor("the Settings page", () => loads("/settings") > 0);

        // Reload in the Settings window loads its page once more and no other window's.
        // Each of the three pages polls once at its start (the main window after its reload for the
        // layout cookie); after that no page is still loading.
        await h.waitFor("a poll from each window", () => polls() >= 3);
        const counts = () => ({ feed: loads("/feed"), create: loads("/create"), settings: loads("/settings") });
        const before = counts();
        await h.pressIn(settings, "ctrl+r");
        await h.waitFor("the Settings page reloaded", () => loads("/settings") > before.settings);
        await h.sleep(1000);
        assert.deepEqual(counts(), { ...before, settings: before.settings + 1 });

        // Close Window on the main window hides it; the process and the sub-windows live on.
        await hideMain(main);
        await h.sleep(500);
        assert.ok(app.running());
        assert.equal(await shown("Settings"), 1);
        assert.equal(await shown("New stream"), 1);

        await h.pressIn(create, "ctrl+q");
        assert.deepEqual(await app.exited, { code: 0, signal: null });
    });
});
