"use strict";
/*
 * Start-up and memory of the application against a bare web view (bench/bare/bare_webview.c), in one
 * interleaved run. Run it through bench/startup.sh, which gives it an X display and a session bus of
 * its own (xvfb-run -a dbus-run-session).
 *
 *   node bench/startup.js --app PATH --bare PATH --port PORT [--rounds N] [--settle-ms MS] [--json FILE]
 *
 * The application must have been built with -DVARNELODE_SITE_ORIGIN=http://127.0.0.1:PORT. Both
 * programs open the mock site's /feed (tests/site/server.js) through a small front on that port, which
 * timestamps every request on arrival and adds one line to every HTML page: a script that requests
 * /__bench/loaded when the page's load event fires. Every time is taken on the monotonic clock
 * (process.hrtime, CLOCK_MONOTONIC, the clock that the bare program prints) from just before exec.
 *
 * What is measured, per round:
 * - load: exec to the main window's page load event, as the site sees it (/__bench/loaded). The bare
 *   program also prints its own load-finished; the report gives both.
 * - bridge: (application only) exec to the first desktop_update reaching the shell. The command's first
 *   step sets the badge, which the GTK host emits at once as a com.canonical.Unity.LauncherEntry
 *   signal on the session bus; dbus-monitor's arrival of that signal is the observable. The site's
 *   first GET /api/desktop/updates (the page script's poll, at DOMContentLoaded) is reported beside it.
 * - pss: once settled, the proportional set size of the whole process tree (the UI process, the web
 *   and network processes and anything else it started), summed over /proc/PID/smaps_rollup.
 * Then a few rounds of the application with its three windows open (the front's script clicks the
 * site's /create and /settings links, as a user would): the tree's PSS and how many web and network
 * processes it has. Last, the stripped size of both binaries.
 *
 * Both programs keep their data directories across rounds (so the application's layout cookie is
 * stored once, in a warm-up round that is not counted), each its own.
 */
const http = require("node:http");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { spawn, execFileSync } = require("node:child_process");

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const now = () => process.hrtime.bigint();
const ms = (from, to) => Number(to - from) / 1e6;

function parseArguments(argv) {
    const options = { rounds: 10, settleMs: 5000, threeRounds: 3 };
    for (let i = 0; i < argv.length; i += 2) {
        const [name, value] = [argv[i], argv[i + 1]];
        if (name === "--app") options.app = path.resolve(value);
        else if (name === "--bare") options.bare = path.resolve(value);
        else if (name === "--port") options.port = Number(value);
        else if (name === "--rounds") options.rounds = Number(value);
        else if (name === "--settle-ms") options.settleMs = Number(value);
        else if (name === "--three-rounds") options.threeRounds = Number(value);
        else if (name === "--json") options.json = path.resolve(value);
        else throw new Error(`unknown argument ${name}`);
    }
    if (!options.app || !options.bare || !options.port) throw new Error("usage: startup.js --app PATH --bare PATH --port PORT");
    return options;
}

// --- events: requests at the front, badge signals, lines the bare program prints ----------------

class Events {
    constructor() {
        this.list = [];
        this.waiters = [];
    }
    add(kind, detail, at = now()) {
        const event = { kind, detail, at };
        this.list.push(event);
        for (const waiter of [...this.waiters]) waiter(event);
    }
    first(kind, since, match = () => true) {
        return this.list.find((e) => e.kind === kind && e.at >= since && match(e.detail));
    }
    count(kind, since, match = () => true) {
        return this.list.filter((e) => e.kind === kind && e.at >= since && match(e.detail)).length;
    }
    wait(kind, since, match = () => true, timeoutMs = 30000) {
        const found = this.first(kind, since, match);
        if (found) return Promise.resolve(found);
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => {
                this.waiters = this.waiters.filter((w) => w !== waiter);
                reject(new Error(`timed out waiting for ${kind}`));
            }, timeoutMs);
            const waiter = (event) => {
                if (event.kind !== kind || event.at < since || !match(event.detail)) return;
                clearTimeout(timer);
                this.waiters = this.waiters.filter((w) => w !== waiter);
                resolve(event);
            };
            this.waiters.push(waiter);
        });
    }
}

// --- the site and its front ------------------------------------------------------------------------

const LOAD_REPORTER =
    '<script>addEventListener("load", () => fetch("/__bench/loaded?" + encodeURIComponent(location.pathname), { cache: "no-store" }));</script>';
const OPEN_SUBWINDOWS =
    '<script>addEventListener("load", () => setTimeout(() => { document.getElementById("create")?.click(); document.getElementById("settings")?.click(); }, 300));</script>';

