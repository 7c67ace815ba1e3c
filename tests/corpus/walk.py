#!/usr/bin/env python3
"""Expected values for the corpus, from a RIFF/WAVE chunk walk.

The walk goes chunk by chunk from the RIFF header, honouring pad bytes, and
reads the fmt chunk and the data chunk's bounds. The track properties follow
from the fmt fields by the formulas of the interface (bit rate, decoder class,
duration). channels, sample rate and, for PCM, sample width are cross-checked
against ffprobe. Where the plug-in's byte scan meets an identifier before the
chunk the walk finds (an identifier inside a metadata chunk, a "data" before
"fmt "), the file records the scan's answer and why. Writes expected.json.
"""
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = os.path.join(HERE, "files")

PCM, MS_ADPCM, ALAW, MULAW, IMA_ADPCM, MPEG, MPEG3, EXTENSIBLE = 1, 2, 6, 7, 17, 80, 85, 0xFFFE


def walk(data):
    """The chunks of a RIFF/WAVE stream: [(id, offset of payload, size)]."""
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    chunks, at = [], 12
    while at + 8 <= len(data):
        ident = data[at:at + 4]
        size = struct.unpack_from("<I", data, at + 4)[0]
        chunks.append((ident.decode("latin-1"), at + 8, size))
        at += 8 + size + (size & 1)
    return chunks


def fmt_fields(data, off, size):
    """The fields the plug-in reads from a fmt chunk whose payload is at off:
    the 16 fixed bytes, then the extension or the ADPCM words. Returns the
    fields and the offset just past the last one read."""
    tag, ch, rate, avg, align, bits = struct.unpack_from("<HHIIHH", data, off)
    f = dict(tag=tag, channels=ch, rate=rate, avg=avg, align=align, bits=bits,
             spb=0, ext=None)
    end = off + 16
    if tag == EXTENSIBLE:
        cb = struct.unpack_from("<H", data, end)[0]
        end += 2
        if size >= cb + 18:
            f["ext"] = data[end:end + cb]
            end += cb
            if len(f["ext"]) >= 10:
                sub = struct.unpack_from("<I", f["ext"], 6)[0]
                if sub <= 0xFFFE:
                    f["tag"] = sub & 0xFFFF
        if f["tag"] in (MS_ADPCM, IMA_ADPCM):
            f["spb"] = struct.unpack_from("<H", f["ext"], 0)[0] if f["ext"] and len(f["ext"]) >= 2 else 0
    elif tag in (MS_ADPCM, IMA_ADPCM):
        end += 2  # extension size
        f["spb"] = struct.unpack_from("<H", data, end)[0]
        end += 2
    return f, end


def expected_track(f, data_size):
    tag = f["tag"]
    adpcm = tag in (MS_ADPCM, IMA_ADPCM)
    bit_rate = (f["channels"] * f["bits"] * f["rate"]) & 0xFFFFFFFF if adpcm else (f["avg"] * 8) & 0xFFFFFFFF
    dtype, sub = 0, 0
    if tag == PCM:
        dtype, sub = 1, f["bits"] // 8
    elif tag == ALAW:
        dtype = 2
    elif tag == MULAW:
        dtype = 3
    elif adpcm:
        dtype, sub = 4, 1 if tag == IMA_ADPCM else 2
    elif tag in (MPEG, MPEG3):
        dtype = 5
    if f["avg"] == 0:
        duration = 0
    elif adpcm:
        duration = 0 if f["align"] == 0 or f["rate"] == 0 else \
            data_size * f["spb"] * 1000000 // f["align"] // f["rate"]
    else:
        duration = 0 if bit_rate == 0 else data_size * 8000000 // bit_rate
    result = 0
    if tag == PCM and f["bits"] not in (8, 16, 24, 32):
        result = -20
    return dict(result=result, channels=f["channels"], sample_rate=f["rate"],
                bits_per_sample=f["bits"], block_align=f["align"], bit_rate=bit_rate,
                decoder_type=dtype, decoder_subtype=sub, duration_us=duration,
                codec_data=f["ext"][2:6].hex() if f["ext"] is not None and len(f["ext"]) >= 6 else "")


