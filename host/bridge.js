"use strict";
// The host bridge's page side, injected by the host at the start of every top-level page of its windows,
// before every other script: `window.__hostBridge` = { label, invoke(command, args) }. invoke answers a
// promise that fulfils with the command's answer or rejects with the host's error text.
//
// The page cannot reach the host itself. The calls go to the host's relay, a script that runs in a script
// world of the host's own in this same document, through events on the document; only scripts that can
// reach this document (the page, and frames of the page's own origin) can dispatch them. The host takes
// the window and the document's origin from what it knows itself, never from the message, so nothing here
// has to be hidden from the page: a page that talks to the relay directly, or changes this object, is
// judged exactly as when it calls invoke.
(() => {
    if (Object.prototype.hasOwnProperty.call(window, "__hostBridge")) return;

    const LABEL = "__HOST_WINDOW_LABEL__"; // the host writes the window's label over this text
    const CALL = "host-bridge:call";
    const ANSWER = "host-bridge:answer";
    const READY = "host-bridge:ready";
    const HELLO = "host-bridge:hello";

    // Taken before the page's own scripts run, so that a page that replaces them keeps its calls working.
    const dispatch = EventTarget.prototype.dispatchEvent;
    const listen = EventTarget.prototype.addEventListener;
    const Custom = CustomEvent;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const target = document;

    const pending = new Map();
    const waiting = [];
    let relayReady = false;
    let nextId = 1;

    function post(text) {
        dispatch.call(target, new Custom(CALL, { detail: text }));
    }

    // The relay is injected in the same pass as this script, in either order: calls made before it
    // listens wait for its word.
    listen.call(target, READY, () => {
        if (relayReady) return;
        relayReady = true;
        for (const text of waiting.splice(0)) post(text);
    });

    listen.call(target, ANSWER, (event) => {
        let answer;
        try {
            answer = parse(event.detail);
        } catch {
            return;
        }
        const entry = answer && pending.get(answer.id);
        if (!entry) return;
        pending.delete(answer.id);
        if (answer.ok) entry.resolve(answer.value);
        else entry.reject(String(answer.error));
    });

    const bridge = Object.freeze({
        label: LABEL,
        invoke(command, args) {
            return new Promise((resolve, reject) => {
                let text;
                try {
                    const id = nextId++;
                    text = stringify({ id, command: String(command), args: stringify(args === undefined ? {} : args) });
                    pending.set(id, { resolve, reject });
                } catch (error) {
                    reject(String(error));
                    return;
                }
                if (relayReady) post(text);
                else waiting.push(text);
            });
        },
    });
    Object.defineProperty(window, "__hostBridge", { value: bridge, enumerable: false, configurable: false, writable: false });

    dispatch.call(target, new Custom(HELLO));
})();
