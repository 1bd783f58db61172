"use strict";
// The browser sign-in: google() on the site's button, the browser's trip through the site's start
// page (played here by node), and every way that finishGoogle() can end.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { launch, openWindow } = require("./harness.js");

const DID_NOT_FINISH = "Google sign-in did not finish. Try again.";
const NOT_COMPLETED = "Google sign-in could not be completed. Try again.";

let env;
before(async () => {
    env = await launch();
});
after(() => env.close());

async function signInWindow() {
    const win = await openWindow(env, { label: "main" });
    await win.page.goto(`${env.site.url}/sign-in`);
    return win;
}

const storedRecord = (win) => win.page.evaluate(() => localStorage.getItem("varnelode_pkce"));

// Runs google() as the site's button does and returns the start page that went to the browser.
async function startSignIn(win, next) {
    const opened = win.commands().filter((call) => call.command === "host/opener/open_url").length;
    await win.page.evaluate((value) => (value === null ? window.varnelodeMac.google() : window.varnelodeMac.google(value)), next);
    const calls = await win.waitForCall("host/opener/open_url", opened + 1);
    return calls[opened].args.url;
}

// What the default browser does with the start page: the site answers with the deep link.
async function browserVisits(startUrl) {
    const response = await fetch(startUrl, { redirect: "manual" });
    assert.equal(response.status, 302);
    const deepLink = new URL(response.headers.get("location"));
    assert.equal(`${deepLink.protocol}//${deepLink.host}`, "varnelode-mac://auth");
    return deepLink.searchParams.get("code");
}

// What the shell evaluates in the main window's page for a deep link. Like the shell, it does not wait
// for the promise: finishGoogle moves the page, and the document that would answer goes with it.
function deliverDeepLink(win, query) {
    return win.page.evaluate(`void (window.varnelodeMac && window.varnelodeMac.finishGoogle(${JSON.stringify(query)}))`);
}

async function landsOn(win, path, error) {
    await win.page.waitForURL((url) => url.pathname + url.search === path);
    if (error !== undefined) assert.equal(await win.page.textContent("#error"), error);
}

const failurePath = (text) => `/sign-in?error=${encodeURIComponent(text)}`;
const exchanges = () => env.site.log().filter((entry) => entry.path === "/api/auth/app-exchange");

describe("google", () => {
    test("the site's button stores a verifier and opens the start page with its S256 challenge", async () => {
        const win = await openWindow(env, { label: "main" });
        await win.page.goto(`${env.site.url}/sign-in?next=${encodeURIComponent("/s/0123456789abcdef01234567")}`);
        await win.page.click("#google");
        const [call] = await win.waitForCall("host/opener/open_url");
        await win.page.waitForSelector('body[data-google="started"]');

        const prefix = `${env.site.url}/app-auth/start?redirect=varnelode-mac%3A%2F%2Fauth&challenge=`;
        assert.ok(call.args.url.startsWith(prefix), call.args.url);
        const challenge = call.args.url.slice(prefix.length);
        const text = await storedRecord(win);
        const record = JSON.parse(text);
        assert.deepEqual(Object.keys(record), ["verifier", "next"]);
        assert.match(record.verifier, /^[A-Za-z0-9_-]{43}$/);
        assert.equal(record.next, "/s/0123456789abcdef01234567");
        assert.match(challenge, /^[A-Za-z0-9_-]{43}$/);
        assert.equal(challenge, crypto.createHash("sha256").update(record.verifier, "utf8").digest("base64url"));
        await win.close();
    });

    test("without a page to return to, the feed is stored", async () => {
        const win = await signInWindow();
        for (const next of [null, ""]) {
            await startSignIn(win, next);
            assert.equal(JSON.parse(await storedRecord(win)).next, "/feed", `next ${JSON.stringify(next)}`);
        }
        await win.close();
    });

    test("each sign-in draws a new verifier and replaces the record", async () => {
        const win = await signInWindow();
        await startSignIn(win, "/feed");
        const first = JSON.parse(await storedRecord(win)).verifier;
        await startSignIn(win, "/settings");
        const second = JSON.parse(await storedRecord(win));
        assert.notEqual(second.verifier, first);
        assert.equal(second.next, "/settings");
        await win.close();
    });

    test("a refused browser still stores the record; a page without a digest gets a rejection", async () => {
        const refused = await openWindow(env, { rejects: ["host/opener/open_url"] });
        await refused.page.goto(`${env.site.url}/sign-in`);
        await refused.page.evaluate(() => window.varnelodeMac.google("/feed"));
        assert.notEqual(await storedRecord(refused), null);
        assert.deepEqual(refused.errors, []);
        await refused.close();

        // Pages outside a secure context have no SHA-256 digest.
        const insecure = await openWindow(env);
        await insecure.page.goto(`${env.idpOrigin}/sign-in`);
        const outcome = await insecure.page.evaluate(() => window.varnelodeMac.google("/feed").then(() => "fulfilled", () => "rejected"));
        assert.equal(outcome, "rejected");
        assert.equal(await storedRecord(insecure), null);
        assert.deepEqual((await insecure.flush()).filter((c) => c.command === "host/opener/open_url"), []);
        await insecure.close();
    });
});