def scan_positions(data):
    """Where a scan for the four identifiers, each searched from where the
    previous step left the stream, meets them: (fmt payload, data payload),
    or None when one is missing."""
    r = data.find(b"RIFF")
    if r < 0 or r + 8 > len(data):
        return None
    w = data.find(b"WAVE", r + 8)
    if w < 0:
        return None
    m = data.find(b"fmt ", w + 4)
    if m < 0 or m + 24 > len(data):
        return None
    size = struct.unpack_from("<I", data, m + 4)[0]
    _, end = fmt_fields(data, m + 8, size)
    d = data.find(b"data", end)
    if d < 0 or d + 8 > len(data):
        return None
    return m + 8, d + 8


def explain(chunks, scan, walked):
    """Why the scan's answer is not the walk's: which chunk holds what the
    scan took for "fmt " or "data"."""
    if scan is None:
        return "the scan runs out of stream before finding every identifier"
    for name, got, want in (("fmt ", scan[0], walked[0]), ("data", scan[1], walked[1])):
        if got != want:
            holder = next((c[0] for c in chunks if c[1] <= got - 8 < c[1] + c[2]), "?")
            return (f'"{name}" at offset {got - 8} lies inside the {holder} chunk: the scan '
                    f'takes it for the {name.strip()} chunk, which the walk finds at {want - 8}')
    return "?"


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-of", "json", path],
                         capture_output=True, text=True)
    streams = json.loads(out.stdout or "{}").get("streams", [])
    return streams[0] if streams else None


def describe(name):
    stem = name[:-4]
    writer, coding = stem.split("-", 1)
    return writer, coding


def main():
    entries = []
    for name in sorted(os.listdir(FILES)):
        path = os.path.join(FILES, name)
        with open(path, "rb") as fh:
            data = fh.read()
        writer, coding = describe(name)
        entry = dict(file=name, writer=writer, coding=coding)
        chunks = walk(data)
        if chunks is None:
            # Not RIFF/WAVE (RF64, Wave64): the scan finds no "RIFF" at all.
            assert data.find(b"RIFF") < 0, name
            entry.update(result=1, reason="no RIFF/WAVE header: " + data[0:4].decode("latin-1"))
            entries.append(entry)
            continue
        entry["chunks"] = [c[0] for c in chunks]
        fmt = next(c for c in chunks if c[0] == "fmt ")
        dat = next(c for c in chunks if c[0] == "data")
        scan = scan_positions(data)
        fmt_off, data_off = fmt[1], dat[1]
        if scan != (fmt_off, data_off):
            entry["scan_differs"] = explain(chunks, scan, (fmt_off, data_off))
            if scan is None:
                entry.update(result=1)
                entries.append(entry)
                continue
            fmt_off, data_off = scan
        f, _ = fmt_fields(data, fmt_off, struct.unpack_from("<I", data, fmt_off - 4)[0])
        size = struct.unpack_from("<I", data, data_off - 4)[0]
        bounded = min(size, len(data) - data_off)
        entry.update(expected_track(f, bounded))
        entry.update(data_offset=data_off, data_size=bounded)

        probe = ffprobe(path)
        if probe is not None:
            assert int(probe["channels"]) == f["channels"], name
            assert int(probe["sample_rate"]) == f["rate"], name
            if f["tag"] == PCM:
                assert int(probe.get("bits_per_sample", 0)) == f["bits"], name
        entries.append(entry)

    with open(os.path.join(HERE, "expected.json"), "w") as out:
        json.dump(dict(files=entries), out, indent=1)
        out.write("\n")
    differ = [e["file"] for e in entries if "scan_differs" in e]
    print(f"{len(entries)} files; the scan and the walk differ on: {differ or 'none'}")


if __name__ == "__main__":
    sys.exit(main())
