"use strict";
// Injected by the shell at the start of every top-level page of its windows, before the page's own
// scripts. It leaves two globals in the page, `__varnelodeDesktop` and `varnelodeMac`, and replaces
// `window.open`; everything else stays inside this function.
(() => {
    // The shell puts its identity-provider host in place of this string, as a string literal of its
    // own, when it gives the script to a window.
    const IDP_HOST = "__VARNELODE_IDP_HOST__";

    // ---- pure helpers: no page state; the node unit tests load this block on its own ----

    const MAC_COOKIE = "varnelode_app=mac; path=/; max-age=31536000; SameSite=Lax";
    const PKCE_KEY = "varnelode_pkce";
    const DEEP_LINK = "varnelode-mac://auth";
    const DID_NOT_FINISH = "Google sign-in did not finish. Try again.";
    const NOT_COMPLETED = "Google sign-in could not be completed. Try again.";
    const STYLE_ID = "varnelode-desktop-css";
    const STYLE_TEXT = [
        "html.varnelode-desktop aside > div.sticky { padding-top: 46px; }",
        "html.varnelode-desktop header.sticky { padding-top: 0; }",
        "html.mac-subwindow aside[data-mac-sidebar] { display: none; }",
        "html.mac-subwindow .mac-page { padding-top: 32px; }",
        "html.mac-subwindow .mac-page .page-title { margin-top: -32px; }",
    ].join("\n");
    // Presses on these keep their own meaning even inside the drag strip.
    const NOT_DRAGGABLE = 'a, button, input, textarea, select, label, [role="button"], [contenteditable]';
    const DRAG_STRIP_PX = 28;
    const POLL_MS = 60000;
    const WATCH_MS = 400;
    // A tab reloads for the cookie at most once in this period; a site that drops the cookie again at
    // every answer is then shown without its Mac layout instead of reloading without end.
    const COOKIE_RELOAD_KEY = "varnelode_cookie_reload";
    const COOKIE_RELOAD_MS = 30000;
    // The longest wait for the sign-in exchange's answer before the sign-in counts as failed.
    const EXCHANGE_MS = 30000;

    function hasMacCookie(cookieText) {
        return /(?:^|;\s*)varnelode_app=mac/.test(cookieText);
    }

    function macCookie(protocol) {
        return MAC_COOKIE + (protocol === "https:" ? "; Secure" : "");
    }

    // Whether a tab that last reloaded for the cookie at the stored time (a text of milliseconds, or
    // null) may reload for it now. A stored time in the future (the clock went back) does not block.
    function mayReloadForCookie(lastText, now) {
        if (lastText === null) return true;
        const last = Number(lastText);
        return !Number.isFinite(last) || now - last >= COOKIE_RELOAD_MS || now < last;
    }

    function isStreamPath(path) {
        return /^\/s\/[0-9a-f]{24}/.test(path);
    }

    // The site's two pages that open in windows of their own; the query does not matter.
    function subwindowKind(path) {
        if (path === "/create") return "create";
        if (path === "/settings") return "settings";
        return null;
    }

    function parseUrl(text, base) {
        try {
            return new URL(text, base);
        } catch {
            return null;
        }
    }

    // What a click on a link does, given its href attribute as written and the page's address:
    // {action: "none"}, {action: "subwindow", kind, url}, {action: "here", url} or {action: "browser", url}.
    function linkAction(href, pageHref, target, sub) {
        const url = parseUrl(href, pageHref);
        if (!url || (url.protocol !== "http:" && url.protocol !== "https:")) return { action: "none" };
        if (url.origin === new URL(pageHref).origin) {
            const kind = sub ? null : subwindowKind(url.pathname);
            if (kind) return { action: "subwindow", kind, url: url.href };
            if (target === "_blank") return { action: "here", url: url.href };
            return { action: "none" };
        }
        return { action: "browser", url: url.href };
    }

    // The URL that a window.open call hands to the browser instead, or null for the page's own handling.
    function windowOpenLeaves(requested, pageHref, idpHost) {
        const url = parseUrl(String(requested), pageHref);
        if (!url) return null;
        if (url.origin === new URL(pageHref).origin || url.hostname === idpHost) return null;
        return url.href;
    }

    function base64url(bytes) {
        let binary = "";
        for (const byte of bytes) binary += String.fromCharCode(byte);
        return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
    }

    // RFC 7636, section 4.2 (S256): code_challenge = BASE64URL(SHA256(ASCII(code_verifier))).
    async function codeChallenge(verifier) {
        const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
        return base64url(new Uint8Array(digest));
    }

    function startPageUrl(origin, challenge) {
        return origin + "/app-auth/start?" + new URLSearchParams({ redirect: DEEP_LINK, challenge }).toString();
    }

    function signInFailureUrl(origin, text) {
        return origin + "/sign-in?error=" + encodeURIComponent(text);
    }

    // ---- end of pure helpers ----

    if (window.__varnelodeDesktop) return;
    window.__varnelodeDesktop = true;

    // Taken once, before any of the page's own scripts can replace it.
    const bridge = window.__hostBridge;

    // Command answers never feed back into the script, so a refusal is just dropped.
    function invoke(command, args) {
        if (!bridge) return undefined;
        try {
            return Promise.resolve(bridge.invoke(command, args)).catch(() => undefined);
        } catch {
            return Promise.resolve(undefined);
        }
    }

    // The site renders its Mac layout only when it sees the cookie. A page that keeps no cookies
    // (a blank or data page, whose cookie text cannot even be read) would otherwise reload at every
    // load, so the page reloads only once the cookie has really been stored, and goes on without it
    // when it has not. A site that takes the cookie away again with every answer would still make
    // every load reload, so the tab remembers its last reload for the cookie in its session storage;
    // where that storage cannot be used the tab cannot remember, and the page does not reload (the
    // cookie stays set for the next load).
    function readCookies() {
        try {
            return document.cookie;
        } catch {
            return null;
        }
    }
    function claimCookieReload() {
        try {
            const storage = window.sessionStorage;
            const now = Date.now();
            if (!mayReloadForCookie(storage.getItem(COOKIE_RELOAD_KEY), now)) return false;
            storage.setItem(COOKIE_RELOAD_KEY, String(now));
            return storage.getItem(COOKIE_RELOAD_KEY) === String(now);
        } catch {
            return false;
        }
    }
    const cookies = readCookies();
    if (cookies !== null && !hasMacCookie(cookies)) {
        try {
            document.cookie = macCookie(location.protocol);
        } catch {
            // Refused: checked below like any cookie that did not stick.
        }
        if (hasMacCookie(readCookies() ?? "") && claimCookieReload()) {
            location.reload();
            return;
        }
    }

    window.varnelodeMac = {
        async google(next) {
            const verifier = base64url(crypto.getRandomValues(new Uint8Array(32)));
            const challenge = await codeChallenge(verifier);
            const record = { verifier, next: (next ?? "") === "" ? "/feed" : next };
            localStorage.setItem(PKCE_KEY, JSON.stringify(record));
            invoke("host/opener/open_url", { url: startPageUrl(location.origin, challenge) });
        },

        async finishGoogle(params) {
            // Read and removed before the first wait, so a second deep link finds no record.
            let saved = null;
            try {
                saved = JSON.parse(localStorage.getItem(PKCE_KEY));
            } catch {
                saved = null;
            }
            try {
                localStorage.removeItem(PKCE_KEY);
            } catch {
                // No storage at all: there was no record either.
            }
            if (typeof saved !== "object") saved = null;
            const { error, code } = params ?? {};
            if (error) {
                location.assign(signInFailureUrl(location.origin, error));
                return;
            }
            if (!code || !saved) {
                location.assign(signInFailureUrl(location.origin, DID_NOT_FINISH));
                return;
            }
            // An exchange that never answers would leave the page waiting for ever, its record
            // already gone, so the request is given up after EXCHANGE_MS.
            let response = null;
            const abort = new AbortController();
            const limit = setTimeout(() => abort.abort(), EXCHANGE_MS);
            try {
                response = await fetch(location.origin + "/api/auth/app-exchange", {
                    method: "POST",
                    headers: { "content-type": "application/json" },
                    credentials: "include",
                    body: JSON.stringify({ code, verifier: saved.verifier }),
                    signal: abort.signal,
                });
            } catch {
                response = null;
            } finally {
                clearTimeout(limit);
            }
            if (!response || !response.ok) {
                location.assign(signInFailureUrl(location.origin, NOT_COMPLETED));
                return;
            }
            location.assign(saved.next);
        },
    };

    const label = (bridge && bridge.label) || "main";
    const sub = label !== "main";

    // The site moves from its New stream page to the new stream without loading a document,
    // so the address is watched rather than read once.
    if (label === "create") {
        const streamPageReached = () => {
            if (!isStreamPath(location.pathname)) return false;
            invoke("subwindow_done", { label, path: location.pathname + location.search });
            return true;
        };
        if (streamPageReached()) return;
        const watch = setInterval(() => {
            if (streamPageReached()) clearInterval(watch);
        }, WATCH_MS);
    }

    document.addEventListener("mousedown", (event) => {
        const target = event.target;
        if (event.button !== 0 || !(target instanceof Element)) return;
        if (target.closest(NOT_DRAGGABLE)) return;
        if (!target.closest("[data-mac-drag]") && event.clientY > DRAG_STRIP_PX) return;
        const command = event.detail === 2 ? "host/window/toggle_maximize" : "host/window/start_dragging";
        invoke(command, { label });
    });

    // Capturing, so that it runs before the page's handlers and before the opener's own listener,
    // which leaves alone every click whose default is prevented here.
    document.addEventListener(
        "click",
        (event) => {
            const target = event.target;
            if (!(target instanceof Element) || event.defaultPrevented) return;
            const link = target.closest("a[href]");
            if (!link) return;
            const step = linkAction(link.getAttribute("href"), location.href, link.getAttribute("target"), sub);
            if (step.action === "none") return;
            event.preventDefault();
            if (step.action === "here") {
                location.assign(step.url);
            } else if (step.action === "browser") {
                invoke("host/opener/open_url", { url: step.url });
            } else if (!bridge) {
                location.assign(step.url);
            } else {
                // Not through invoke: a refused window must fall back to the page itself.
                let call;
                try {
                    call = Promise.resolve(bridge.invoke("open_subwindow", { kind: step.kind }));
                } catch (error) {
                    call = Promise.reject(error);
                }
                call.catch(() => location.assign(step.url));
            }
        },
        true,
    );

    const pageOpen = window.open;
    window.open = function open(...args) {
        const leaves = windowOpenLeaves(args[0], location.href, IDP_HOST);
        if (leaves !== null) {
            invoke("host/opener/open_url", { url: leaves });
            return null;
        }
        return Reflect.apply(pageOpen, window, args);
    };

    async function poll() {
        try {
            const response = await fetch(location.origin + "/api/desktop/updates", {
                credentials: "include",
                cache: "no-store",
            });
            if (response.status === 401) {
                invoke("desktop_update", { update: { signed_in: false } });
                return;
            }
            if (!response.ok) return;
            invoke("desktop_update", { update: await response.json() });
        } catch {
            // No network or no JSON: the next poll tries again.
        }
    }

    function dress() {
        const root = document.documentElement;
        root.classList.add("varnelode-desktop");
        if (sub) root.classList.add("mac-subwindow");
        if (!document.getElementById(STYLE_ID)) {
            const style = document.createElement("style");
            style.id = STYLE_ID;
            style.textContent = STYLE_TEXT;
            (document.head || root).appendChild(style);
        }
    }

    const start = () => {
        dress();
        poll();
    };
    if (document.readyState === "loading") {
        document.addEventListener("DOMContentLoaded", start, { once: true });
    } else {
        start();
    }

    setInterval(poll, POLL_MS);
    document.addEventListener("visibilitychange", () => {
        if (!document.hidden) poll();
    });
})();
