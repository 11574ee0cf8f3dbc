#!/usr/bin/env python3
"""Writes the named seeds of fuzz/corpus/ again: small, valid samples of every input kind
the targets read, so the fuzzers start from the accepting paths. The files named by their
SHA-1 beside them are what long runs added (an edge-minimised merge) and are left alone. Needs python3 and
ImageMagick's `convert` (for the JPEG variants); the PNGs are written here with zlib.
Run from anywhere: fuzz/make-seeds.py"""
import os
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "corpus")


def put(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


# ---- JSON: the reader, the configuration answer and the campaign list

def json_seeds():
    cfg = open(os.path.join(ROOT, "tools/adserver/sample/config.json")).read()
    camp = open(os.path.join(ROOT, "tools/adserver/sample/campaigns.json")).read()
    for name, text in [
        ("scalars.json", '[0, -1, 2147483648, -9223372036854775809, 1.5e308, 1e999, true, false, null, ""]'),
        ("strings.json", '{"a": "\\u00e9\\ud83d\\ude00\\n\\"", "b": {"c": [[], {}]}, "": 0}'),
        ("nested.json", '{"k": [{"k": [{"k": [1, 2, {"k": null}]}]}]}'),
        ("config.json", cfg),
        ("campaigns.json", camp),
    ]:
        put("json_reader", name, text)
    # The server wraps the configuration in one character on each side.
    put("ad_config", "sample.txt", "(" + cfg + ")")
    put("ad_config", "minimal.txt", '({"tiempo_entre_inter": null, "ubicaciones": []})')
    put("ad_config", "odd-values.txt",
        '({"tiempo_entre_inter": "45", "tiempo_entre_inters": [0, -5, 1e10], "categories": [1, null],'
        ' "ubicaciones": [{"nombre_ubicacion": "Banner", "orden_redes": "Admob"},'
        ' {"id_ubicacion": "X-Interstitial-1x1px-9", "nombre_ubicacion": "Interstitial", "orden_redes": [null, "Unity"]}]})')
    put("ad_campaigns", "sample.json", camp)
    put("ad_campaigns", "object-of-campaigns.json",
        '{"a": {"_id": "a", "id_app": null, "recursos": [{"id": "r", "url": "pagina/inter.html", "tipo": "Interstitial"}]},'
        ' "b": {"_id": 5, "recursos": [{"url": "../../etc/passwd", "tipo": "Banner"}, {"url": "/abs.html", "tipo": "Incentivado"}]}}')


# ---- PNG: every colour type and depth, interlaced and not, with and without tRNS

def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)


def bits_per_pixel(color, depth):
    return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color] * depth


