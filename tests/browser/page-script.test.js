"use strict";
// Unit tests of the page script's pure helpers, which the script keeps in one marked block.
// The block is evaluated on its own here, with node's own URL, crypto, TextEncoder and btoa.

const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SOURCE_PATH = path.resolve(__dirname, "..", "..", "src", "lib", "page-script.js");
const SOURCE = fs.readFileSync(SOURCE_PATH, "utf8");
const BEGIN = "// ---- pure helpers";
const END = "// ---- end of pure helpers ----";

function loadHelpers() {
    const begin = SOURCE.indexOf(BEGIN);
    const end = SOURCE.indexOf(END);
    assert.ok(begin > 0 && end > begin, "the page script marks its pure helpers");
    const block = SOURCE.slice(begin, end);
    const names = [...block.matchAll(/^ {4}(?:async )?function (\w+)|^ {4}const (\w+) =/gm)].map((m) => m[1] ?? m[2]);
    const lineOffset = SOURCE.slice(0, begin).split("\n").length - 1;
    const code = `(() => {\n"use strict";\n${block}\nreturn { ${names.join(", ")} };\n})()`;
    return vm.runInThisContext(code, { filename: SOURCE_PATH, lineOffset: lineOffset - 2 });
}

const helpers = loadHelpers();
const PAGE = "http://127.0.0.1:8080/feed?x=1";

test("the identity-provider token appears once, inside a string, and the script parses once it is replaced", () => {
    assert.equal(SOURCE.split("__VARNELODE_IDP_HOST__").length - 1, 1);
    assert.match(SOURCE, /const IDP_HOST = "__VARNELODE_IDP_HOST__";/);
    assert.doesNotThrow(() => new vm.Script(SOURCE.replace("__VARNELODE_IDP_HOST__", "accounts.google.com")));
    assert.match(SOURCE, /^"use strict";/);
});

test("the Mac-layout cookie is found only at the start of the cookie text or after a semicolon", () => {
    const rows = [
        { name: "empty", input: "", expected: false },
        { name: "alone", input: "varnelode_app=mac", expected: true },
        { name: "first of several", input: "varnelode_app=mac; a=1", expected: true },
        { name: "after a semicolon", input: "a=1;varnelode_app=mac", expected: true },
        { name: "after a semicolon and spaces", input: "a=1;   varnelode_app=mac; b=2", expected: true },
        { name: "anything may follow", input: "varnelode_app=macintosh", expected: true },
        { name: "another value", input: "varnelode_app=web", expected: false },
        { name: "value in capitals", input: "varnelode_app=MAC", expected: false },
        { name: "longer name", input: "my_varnelode_app=mac", expected: false },
        { name: "inside another cookie's value", input: "a=varnelode_app=mac", expected: false },
        { name: "space without semicolon", input: "a=1 varnelode_app=mac", expected: false },
    ];
    for (const row of rows) assert.equal(helpers.hasMacCookie(row.input), row.expected, row.name);
});

test("the cookie is secure on https pages only and lives a year", () => {
    assert.equal(helpers.macCookie("http:"), "varnelode_app=mac; path=/; max-age=31536000; SameSite=Lax");
    assert.equal(helpers.macCookie("https:"), "varnelode_app=mac; path=/; max-age=31536000; SameSite=Lax; Secure");
    assert.ok(helpers.hasMacCookie(helpers.macCookie("https:")));
});

test("a stream page is /s/ and 24 lower-case hexadecimal digits, anything after", () => {
    const id = "0123456789abcdef01234567";
    const rows = [
        { name: "the id alone", input: `/s/${id}`, expected: true },
        { name: "more path", input: `/s/${id}/members`, expected: true },
        { name: "longer id", input: `/s/${id}89`, expected: true },
        { name: "upper-case digits", input: `/s/${id.toUpperCase()}`, expected: false },
        { name: "23 digits", input: `/s/${id.slice(1)}`, expected: false },
        { name: "not hexadecimal", input: `/s/${id.slice(1)}g`, expected: false },
        { name: "not at the start", input: `/x/s/${id}`, expected: false },
        { name: "no slash", input: `/s${id}`, expected: false },
        { name: "create page", input: "/create", expected: false },
    ];
    for (const row of rows) assert.equal(helpers.isStreamPath(row.input), row.expected, row.name);
});

