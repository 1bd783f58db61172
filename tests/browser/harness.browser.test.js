"use strict";
// The harness hands a tab from one window to the next; whatever a window leaves in it would reach
// the next test. Each row leaves one kind of state behind in a window and checks that the next
// window, in the same tab, starts without it.

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { launch, openWindow } = require("./harness.js");

let env;
before(async () => {
    env = await launch({ ownTabs: true });
});
after(() => env.close());

// Opens a window, lets `leave` change it, closes it, and hands the next window (in the same tab) to
// `check`.
async function handOver(options, leave, check) {
    const first = await openWindow(env, options);
    await first.page.goto(`${env.site.url}/feed`);
    const left = await leave(first);
    await first.close();
    const next = await openWindow(env, options);
    assert.equal(next.page, first.page, "the next window has the same tab");
    try {
        await check(next, left);
    } finally {
        await next.close();
    }
}

const storedOn = async (win, origin) => {
    await win.page.goto(`${origin}/feed`);
    return win.page.evaluate(() => [localStorage.getItem("left"), sessionStorage.getItem("left")]);
};

describe("a tab handed to the next window", () => {
    const rows = [
        {
            name: "cookies, the page's own and the test's, of any site",
            leave: async (win) => {
                await win.context.addCookies([{ name: "left", value: "1", url: "http://elsewhere.test/" }]);
                await win.page.evaluate(() => {
                    document.cookie = "also_left=1; path=/; max-age=600";
                });
            },
            check: async (win) => {
                const names = (await win.context.cookies()).map((cookie) => cookie.name);
                assert.deepEqual(names, ["varnelode_app"]);
            },
        },
        {
            name: "local and session storage of every origin the window used",
            leave: async (win) => {
                for (const origin of [env.site.url, env.idpOrigin]) {
                    await win.page.goto(`${origin}/feed`);
                    await win.page.evaluate(() => {
                        localStorage.setItem("left", "1");
                        sessionStorage.setItem("left", "1");
                    });
                }
            },
            check: async (win) => {
                for (const origin of [env.site.url, env.idpOrigin]) {
                    assert.deepEqual(await storedOn(win, origin), [null, null], origin);
                }
            },
        },
        {
            name: "the window's name",
            leave: (win) =>
                win.page.evaluate(() => {
                    window.name = "left";
                }),
            check: async (win) => {
                await win.page.goto(`${env.site.url}/feed`);
                assert.equal(await win.page.evaluate(() => window.name), "");
            },
        },
        {
            name: "scripts, bindings and routes that the test added to the page",
            leave: async (win) => {
                await win.page.addInitScript(() => {
                    window.__left = true;
                });
                await win.page.exposeFunction("__leftFunction", () => 1);
                await win.page.route("**/settings", (route) => route.fulfill({ body: "routed" }));
            },
            check: async (win) => {
                await win.page.goto(`${env.site.url}/settings`);
                const seen = await win.page.evaluate(() => ({
                    script: "__left" in window,
                    binding: "__leftFunction" in window,
                    routed: document.body.textContent === "routed",
                }));
                assert.deepEqual(seen, { script: false, binding: false, routed: false });
            },
        },
        {
            name: "listeners that the test added to the page and its context",
            leave: (win) => {
                const heard = [];
                win.page.on("framenavigated", () => heard.push("framenavigated"));
                win.page.on("console", () => heard.push("console"));
                win.context.on("request", () => heard.push("request"));
                return heard;
            },
            check: async (win, heard) => {
                heard.length = 0;
                await win.page.goto(`${env.site.url}/settings`);
                await win.page.evaluate(() => console.log("heard?"));
                assert.deepEqual(heard, []);
            },
        },
        {
            name: "pages that the window opened",
            leave: async (win) => {
                const popup = win.page.waitForEvent("popup");
                await win.page.evaluate(() => window.open("/settings", "left", "popup"));
                await popup;
            },
            check: (win) => {
                assert.deepEqual(win.context.pages(), [win.page]);
            },
        },
        {
            name: "the document, with its timers and late host calls",
            leave: async (win) => {
                // A late call carries the generation of the window that made it, whichever document
                // it reaches the host from.
                await win.page.evaluate(() => setInterval(() => window.__hostBridge.invoke("left", {}), 10));
                return win.generation;
            },
            check: async (win, generation) => {
                assert.equal(win.page.url(), "about:blank", "the last window's document is gone");
                await win.page.goto(`${env.site.url}/settings`);
                await win.page.evaluate((old) => window.__fakeHostCall(old, "left", {}), generation);
                assert.deepEqual((await win.flush()).filter((call) => call.command === "left"), []);
            },
        },
        {
            name: "a cached answer",
            leave: async (win) => {
                env.site.reset();
                env.site.scriptUpdates([{ status: 200, json: { cached: true }, headers: { "cache-control": "max-age=600" } }]);
                await win.page.evaluate(() => fetch("/api/desktop/updates").then((response) => response.json()));
            },
            check: async (win) => {
                env.site.reset();
                await win.page.goto(`${env.site.url}/settings`);
                env.site.reset();
                const answer = await win.page.evaluate(() => fetch("/api/desktop/updates").then((response) => response.json()));
                assert.notDeepEqual(answer, { cached: true });
                assert.equal(env.site.log().filter((entry) => entry.path === "/api/desktop/updates").length, 1);
            },
        },
    ];
    for (const row of rows) {
        test(row.name, () => handOver({}, row.leave, row.check));
    }

    test("a tab with a fake clock goes only to windows that ask for one, while its clock is paused", async () => {
        const fake = (win) => win.page.evaluate(() => Date.now() < 1e12);
        await handOver(
            { clock: true },
            (win) => win.page.clock.runFor(5_000),
            async (win) => {
                await win.page.goto(`${env.site.url}/feed`);
                assert.equal(await fake(win), true);
            },
        );
        const plain = await openWindow(env);
        await plain.page.goto(`${env.site.url}/feed`);
        assert.equal(await fake(plain), false);
        await plain.close();

        // A clock that a test set running again is no paused clock for the next window.
        const running = await openWindow(env, { clock: true });
        await running.page.clock.resume();
        await running.close();
        const next = await openWindow(env, { clock: true });
        assert.notEqual(next.page, running.page);
        await next.close();
    });
});