def pack_row(values, depth):
    if depth >= 8:
        out = bytearray()
        for v in values:
            out += v.to_bytes(depth // 8, "big")
        return bytes(out)
    out = bytearray()
    acc, n = 0, 0
    for v in values:
        acc = (acc << depth) | v
        n += depth
        if n == 8:
            out.append(acc)
            acc, n = 0, 0
    if n:
        out.append(acc << (8 - n))
    return bytes(out)


def samples(color, depth, x, y):
    top = (1 << depth) - 1
    c = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    return [((x * 7 + y * 3 + i * 5) * 37) % (top + 1) for i in range(c)]


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(w, h, color, depth, interlace=False, extra=b"", filt=0):
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for (x0, y0, dx, dy) in passes:
        xs = list(range(x0, w, dx))
        if not xs:
            continue
        for y in range(y0, h, dy):
            vals = []
            for x in xs:
                vals += samples(color, depth, x, y)
            raw.append(filt)
            row = pack_row(vals, depth)
            if filt == 1:  # Sub, byte-wise with the pixel's byte count
                bpp = max(1, bits_per_pixel(color, depth) // 8)
                row = bytes((row[i] - (row[i - bpp] if i >= bpp else 0)) & 0xff for i in range(len(row)))
            raw += row
    ihdr = struct.pack(">IIBBBBB", w, h, depth, color, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def png_seeds():
    plte = chunk(b"PLTE", bytes((i * 40) % 256 for i in range(3 * 16)))
    put("png_decode", "gray1.png", png(9, 5, 0, 1))
    put("png_decode", "gray4-interlaced.png", png(11, 9, 0, 4, True))
    put("png_decode", "gray8-trns.png", png(6, 6, 0, 8, extra=chunk(b"tRNS", b"\x00\x25")))
    put("png_decode", "gray16.png", png(5, 4, 0, 16))
    put("png_decode", "graya8.png", png(7, 3, 4, 8, filt=1))
    put("png_decode", "rgb8.png", png(8, 8, 2, 8, extra=chunk(b"gAMA", struct.pack(">I", 45455))))
    put("png_decode", "rgb16-interlaced.png", png(9, 10, 2, 16, True))
    put("png_decode", "rgba8-interlaced.png", png(10, 7, 6, 8, True))
    put("png_decode", "rgba16.png", png(3, 3, 6, 16))
    put("png_decode", "palette4-trns.png", png(12, 4, 3, 4, extra=plte + chunk(b"tRNS", b"\x00\x80\xff")))
    put("png_decode", "palette8-text.png", png(4, 4, 3, 8, extra=plte + chunk(b"tEXt", b"Comment\x00seed")))


# ---- JPEG: baseline, progressive, grey, CMYK, subsamplings, restart markers, EXIF orientations

def exif_app1(orientation, little_endian):
    e = "<" if little_endian else ">"
    tiff = (b"II" if little_endian else b"MM") + struct.pack(e + "HI", 42, 8)
    tiff += struct.pack(e + "H", 1) + struct.pack(e + "HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(e + "I", 0)
    body = b"Exif\x00\x00" + tiff
    return b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body


def jpeg_seeds(tmp):
    src = os.path.join(tmp, "src.png")
    with open(src, "wb") as f:
        f.write(png(13, 9, 2, 8))
    variants = [
        ("baseline-420.jpg", ["-sampling-factor", "2x2", "-quality", "70"]),
        ("baseline-444-restart.jpg", ["-sampling-factor", "1x1", "-define", "jpeg:restart-interval=1"]),
        ("progressive.jpg", ["-interlace", "JPEG", "-quality", "50"]),
        ("gray.jpg", ["-colorspace", "Gray"]),
        ("gray-progressive.jpg", ["-colorspace", "Gray", "-interlace", "JPEG"]),
        ("cmyk.jpg", ["-colorspace", "CMYK"]),
        ("optimized-422.jpg", ["-sampling-factor", "2x1", "-define", "jpeg:optimize-coding=true"]),
    ]
    for name, args in variants:
        out = os.path.join(tmp, name)
        subprocess.run(["convert", src, "-strip"] + args + [out], check=True)
        put("jpeg_decode", name, open(out, "rb").read())
    base = open(os.path.join(tmp, "baseline-420.jpg"), "rb").read()
    for o, le in [(3, False), (6, True), (8, False), (5, True)]:
        put("jpeg_decode", f"exif-orientation-{o}.jpg", base[:2] + exif_app1(o, le) + base[2:])


# ---- The preference file, written the way Prefs::serialize writes it

def prefs_file(entries):
    out = "BAILOTEO-PREFS 1\n"
    for kind, key, value in entries:
        if kind == "i":
            out += f"i {len(key.encode())}:{key} {value}\n"
        else:
            out += f"s {len(key.encode())}:{key} {len(value.encode())}:{value}\n"
    out += f"end {len(entries)} "
    h = 1469598103934665603
    for b in out.encode():
        h = ((h ^ b) * 1099511628211) & 0xffffffffffffffff
    return out + f"{h:016x}\n"


def prefs_seeds():
    put("prefs", "empty.prefs", prefs_file([]))
    put("prefs", "app.prefs", prefs_file([
        ("i", "CalidadMaxima", 480), ("i", "Landscape", 0), ("i", "materialCaraInicializada1", 1),
        ("s", "imagesPath", "/data/galeria/foto 1.jpg"), ("i", "negativo", -2147483648),
        ("s", "idioma", "es")]))
    put("prefs", "odd-bytes.prefs", prefs_file([("s", "a\nb", "x y\nz\x00w"), ("s", "", ""), ("i", "\u00f1", 2147483647)]))


# ---- UI scripts: every built-in command, quoting, comments, and the binding calls

def script_seeds():
    put("ui_script", "builtins.script", "\n".join([
        "# a comment", "wait 0.5", "frames 3", "wait-scene escena1 10", "expect-scene escena1",
        'set-pref-int "Calidad Maxima" -480', "set-pref-string idioma \"es \\\"ES\\\"\\n\"",
        "expect-pref-int Landscape 0", "expect-pref-string idioma es", 'expect-log "Image path: "',
        "expect-no-log error\t# trailing comment", "wait-log listo 2.5", "quit", ""]))
    put("ui_script", "calls.script", "call FuzzPanel.open\ncall FuzzPanel.select 3\ncall FuzzPanel.move 1.5 -2\n"
        'call FuzzPanel.rename "un nombre" true 0.25\r\n')
    put("ui_script", "bad-count.script", "frames\n")
    put("ui_script", "bad-quote.script", 'expect-log "never closed\n')


def main():
    json_seeds()
    png_seeds()
    with tempfile.TemporaryDirectory() as tmp:
        jpeg_seeds(tmp)
    prefs_seeds()
    script_seeds()


if __name__ == "__main__":
    main()