async function startFront(port, events, state) {
    const site = await require("../tests/site/server.js").start({ port: 0, idleSeconds: 900 });
    const target = new URL(site.url);
    const front = http.createServer((request, response) => {
        const url = new URL(request.url, `http://127.0.0.1:${port}`);
        events.add("request", { path: url.pathname, search: url.search, agent: request.headers["user-agent"] ?? "" });
        if (url.pathname === "/__bench/loaded") {
            events.add("loaded", { path: url.searchParams.keys().next().value ?? "" });
            response.writeHead(204, { "cache-control": "no-store" });
            response.end();
            return;
        }
        const upstream = http.request(
            { host: target.hostname, port: target.port, method: request.method, path: request.url, headers: request.headers },
            (answer) => {
                const type = answer.headers["content-type"] ?? "";
                if (!type.startsWith("text/html")) {
                    response.writeHead(answer.statusCode, answer.headers);
                    answer.pipe(response);
                    return;
                }
                const chunks = [];
                answer.on("data", (chunk) => chunks.push(chunk));
                answer.on("end", () => {
                    const extra = LOAD_REPORTER + (state.openSubwindows && url.pathname === "/feed" ? OPEN_SUBWINDOWS : "");
                    const body = Buffer.concat([Buffer.concat(chunks), Buffer.from(extra)]);
                    const headers = { ...answer.headers, "content-length": String(body.length) };
                    delete headers["transfer-encoding"];
                    response.writeHead(answer.statusCode, headers);
                    response.end(body);
                });
            },
        );
        upstream.on("error", () => {
            response.writeHead(502);
            response.end();
        });
        request.pipe(upstream);
    });
    await new Promise((resolve, reject) => {
        front.once("error", reject);
        front.listen(port, "127.0.0.1", resolve);
    });
    return { site, front };
}

function startBadgeMonitor(events) {
    const monitor = spawn("dbus-monitor", ["--session", "type='signal',interface='com.canonical.Unity.LauncherEntry',member='Update'"], {
        stdio: ["ignore", "pipe", "inherit"],
    });
    let pending = "";
    monitor.stdout.on("data", (chunk) => {
        const at = now();
        pending += chunk.toString("utf8");
        let newline;
        while ((newline = pending.indexOf("\n")) >= 0) {
            const line = pending.slice(0, newline);
            pending = pending.slice(newline + 1);
            if (line.startsWith("signal ") && line.includes("member=Update")) events.add("badge", { line }, at);
        }
    });
    return monitor;
}

// --- processes ---------------------------------------------------------------------------------------

function processTable() {
    const table = new Map();
    for (const name of fs.readdirSync("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
            const close = stat.lastIndexOf(")");
            const fields = stat.slice(close + 2).split(" ");
            table.set(Number(name), { pid: Number(name), ppid: Number(fields[1]), comm: stat.slice(stat.indexOf("(") + 1, close) });
        } catch {
            // The process ended while the table was read.
        }
    }
    return table;
}

function processTree(root) {
    const table = processTable();
    const tree = [];
    const pending = [root];
    while (pending.length) {
        const pid = pending.pop();
        const entry = table.get(pid);
        if (!entry) continue;
        tree.push(entry);
        for (const child of table.values()) if (child.ppid === pid) pending.push(child.pid);
    }
    return tree;
}

function pssKiB(pid) {
    try {
        const text = fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
        const match = /^Pss:\s+(\d+) kB/m.exec(text);
        return match ? Number(match[1]) : 0;
    } catch {
        return 0;
    }
}

function treeMemory(root) {
    const tree = processTree(root);
    const processes = tree.map((p) => ({ pid: p.pid, comm: p.comm, pssKiB: pssKiB(p.pid) }));
    return {
        pssKiB: processes.reduce((sum, p) => sum + p.pssKiB, 0),
        webProcesses: processes.filter((p) => p.comm.startsWith("WebKitWebProces")).length,
        networkProcesses: processes.filter((p) => p.comm.startsWith("WebKitNetworkPr")).length,
        processes,
    };
}

function environmentFor(kind, base) {
    const home = path.join(base, kind);
    const dirs = { HOME: home, XDG_DATA_HOME: `${home}/data`, XDG_CACHE_HOME: `${home}/cache`, XDG_CONFIG_HOME: `${home}/config`, XDG_RUNTIME_DIR: `${home}/runtime` };
    for (const dir of Object.values(dirs)) fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
    return { ...process.env, ...dirs };
}

