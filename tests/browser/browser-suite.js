"use strict";
// Runs every *.browser.test.js file in this one process, on one shared browser and its pools of
// tabs, a few files side by side. The test tool and a browser take about two seconds of processor
// time to start, as much as a dozen tests, which a process per file paid five times over. Each file
// is a suite of its own, so its hooks stay with its tests and its tests run one after another unless
// it says otherwise; a single file still runs with `node --test FILE`.

const { describe, before, after } = require("node:test");
const fs = require("node:fs");
const path = require("node:path");
const { holdBrowser } = require("./harness.js");

// Files side by side: enough to keep two cores busy while some of them wait on the browser. More
// only open more tabs.
const FILES_AT_ONCE = 3;

const files = fs.readdirSync(__dirname).filter((name) => name.endsWith(".browser.test.js")).sort();

// Held for the whole run, so that the browser stays up between files.
let browser;
before(async () => {
    browser = await holdBrowser();
});
after(() => browser.release());

describe("browser tests", { concurrency: FILES_AT_ONCE }, () => {
    for (const file of files) describe(file, { concurrency: 1 }, () => require(path.join(__dirname, file)));
});