test("a click on a link: sub-windows, same window, browser or nothing", () => {
    const none = { action: "none" };
    const rows = [
        { name: "site link", href: "/feed", expected: none },
        { name: "create", href: "/create", expected: { action: "subwindow", kind: "create", url: "http://127.0.0.1:8080/create" } },
        {
            name: "create with query keeps it for the fallback",
            href: "/create?x=1",
            expected: { action: "subwindow", kind: "create", url: "http://127.0.0.1:8080/create?x=1" },
        },
        { name: "create with a slash added", href: "/create/", expected: none },
        { name: "create in capitals", href: "/CREATE", expected: none },
        { name: "settings, absolute", href: "http://127.0.0.1:8080/settings#a", expected: { action: "subwindow", kind: "settings", url: "http://127.0.0.1:8080/settings#a" } },
        { name: "create in a sub-window", href: "/create", sub: true, expected: none },
        { name: "settings in a sub-window", href: "/settings", sub: true, expected: none },
        { name: "same site, new tab", href: "/feed?tab=1", target: "_blank", expected: { action: "here", url: "http://127.0.0.1:8080/feed?tab=1" } },
        { name: "same site, new tab, sub-window", href: "/feed", target: "_blank", sub: true, expected: { action: "here", url: "http://127.0.0.1:8080/feed" } },
        { name: "same site, named target", href: "/feed", target: "other", expected: none },
        { name: "create that targets a new tab", href: "/create", target: "_blank", expected: { action: "subwindow", kind: "create", url: "http://127.0.0.1:8080/create" } },
        { name: "another site", href: "https://example.com/a", expected: { action: "browser", url: "https://example.com/a" } },
        { name: "same host over https", href: "https://127.0.0.1:8080/feed", expected: { action: "browser", url: "https://127.0.0.1:8080/feed" } },
        { name: "same host, other port", href: "http://127.0.0.1:9/feed", expected: { action: "browser", url: "http://127.0.0.1:9/feed" } },
        { name: "protocol-relative", href: "//example.com/x", expected: { action: "browser", url: "http://example.com/x" } },
        { name: "another site's create", href: "https://example.com/create", expected: { action: "browser", url: "https://example.com/create" } },
        { name: "mailto", href: "mailto:a@example.com", expected: none },
        { name: "tel", href: "tel:+1555", expected: none },
        { name: "custom scheme", href: "custom-scheme:thing", expected: none },
        { name: "javascript", href: "javascript:void(0)", expected: none },
        { name: "unresolvable", href: "http://[broken", expected: none },
    ];
    for (const row of rows) {
        assert.deepEqual(helpers.linkAction(row.href, PAGE, row.target ?? null, row.sub ?? false), row.expected, row.name);
    }
});

test("window.open hands other sites to the browser and keeps the site and the identity host", () => {
    const idp = "accounts.test";
    const rows = [
        { name: "no URL", input: undefined, expected: null },
        { name: "empty URL", input: "", expected: null },
        { name: "site path", input: "/feed", expected: null },
        { name: "identity host", input: "https://accounts.test/o/auth?x=1", expected: null },
        { name: "identity host with a port", input: "http://accounts.test:81/", expected: null },
        { name: "identity host's subdomain", input: "https://www.accounts.test/", expected: "https://www.accounts.test/" },
        { name: "another site", input: "https://example.com/a b", expected: "https://example.com/a%20b" },
        { name: "blank page", input: "about:blank", expected: "about:blank" },
        { name: "custom scheme", input: "custom-scheme:thing", expected: "custom-scheme:thing" },
        { name: "a URL object", input: new URL("https://example.com/"), expected: "https://example.com/" },
        { name: "unresolvable", input: "http://[broken", expected: null },
    ];
    for (const row of rows) assert.equal(helpers.windowOpenLeaves(row.input, PAGE, idp), row.expected, row.name);
});

test("base64url matches node's for every length of input", () => {
    for (let length = 0; length <= 40; ++length) {
        const bytes = crypto.randomBytes(length);
        assert.equal(helpers.base64url(new Uint8Array(bytes)), bytes.toString("base64url"), `length ${length}`);
    }
    assert.equal(helpers.base64url(new Uint8Array([0xfb, 0xff, 0xfe])), "-__-");
});

test("the verifier and the S256 challenge match the example of RFC 7636, appendix B", async () => {
    const octets = [
        116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186, 22, 212, 37, 77, 105, 214, 191,
        240, 91, 88, 5, 88, 83, 132, 141, 121,
    ];
    const verifier = helpers.base64url(new Uint8Array(octets));
    assert.equal(verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    assert.equal(await helpers.codeChallenge(verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
});

test("the start page and the failure page are written as the site reads them", () => {
    assert.equal(
        helpers.startPageUrl("https://varnelode.example", "abc-_123"),
        "https://varnelode.example/app-auth/start?redirect=varnelode-mac%3A%2F%2Fauth&challenge=abc-_123",
    );
    assert.equal(
        helpers.signInFailureUrl("https://varnelode.example", "Access denied: a&b=c/d +"),
        "https://varnelode.example/sign-in?error=Access%20denied%3A%20a%26b%3Dc%2Fd%20%2B",
    );
});
