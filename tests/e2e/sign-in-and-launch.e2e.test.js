"use strict";
// End-to-end tests of the sign-in's last step, the second launch and the window's layout on the GTK host:
// the real program on an X display and a session bus of the test's own (see CMakeLists.txt).
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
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

// A page on another port of the site's host (the site's pages compute the port the same way).
async function startOtherPort() {
    const port = Number(new URL(h.SITE).port) + 1000;
    const text = fs.readFileSync(path.join(__dirname, "pages", "foreign-port.html"), "utf8").replaceAll("{{SITE}}", h.SITE);
    const server = http.createServer((request, response) => {
        response.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
        response.end(text);
    });
    await new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", resolve);
    });
    return {
        origin: `http://127.0.0.1:${port}`,
        close: () => {
            server.closeAllConnections();
            return new Promise((done) => server.close(done));
        },
    };
}

// A later launch, without a display: it only hands over to the running instance.
function launchWithoutDisplay(desktop, args) {
    const env = { ...desktop.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return h.launch({ ...desktop, env }, args);
}

async function screenshot(t, name) {
    const shots = process.env.VARNELODE_E2E_SHOTS ?? path.join(os.tmpdir(), "varnelode-e2e-shots");
    fs.mkdirSync(shots, { recursive: true });
    const shot = path.join(shots, name);
    const taken = await h.run("import", ["-window", "root", shot]);
    assert.equal(taken.code, 0, taken.stderr);
    t.diagnostic(`screenshot: ${shot}`);
}

const red = [0xff, 0x5f, 0x57];
const magenta = [0xff, 0x00, 0xff];

test("sign-in code: a foreign page in the main window receives nothing; back on the site the sign-in finishes; later launches hand over without a display", async () => {
    const other = await startOtherPort();
    try {
        await withApp((s) => s.override("/feed", "foreign-start"), async ({ app, desktop }) => {
            const reports = (name, step) => site.reports(name).filter((report) => report.step === step);
            await h.waitFor("the site page", () => reports("foreign-start", "started").length > 0);
            const start = await h.waitFor("the sign-in page in the browser", () =>
                desktop.opened().find((url) => url.startsWith(`${h.SITE}/app-auth/start?`)));
            const deepLink = await h.fetchLocation(start);
            assert.match(deepLink, /^varnelode-mac:\/\/auth\?code=[0-9a-f]+$/);

            const [main] = await h.onScreen("Varnelode");
            const at = await h.geometry(main);
            const closeButton = () => h.waitFor("a close button on screen", () => h.findColour({ x: at.x, y: at.y, width: 120, height: 120 }, red));
            const hideAndHandOver = async () => {
                const close = await closeButton();
                await h.clickAt(close.x, close.y);
                await h.waitFor("the main window hidden", async () => (await h.visibleWindows("Varnelode")).length === 0);
                const linked = launchWithoutDisplay(desktop, [deepLink]);
                assert.deepEqual(await linked.exited, { code: 0, signal: null }, linked.output());
            };

            // The site page's button takes the main window to the other port of the site's host.
            await h.clickAt(at.x + 500, at.y + 300);
            const [port] = await h.waitFor("the page on the other port", () => reports("foreign-port", "loaded").length && reports("foreign-port", "loaded"));
            assert.equal(port.origin, other.origin);
            // The link brings the window back; the page sees it come back only after the host has handed the
            // link on (or not), so what it has received by then is all it receives.
            await hideAndHandOver();
            const [portBack] = await h.waitFor("the other port's page visible again", () => reports("foreign-port", "visible").length && reports("foreign-port", "visible"));
            assert.deepEqual(portBack.received, []);
            assert.equal(site.requests("/api/auth/app-exchange").length, 0, "no exchange with a withheld code");

            // Back on the site, the same code finishes the sign-in.
            await h.waitFor("the site page again", () => reports("foreign-start", "back").length > 0);
            const linked = launchWithoutDisplay(desktop, [deepLink]);
            assert.deepEqual(await linked.exited, { code: 0, signal: null }, linked.output());
            const [exchange] = await h.waitFor("the code exchange", () => site.requests("/api/auth/app-exchange").length && site.requests("/api/auth/app-exchange"));
            assert.equal(JSON.parse(exchange.body).code, new URL(deepLink).searchParams.get("code"));
            await h.waitFor("the page the sign-in returns to", () =>
                site.reports("foreign-start").some((report) => report.href === `${h.SITE}/feed?signed=1`));
            assert.ok(app.running());
        });
    } finally {
        await other.close();
    }
});

test("window layout: the page fills the window from its top edge, the window buttons sit at 18/22 from its corner, shortcuts work with the menu bar hidden, and Alt reveals the bar until Escape or a chosen item", async (t) => {
    await withApp((s) => s.override("/feed", "menu-bar"), async () => {
        const loads = () => site.reports("menu-bar");
        const [page] = await h.waitFor("the page", () => loads().length && loads());
        const [main] = await h.onScreen("Varnelode");
        const at = await h.geometry(main);
        assert.deepEqual({ width: page.innerWidth * page.ratio, height: page.innerHeight * page.ratio }, { width: at.width, height: at.height },
            "the web view has the whole window");

        const band = await h.waitFor("the page's top band on screen", () => h.findColour({ x: at.x, y: at.y, width: 300, height: 100 }, magenta));
        assert.deepEqual({ left: band.left, top: band.top }, { left: at.x, top: at.y }, "the page begins at the window's corner");
        const close = await h.waitFor("a close button on screen", () => h.findColour({ x: at.x, y: at.y, width: 120, height: 120 }, red));
        // The button's red face inside its one-pixel border.
        t.diagnostic(`close button face at ${close.left - at.x},${close.top - at.y}, ${close.right - close.left + 1} px wide`);
        assert.ok(Math.abs(close.left - at.x - 19) <= 1 && Math.abs(close.top - at.y - 23) <= 1,
            `close button at 18/22 from the corner, its face at ${close.left - at.x},${close.top - at.y}`);
        await screenshot(t, "layout-menu-bar-hidden.png");

        // Shortcuts with the bar hidden: Reload; New Stream, then Close Window in the window it opened.
        await h.run("xdotool", ["windowfocus", "--sync", main]);
        await h.run("xdotool", ["key", "ctrl+r"]);
        await h.waitFor("the page reloaded by Ctrl+R", () => loads().length >= 2);
        await h.run("xdotool", ["key", "ctrl+n"]);
        const [create] = await h.onScreen("New stream");
        await h.run("xdotool", ["windowfocus", "--sync", create]);
        await h.run("xdotool", ["key", "ctrl+w"]);
        await h.waitFor("the New stream window closed by Ctrl+W", async () => (await h.visibleWindows("New stream")).length === 0);

        // Alt alone reveals the bar over the top of the page; Escape hides it again.
        const strip = { x: at.x + 200, y: at.y + 4, width: 400, height: 12 };
        await h.run("xdotool", ["windowfocus", "--sync", main]);
        await h.run("xdotool", ["key", "alt"]);
        await h.waitFor("the menu bar over the band", async () => (await h.findColour(strip, magenta)) === null);
        await screenshot(t, "layout-menu-bar-revealed.png");
        await h.run("xdotool", ["key", "Escape"]);
        await h.waitFor("the band uncovered", async () => (await h.findColour(strip, magenta)) !== null);
        assert.equal(loads().length, 2, "the page stayed as it was");

        // Used from the keyboard: the first menu's first item, About, hides the bar as it acts.
        await h.run("xdotool", ["key", "alt"]);
        await h.waitFor("the menu bar over the band", async () => (await h.findColour(strip, magenta)) === null);
        await h.run("xdotool", ["key", "Down", "Return"]);
        await h.waitFor("the About window", async () => (await h.visibleWindows("About Varnelode")).length === 1);
        await h.waitFor("the band uncovered", async () => (await h.findColour(strip, magenta)) !== null);
    });
});
