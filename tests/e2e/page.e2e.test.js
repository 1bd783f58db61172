"use strict";
// End-to-end tests of what the GTK host puts into pages and does for them: a frame of the site's own
// origin gets neither the host bridge nor the page script, and the site's drag areas move and zoom the
// window. Zooming needs a window manager; the test starts openbox on its display when it is installed.
const test = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const fs = require("node:fs");
const h = require("./harness.js");

let site;
test.before(async () => {
    site = await h.startSite();
});
test.after(async () => {
    await site.close();
});

const withApp = (setUp, body) => h.withApp(site, setUp, body);
const onScreen = h.onScreen;

test("a frame on the site's own origin has neither the host bridge nor the page script", async () => {
    await withApp((s) => s.override("/feed", "site-frame"), async () => {
        const reports = await h.waitFor("both reports", () => {
            const found = site.reports("site-frame");
            return found.length >= 2 && found;
        });
        const top = reports.find((r) => r.where === "top").results;
        const frame = reports.find((r) => r.where === "frame").results;
        // The top page has both, so their absence in the frame is the host's doing.
        assert.deepEqual(top, { bridge: "object", mac: "object", flag: "true", handler: "undefined" });
        assert.deepEqual(frame, {
            bridge: "undefined",
            mac: "undefined",
            flag: "undefined",
            handler: "undefined",
            dressed: "",
            sameOrigin: "true",
        });
    });
});

// The page's top left corner on screen, from the close button at its place over the page.
async function pageOrigin(main) {
    const at = await h.geometry(main);
    const close = await h.waitFor("a close button on screen", () =>
        h.findColour({ x: at.x, y: at.y, width: 120, height: 120 }, [0xff, 0x5f, 0x57]));
    return { x: close.left - 18, y: close.top - 22 };
}

async function doubleClickAt(x, y) {
    await h.run("xdotool", ["mousemove", String(x), String(y)]);
    await h.sleep(150);
    await h.run("xdotool", ["click", "--repeat", "2", "--delay", "80", "1"]);
}

// The site's #drag-area (data-mac-drag) lies 400 px down the feed page, well below the top strip.
const DRAG_AREA = { x: 350, y: 440 };

test("a press and move on a drag area moves the window by as much", async () => {
    await withApp(() => {}, async () => {
        await h.waitFor("the first poll", () => site.requests("/api/desktop/updates").length > 0);
        const [main] = await onScreen("Varnelode");
        const before = await h.geometry(main);
        const page = await pageOrigin(main);
        await h.dragBy(page.x + DRAG_AREA.x, page.y + DRAG_AREA.y, 120, 80);
        const after = await h.geometry(main);
        assert.deepEqual({ x: after.x - before.x, y: after.y - before.y }, { x: 120, y: 80 });
    });
});

const OPENBOX = ["/usr/bin/openbox"].find((file) => fs.existsSync(file));

test("a double click on a drag area zooms the window, and another one brings it back", { skip: OPENBOX ? false : "no window manager (openbox) installed" }, async () => {
    // openbox runs its start-up command once it manages the display.
    const started = `${require("node:os").tmpdir()}/varnelode-e2e-openbox-${process.pid}`;
    fs.rmSync(started, { force: true });
    const manager = spawn(OPENBOX, ["--sm-disable", "--startup", `touch ${started}`], { stdio: "ignore" });
    // The page's last report of its size.
    const pageSize = () => site.reports("drag").at(-1);
    try {
        await h.waitFor("the window manager on the display", () => fs.existsSync(started) || manager.exitCode !== null);
        assert.equal(manager.exitCode, null, "openbox runs");
        await withApp((s) => s.override("/feed", "drag"), async () => {
            await h.waitFor("the page", () => site.reports("drag").length > 0);
            const [main] = await onScreen("Varnelode");
            const screen = (await h.run("xdotool", ["getdisplaygeometry"])).stdout.trim().split(" ").map(Number);
            const before = await h.geometry(main);
            assert.ok(before.width < screen[0], `the window starts smaller than the screen: ${JSON.stringify(before)}`);
            const small = pageSize();

            const page = await pageOrigin(main);
            await doubleClickAt(page.x + DRAG_AREA.x, page.y + DRAG_AREA.y);
            const zoomed = await h.waitFor("the window zoomed", async () => {
                const at = await h.geometry(main);
                return at.width >= screen[0] - 2 && at.height > before.height && at;
            });
            assert.ok(zoomed.height <= screen[1]);
            await h.waitFor("the page laid out at the zoomed size", () => pageSize().width > small.width);

            // The same place in the page again: only once the double-click time (400 ms) has passed
            // since the last press does a press start a new click sequence instead of counting as the
            // third and fourth click of the first one.
            const zoomedPage = await pageOrigin(main);
            await h.sleep(1000);
            await doubleClickAt(zoomedPage.x + DRAG_AREA.x, zoomedPage.y + DRAG_AREA.y);
            await h.waitFor("the window back at its size", async () => {
                const at = await h.geometry(main);
                return at.width === before.width && at.height === before.height;
            });
            await h.waitFor("the page laid out at its first size", () => pageSize().width === small.width);
        });
    } finally {
        manager.kill("SIGTERM");
        fs.rmSync(started, { force: true });
    }
});
