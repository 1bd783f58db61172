"use strict";
// End-to-end tests of the application on the GTK host: the real program, built for the site on
// 127.0.0.1 (see CMakeLists.txt), on an X display and a session bus of the test's own. Each test starts
// the application on a fresh web profile and ends it.
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const h = require("./harness.js");

let site;

test.before(async () => {
    site = await h.startSite();
});
test.after(async () => {
    await site.close();
});

const withApp = (setUp, body) => h.withApp(site, setUp, body);

const polls = () => site.requests("/api/desktop/updates");

test("start-up: the main window loads the feed with the fixed user agent, reloads once for the layout cookie and polls", async (t) => {
    await withApp(() => {}, async ({ app }) => {
        await h.waitFor("the first poll", () => polls().length > 0);
        const feeds = site.requests("/feed");
        assert.equal(feeds.length, 2, "one load without the cookie, one reload with it");
        assert.equal(feeds[0].cookies.varnelode_app, undefined);
        assert.equal(feeds[1].cookies.varnelode_app, "mac");
        for (const request of [...feeds, ...polls()]) assert.equal(request.headers["user-agent"], h.USER_AGENT);
        assert.ok(polls()[0].seq > feeds[1].seq, "the poll comes from the reloaded page");
        assert.equal(polls()[0].cookies.varnelode_app, "mac");

        const [main] = await h.onScreen("Varnelode");
        const shown = await h.geometry(main);
        assert.ok(shown.width >= 1280 && shown.height >= 820, `inner size 1280 by 820, got ${shown.width}x${shown.height}`);

        // Give the page a moment to paint, then keep a picture of the screen for a person to look at.
        await h.sleep(1500);
        const shots = process.env.VARNELODE_E2E_SHOTS ?? path.join(os.tmpdir(), "varnelode-e2e-shots");
        fs.mkdirSync(shots, { recursive: true });
        const shot = path.join(shots, "main-window.png");
        const taken = await h.run("import", ["-window", "root", shot]);
        assert.equal(taken.code, 0, taken.stderr);
        t.diagnostic(`screenshot: ${shot}`);
        assert.ok(app.running());
    });
});

test("navigation guard: a page's script navigation, a server redirect and a frame of another site go to the default browser, and the window keeps its page", async () => {
    await withApp((s) => s.override("/feed", "leave"), async ({ desktop }) => {
        const reports = await h.waitFor("both reports of the page", () => {
            const found = site.reports("leave");
            return found.length >= 2 && found;
        });
        const opened = desktop.opened();
        assert.ok(opened.includes("http://elsewhere.test/landing?by=script"), `opened: ${opened}`);
        assert.ok(opened.includes("http://elsewhere.test/landing?by=redirect"), `opened: ${opened}`);
        assert.ok(opened.includes("http://elsewhere.test/framed"), `opened: ${opened}`);
        // Both reports come from one document: neither the script nor the redirect replaced it.
        assert.equal(reports[0].documentId, reports[1].documentId);
        assert.equal(reports[1].href, `${h.SITE}/feed`);
        // The redirect itself was asked for (the site allows it) but its target never loaded.
        assert.equal(site.log().filter((entry) => entry.host.startsWith("elsewhere")).length, 0);
    });
});