describe("finishGoogle", () => {
    test("a code from the browser is exchanged with its verifier, and the page opens signed in", async () => {
        env.site.reset();
        const win = await signInWindow();
        const code = await browserVisits(await startSignIn(win, "/settings?from=sign-in"));
        const { verifier } = JSON.parse(await storedRecord(win));
        await deliverDeepLink(win, { code, error: "" });
        await landsOn(win, "/settings?from=sign-in");

        const [exchange] = exchanges();
        assert.equal(exchange.method, "POST");
        assert.equal(exchange.headers["content-type"], "application/json");
        assert.equal(exchange.body, JSON.stringify({ code, verifier }));
        assert.equal(exchange.cookies.varnelode_app, "mac", "the site's cookies go along");
        const next = env.site.log().find((entry) => entry.path === "/settings?from=sign-in");
        assert.equal(next.cookies.session, code, "the answer's cookies are kept");
        assert.equal(await storedRecord(win), null);
        await win.close();
    });

    // Each row starts a sign-in (unless `record` says otherwise) and then delivers `query`.
    const rows = [
        { name: "the provider's error wins over a code", query: (code) => ({ code, error: "access_denied" }), lands: failurePath("access_denied"), error: "access_denied", exchanged: 0 },
        { name: "the provider's error text is percent-encoded", query: () => ({ error: "Denied: you & me / 100%" }), lands: failurePath("Denied: you & me / 100%"), error: "Denied: you & me / 100%", exchanged: 0 },
        { name: "no code", query: () => ({}), lands: failurePath(DID_NOT_FINISH), error: DID_NOT_FINISH, exchanged: 0 },
        { name: "an empty code", query: () => ({ code: "" }), lands: failurePath(DID_NOT_FINISH), exchanged: 0 },
        { name: "no sign-in was started", record: "none", query: () => ({ code: "abc" }), lands: failurePath(DID_NOT_FINISH), exchanged: 0 },
        { name: "a record that is not JSON", record: "{not json", query: () => ({ code: "abc" }), lands: failurePath(DID_NOT_FINISH), exchanged: 0 },
        { name: "a record that is JSON null", record: "null", query: () => ({ code: "abc" }), lands: failurePath(DID_NOT_FINISH), exchanged: 0 },
        { name: "the site refuses the verifier (401)", record: "other verifier", query: (code) => ({ code }), lands: failurePath(NOT_COMPLETED), error: NOT_COMPLETED, exchanged: 1 },
        { name: "the site fails (500)", exchange: [{ status: 500, json: { error: "boom" } }], query: (code) => ({ code }), lands: failurePath(NOT_COMPLETED), exchanged: 1 },
        // The browser may send the request again on a fresh connection before it gives up.
        { name: "the connection drops", exchange: [{ destroy: true }], query: (code) => ({ code }), lands: failurePath(NOT_COMPLETED), exchanged: "some" },
    ];
    for (const row of rows) {
        test(row.name, async () => {
            env.site.reset();
            if (row.exchange) env.site.scriptExchange(row.exchange);
            const win = await signInWindow();
            let code = "abc";
            if (row.record === "none") {
                // nothing stored
            } else if (row.record === "other verifier") {
                code = await browserVisits(await startSignIn(win, "/feed"));
                await win.page.evaluate(() =>
                    localStorage.setItem("varnelode_pkce", JSON.stringify({ verifier: "x".repeat(43), next: "/feed" })),
                );
            } else if (row.record !== undefined) {
                await win.page.evaluate((text) => localStorage.setItem("varnelode_pkce", text), row.record);
            } else {
                code = await browserVisits(await startSignIn(win, "/feed"));
            }
            await deliverDeepLink(win, row.query(code));
            await landsOn(win, row.lands, row.error);
            if (row.exchanged === "some") assert.ok(exchanges().length >= 1);
            else assert.equal(exchanges().length, row.exchanged);
            assert.equal(await storedRecord(win), null, "the record is always removed");
            assert.deepEqual(win.errors, []);
            await win.close();
        });
    }

    test("two sign-ins before the browser comes back: the second verifier goes with either code", async () => {
        for (const [which, lands] of [[0, failurePath(NOT_COMPLETED)], [1, "/feed?second"]]) {
            env.site.reset();
            const win = await signInWindow();
            const starts = [await startSignIn(win, "/feed?first"), await startSignIn(win, "/feed?second")];
            const code = await browserVisits(starts[which]);
            await deliverDeepLink(win, { code });
            await landsOn(win, lands);
            assert.equal(JSON.parse(exchanges()[0].body).code, code);
            await win.close();
        }
    });

    test("a second deep link while the first is still exchanging finds no record", async () => {
        env.site.reset();
        const win = await signInWindow();
        const code = await browserVisits(await startSignIn(win, "/feed?done"));
        // The page stays put and records where each call sends it.
        const destinations = await win.page.evaluate(async (value) => {
            const seen = [];
            navigation.addEventListener("navigate", (event) => {
                seen.push(new URL(event.destination.url).pathname + new URL(event.destination.url).search);
                event.preventDefault();
            });
            const first = window.varnelodeMac.finishGoogle({ code: value });
            const second = window.varnelodeMac.finishGoogle({ code: value });
            await Promise.all([first, second]);
            return seen;
        }, code);
        assert.deepEqual(destinations, [failurePath(DID_NOT_FINISH), "/feed?done"]);
        assert.equal(exchanges().length, 1);
        await win.close();
    });
});