async function stop(child) {
    const tree = processTree(child.pid).map((p) => p.pid);
    if (child.exitCode === null && child.signalCode === null) {
        const exited = new Promise((resolve) => child.once("exit", resolve));
        child.kill("SIGTERM");
        await Promise.race([exited, sleep(5000)]);
        if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    }
    // The web and network processes follow their UI process; wait until every one has gone.
    const deadline = Date.now() + 10000;
    while (Date.now() < deadline && tree.some((pid) => fs.existsSync(`/proc/${pid}`))) await sleep(50);
    for (const pid of tree) {
        try {
            process.kill(pid, "SIGKILL");
        } catch {
            // Already gone.
        }
    }
}

// --- one round of each program ---------------------------------------------------------------------

async function roundBare(options, events, env) {
    const url = `http://127.0.0.1:${options.port}/feed`;
    const start = now();
    const child = spawn(options.bare, [url], { env, stdio: ["ignore", "pipe", "ignore"] });
    let printed = null;
    child.stdout.on("data", (chunk) => {
        const match = /load-finished (\d+)\.(\d{9})/.exec(chunk.toString("utf8"));
        if (match && printed === null) printed = BigInt(match[1]) * 1000000000n + BigInt(match[2]);
    });
    try {
        const loaded = await events.wait("loaded", start, (d) => d.path === "/feed");
        const feed = events.first("request", start, (d) => d.path === "/feed");
        await sleep(options.settleMs);
        const memory = treeMemory(child.pid);
        return {
            feedMs: ms(start, feed.at),
            loadMs: ms(start, loaded.at),
            printedLoadMs: printed === null ? null : ms(start, printed),
            pssKiB: memory.pssKiB,
            webProcesses: memory.webProcesses,
            networkProcesses: memory.networkProcesses,
            processes: memory.processes,
        };
    } finally {
        await stop(child);
    }
}

async function roundApp(options, events, env, state, three = false) {
    state.openSubwindows = three;
    const start = now();
    const child = spawn(options.app, [], { env, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk.toString("utf8")));
    try {
        const loaded = await events.wait("loaded", start, (d) => d.path === "/feed");
        const poll = await events.wait("request", start, (d) => d.path === "/api/desktop/updates");
        const badge = await events.wait("badge", start);
        const feed = events.first("request", start, (d) => d.path === "/feed");
        if (three) {
            await events.wait("loaded", start, (d) => d.path === "/create");
            await events.wait("loaded", start, (d) => d.path === "/settings");
        }
        await sleep(options.settleMs);
        const memory = treeMemory(child.pid);
        return {
            feedMs: ms(start, feed.at),
            loadMs: ms(start, loaded.at),
            pollMs: ms(start, poll.at),
            bridgeMs: ms(start, badge.at),
            feedRequests: events.count("request", start, (d) => d.path === "/feed"),
            pssKiB: memory.pssKiB,
            webProcesses: memory.webProcesses,
            networkProcesses: memory.networkProcesses,
            processes: memory.processes,
        };
    } catch (error) {
        throw new Error(`${error.message}; the application wrote: ${stderr.slice(0, 2000)}`);
    } finally {
        state.openSubwindows = false;
        await stop(child);
    }
}

// --- figures -------------------------------------------------------------------------------------------

