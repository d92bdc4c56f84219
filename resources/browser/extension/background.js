// SPDX-License-Identifier: GPL-3.0-or-later
// The context menu: a link, or the page itself, is shortened in a small window of the popup's. The
// toolbar button and its keyboard command open the popup itself (manifest.json).
"use strict";

if (typeof importScripts === "function")
    importScripts("snipwell.js"); // Chromium's service worker; Firefox lists both scripts

const {api, say} = snipwell;

api.runtime.onInstalled.addListener(() => {
    api.contextMenus.removeAll(() => {
        api.contextMenus.create({id: "snipwell-link", title: say("menuLink"), contexts: ["link"]});
        api.contextMenus.create({id: "snipwell-page", title: say("menuPage"), contexts: ["page"]});
    });
});

api.contextMenus.onClicked.addListener((info, tab) => {
    const url = info.menuItemId === "snipwell-link" ? info.linkUrl : info.pageUrl || (tab && tab.url);
    if (!url)
        return;
    api.windows.create({
        url: api.runtime.getURL("popup.html?url=" + encodeURIComponent(url)),
        type: "popup",
        width: 440,
        height: 560,
    });
});
