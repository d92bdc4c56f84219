// SPDX-License-Identifier: GPL-3.0-or-later
// What the popup, the options page and the background share: the talk with the program through its
// native messaging host, and the texts in the browser's language. The extension keeps no key and
// sends nothing anywhere itself: every request goes to the program, which holds the accounts.
"use strict";

const snipwell = (() => {
    const api = globalThis.browser ?? globalThis.chrome;
    const host = "org.snipwell.snipwell";

    function say(key, ...parts) {
        return api.i18n.getMessage(key, parts) || key;
    }

    // The browser's own words when the host could not be started or answered nothing.
    function hostFailure(error) {
        const detail = String((error && error.message) || error || "");
        const missing = /not found|no such native application/i.test(detail);
        return {
            ok: false,
            error: missing ? say("notInstalled") : say("hostFailed"),
            detail,
            error_kind: missing ? "not_installed" : "host",
        };
    }

    // One request to the program; always resolves, with {ok: false, error, error_kind} on failure.
    async function ask(message) {
        try {
            const answer = await api.runtime.sendNativeMessage(host, message);
            if (answer && typeof answer === "object" && typeof answer.ok === "boolean")
                return answer;
            return hostFailure(api.runtime.lastError || "no answer");
        } catch (error) {
            return hostFailure(error);
        }
    }

    async function chosenAccount() {
        const kept = await api.storage.local.get("account");
        return typeof kept.account === "string" ? kept.account : "";
    }

    async function shorten(url) {
        const message = {action: "shorten", url};
        const account = await chosenAccount();
        if (account)
            message.account = account;
        return ask(message);
    }

    // Fills every element that names a text in its data-text attribute with that text.
    function translatePage() {
        document.documentElement.lang = api.i18n.getUILanguage();
        for (const element of document.querySelectorAll("[data-text]"))
            element.textContent = say(element.dataset.text);
    }

    return {api, say, ask, shorten, chosenAccount, translatePage};
})();
