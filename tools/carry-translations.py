#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Gives each unfinished entry of a .ts file the translation its text had before, in whatever class it
was: moving code between classes moves its texts to another context, and lupdate then lists them as new.
    carry-translations.py <the .ts file before> <the .ts file after the update_translations target>
Only texts that are word for word the same (and, where given, of the same disambiguation and plural
form) are carried; the rest stay unfinished for a translator.
"""
import sys
import xml.etree.ElementTree as ET


def key(message):
    source = message.findtext("source")
    comment = message.findtext("comment") or ""
    return (source, comment, message.get("numerus") == "yes")


def main():
    before = ET.parse(sys.argv[1])
    known = {}
    for message in before.iter("message"):
        translation = message.find("translation")
        if translation is not None and translation.get("type") is None:
            known[key(message)] = translation
    after_path = sys.argv[2]
    with open(after_path, encoding="utf-8") as file:
        text = file.read()
    after = ET.ElementTree(ET.fromstring(text))
    carried = 0
    for message in after.iter("message"):
        translation = message.find("translation")
        if translation is None or translation.get("type") != "unfinished":
            continue
        old = known.get(key(message))
        if old is None:
            continue
        message.remove(translation)
        new = ET.SubElement(message, "translation")
        new.text = old.text
        for form in old.findall("numerusform"):
            ET.SubElement(new, "numerusform").text = form.text
        carried += 1
    head = text[: text.index("<TS")]
    body = ET.tostring(after.getroot(), encoding="unicode")
    with open(after_path, "w", encoding="utf-8") as file:
        file.write(head + body + "\n")
    print(f"{carried} translations carried", file=sys.stderr)


if __name__ == "__main__":
    main()
