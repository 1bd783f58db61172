"use strict";
// The host bridge's relay, run by the GTK host at the start of every top-level page of its windows in a
// script world of the host's own. The host's message handler is registered for this world alone, so this
// is the only script that can reach it: the page's world, and every frame, have no such handler. It passes
// each call of the page side (host/bridge.js) on with the document's address as this world sees it, which
// the page cannot change, and hands the host's answer back.
(() => {
    const CALL = "host-bridge:call";
    const ANSWER = "host-bridge:answer";
    const READY = "host-bridge:ready";
    const HELLO = "host-bridge:hello";
    const handler = window.webkit.messageHandlers.hostBridge;

    function answer(id, text) {
        let body;
        try {
            body = JSON.parse(text);
        } catch {
            body = { ok: false, error: "the host's answer could not be read" };
        }
        const detail = JSON.stringify({ id, ok: body.ok === true, value: body.value ?? null, error: body.error });
        document.dispatchEvent(new CustomEvent(ANSWER, { detail }));
    }

    document.addEventListener(CALL, (event) => {
        // Only text crosses from the page's world: no getters, no objects of the page's own.
        if (typeof event.detail !== "string") return;
        let call;
        try {
            call = JSON.parse(event.detail);
        } catch {
            return;
        }
        if (!call || typeof call !== "object" || !Number.isSafeInteger(call.id)) return;
        const message = {
            command: String(call.command),
            args: typeof call.args === "string" ? call.args : "{}",
            href: location.href,
        };
        handler.postMessage(message).then(
            (reply) => answer(call.id, String(reply)),
            (error) => answer(call.id, JSON.stringify({ ok: false, error: String((error && error.message) || error) })),
        );
    });

    const ready = () => document.dispatchEvent(new CustomEvent(READY));
    document.addEventListener(HELLO, ready);
    ready();
})();
