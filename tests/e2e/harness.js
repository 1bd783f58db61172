"use strict";
// What the end-to-end tests share: the site on the build's fixed origin, the application's processes, a
// recording default browser, and a look at the X display.
//
// The site is the mock site (tests/site/server.js) behind a small front on the build's fixed port, which
// adds what only these tests need, all under /__e2e/: test pages (tests/e2e/pages/<name>.html), a report
// endpoint for them, a redirect, and pages put in place of a site path for one test, with values of the
// test's own written into them. Everything else goes to the mock site, whose request log the tests read.
const http = require("node:http");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFile } = require("node:child_process");

const PORT = Number(process.env.VARNELODE_E2E_PORT ?? 47113);
const APP = process.env.VARNELODE_E2E_APP;
const SITE = `http://127.0.0.1:${PORT}`;
// The build's identity-provider host: pages there may load inside the windows.
const IDP = `http://localhost:${PORT}`;
const USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) " +
    "Version/26.0 Safari/605.1.15";

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function waitFor(what, probe, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const value = await probe();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await sleep(100);
    }
}

function readBody(request) {
    return new Promise((resolve) => {
        const chunks = [];
        request.on("data", (chunk) => chunks.push(chunk));
        request.on("end", () => resolve(Buffer.concat(chunks)));
    });
}

// A test page with {{SITE}}, {{IDP}} and each {{KEY}} of values put in.
function page(name, values = {}) {
    const file = path.join(__dirname, "pages", `${name}.html`);
    let text = fs.readFileSync(file, "utf8").replaceAll("{{SITE}}", SITE).replaceAll("{{IDP}}", IDP);
    for (const [key, value] of Object.entries(values)) text = text.replaceAll(`{{${key}}}`, value);
    return text;
}

async function startSite() {
    const site = await require("../site/server.js").start({ port: 0, idleSeconds: 600 });
    const reports = [];
    const overrides = new Map(); // site path -> {name, values} of a test page

    const front = http.createServer(async (request, response) => {
        const url = new URL(request.url, SITE);
        if (url.pathname === "/__e2e/report") {
            const body = (await readBody(request)).toString("utf8");
            let value;
            try {
                value = JSON.parse(body);
            } catch {
                value = { unreadable: body };
            }
            reports.push({ host: request.headers.host, ...value });
            response.writeHead(204, { "access-control-allow-origin": "*" });
            return response.end();
        }
        if (url.pathname === "/__e2e/redirect") {
            response.writeHead(302, { location: url.searchParams.get("to") ?? "/" });
            return response.end();
        }
        const shown = url.pathname.startsWith("/__e2e/page/") ? { name: url.pathname.slice(12) } : overrides.get(url.pathname);
        if (shown !== undefined) {
            await readBody(request);
            response.writeHead(200, { "content-type": "text/html; charset=utf-8", "cache-control": "no-store" });
            return response.end(page(shown.name, shown.values));
        }
        const forward = http.request(
            { host: "127.0.0.1", port: site.port, method: request.method, path: request.url, headers: request.headers },
            (answer) => {
                response.writeHead(answer.statusCode, answer.headers);
                answer.pipe(response);
            },
        );
        forward.on("error", () => response.destroy());
        request.pipe(forward);
    });
    await new Promise((resolve, reject) => {
        front.once("error", reject);
        front.listen(PORT, "127.0.0.1", resolve);
    });

    return {
        log: () => site.log(),
        requests: (pathname) => site.log().filter((entry) => entry.path.split("?")[0] === pathname),
        reports: (pageName) => reports.filter((report) => report.page === pageName),
        // values: {KEY: text} for the page's {{KEY}} places.
        override: (sitePath, pageName, values = {}) => overrides.set(sitePath, { name: pageName, values }),
        clearOverrides: () => overrides.clear(),
        reset() {
            site.reset();
            reports.length = 0;
            overrides.clear();
        },
        async close() {
            front.closeAllConnections();
            await new Promise((done) => front.close(done));
            await site.close();
        },
    };
}