test("host bridge: the site's page is answered; forged labels and origins change nothing; a frame of the identity host cannot reach it; a top-level page of that host is refused", async () => {
    await withApp((s) => s.override("/feed", "bridge"), async ({ app }) => {
        const [bridge] = await h.waitFor("the bridge page's report", () => site.reports("bridge").length && site.reports("bridge"));
        const r = bridge.results;
        assert.equal(r.label, "main");
        assert.deepEqual(r.title, { ok: true, value: "Varnelode" });
        assert.equal(r.labelAfterForgery, "main");
        assert.deepEqual(r.forgedEnvelope, { ok: true, value: "Varnelode" }, "the host's own window, not the message's");
        assert.deepEqual(r.otherWindow, {
            ok: false,
            error: 'host/window/is_visible acts only on the calling window "main"',
        });
        assert.equal(r.notAvailable.ok, false);
        assert.match(r.notAvailable.error, /host\/menu\/new (is not available on this host|not found)/);
        assert.equal(r.tooDeep.ok, false);
        assert.match(r.tooDeep.error, /nest deeper than 128 levels/);

        // Carried out: the Settings window opens on the site's settings page.
        assert.deepEqual(r.openSubwindow, { ok: true, value: null });
        await h.waitFor("the Settings window's page", () => site.requests("/settings").length > 0);
        const [settings] = await h.onScreen("Settings");

        const [frame] = await h.waitFor("the identity frame's report", () => site.reports("idp-frame").length && site.reports("idp-frame"));
        assert.equal(frame.host, `localhost:${new URL(h.SITE).port}`);
        assert.deepEqual(frame.results, {
            ownBridge: "undefined",
            ownHandler: "undefined",
            topBridge: "threw SecurityError",
            topDocument: "threw SecurityError",
            topInvoke: "threw SecurityError",
            ownHandlerPost: "threw TypeError",
            topEvent: "threw SecurityError",
            ownEvent: "true",
            postMessage: "undefined",
        });

        const [top] = await h.waitFor("the identity page's report", () => site.reports("idp-top").length && site.reports("idp-top"));
        const origin = `http://localhost:${new URL(h.SITE).port}`;
        assert.deepEqual(top.results.invoke, { ok: false, error: `open_subwindow not allowed on window "main" from origin ${origin}` });
        assert.deepEqual(top.results.forgedEnvelope, top.results.invoke);

        // None of the refused calls opened the New stream window.
        await h.sleep(1000);
        assert.equal(site.requests("/create").length, 0);
        assert.deepEqual(await h.visibleWindows("New stream"), []);

        // A sub-window's close button closes it for good; the main window stays.
        const at = await h.geometry(settings);
        const close = await h.waitFor("a close button on screen", () => h.findColour({ x: at.x, y: at.y, width: 120, height: 120 }, [0xff, 0x5f, 0x57]));
        await h.clickAt(close.x, close.y);
        await h.waitFor("the Settings window gone", async () => (await h.run("xdotool", ["search", "--name", "^Settings$"])).stdout === "");
        assert.equal((await h.visibleWindows("Varnelode")).length, 1);
        assert.ok(app.running());
    });
});

test("life cycle: closing hides the main window, a second launch brings it back, and a second launch with a deep link finishes the sign-in", async (t) => {
    await withApp((s) => s.override("/feed", "signin"), async ({ app, desktop }) => {
        await h.waitFor("the first poll", () => polls().length > 0);
        const [main] = await h.onScreen("Varnelode");

        // The close button: the red one of the three over the top left of the page, at the window-button
        // position from the window's corner (the menu bar stays hidden until Alt).
        const at = await h.geometry(main);
        const close = await h.waitFor("a close button on screen", () => h.findColour({ x: at.x, y: at.y, width: 120, height: 120 }, [0xff, 0x5f, 0x57]));
        t.diagnostic(`close button at ${close.left - at.x},${close.top - at.y} in the window, ${close.right - close.left + 1} px wide`);
        await h.clickAt(close.x, close.y);
        await h.waitFor("the main window hidden", async () => (await h.visibleWindows("Varnelode")).length === 0);
        await h.sleep(500);
        assert.ok(app.running(), "closing the main window does not end the application");

        const pollsBefore = polls().length;
        const again = h.launch(desktop);
        assert.deepEqual(await again.exited, { code: 0, signal: null }, again.output());
        await h.waitFor("the main window back on screen", async () => (await h.visibleWindows("Varnelode")).length === 1);
        await h.waitFor("a poll as the page becomes visible again", () => polls().length > pollsBefore);

        // The page started the sign-in in the browser; the browser would follow the site's redirect to
        // the application's deep link, which a second launch hands to the running instance.
        const start = await h.waitFor("the sign-in page in the browser", () =>
            desktop.opened().find((url) => url.startsWith(`${h.SITE}/app-auth/start?`)));
        assert.equal(new URL(start).searchParams.get("redirect"), "varnelode-mac://auth");
        const deepLink = await h.fetchLocation(start);
        assert.match(deepLink, /^varnelode-mac:\/\/auth\?code=[0-9a-f]+$/);
        const linked = h.launch(desktop, [deepLink]);
        assert.deepEqual(await linked.exited, { code: 0, signal: null }, linked.output());

        const [exchange] = await h.waitFor("the code exchange", () => site.requests("/api/auth/app-exchange").length && site.requests("/api/auth/app-exchange"));
        const sent = JSON.parse(exchange.body);
        assert.equal(sent.code, new URL(deepLink).searchParams.get("code"));
        assert.match(sent.verifier, /^[A-Za-z0-9_-]{43}$/);
        await h.waitFor("the page the sign-in returns to", () =>
            site.reports("signin").some((report) => report.href === `${h.SITE}/feed?signed=1`));
        assert.ok(app.running());
    });
});

