"use strict";
/*
 * A mock of the Varnelode site for the page-script browser tests and the GTK end-to-end tests.
 * Node's standard library only. It listens on 127.0.0.1 only and serves the same pages whatever the
 * Host header says, so a browser that maps other names to 127.0.0.1 sees several sites on one server.
 *
 * Command line
 *   node tests/site/server.js [--port N] [--idle-seconds S]
 *   The port also comes from VARNELODE_SITE_PORT; 0 (the default) picks a free one. The first line on
 *   standard output is the port number. The server stops when its standard input closes (spawn it
 *   with a pipe and keep the pipe open) and after S seconds without a request (default 300).
 *
 * Module
 *   const site = await require("./server.js").start({ port: 0, idleSeconds: 300 });
 *   site.url ("http://127.0.0.1:PORT"), site.port, site.log(), site.reset(),
 *   site.scriptUpdates(answers), site.scriptExchange(answers), site.pageHeaders(headers),
 *   site.releaseHeld(answer), await site.close().
 *
 * Pages (HTML; every page has the same frame)
 *   /feed, /settings, /create, /sign-in, /s/<anything> (stream pages), anything else answers 404.
 *   Frame: aside[data-mac-sidebar] > div.sticky (site links), header.sticky (a 40 px strip at the top
 *   holding #strip-text, #strip-button, #strip-link, #strip-input, #strip-label, #strip-role and
 *   #strip-editable), main.mac-page > h1.page-title, #drag-area[data-mac-drag] (with #drag-link and
 *   #drag-text inside) at 400 px from the top, and #links, one link of each kind:
 *     #feed "/feed", #create "/create", #create-query "/create?x=1", #create-slash "/create/",
 *     #settings "/settings", #blank-same "/feed?tab=1" target=_blank, #other "http://localhost:PORT/feed",
 *     #other-blank the same with target=_blank, #handled the same but the site's own capturing
 *     listener on window prevents its default, #nested "/feed?nested=1" around a span #nested-span,
 *     #mailto, #mailto-blank, #tel, #custom "custom-scheme:thing", #broken "http://[broken",
 *     #no-href (an a element without href). "Another site" is localhost on the same port.
 *   /create also has #make-stream, which moves the page to /s/<24 hex digits>?from=create with
 *   history.pushState, as the site does after creating a stream.
 *   /sign-in shows its `error` query parameter in #error and has #google, which calls
 *   varnelodeMac.google(next) with its `next` query parameter (none when absent) and writes the
 *   outcome to the body's data-google attribute ("started", or "failed: <error>").
 *
 * Endpoints
 *   GET  /api/desktop/updates  the next scripted answer (below); unscripted, 200 with SAMPLE_UPDATE.
 *   GET  /app-auth/start?redirect=R&challenge=C  records C under a new code and answers 302 to
 *        R with code=<code> added to its query (400 without a challenge or a redirect URL).
 *   POST /api/auth/app-exchange  JSON {code, verifier}: 200 {"ok":true} with Set-Cookie
 *        "session=<code>" when base64url(SHA-256(verifier)) is the challenge that reached
 *        /app-auth/start for that code (each code works once); 401 {"error": ...} otherwise; 400 for a
 *        body that is not JSON. A scripted answer, when there is one, is given instead.
 *
 * Control (never logged)
 *   GET  /__control/log       JSON array of the requests so far, oldest first:
 *                             {seq, method, path (with query), host, cookies {name: value}, headers, body}
 *   POST /__control/reset     forgets the log, the scripted answers, the codes and the sessions.
 *   POST /__control/updates   JSON array of answers for /api/desktop/updates.
 *   POST /__control/exchange  JSON array of answers for /api/auth/app-exchange.
 *   POST /__control/page-headers  JSON object of headers added to every page's answer ({} for none),
 *                             such as a Set-Cookie that takes a cookie away again.
 *   POST /__control/release   JSON answer given to every request held so far (below).
 *   Scripted answers are used in order and the last one is repeated; [] goes back to the default.
 *   An answer: {status, json} (JSON body), {status, body, contentType} (raw text), {destroy: true}
 *   (the connection is dropped without an answer), {hold: true} (no answer until a release or the
 *   server's close); any of them may add "headers": {name: value}.
 */