// A private desktop for one run of the application: its own data and configuration directories (a
// fresh web profile), and a default browser for web URLs that only writes down what it is given.
function makeDesktop() {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), "varnelode-e2e-"));
    const dirs = { data: path.join(root, "data"), config: path.join(root, "config"), cache: path.join(root, "cache") };
    for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true });
    const opened = path.join(root, "opened.txt");
    const recorder = path.join(root, "record-url.sh");
    fs.writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });
    fs.mkdirSync(path.join(dirs.data, "applications"), { recursive: true });
    fs.writeFileSync(
        path.join(dirs.data, "applications", "e2e-recorder.desktop"),
        [
            "[Desktop Entry]",
            "Type=Application",
            "Name=Recording browser",
            `Exec=${recorder} %u`,
            "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
            "NoDisplay=true",
            "",
        ].join("\n"),
    );
    fs.writeFileSync(
        path.join(dirs.config, "mimeapps.list"),
        "[Default Applications]\nx-scheme-handler/http=e2e-recorder.desktop\nx-scheme-handler/https=e2e-recorder.desktop\n",
    );
    const env = {
        ...process.env,
        XDG_DATA_HOME: dirs.data,
        XDG_CONFIG_HOME: dirs.config,
        XDG_CACHE_HOME: dirs.cache,
        // Xvfb has no GPU: keep the web process from compositing with llvmpipe (tests only).
        WEBKIT_DISABLE_COMPOSITING_MODE: "1",
    };
    return {
        root,
        env,
        opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").split("\n").filter(Boolean) : []),
        remove: () => fs.rmSync(root, { recursive: true, force: true }),
    };
}

// Starts the application; the result's exited promise settles with {code, signal}.
function launch(desktop, args = []) {
    if (!APP) throw new Error("VARNELODE_E2E_APP names no application to test");
    const child = spawn(APP, args, { env: desktop.env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal })));
    return {
        child,
        exited,
        output: () => output,
        running: () => child.exitCode === null && child.signalCode === null,
        async stop() {
            if (child.exitCode !== null || child.signalCode !== null) return;
            child.kill("SIGTERM");
            const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
            await exited;
            clearTimeout(timer);
        },
    };
}

function run(file, args) {
    return new Promise((resolve) => {
        execFile(file, args, { timeout: 15000 }, (error, stdout, stderr) =>
            resolve({ code: error ? (error.code ?? 1) : 0, stdout: String(stdout), stderr: String(stderr) }),
        );
    });
}

