"use strict";
// The mock site's command line, which the GTK end-to-end tests drive: the port on the first line,
// the control API, and stopping by itself.

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { spawn } = require("node:child_process");
const path = require("node:path");
const readline = require("node:readline");

const SERVER = path.resolve(__dirname, "..", "site", "server.js");

function run(args) {
    const child = spawn(process.execPath, [SERVER, ...args], { stdio: ["pipe", "pipe", "inherit"] });
    const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
    const firstLine = new Promise((resolve) => readline.createInterface({ input: child.stdout }).once("line", resolve));
    return { child, exited, firstLine };
}

test("the command line prints its port, serves the control API and stops when its input closes", async () => {
    const { child, exited, firstLine } = run(["--port", "0"]);
    const port = Number(await firstLine);
    assert.ok(Number.isInteger(port) && port > 0, `port ${port}`);
    const site = `http://127.0.0.1:${port}`;

    await fetch(`${site}/__control/updates`, { method: "POST", body: JSON.stringify([{ status: 500 }, { status: 401 }]) });
    const statuses = [];
    for (let i = 0; i < 3; ++i) statuses.push((await fetch(`${site}/api/desktop/updates`)).status);
    assert.deepEqual(statuses, [500, 401, 401], "answers in order, the last one repeated");

    const start = await fetch(`${site}/app-auth/start?redirect=varnelode-mac%3A%2F%2Fauth&challenge=x`, { redirect: "manual" });
    assert.match(start.headers.get("location"), /^varnelode-mac:\/\/auth\?code=[0-9a-f]+$/);

    const log = await (await fetch(`${site}/__control/log`)).json();
    assert.deepEqual(log.map((entry) => entry.path), [
        "/api/desktop/updates",
        "/api/desktop/updates",
        "/api/desktop/updates",
        "/app-auth/start?redirect=varnelode-mac%3A%2F%2Fauth&challenge=x",
    ]);

    child.stdin.end();
    assert.equal(await exited, 0);
});

test("the command line stops after its idle time", async () => {
    const { exited, firstLine } = run(["--idle-seconds", "0.3"]);
    await firstLine;
    assert.equal(await exited, 0);
});
