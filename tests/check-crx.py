#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the packed extension a package offers Chromium and Chrome, in an unpacked package tree: each
# browser's external-extension file names the .crx the package holds and the version it was built as;
# the .crx is CRX3 whose RSA signature verifies and whose id (from its public key) is the file's name
# and the id its manifest's key gives; and the host's manifest lets that id in.
#   check-crx.py <unpacked package root> <version>
import base64
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

root, version = sys.argv[1:3]
problems = []


def fields(data):
    """The length-delimited fields of a protobuf message, as (number, bytes)."""
    at, out = 0, []
    while at < len(data):
        key, at = varint(data, at)
        if key & 7 != 2:
            raise ValueError("not a length-delimited field")
        length, at = varint(data, at)
        out.append((key >> 3, data[at:at + length]))
        at += length
    return out


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def crx_id(der):
    return "".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(der).hexdigest()[:32])


ids = set()
for browser in ("chromium", "google-chrome"):
    folder = os.path.join(root, "usr/share", browser, "extensions")
    offered = os.listdir(folder) if os.path.isdir(folder) else []
    if len(offered) != 1:
        problems.append(f"{folder}: one extension offered expected, found {offered}")
        continue
    name = offered[0]
    ids.add(name[:-5])
    entry = json.load(open(os.path.join(folder, name)))
    if entry.get("external_version") != version:
        problems.append(f"{browser}: version {entry.get('external_version')}, the package is {version}")
    crx = os.path.join(root, entry.get("external_crx", "/").lstrip("/"))
    if entry.get("external_crx") != "/usr/share/snipwell/snipwell-browser.crx" or not os.path.isfile(crx):
        problems.append(f"{browser}: names {entry.get('external_crx')}, which the package does not hold")
        continue
    data = open(crx, "rb").read()
    magic, kind, size = data[:4], *struct.unpack("<II", data[4:12])
    header, zipped = data[12:12 + size], data[12 + size:]
    if magic != b"Cr24" or kind != 3:
        problems.append(f"{crx}: not CRX3")
        continue
    proofs = [dict(fields(value)) for number, value in fields(header) if number == 2]
    signed = dict(fields(header)).get(10000, b"")
    if len(proofs) != 1:
        problems.append(f"{crx}: {len(proofs)} RSA proofs")
        continue
    der, signature = proofs[0][1], proofs[0][2]
    if dict(fields(signed)).get(1) != hashlib.sha256(der).digest()[:16] or crx_id(der) != name[:-5]:
        problems.append(f"{crx}: its id is not {name[:-5]}")
    with tempfile.TemporaryDirectory() as work:
        open(os.path.join(work, "key.der"), "wb").write(der)
        open(os.path.join(work, "signature"), "wb").write(signature)
        open(os.path.join(work, "message"), "wb").write(
            b"CRX3 SignedData\x00" + struct.pack("<I", len(signed)) + signed + zipped)
        verified = subprocess.run(["openssl", "dgst", "-sha256", "-keyform", "DER", "-verify",
                                   os.path.join(work, "key.der"), "-signature", os.path.join(work, "signature"),
                                   os.path.join(work, "message")], capture_output=True)
        if verified.returncode != 0:
            problems.append(f"{crx}: the signature does not verify")
    manifest = json.loads(zipfile.ZipFile(io.BytesIO(zipped)).read("manifest.json"))
    if base64.b64decode(manifest.get("key", "")) != der or manifest.get("version") != version:
        problems.append(f"{crx}: its manifest's key or version is not the package's")

host = json.load(open(os.path.join(root, "etc/chromium/native-messaging-hosts/org.snipwell.snipwell.json")))
for extension in ids:
    if f"chrome-extension://{extension}/" not in host.get("allowed_origins", []):
        problems.append(f"the host's manifest does not let {extension} in")

for problem in problems:
    print(problem, file=sys.stderr)
sys.exit(1 if problems else 0)
