"use strict";
// The opener service's link-click behaviour, injected by the host into every top-level page of its
// windows after the host bridge. It listens on the window in the bubbling phase, so every listener
// of the page runs before it, and a click that any of them handled (default prevented) is left alone.
(() => {
    const OPENABLE = new Set(["http:", "https:", "mailto:", "tel:"]);

    window.addEventListener("click", (event) => {
        if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
        const bridge = window.__hostBridge;
        const target = event.target;
        if (!bridge || !(target instanceof Element)) return;
        const link = target.closest("a[href]");
        if (!link) return;
        if (link.getAttribute("target") !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
        let url;
        try {
            url = new URL(link.getAttribute("href"), document.baseURI);
        } catch {
            return;
        }
        if (!OPENABLE.has(url.protocol)) return;
        event.preventDefault();
        Promise.resolve(bridge.invoke("host/opener/open_url", { url: url.href })).catch(() => {});
    });
})();