// The X window ids of visible top-level windows whose title is exactly this.
async function visibleWindows(title) {
    const found = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`]);
    return found.stdout.split("\n").filter(Boolean);
}

async function geometry(windowId) {
    const shown = await run("xdotool", ["getwindowgeometry", "--shell", windowId]);
    const values = Object.fromEntries(
        shown.stdout
            .split("\n")
            .filter((line) => line.includes("="))
            .map((line) => line.split("=")),
    );
    return { x: Number(values.X), y: Number(values.Y), width: Number(values.WIDTH), height: Number(values.HEIGHT) };
}

async function clickAt(x, y) {
    await run("xdotool", ["mousemove", String(x), String(y)]);
    await sleep(150);
    await run("xdotool", ["click", "1"]);
}

// The whole screen as it is now: 8-bit RGB pixels, row after row, and the width of a row.
async function screen() {
    const file = path.join(os.tmpdir(), `varnelode-e2e-screen-${process.pid}.rgb`);
    const taken = await run("import", ["-window", "root", "-depth", "8", `rgb:${file}`]);
    if (taken.code !== 0) throw new Error(`cannot take a screenshot: ${taken.stderr}`);
    const pixels = fs.readFileSync(file);
    fs.rmSync(file, { force: true });
    const width = Number((await run("xdotool", ["getdisplaygeometry"])).stdout.split(" ")[0]);
    return { pixels, width };
}

// The colour of the screen's pixel at (x, y), as "#rrggbb".
async function colourAt(x, y) {
    const { pixels, width } = await screen();
    const at = (y * width + x) * 3;
    return "#" + [...pixels.subarray(at, at + 3)].map((channel) => channel.toString(16).padStart(2, "0")).join("");
}

// The bounding box of the screen's pixels of one colour (each channel within tolerance) inside a
// rectangle, or null: how the tests find the window buttons, which the desktop knows nothing of.
async function findColour(rect, [red, green, blue], tolerance = 12) {
    const { pixels, width: screenWidth } = await screen();
    let box = null;
    for (let y = rect.y; y < rect.y + rect.height; y++) {
        for (let x = rect.x; x < rect.x + rect.width; x++) {
            const at = (y * screenWidth + x) * 3;
            if (Math.abs(pixels[at] - red) > tolerance || Math.abs(pixels[at + 1] - green) > tolerance ||
                Math.abs(pixels[at + 2] - blue) > tolerance)
                continue;
            if (!box) box = { left: x, top: y, right: x, bottom: y };
            box.left = Math.min(box.left, x);
            box.right = Math.max(box.right, x);
            box.bottom = Math.max(box.bottom, y);
        }
    }
    return box && { ...box, x: Math.round((box.left + box.right) / 2), y: Math.round((box.top + box.bottom) / 2) };
}

// Presses the first button at a point, moves the pointer by (dx, dy) in steps, and lets go.
async function dragBy(x, y, dx, dy) {
    await run("xdotool", ["mousemove", String(x), String(y)]);
    await sleep(200);
    await run("xdotool", ["mousedown", "1"]);
    await sleep(400);
    const steps = 10;
    for (let i = 1; i <= steps; i++) {
        await run("xdotool", ["mousemove", String(Math.round(x + (dx * i) / steps)), String(Math.round(y + (dy * i) / steps))]);
        await sleep(50);
    }
    await run("xdotool", ["mouseup", "1"]);
    await sleep(500);
}

// Fetches a URL of the site without following a redirect.
function fetchLocation(url) {
    return new Promise((resolve, reject) => {
        http.get(url, (response) => {
            response.resume();
            resolve(response.headers.location);
        }).on("error", reject);
    });
}

module.exports = {
    SITE,
    IDP,
    USER_AGENT,
    sleep,
    waitFor,
    startSite,
    makeDesktop,
    launch,
    run,
    visibleWindows,
    geometry,
    clickAt,
    dragBy,
    colourAt,
    findColour,
    fetchLocation,
};

// Every process below pid, now.
async function descendants(pid) {
    const children = (await run("pgrep", ["-P", String(pid)])).stdout.split("\n").filter(Boolean);
    const below = await Promise.all(children.map((child) => descendants(child)));
    return [...children, ...below.flat()];
}

function ended(pid) {
    try {
        // A zombie has ended too; only its parent's wait is missing.
        return fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.startsWith("Z") ?? true;
    } catch {
        return true;
    }
}

// Stops the application and waits for the processes it started: its web and network processes end on
// their own once it has gone, and until then may still write into the desktop's data directory.
async function stopAll(app) {
    const started = app.running() ? await descendants(app.child.pid) : [];
    await app.stop();
    await waitFor("the application's web and network processes to end", () => started.every(ended));
}

module.exports.stopAll = stopAll;

// ---- The menus: a status-bar panel on the session bus, the site's scripted answers, keys ----

// Starts the status-bar panel (status_panel.cpp) for a running application and answers once the
// panel owns the watcher's name, which it takes only once the application's icon is on the bus: an
// indicator that finds a watcher already there as it starts may never register (see status_panel.cpp).
// owner is the application's connection whose item the panel found; command(line) answers the panel's
// JSON. It fails, the panel stopped, when the panel says it cannot start or the application ends first.
async function startPanel(app) {
    const file = process.env.VARNELODE_E2E_PANEL;
    if (!file) throw new Error("VARNELODE_E2E_PANEL names no status-bar panel");
    const child = spawn(file, ["--watch-after-item-of", String(app.child.pid)], { stdio: ["pipe", "pipe", "inherit"] });
    const waiting = [];
    let buffered = "";
    child.stdout.on("data", (chunk) => {
        buffered += chunk;
        for (let at = buffered.indexOf("\n"); at >= 0; at = buffered.indexOf("\n")) {
            const line = buffered.slice(0, at);
            buffered = buffered.slice(at + 1);
            const next = waiting.shift();
            if (next) next(JSON.parse(line));
        }
    });
    const exited = new Promise((resolve) => child.on("exit", resolve));
    const answer = () => new Promise((resolve) => waiting.push(resolve));
    const close = async () => {
        child.stdin.end();
        await exited;
    };
    const ready = await Promise.race([
        answer(),
        exited.then((code) => ({ exited: code })),
        app.exited.then((status) => ({ applicationExited: status })),
    ]);
    if (!ready.ready) {
        await close();
        throw new Error(`the status-bar panel did not start: ${JSON.stringify(ready)}`);
    }
    const command = (line) => {
        const answered = answer();
        child.stdin.write(`${line}\n`);
        return answered;
    };
    return { owner: ready.owner, command, close };
}

// The registered icon's menu as the panel reads it: [{id, label, enabled, toggle, toggled, shortcut,
// separator}], top to bottom, with the protocol's defaults filled in; null before an icon registers.
async function panelMenu(panel) {
    const answer = await panel.command("layout");
    if (!answer.layout) return null;
    return answer.layout.children
        .filter((node) => node.properties.visible !== false)
        .map((node) => {
            const p = node.properties;
            return {
                id: node.id,
                separator: p.type === "separator",
                label: (p.label ?? "").replace(/__|_/g, (m) => (m === "__" ? "_" : "")),
                enabled: p.enabled !== false,
                toggle: p["toggle-type"] ?? "",
                toggled: p["toggle-state"] === 1,
                shortcut: p.shortcut ?? null,
            };
        });
}

// Scripted answers of the mock site's updates endpoint (see tests/site/server.js), through the front.
function scriptUpdates(answers) {
    return new Promise((resolve, reject) => {
        const body = JSON.stringify(answers);
        const request = http.request(`${SITE}/__control/updates`, { method: "POST", headers: { "content-type": "application/json" } }, (response) => {
            response.resume();
            response.on("end", () => (response.statusCode === 200 ? resolve() : reject(new Error(`control answered ${response.statusCode}`))));
        });
        request.on("error", reject);
        request.end(body);
    });
}

// Gives the X input focus to a window and waits until it has it, then presses keys (xdotool names,
// "ctrl+r") there.
async function pressIn(windowId, keys) {
    await run("xdotool", ["windowfocus", windowId]);
    await waitFor(`the focus on window ${windowId}`, async () => (await run("xdotool", ["getwindowfocus"])).stdout.trim() === windowId, 5000);
    await run("xdotool", ["key", "--clearmodifiers", keys]);
}

module.exports.startPanel = startPanel;
module.exports.panelMenu = panelMenu;
module.exports.scriptUpdates = scriptUpdates;
module.exports.pressIn = pressIn;

// ---- One application run, as every end-to-end file makes it ----

// The X ids of the windows with this title, once at least one of them is on screen.
function onScreen(title) {
    return waitFor(`the window "${title}" on screen`, async () => {
        const found = await visibleWindows(title);
        return found.length > 0 && found;
    });
}

// One application run against site: its log and overrides cleared, setUp(site) done, a desktop of its
// own (and, with panel, a status-bar panel that the icon has registered with), and at the end, whatever
// happened, the process and those it started stopped. A failure carries the application's output and
// the site's log.
async function withApp(site, setUp, body, { panel: wantPanel = false } = {}) {
    site.reset();
    await setUp(site);
    const desktop = makeDesktop();
    const app = launch(desktop);
    let panel = null;
    try {
        if (wantPanel) {
            panel = await startPanel(app);
            await waitFor("the icon registered with the status-bar panel", async () => {
                const { items } = await panel.command("items");
                return items.some((item) => item.sender === panel.owner);
            });
        }
        await body({ app, desktop, panel });
    } catch (error) {
        error.message += `\n--- application output ---\n${app.output()}\n--- site log ---\n` +
            site.log().map((entry) => `${entry.method} ${entry.host} ${entry.path}`).join("\n");
        throw error;
    } finally {
        await stopAll(app);
        if (panel) await panel.close();
        desktop.remove();
    }
}

module.exports.onScreen = onScreen;
module.exports.withApp = withApp;

// Whether the page storage that WebKit keeps on disk for the desktop's data directory holds key (in
// UTF-8 or UTF-16, as its databases may write it): a value set by a page has then reached the disk and
// survives the application's end.
function storedOnDisk(desktop, key) {
    const forms = [Buffer.from(key, "utf8"), Buffer.from(key, "utf16le")];
    const walk = (dir) => {
        let entries = [];
        try {
            entries = fs.readdirSync(dir, { withFileTypes: true });
        } catch {
            return false;
        }
        return entries.some((entry) => {
            const file = path.join(dir, entry.name);
            if (entry.isDirectory()) return walk(file);
            if (!file.includes(`${path.sep}localstorage${path.sep}`)) return false;
            try {
                const bytes = fs.readFileSync(file);
                return forms.some((form) => bytes.includes(form));
            } catch {
                return false;
            }
        });
    };
    return walk(desktop.env.XDG_DATA_HOME);
}

module.exports.storedOnDisk = storedOnDisk;
