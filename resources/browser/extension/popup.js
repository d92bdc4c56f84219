// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar button: the current tab's address (or the link the context menu gave) shortened by the
// program, copied, and shown with its QR code and Copy and Open.
"use strict";

const {api, say, ask, shorten, translatePage} = snipwell;
const $ = (id) => document.getElementById(id);

function showFailure(answer) {
    $("status").textContent = "";
    $("error").textContent = answer.error || say("hostFailed");
    $("error").hidden = false;
    if (answer.detail) {
        $("detail").textContent = answer.detail;
        $("detail").hidden = false;
    }
}

async function copy(text) {
    try {
        await navigator.clipboard.writeText(text);
    } catch (error) {
        // A window without the focus: the older way still copies, with the clipboardWrite permission.
        const field = $("short");
        field.select();
        if (!document.execCommand("copy"))
            throw error;
    }
}

async function drawQr(text) {
    const answer = await ask({action: "qr", url: text});
    const canvas = $("qr");
    if (!answer.ok || !answer.size || typeof answer.modules !== "string") {
        canvas.hidden = true;
        return;
    }
    const scale = Math.max(1, Math.floor(canvas.width / answer.size));
    canvas.width = canvas.height = scale * answer.size;
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.fillStyle = "#000";
    for (let y = 0; y < answer.size; ++y)
        for (let x = 0; x < answer.size; ++x)
            if (answer.modules[y * answer.size + x] === "1")
                context.fillRect(x * scale, y * scale, scale, scale);
}

async function pageToShorten() {
    const given = new URLSearchParams(location.search).get("url");
    if (given)
        return given;
    const [tab] = await api.tabs.query({active: true, currentWindow: true});
    return tab && tab.url ? tab.url : "";
}

async function main() {
    translatePage();
    $("options").addEventListener("click", (event) => {
        event.preventDefault();
        api.runtime.openOptionsPage();
    });
    const url = await pageToShorten();
    if (!url) {
        showFailure({error: say("noPage")});
        return;
    }
    $("status").textContent = say("shortening");
    const answer = await shorten(url);
    document.body.dataset.answer = JSON.stringify(answer); // what the page came to, for a reader
    if (!answer.ok) {
        showFailure(answer);
        return;
    }
    $("short").value = answer.short;
    $("account").textContent = answer.account ? say("madeWith", answer.account) : "";
    $("made").hidden = false;
    $("copy").addEventListener("click", () => copy(answer.short).then(() => ($("status").textContent = say("copied"))));
    $("open").addEventListener("click", () => api.tabs.create({url: answer.short}));
    try {
        await copy(answer.short);
        $("status").textContent = answer.note ? say("copied") + " " + answer.note : say("copied");
    } catch (error) {
        $("status").textContent = say("notCopied");
    }
    await drawQr(answer.short);
}

main();
