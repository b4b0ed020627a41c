#!/usr/bin/env python3
"""Draws the program's icon, resources/icons/voip.ico: a white handset on a
blue disc, 16x16 and 32x32, 32-bit BMP entries (what every ICO reader takes)."""
import math
import struct
import sys

AZUL = (0x1e, 0x6f, 0xd9)


def cobertura(x, y):
    """Colour and alpha of the point (x, y) in [-1, 1]^2."""
    r = math.hypot(x, y)
    if r > 0.95:
        return None
    # The handset: a thick arc with a round earpiece and mouthpiece.
    cx, cy = 0.30, 0.30
    d = math.hypot(x - cx, y - cy)
    ang = math.degrees(math.atan2(y - cy, x - cx)) % 360
    en_arco = 0.42 <= d <= 0.62 and 135 <= ang <= 315
    extremos = []
    for a in (135, 315):
        ex = cx + 0.56 * math.cos(math.radians(a))
        ey = cy + 0.56 * math.sin(math.radians(a))
        extremos.append(math.hypot(x - ex, y - ey) <= 0.24)
    if en_arco or any(extremos):
        return (255, 255, 255)
    return AZUL


def imagen(tam):
    filas = []
    muestras = 4
    for fila in range(tam):
        pix = []
        for col in range(tam):
            acum = [0, 0, 0]
            n = 0
            for sy in range(muestras):
                for sx in range(muestras):
                    x = ((col + (sx + 0.5) / muestras) / tam) * 2 - 1
                    y = ((fila + (sy + 0.5) / muestras) / tam) * 2 - 1
                    c = cobertura(x, -y)
                    if c:
                        n += 1
                        for i in range(3):
                            acum[i] += c[i]
            if n:
                rgb = [v // n for v in acum]
                alfa = 255 * n // (muestras * muestras)
            else:
                rgb, alfa = [0, 0, 0], 0
            pix.append(bytes((rgb[2], rgb[1], rgb[0], alfa)))
        filas.append(b"".join(pix))
    # BMP rows go bottom-up, followed by an all-zero AND mask.
    xor = b"".join(reversed(filas))
    fila_mascara = ((tam + 31) // 32) * 4
    mascara = b"\0" * (fila_mascara * tam)
    cabecera = struct.pack("<IiiHHIIiiII", 40, tam, tam * 2, 1, 32, 0, len(xor) + len(mascara), 0, 0, 0, 0)
    return cabecera + xor + mascara


def main(destino):
    tamanos = (16, 32)
    datos = [imagen(t) for t in tamanos]
    salida = struct.pack("<HHH", 0, 1, len(tamanos))
    desplazamiento = 6 + 16 * len(tamanos)
    for t, d in zip(tamanos, datos):
        salida += struct.pack("<BBBBHHII", t, t, 0, 0, 1, 32, len(d), desplazamiento)
        desplazamiento += len(d)
    salida += b"".join(datos)
    with open(destino, "wb") as f:
        f.write(salida)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/icons/voip.ico")
