"use strict";
// Update polling: at the start of the page, every 60 seconds (on a fake clock), when the page
// becomes visible again, and what each kind of answer hands to the shell.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openWindow } = require("./harness.js");
const { SAMPLE_UPDATE } = require("../site/server.js");

let env;
before(async () => {
    env = await launch();
});
after(() => env.close());

// Polls are counted per window: a window of an earlier test can still poll while it closes (its
// document turns hidden, which a test that pinned its visibility does not see), after the site's log
// was reset for the next test. Each window's requests carry a cookie with the window's own tag.
let windowTags = 0;
async function pollingWindow(options = {}) {
    const win = await openWindow(env, { preamble: POLL_PROBE, ...options });
    win.tag = String(++windowTags);
    await win.context.addCookies([env.site.url, env.idpOrigin].map((url) => ({ name: "test_window", value: win.tag, url })));
    return win;
}
const polls = (win) =>
    env.site.log().filter((entry) => entry.path === "/api/desktop/updates" && entry.cookies.test_window === win.tag);
const updates = (win) => win.commands().filter((call) => call.command === "desktop_update").map((call) => call.args.update);

// Notes each poll as the page starts it, and notes it done only once the page has read its answer
// and acted on it (on the answer's body too, when the page reads one): a message task runs after the
// page's own reactions to the answer, and no fake clock holds it back.
const POLL_PROBE = (generation) => {
    const note = (poll) => window.__fakeHostCall(generation, "__note", { poll }).catch(() => {});
    const channel = new MessageChannel();
    channel.port1.onmessage = () => note("done");
    const finish = () => channel.port2.postMessage(null);
    const reading = new WeakSet();
    const pageFetch = window.fetch;
    window.fetch = function fetch(...args) {
        const answer = Reflect.apply(pageFetch, this, args);
        if (!String(args[0]).endsWith("/api/desktop/updates")) return answer;
        note("started");
        answer.then(
            (response) => {
                if (response.ok) reading.add(response);
                else finish();
            },
            finish,
        );
        return answer;
    };
    const readJson = Response.prototype.json;
    Response.prototype.json = function json() {
        const body = Reflect.apply(readJson, this, []);
        if (reading.has(this)) {
            reading.delete(this);
            body.then(finish, finish);
        }
        return body;
    };
};

// Waits until the page has started `count` polls and acted on the answer to each one it started; by
// then the site has logged every one of them.
async function answered(win, count) {
    await win.flush();
    await win.until(`${count} poll(s) answered`, () => {
        const notes = win.notes().map((note) => note.poll);
        const started = notes.filter((poll) => poll === "started").length;
        return started >= count && notes.length === 2 * started;
    });
}

async function setVisibility(win, hidden) {
    await win.page.evaluate((value) => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => value });
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (value ? "hidden" : "visible") });
        document.dispatchEvent(new Event("visibilitychange"));
    }, hidden);
}

describe("when a page polls", () => {
    test("once at the start, with the site's cookies and no cache, and hands the answer over unchanged", async () => {
        env.site.reset();
        // Cacheable on purpose: a poll that used the cache would never reach the site again.
        env.site.scriptUpdates([{ status: 200, json: SAMPLE_UPDATE, headers: { "cache-control": "max-age=600" } }]);
        const win = await pollingWindow();
        await win.page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");
        assert.deepEqual(updates(win), [SAMPLE_UPDATE]);
        assert.equal(polls(win)[0].cookies.varnelode_app, "mac");
        assert.equal(polls(win)[0].method, "GET");

        await setVisibility(win, false);
        await win.waitForCall("desktop_update", 2);
        assert.equal(polls(win).length, 2, "the second poll reached the site");
        await win.close();
    });

    test("a signed-out page sends only signed_in false, at the start and every 60 seconds", async () => {
        env.site.reset();
        env.site.scriptUpdates([{ status: 401, json: { error: "signed out" } }]);
        const win = await pollingWindow({ clock: true });
        await win.page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");

        await win.page.clock.runFor(59_000);
        await answered(win, 1);
        assert.equal(polls(win).length, 1, "not before the minute is up");
        await win.page.clock.runFor(1_000);
        await win.waitForCall("desktop_update", 2);
        await win.page.clock.runFor(60_000);
        await win.waitForCall("desktop_update", 3);
        assert.deepEqual(updates(win), [{ signed_in: false }, { signed_in: false }, { signed_in: false }]);
        await win.close();
    });

    test("a page that becomes visible again polls at once; one that is hidden does not", async () => {
        env.site.reset();
        const win = await pollingWindow({ clock: true });
        await win.page.goto(`${env.site.url}/feed`);
        await win.waitForCall("desktop_update");
        await setVisibility(win, true);
        await answered(win, 1);
        assert.equal(polls(win).length, 1);
        await setVisibility(win, false);
        await win.waitForCall("desktop_update", 2);
        await win.close();
    });

    test("every window polls on its own", async () => {
        env.site.reset();
        const windows = await Promise.all(["main", "create", "settings"].map((label) => pollingWindow({ label })));
        await Promise.all(windows.map((win, i) => win.page.goto(`${env.site.url}${["/feed", "/create", "/settings"][i]}`)));
        for (const win of windows) await win.waitForCall("desktop_update");
        for (const win of windows) assert.equal(polls(win).length, 1);
        await Promise.all(windows.map((win) => win.close()));
    });

    test("a page of the identity provider polls its own origin; the refusal is swallowed", async () => {
        env.site.reset();
        const win = await pollingWindow();
        await win.page.goto(`${env.idpOrigin}/feed`);
        const [call] = await win.waitForCall("desktop_update");
        assert.equal(new URL(call.url).origin, env.idpOrigin);
        assert.equal(polls(win).at(-1).host, new URL(env.idpOrigin).host);
        // The refusal has reached the page, and anything it raised has been reported, once this returns.
        await win.flush();
        assert.deepEqual(win.errors, []);
        await win.close();
    });
});

describe("what an answer sends", { concurrency: false }, () => {
    const rows = [
        { name: "201 with JSON is sent as it is", answer: { status: 201, json: { signed_in: true, extra: [1] } }, sent: { signed_in: true, extra: [1] } },
        { name: "401 is the signed-out update", answer: { status: 401, body: "no" }, sent: { signed_in: false } },
        { name: "404 sends nothing", answer: { status: 404, json: SAMPLE_UPDATE }, sent: null },
        { name: "500 sends nothing", answer: { status: 500, json: SAMPLE_UPDATE }, sent: null },
        { name: "200 that is not JSON sends nothing", answer: { status: 200, body: "<html>oops</html>", contentType: "text/html" }, sent: null },
        { name: "204 with no body sends nothing", answer: { status: 204 }, sent: null },
        { name: "a dropped connection sends nothing", answer: { destroy: true }, sent: null },
    ];
    for (const row of rows) {
        test(row.name, async () => {
            env.site.reset();
            env.site.scriptUpdates([row.answer]);
            const win = await pollingWindow();
            await win.page.goto(`${env.site.url}/feed`);
            if (row.sent) {
                await win.waitForCall("desktop_update");
            } else {
                await answered(win, 1);
            }
            assert.deepEqual(updates(win), row.sent ? [row.sent] : []);
            assert.deepEqual(win.errors, [], "nothing is raised in the page");
            await win.close();
        });
    }
});