test("new windows: a page's window.open loads a page of the site in the same window, an empty one opens nothing, a Control-click goes to the browser, and the application's own windows share one web process", async () => {
    await withApp((s) => s.override("/feed", "window-open"), async ({ app, desktop }) => {
        const loaded = () => site.reports("window-open").filter((report) => report.step === "loaded");
        await h.waitFor("the page", () => loaded().length > 0);
        const [main] = await h.onScreen("Varnelode");
        const at = await h.geometry(main);
        // The page's origin on screen, from the close button at its place over the page.
        const close = await h.waitFor("a close button on screen", () => h.findColour({ x: at.x, y: at.y, width: 120, height: 120 }, [0xff, 0x5f, 0x57]));
        const page = { x: close.left - 18, y: close.top - 22 };

        // A click, so that the page may open windows at all.
        await h.clickAt(page.x + 420, page.y + 360);
        await h.waitFor("the blank window's report", () => site.reports("window-open").some((r) => r.step === "blank"));
        await h.sleep(500);
        assert.equal(loaded().length, 1, "the page stays");

        await h.clickAt(page.x + 420, page.y + 240);
        await h.waitFor("the opened page", () => loaded().some((r) => r.href === `${h.SITE}/__e2e/page/window-open?via=window-open`));
        const opened = site.reports("window-open").find((r) => r.step === "opened");
        assert.equal(opened.got, "null", "the page gets no window back");
        const shown = await h.run("xdotool", ["search", "--onlyvisible", "--pid", String(app.child.pid)]);
        assert.equal(shown.stdout.split("\n").filter(Boolean).length, 1, "no window of its own");

        // The opener's link-click behaviour: a same-site link clicked with Control held goes to the browser.
        await h.run("xdotool", ["mousemove", String(page.x + 330), String(page.y + 575)]);
        await h.sleep(150);
        await h.run("xdotool", ["keydown", "ctrl", "click", "1", "keyup", "ctrl"]);
        await h.waitFor("the link in the browser", () => desktop.opened().includes(`${h.SITE}/__e2e/page/window-open?via=link`));
        await h.sleep(500);
        assert.ok(!loaded().some((r) => r.href.endsWith("via=link")), "the window keeps its page");

        // A form aimed at a new window is sent from this one, with its method and its body.
        await h.clickAt(page.x + 420, page.y + 680);
        const posted = await h.waitFor("the form's post", () => site.reports(undefined).find((r) => r.unreadable?.includes("window-open-form")));
        assert.equal(posted.unreadable, "page=window-open-form&field=kept");

        await h.clickAt(page.x + 420, page.y + 480);
        await h.waitFor("the Settings window on screen", async () => (await h.visibleWindows("Settings")).length > 0);
        await h.sleep(1000);
        const processes = await h.run("pgrep", ["-P", String(app.child.pid), "-f", "WebKitWebProcess"]);
        assert.equal(processes.stdout.split("\n").filter(Boolean).length, 1, "one web process for both windows");
    });
});