const http = require("node:http");
const crypto = require("node:crypto");

const SAMPLE_UPDATE = {
    signed_in: true,
    unread_total: 3,
    notifications: [{ id: "n-1", title: "New find", body: "A find in Night sky" }],
    latest: [{ title: "Comet over the ridge", stream: "Night sky", path: "/s/0123456789abcdef01234567", unread: true }],
};
const STREAM_ID = "0123456789abcdef01234567";
const PAGES = new Set(["/feed", "/settings", "/create", "/sign-in"]);

function escapeHtml(text) {
    return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function parseCookies(header) {
    const cookies = {};
    for (const piece of (header || "").split(";")) {
        const at = piece.indexOf("=");
        if (at > 0) cookies[piece.slice(0, at).trim()] = piece.slice(at + 1).trim();
    }
    return cookies;
}

function base64url(bytes) {
    return Buffer.from(bytes).toString("base64url");
}

function pageHtml(path, query, port) {
    const other = `http://localhost:${port}/feed`;
    const title = path.startsWith("/s/") ? "Stream" : path.slice(1).replace(/^./, (c) => c.toUpperCase());
    let extra = "";
    if (path === "/create") {
        extra = `<button id="make-stream" type="button"
            onclick="history.pushState({}, '', '/s/${STREAM_ID}?from=create')">Create</button>`;
    } else if (path === "/sign-in") {
        extra = `<p id="error">${escapeHtml(query.get("error") ?? "")}</p>
        <button id="google" type="button">Continue with Google</button>
        <script>
            document.getElementById("google").addEventListener("click", () => {
                const next = new URLSearchParams(location.search).get("next") ?? undefined;
                window.varnelodeMac.google(next).then(
                    () => { document.body.dataset.google = "started"; },
                    (error) => { document.body.dataset.google = "failed: " + error; });
            });
        </script>`;
    }
    return `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>${escapeHtml(title)} - Varnelode</title>
<style>
    body { margin: 0; font: 14px sans-serif; }
    header.sticky { position: sticky; top: 0; height: 40px; padding-top: 12px; display: flex; gap: 8px;
        align-items: flex-start; background: #eee; }
    header.sticky > * { height: 20px; margin: 0; }
    aside { position: fixed; left: 0; top: 60px; width: 150px; }
    aside > div.sticky { padding-top: 4px; }
    .mac-page { margin-left: 160px; }
    #drag-area { position: absolute; top: 400px; left: 200px; width: 300px; height: 80px; background: #ddf; }
    #links a { display: inline-block; margin: 2px 6px; }
</style>
</head>
<body>
<header class="sticky">
    <span id="strip-text">Varnelode</span>
    <button id="strip-button" type="button">Menu</button>
    <a id="strip-link" href="/feed?strip=1">Home</a>
    <input id="strip-input" value="search">
    <label id="strip-label">Label</label>
    <span id="strip-role" role="button">Role</span>
    <span id="strip-editable" contenteditable="true">Edit</span>
</header>
<aside data-mac-sidebar><div class="sticky"><a href="/feed">Feed</a> <a href="/settings">Settings</a></div></aside>
<main class="mac-page">
    <h1 class="page-title">${escapeHtml(title)}</h1>
    ${extra}
    <p id="links">
        <a id="feed" href="/feed">Feed</a>
        <a id="create" href="/create">New stream</a>
        <a id="create-query" href="/create?x=1">New stream with query</a>
        <a id="create-slash" href="/create/">New stream with slash</a>
        <a id="settings" href="/settings">Settings</a>
        <a id="blank-same" href="/feed?tab=1" target="_blank">Feed in a new tab</a>
        <a id="other" href="${other}">Another site</a>
        <a id="other-blank" href="${other}" target="_blank">Another site in a new tab</a>
        <a id="handled" href="${other}" data-handled>Handled by the site</a>
        <a id="nested" href="/feed?nested=1"><span id="nested-span">Nested</span></a>
        <a id="mailto" href="mailto:someone@example.com">Mail</a>
        <a id="mailto-blank" href="mailto:someone@example.com" target="_blank">Mail in a new window</a>
        <a id="tel" href="tel:+15551234567">Call</a>
        <a id="custom" href="custom-scheme:thing">Custom scheme</a>
        <a id="broken" href="http://[broken">Broken</a>
        <a id="no-href">No href</a>
    </p>
</main>
<div id="drag-area" data-mac-drag><span id="drag-text">Drag here</span> <a id="drag-link" href="/feed?drag=1">link</a></div>
<script>
    window.addEventListener("click", (event) => {
        if (event.target instanceof Element && event.target.closest("a[data-handled]")) event.preventDefault();
    }, true);
</script>
</body>
</html>
`;
}

function readBody(request) {
    return new Promise((resolve, reject) => {
        const chunks = [];
        request.on("data", (chunk) => chunks.push(chunk));
        request.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
        request.on("error", reject);
    });
}

function send(response, status, body, contentType, headers = {}) {
    response.writeHead(status, { "content-type": contentType, "cache-control": "no-store", ...headers });
    response.end(body);
}

function sendJson(response, status, value, headers = {}) {
    send(response, status, JSON.stringify(value), "application/json", headers);
}

function sendScripted(response, answer) {
    if (answer.destroy) {
        response.socket.destroy();
        return;
    }
    const headers = answer.headers ?? {};
    if ("json" in answer) {
        send(response, answer.status ?? 200, JSON.stringify(answer.json), "application/json", headers);
    } else {
        send(response, answer.status ?? 200, answer.body ?? "", answer.contentType ?? "text/plain", headers);
    }
}

// Scripted answers are used in order; the last one stays.
function nextAnswer(queue) {
    if (queue.length === 0) return null;
    return queue.length > 1 ? queue.shift() : queue[0];
}

function start({ port = 0, idleSeconds = 300 } = {}) {
    const state = { log: [], seq: 0, updates: [], exchange: [], codes: new Map(), pageHeaders: {}, held: [] };
    const release = (answer) => {
        const held = state.held;
        state.held = [];
        for (const response of held) {
            if (!response.writableEnded && !response.destroyed) sendScripted(response, answer);
        }
    };
    const answerScripted = (response, answer) => {
        if (answer.hold) state.held.push(response);
        else sendScripted(response, answer);
    };
    const reset = () => {
        state.log = [];
        state.updates = [];
        state.exchange = [];
        state.codes.clear();
        state.pageHeaders = {};
        release({ destroy: true });
    };

    let server = null;
    let idle = null;
    const close = () =>
        new Promise((done) => {
            clearTimeout(idle);
            if (!server.listening) return done();
            server.close(() => done());
            server.closeAllConnections();
        });
    const touch = () => {
        clearTimeout(idle);
        idle = setTimeout(close, idleSeconds * 1000);
        idle.unref();
    };

    async function control(request, response, path) {
        if (request.method === "GET" && path === "/__control/log") return sendJson(response, 200, state.log);
        if (request.method !== "POST") return sendJson(response, 405, { error: "control requests are POST" });
        if (path === "/__control/reset") {
            reset();
            return sendJson(response, 200, { ok: true });
        }
        let answers;
        try {
            answers = JSON.parse(await readBody(request));
        } catch {
            return sendJson(response, 400, { error: "body is not JSON" });
        }
        const isObject = answers !== null && typeof answers === "object" && !Array.isArray(answers);
        if (path === "/__control/page-headers" || path === "/__control/release") {
            if (!isObject) return sendJson(response, 400, { error: "body is not a JSON object" });
            if (path === "/__control/page-headers") state.pageHeaders = answers;
            else release(answers);
            return sendJson(response, 200, { ok: true });
        }
        if (!Array.isArray(answers)) return sendJson(response, 400, { error: "body is not an array of answers" });
        if (path === "/__control/updates") state.updates = answers;
        else if (path === "/__control/exchange") state.exchange = answers;
        else return sendJson(response, 404, { error: `no control ${path}` });
        return sendJson(response, 200, { ok: true });
    }

    async function exchange(request, response, body) {
        const scripted = nextAnswer(state.exchange);
        if (scripted) return answerScripted(response, scripted);
        if (request.method !== "POST") return sendJson(response, 405, { error: "POST only" });
        let sent;
        try {
            sent = JSON.parse(body);
        } catch {
            return sendJson(response, 400, { error: "body is not JSON" });
        }
        const challenge = state.codes.get(sent?.code);
        if (challenge === undefined) return sendJson(response, 401, { error: "unknown code" });
        state.codes.delete(sent.code);
        const computed = base64url(crypto.createHash("sha256").update(String(sent.verifier ?? "")).digest());
        if (computed !== challenge) return sendJson(response, 401, { error: "verifier does not match" });
        return sendJson(response, 200, { ok: true }, { "set-cookie": `session=${sent.code}; Path=/; HttpOnly; SameSite=Lax` });
    }

    async function handle(request, response) {
        touch();
        const url = new URL(request.url, "http://127.0.0.1");
        const path = url.pathname;
        if (path.startsWith("/__control/")) return control(request, response, path);

        const body = await readBody(request);
        state.log.push({
            seq: ++state.seq,
            method: request.method,
            path: url.pathname + url.search,
            host: request.headers.host ?? "",
            cookies: parseCookies(request.headers.cookie),
            headers: request.headers,
            body,
        });

        if (path === "/api/desktop/updates") {
            const scripted = nextAnswer(state.updates);
            return scripted ? answerScripted(response, scripted) : sendJson(response, 200, SAMPLE_UPDATE);
        }
        if (path === "/api/auth/app-exchange") return exchange(request, response, body);
        if (path === "/app-auth/start") {
            const challenge = url.searchParams.get("challenge");
            let back;
            try {
                back = new URL(url.searchParams.get("redirect") ?? "");
            } catch {
                return send(response, 400, "no redirect", "text/plain");
            }
            if (!challenge) return send(response, 400, "no challenge", "text/plain");
            const code = crypto.randomBytes(12).toString("hex");
            state.codes.set(code, challenge);
            back.searchParams.set("code", code);
            return send(response, 302, `<a href="${escapeHtml(back.href)}">Back to the app</a>`, "text/html", {
                location: back.href,
            });
        }
        if (PAGES.has(path) || path.startsWith("/s/")) {
            const html = pageHtml(path, url.searchParams, server.address().port);
            return send(response, 200, html, "text/html; charset=utf-8", state.pageHeaders);
        }
        return send(response, 404, "<!doctype html><title>Not found</title><p>Not found</p>", "text/html");
    }

    server = http.createServer((request, response) => {
        handle(request, response).catch((error) => {
            if (!response.headersSent) send(response, 500, String(error), "text/plain");
            else response.destroy();
        });
    });

    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => {
            touch();
            const chosen = server.address().port;
            const url = `http://127.0.0.1:${chosen}`;
            resolve({
                url,
                port: chosen,
                server,
                log: () => state.log.slice(),
                reset,
                scriptUpdates: (answers) => {
                    state.updates = answers.slice();
                },
                scriptExchange: (answers) => {
                    state.exchange = answers.slice();
                },
                pageHeaders: (headers) => {
                    state.pageHeaders = { ...headers };
                },
                releaseHeld: release,
                close,
            });
        });
    });
}

function option(args, name) {
    const at = args.indexOf(name);
    return at >= 0 ? args[at + 1] : undefined;
}

if (require.main === module) {
    const args = process.argv.slice(2);
    const port = Number(option(args, "--port") ?? process.env.VARNELODE_SITE_PORT ?? 0);
    const idleSeconds = Number(option(args, "--idle-seconds") ?? 300);
    if (!Number.isInteger(port) || port < 0 || port > 65535 || !(idleSeconds > 0)) {
        process.stderr.write("usage: server.js [--port N] [--idle-seconds S]\n");
        process.exit(2);
    }
    start({ port, idleSeconds }).then(
        (site) => {
            process.stdout.write(`${site.port}\n`);
            site.server.on("close", () => process.exit(0));
            process.stdin.on("end", () => site.close());
            process.stdin.on("close", () => site.close());
            process.stdin.resume();
        },
        (error) => {
            process.stderr.write(`cannot start the mock site: ${error.message}\n`);
            process.exit(1);
        },
    );
}

module.exports = { start, SAMPLE_UPDATE, STREAM_ID };
