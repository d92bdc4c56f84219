#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the trayer tray host (XEmbed) at the top right of the screen, the same way for every test.
exec trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --expand true