// Requests for a new window from a site page, each from a full-window grey surface (the page itself or a
// frame that fills it): where, how, what window.open answers ("a link" for a link's click) and what goes
// to the browser. No row opens a window, and every one but the last ends with the window showing the
// page; the last loads a page of the site in its place.
const newWindowRows = [
    { name: "no request at all", where: "top", call: "window.x = 1", got: "1" },
    { name: "a page of another site", where: "top", call: 'open("https://evil.invalid/x")', got: "null", opened: "https://evil.invalid/x" },
    { name: "no address", where: "top", call: "open()", got: "null" },
    { name: "the blank page", where: "top", call: 'open("about:blank")', got: "null" },
    { name: "a data page", where: "top", call: 'open("data:text/html,x")', got: "null" },
    { name: "a script address", where: "top", call: 'open("javascript:document.title = 1")', got: "null" },
    { name: "a blob of the page", where: "top", call: 'open(URL.createObjectURL(new Blob(["<h1>x</h1>"], { type: "text/html" })))', got: "null" },
    { name: "a local file", where: "top", call: 'open("file:///etc/passwd")', got: "null" },
    { name: "a link to a data page for a new window", where: "top", link: { href: "data:text/html,<h1>Sign in</h1>", target: "_blank" }, got: "a link" },
    { name: "no address from a srcdoc frame", where: "frame", sandbox: null, call: "open()", got: "null" },
    { name: "the blank page from a srcdoc frame", where: "frame", sandbox: null, call: 'open("about:blank")', got: "null" },
    { name: "a script address from a srcdoc frame", where: "frame", sandbox: null, call: 'open("javascript:parent.document.body.remove()")', got: "null" },
    { name: "a blob of the page from a srcdoc frame", where: "frame", sandbox: null, call: 'open(URL.createObjectURL(new Blob(["<h1>x</h1>"], { type: "text/html" })))', got: "null" },
    { name: "a page of another site from a srcdoc frame", where: "frame", sandbox: null, call: 'open("https://evil.invalid/framed")', got: "null", opened: "https://evil.invalid/framed" },
    { name: "a data page from a frame that may open pop-ups", where: "frame", sandbox: "allow-scripts allow-popups", call: 'open("data:text/html,<h1>Sign in</h1>")', got: "null" },
    { name: "a local file from a frame that may open pop-ups", where: "frame", sandbox: "allow-scripts allow-popups", call: 'open("file:///etc/passwd")', got: "null" },
    { name: "a data page from a frame that may not", where: "frame", sandbox: "allow-scripts", call: 'open("data:text/html,<h1>Sign in</h1>")', got: "null" },
    { name: "a link to a data page from a frame that may open pop-ups", where: "frame", sandbox: "allow-scripts allow-popups", link: { href: "data:text/html,<h1>Sign in</h1>", target: "_blank" }, got: "a link" },
    { name: "a link to a page of the site from a srcdoc frame", where: "frame", sandbox: null, link: { href: `${h.SITE}/__e2e/page/window-open?via=frame-link`, target: "_blank" }, got: "a link",
      loads: `${h.SITE}/__e2e/page/window-open?via=frame-link` },
];

test("new windows: what a site page asks for, from the page or a frame, opens nothing but what the navigation guard sends to the browser, and the window goes on showing the page", async () => {
    const rows = newWindowRows.map(({ got, opened, loads, ...row }) => ({ sandbox: null, ...row }));
    await withApp((s) => s.override("/feed", "new-window", { ROWS: JSON.stringify(rows) }), async ({ app, desktop }) => {
        const report = (index, step) => site.reports("new-window").find((r) => r.index === index && r.step === step);
        const [main] = await h.onScreen("Varnelode");
        const at = await h.geometry(main);
        const centre = { x: at.x + Math.round(at.width / 2), y: at.y + Math.round(at.height / 2) };
        const shows = (colour) => async () => (await h.colourAt(centre.x, centre.y)) === colour;
        const expectedOpened = [];
        for (const [index, row] of newWindowRows.entries()) {
            try {
                await h.waitFor("the row's surface", () => report(index, "armed"));
                await h.waitFor("the grey surface on screen", shows("#dddddd"));
                await h.clickAt(centre.x, centre.y);
                const called = await h.waitFor("the request's report", () => report(index, "called"));
                assert.equal(called.got, row.got);
                if (row.opened) {
                    expectedOpened.push(row.opened);
                    await h.waitFor(`${row.opened} in the browser`, () => desktop.opened().includes(row.opened));
                }
                if (row.loads) {
                    await h.waitFor(`${row.loads} in the window`, () =>
                        site.reports("window-open").some((r) => r.step === "loaded" && r.href === row.loads));
                    assert.equal(index, newWindowRows.length - 1, "only the last row leaves the page");
                    continue;
                }
                // A second click repaints the surface: the window still shows the page, and whatever the
                // request set going has had its turn.
                await h.clickAt(centre.x, centre.y);
                await h.waitFor("the page's acknowledgement", () => report(index, "acknowledged"));
                await h.waitFor("the acknowledged surface on screen", shows("#bbbbbb"), 10000);
                await h.clickAt(centre.x, centre.y); // on to the next row
            } catch (error) {
                error.message = `${row.name}: ${error.message}`;
                throw error;
            }
        }
        const reports = site.reports("new-window");
        assert.equal(new Set(reports.map((r) => r.documentId)).size, 1, "one document all along");
        assert.deepEqual(desktop.opened(), expectedOpened);
        const shown = await h.run("xdotool", ["search", "--onlyvisible", "--pid", String(app.child.pid)]);
        assert.equal(shown.stdout.split("\n").filter(Boolean).length, 1, "no window of its own");
    });
});