function median(values) {
    const sorted = values.filter((v) => v !== null && v !== undefined).sort((a, b) => a - b);
    if (!sorted.length) return null;
    const middle = Math.floor(sorted.length / 2);
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function strippedSize(binary, scratch) {
    const out = path.join(scratch, `${path.basename(binary)}.stripped`);
    execFileSync("strip", ["-o", out, binary]);
    return { unstripped: fs.statSync(binary).size, stripped: fs.statSync(out).size };
}

function byProcess(rounds) {
    // Median PSS per process name, to see where the memory lies.
    const names = new Map();
    for (const round of rounds) {
        const sums = new Map();
        for (const p of round.processes) sums.set(p.comm, (sums.get(p.comm) ?? 0) + p.pssKiB);
        for (const [name, kib] of sums) names.set(name, [...(names.get(name) ?? []), kib]);
    }
    return Object.fromEntries([...names].map(([name, values]) => [name, median(values)]));
}

async function main() {
    const options = parseArguments(process.argv.slice(2));
    if (!process.env.DISPLAY || !process.env.DBUS_SESSION_BUS_ADDRESS)
        throw new Error("run under xvfb-run -a dbus-run-session (bench/startup.sh)");
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "varnelode-startup-"));
    const events = new Events();
    const state = { openSubwindows: false };
    const { site, front } = await startFront(options.port, events, state);
    const monitor = startBadgeMonitor(events);
    await sleep(500); // dbus-monitor subscribes

    const env = { bare: environmentFor("bare", scratch), app: environmentFor("app", scratch) };
    const bare = [];
    const app = [];
    try {
        // Warm-up, not counted: the application stores its layout cookie, both fill their caches.
        await roundBare(options, events, env.bare);
        await roundApp(options, events, env.app, state);
        for (let round = 0; round < options.rounds; ++round) {
            // Interleaved, the order alternating, so that drift of the machine's load touches both alike.
            if (round % 2 === 0) {
                bare.push(await roundBare(options, events, env.bare));
                app.push(await roundApp(options, events, env.app, state));
            } else {
                app.push(await roundApp(options, events, env.app, state));
                bare.push(await roundBare(options, events, env.bare));
            }
            const [b, a] = [bare.at(-1), app.at(-1)];
            console.error(
                `round ${round + 1}: bare load ${b.loadMs.toFixed(1)} ms (printed ${b.printedLoadMs?.toFixed(1)}), pss ${b.pssKiB} KiB; ` +
                    `app load ${a.loadMs.toFixed(1)} ms, poll ${a.pollMs.toFixed(1)} ms, bridge ${a.bridgeMs.toFixed(1)} ms, pss ${a.pssKiB} KiB, feed requests ${a.feedRequests}`,
            );
        }
        const three = [];
        for (let round = 0; round < options.threeRounds; ++round) three.push(await roundApp(options, events, env.app, state, true));

        const sizes = { bare: strippedSize(options.bare, scratch), app: strippedSize(options.app, scratch) };
        const figures = {
            rounds: options.rounds,
            bare: {
                feedMs: median(bare.map((r) => r.feedMs)),
                loadMs: median(bare.map((r) => r.loadMs)),
                printedLoadMs: median(bare.map((r) => r.printedLoadMs)),
                pssKiB: median(bare.map((r) => r.pssKiB)),
                webProcesses: median(bare.map((r) => r.webProcesses)),
                networkProcesses: median(bare.map((r) => r.networkProcesses)),
                pssByProcess: byProcess(bare),
                ...sizes.bare,
            },
            app: {
                feedMs: median(app.map((r) => r.feedMs)),
                loadMs: median(app.map((r) => r.loadMs)),
                pollMs: median(app.map((r) => r.pollMs)),
                bridgeMs: median(app.map((r) => r.bridgeMs)),
                pssKiB: median(app.map((r) => r.pssKiB)),
                webProcesses: median(app.map((r) => r.webProcesses)),
                networkProcesses: median(app.map((r) => r.networkProcesses)),
                pssByProcess: byProcess(app),
                reloads: app.filter((r) => r.feedRequests > 1).length,
                ...sizes.app,
            },
            threeWindows: {
                rounds: three.length,
                pssKiB: median(three.map((r) => r.pssKiB)),
                webProcesses: Math.max(...three.map((r) => r.webProcesses)),
                networkProcesses: Math.max(...three.map((r) => r.networkProcesses)),
                pssByProcess: byProcess(three),
            },
        };
        const ratio = (a, b) => (a === null || b === null ? null : Number((a / b).toFixed(3)));
        figures.ratios = {
            load: ratio(figures.app.loadMs, figures.bare.loadMs),
            loadAgainstPrinted: ratio(figures.app.loadMs, figures.bare.printedLoadMs),
            bridgeAgainstBareLoad: ratio(figures.app.bridgeMs, figures.bare.loadMs),
            pss: ratio(figures.app.pssKiB, figures.bare.pssKiB),
            pssDifferenceMiB: Number(((figures.app.pssKiB - figures.bare.pssKiB) / 1024).toFixed(1)),
            stripped: ratio(figures.app.stripped, figures.bare.stripped),
        };
        figures.goals = {
            startupWithin106: figures.ratios.load !== null && figures.ratios.load <= 1.06,
            pssWithin20MiB: figures.ratios.pssDifferenceMiB <= 20,
            threeWindowsOneWebOneNetwork: figures.threeWindows.webProcesses === 1 && figures.threeWindows.networkProcesses === 1,
            strippedUnder2MB: figures.app.stripped < 2 * 1000 * 1000,
        };
        const text = JSON.stringify(figures, null, 2) + "\n";
        if (options.json) fs.writeFileSync(options.json, text);
        else process.stdout.write(text);
    } finally {
        monitor.kill();
        front.close();
        await site.close();
        fs.rmSync(scratch, { recursive: true, force: true });
    }
}

main().catch((error) => {
    console.error(error.stack || String(error));
    process.exit(1);
});
