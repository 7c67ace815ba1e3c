#!/usr/bin/env python3
"""Writes samples/tone.wav: three seconds of a 440 Hz tone, 16-bit mono at
22050 Hz, with a LIST/INFO chunk between the fmt and data chunks so the
header scan has something to pass over. Deterministic: the same bytes on
every run."""
import argparse
import math
import struct

RATE = 22050
SECONDS = 3
FREQ = 440.0
AMPLITUDE = 0.4 * 32767


def chunk(ident, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return ident + struct.pack("<I", len(payload)) + payload + pad


def info(ident, text):
    return chunk(ident, text.encode("ascii") + b"\0")


def main(path):
    frames = RATE * SECONDS
    audio = b"".join(
        struct.pack("<h", int(round(AMPLITUDE * math.sin(2 * math.pi * FREQ * i / RATE))))
        for i in range(frames))
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    listing = b"INFO" + info(b"INAM", "440 Hz tone") + info(b"ISFT", "make-sample.py")
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"LIST", listing) + chunk(b"data", audio)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "))
    parser.add_argument("path", nargs="?", default="samples/tone.wav",
                        help="where to write it (default: samples/tone.wav)")
    main(parser.parse_args().path)
