#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Packs the browser extension as a CRX3 file signed with `key` (an RSA private key in PEM), the form
# Chromium installs as an external extension, and prints its id. The packed manifest carries the key's
# public half, so the id is the key's whichever key signed it.
#   pack-crx.py <extension folder> <key.pem> <out.crx> [--id-only]
# CRX3: "Cr24", version 3, the header's length, a CrxFileHeader (protobuf: the RSA proof of the public
# key and signature, and the signed data naming the id), then the zip. The signature covers
# "CRX3 SignedData\0", the signed data's length (4 bytes, little-endian), the signed data and the zip.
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


def varint(n):
    out = b""
    while True:
        byte = n & 0x7F
        n >>= 7
        if n:
            out += bytes([byte | 0x80])
        else:
            return out + bytes([byte])


def field(number, data):
    return varint(number << 3 | 2) + varint(len(data)) + data


def public_der(key):
    return subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                          capture_output=True).stdout


def crx_id(der):
    return "".join(chr(ord("a") + int(c, 16)) for c in hashlib.sha256(der).hexdigest()[:32])


def main():
    folder, key, out = sys.argv[1:4]
    der = public_der(key)
    if "--id-only" in sys.argv:
        print(crx_id(der))
        return
    manifest = json.load(open(os.path.join(folder, "manifest.json"), encoding="utf-8"))
    manifest["key"] = base64.b64encode(der).decode()
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                inside = os.path.relpath(path, folder)
                info = zipfile.ZipInfo(inside, date_time=(2026, 1, 1, 0, 0, 0))
                info.compress_type = zipfile.ZIP_DEFLATED
                data = json.dumps(manifest, indent=2).encode() if inside == "manifest.json" else open(path, "rb").read()
                z.writestr(info, data)
    zipped = archive.getvalue()
    signed_data = field(1, hashlib.sha256(der).digest()[:16])
    message = b"CRX3 SignedData\x00" + struct.pack("<I", len(signed_data)) + signed_data + zipped
    with tempfile.NamedTemporaryFile() as payload:
        payload.write(message)
        payload.flush()
        signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, payload.name], check=True,
                                   capture_output=True).stdout
    header = field(2, field(1, der) + field(2, signature)) + field(10000, signed_data)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out, "wb") as f:
        f.write(b"Cr24" + struct.pack("<II", 3, len(header)) + header + zipped)
    print(crx_id(der))


main()