test("cold start: a deep link that starts the application reaches the page once it has loaded", async () => {
    await withApp((s) => s.override("/feed", "signin"), async ({ app, desktop }) => {
        const start = await h.waitFor("the sign-in page in the browser", () =>
            desktop.opened().find((url) => url.startsWith(`${h.SITE}/app-auth/start?`)));
        // The verifier is in the page's storage by now; the next start reads it from the disk.
        await h.waitFor("the sign-in record on disk", () => h.storedOnDisk(desktop, "varnelode_pkce"));
        await app.stop();

        const deepLink = await h.fetchLocation(start);
        site.clearOverrides();
        const cold = h.launch(desktop, [deepLink]);
        try {
            const [exchange] = await h.waitFor("the code exchange", () =>
                site.requests("/api/auth/app-exchange").length && site.requests("/api/auth/app-exchange"));
            assert.equal(JSON.parse(exchange.body).code, new URL(deepLink).searchParams.get("code"));
            await h.waitFor("the page the sign-in returns to", () => site.log().some((entry) => entry.path === "/feed?signed=1"));
        } catch (error) {
            error.message += `\n--- second application's output ---\n${cold.output()}`;
            throw error;
        } finally {
            await h.stopAll(cold);
        }
    });
});

test("window moving: a press in the page's top strip moves the window with the pointer; a press on a control there does not", async () => {
    await withApp((s) => s.override("/feed", "strip"), async () => {
        await h.waitFor("the page", () => site.reports("strip").length > 0);
        const [main] = await h.onScreen("Varnelode");
        const before = await h.geometry(main);
        const close = await h.waitFor("a close button on screen", () =>
            h.findColour({ x: before.x, y: before.y, width: 120, height: 120 }, [0xff, 0x5f, 0x57]));
        const page = { x: close.left - 18, y: close.top - 22 };

        await h.dragBy(page.x + 640, page.y + 12, 150, 100);
        assert.deepEqual(await h.geometry(main), before, "a press on the strip's button keeps the window where it is");

        await h.dragBy(page.x + 300, page.y + 10, 150, 100);
        const after = await h.geometry(main);
        assert.deepEqual({ x: after.x - before.x, y: after.y - before.y }, { x: 150, y: 100 });
    });
});

test("host bridge: a NUL or a lone surrogate in a command name or its argument text refuses the call whole", async () => {
    await withApp((s) => s.override("/feed", "bridge-bytes"), async ({ app }) => {
        const [report] = await h.waitFor("the page's report", () => site.reports("bridge-bytes").length && site.reports("bridge-bytes"));
        const r = report.results;
        assert.deepEqual(r.nulInName, { ok: false, error: "command open_subwindow\u0000junk not found" });
        assert.equal(r.surrogateInName.ok, false);
        assert.match(r.surrogateInName.error, /^command open_subwindow\uFFFD+junk not found$/);
        assert.deepEqual(r.nulInArgs, { ok: false, error: "invalid args for command `open_subwindow`: the call's arguments hold a NUL byte" });
        assert.deepEqual(r.surrogateInArgs, { ok: false, error: "invalid args for command `open_subwindow`: the call's arguments are not valid UTF-8" });
        assert.deepEqual(r.control, { ok: true, value: "Varnelode" }, "the bridge itself answers");

        // None of them opened the Settings window.
        await h.sleep(1000);
        assert.equal(site.requests("/settings").length, 0);
        assert.deepEqual(await h.visibleWindows("Settings"), []);
        assert.ok(app.running());
    });
});
