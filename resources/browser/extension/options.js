// SPDX-License-Identifier: GPL-3.0-or-later
// The account the extension's links are made with: the program's accounts by name, or none, which
// leaves it to the program's rules and its default account.
"use strict";

const {api, say, ask, chosenAccount, translatePage} = snipwell;

async function main() {
    translatePage();
    const select = document.getElementById("account");
    const chosen = await chosenAccount();
    const byRules = new Option(say("accountByRules"), "");
    select.add(byRules);
    const answer = await ask({action: "accounts"});
    if (!answer.ok) {
        const error = document.getElementById("error");
        error.textContent = answer.error;
        error.hidden = false;
    }
    for (const account of answer.accounts || [])
        select.add(new Option(account.service ? `${account.name} (${account.service})` : account.name, account.name));
    if (chosen && ![...select.options].some((o) => o.value === chosen))
        select.add(new Option(say("accountGone", chosen), chosen)); // kept until the user picks another
    select.value = chosen;
    select.addEventListener("change", async () => {
        await api.storage.local.set({account: select.value});
        document.getElementById("status").textContent = say("saved");
    });
}

main();
