#!/usr/bin/env python3
"""Draws the phone's pictures into resources/ (icons/ and imagenes/).

Standard library only: a small PNG and ICO writer, a few anti-aliased shapes
and a 5 x 7 pixel font. The output is committed, so the build needs neither
this script nor a display. Run it again after changing a picture:

    python3 tools/artwork/generar_artwork.py [resources folder] [--png-a-jpg TOOL]

The two JPEG pictures are converted by tools/artwork/png_a_jpg.cpp (build
line in that file); without --png-a-jpg they are left as they are.
"""
import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# 5 x 7 glyphs, one string per row, '#' is ink.
FUENTE = {
    '0': [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    '1': ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    '2': [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    '3': ["####.", "....#", "....#", ".###.", "....#", "....#", "####."],
    '4': ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    '5': ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    '6': ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    '7': ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    '8': [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    '9': [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    '*': [".....", "#.#.#", ".###.", "#####", ".###.", "#.#.#", "....."],
    '#': [".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."],
    'L': ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    'H': ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    'D': ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
}

# The handset: a thick curved handle between two rounded ends, in units of
# its half length, rotated by the given angle.
CURVA_AURICULAR = [((1 - t) ** 2 * -0.8 + t * t * 0.8, (1 - t) ** 2 * 0.05 + 2 * t * (1 - t) * -0.75 + t * t * 0.05)
                   for t in [i / 16.0 for i in range(17)]]


def distancia_segmento(x, y, a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, ((x - a[0]) * dx + (y - a[1]) * dy) / float(dx * dx + dy * dy)))
    return math.hypot(x - a[0] - t * dx, y - a[1] - t * dy)


class TImagen:
    """An RGBA picture with coverage-based drawing."""

    def __init__(self, ancho, alto, fondo=(0, 0, 0, 0)):
        self.ancho, self.alto = ancho, alto
        self.p = [list(fondo) for _ in range(ancho * alto)]

    def mezcla(self, x, y, color, cobertura=1.0):
        if not (0 <= x < self.ancho and 0 <= y < self.alto) or cobertura <= 0:
            return
        d = self.p[y * self.ancho + x]
        a = color[3] / 255.0 * min(cobertura, 1.0)
        da = d[3] / 255.0
        ra = a + da * (1 - a)
        if ra <= 0:
            return
        for i in range(3):
            d[i] = round((color[i] * a + d[i] * da * (1 - a)) / ra)
        d[3] = round(ra * 255)

    def forma(self, dentro, color, x0=0, y0=0, x1=None, y1=None):
        """Fills the points where dentro(x, y) holds, 4 x 4 samples a pixel."""
        x1 = self.ancho if x1 is None else x1
        y1 = self.alto if y1 is None else y1
        for y in range(max(0, int(y0)), min(self.alto, int(y1) + 1)):
            for x in range(max(0, int(x0)), min(self.ancho, int(x1) + 1)):
                n = sum(dentro(x + (i + 0.5) / 4, y + (j + 0.5) / 4)
                        for i in range(4) for j in range(4))
                self.mezcla(x, y, color, n / 16.0)

    def rectangulo_redondeado(self, x0, y0, x1, y1, r, color):
        def dentro(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.forma(dentro, color, x0, y0, x1, y1)

    def circulo(self, cx, cy, r, color):
        self.forma(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r,
                   color, cx - r, cy - r, cx + r, cy + r)

    def elipse(self, cx, cy, rx, ry, color):
        self.forma(lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1,
                   color, cx - rx, cy - ry, cx + rx, cy + ry)

    def linea(self, xa, ya, xb, yb, grosor, color):
        def dentro(x, y):
            return distancia_segmento(x, y, (xa, ya), (xb, yb)) <= grosor / 2.0
        self.forma(dentro, color, min(xa, xb) - grosor, min(ya, yb) - grosor,
                   max(xa, xb) + grosor, max(ya, yb) + grosor)

    def auricular(self, cx, cy, escala, grados, color):
        c, s = math.cos(math.radians(grados)), math.sin(math.radians(grados))

        def dentro(x, y):
            dx, dy = (x - cx) / escala, (y - cy) / escala
            u, v = dx * c + dy * s, -dx * s + dy * c
            for ex in (-0.78, 0.78):
                if ((u - ex) / 0.34) ** 2 + ((v - 0.12) / 0.2) ** 2 <= 1:
                    return True
            return any(distancia_segmento(u, v, a, b) <= 0.2 for a, b in zip(CURVA_AURICULAR, CURVA_AURICULAR[1:]))
        self.forma(dentro, color, cx - escala * 1.3, cy - escala * 1.3, cx + escala * 1.3, cy + escala * 1.3)

    def mapa(self, filas, x, y, escala, color):
        for j, fila in enumerate(filas):
            for i, c in enumerate(fila):
                if c == '#':
                    for dy in range(escala):
                        for dx in range(escala):
                            self.mezcla(x + i * escala + dx, y + j * escala + dy, color)

    def texto(self, texto, cx, cy, escala, color):
        """Centred text in the pixel font."""
        ancho = (len(texto) * 6 - 1) * escala
        x = round(cx - ancho / 2.0)
        y = round(cy - 7 * escala / 2.0)
        for c in texto:
            self.mapa(FUENTE[c], x, y, escala, color)
            x += 6 * escala

    def png(self):
        filas = b''.join(b'\0' + bytes(v for px in self.p[y * self.ancho:(y + 1) * self.ancho] for v in px)
                         for y in range(self.alto))

        def trozo(tipo, datos):
            return (struct.pack('>I', len(datos)) + tipo + datos
                    + struct.pack('>I', zlib.crc32(tipo + datos) & 0xffffffff))
        return (b'\x89PNG\r\n\x1a\n'
                + trozo(b'IHDR', struct.pack('>IIBBBBB', self.ancho, self.alto, 8, 6, 0, 0, 0))
                + trozo(b'IDAT', zlib.compress(filas, 9))
                + trozo(b'IEND', b''))

    def bmp_ico(self):
        """The classic ICO entry: BITMAPINFOHEADER, BGRA bottom-up, AND mask."""
        w, h = self.ancho, self.alto
        cabecera = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixeles = b''.join(bytes((px[2], px[1], px[0], px[3]))
                           for y in reversed(range(h)) for px in self.p[y * w:(y + 1) * w])
        bytes_fila = ((w + 31) // 32) * 4
        mascara = b''
        for y in reversed(range(h)):
            fila = bytearray(bytes_fila)
            for x in range(w):
                if self.p[y * w + x][3] == 0:
                    fila[x // 8] |= 0x80 >> (x % 8)
            mascara += bytes(fila)
        return cabecera + pixeles + mascara


def ico(imagenes):
    cabecera = struct.pack('<HHH', 0, 1, len(imagenes))
    datos = [im.bmp_ico() for im in imagenes]
    desplazamiento = 6 + 16 * len(imagenes)
    entradas = b''
    for im, d in zip(imagenes, datos):
        entradas += struct.pack('<BBBBHHII', im.ancho % 256, im.alto % 256, 0, 0, 1, 32,
                                len(d), desplazamiento)
        desplazamiento += len(d)
    return cabecera + entradas + b''.join(datos)


BLANCO = (255, 255, 255, 255)
OSCURO = (40, 44, 52, 255)

# Line button states: distinct colours, so a screenshot shows which is which.
ESTADOS_LINEA = {
    'on': (46, 160, 67, 255),      # free line: green
    'off': (150, 150, 150, 255),   # account not registered: grey
    'call': (214, 64, 48, 255),    # in a call: red
}


def boton_linea(texto, color):
    im = TImagen(44, 26)
    im.rectangulo_redondeado(0.5, 0.5, 43.5, 25.5, 6, color)
    im.texto(texto, 22, 13, 2, BLANCO)
    return im


def icono_telefono(lado):
    im = TImagen(lado, lado)
    im.circulo(lado / 2.0, lado / 2.0, lado / 2.0 - 0.5, (30, 110, 200, 255))
    im.auricular(lado / 2.0, lado / 2.0 + lado * 0.06, lado * 0.36, -30, BLANCO)
    return im


def boton_llamada(color, grados):
    im = TImagen(120, 40)
    im.rectangulo_redondeado(0.5, 0.5, 119.5, 39.5, 12, color)
    im.auricular(60, 21, 17, grados, BLANCO)
    return im


def tecla(texto):
    im = TImagen(76, 46)
    im.rectangulo_redondeado(0.5, 0.5, 75.5, 45.5, 8, (120, 130, 145, 255))
    im.rectangulo_redondeado(1.5, 1.5, 74.5, 44.5, 7, (236, 239, 244, 255))
    im.texto(texto, 38, 23, 4, OSCURO)
    return im


def persona(im, cx, cy, escala, color):
    im.circulo(cx, cy - 9 * escala, 7 * escala, color)
    im.elipse(cx, cy + 11 * escala, 13 * escala, 9 * escala, color)


def foto(personas):
    im = TImagen(64, 64)
    im.rectangulo_redondeado(0.5, 0.5, 63.5, 63.5, 6, (222, 226, 232, 255))
    for cx, cy, escala, color in personas:
        persona(im, cx, cy, escala, color)
    return im


def tira(color):
    im = TImagen(8, 64)
    im.rectangulo_redondeado(0.5, 0.5, 7.5, 63.5, 3, color)
    return im


def borrar():
    im = TImagen(20, 10)
    im.rectangulo_redondeado(0.5, 0.5, 19.5, 9.5, 3, (214, 64, 48, 255))
    im.linea(7, 2.5, 13, 7.5, 1.6, BLANCO)
    im.linea(13, 2.5, 7, 7.5, 1.6, BLANCO)
    return im


def teclado_pequeno():
    im = TImagen(16, 16)
    im.rectangulo_redondeado(1.5, 0.5, 14.5, 15.5, 2, OSCURO)
    for fila in range(4):
        for col in range(3):
            im.rectangulo_redondeado(3 + col * 4, 2 + fila * 3.4, 5 + col * 4, 3.8 + fila * 3.4, 0.4, BLANCO)
    return im


# Pictures of the dialogs, the settings and the contacts windows.

AZUL = (30, 110, 200, 255)
VERDE = (46, 160, 67, 255)
ROJO = (214, 64, 48, 255)
GRIS = (120, 128, 140, 255)


def dentro_poligono(x, y, puntos):
    """Even-odd rule."""
    dentro = False
    for (xa, ya), (xb, yb) in zip(puntos, puntos[1:] + puntos[:1]):
        if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / float(yb - ya):
            dentro = not dentro
    return dentro


def poligono(im, puntos, color):
    xs, ys = [p[0] for p in puntos], [p[1] for p in puntos]
    im.forma(lambda x, y: dentro_poligono(x, y, puntos), color, min(xs), min(ys), max(xs), max(ys))


def anillo(im, cx, cy, r0, r1, color, desde=0.0, hasta=360.0):
    """The ring between radii r0 and r1, between two angles (degrees, y down)."""
    def dentro(x, y):
        d = math.hypot(x - cx, y - cy)
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return r0 <= d <= r1 and (desde <= a <= hasta if desde <= hasta else (a >= desde or a <= hasta))
    im.forma(dentro, color, cx - r1, cy - r1, cx + r1, cy + r1)


def flecha(im, xa, ya, xb, yb, grosor, color):
    """A line from a to b with its head at b."""
    im.linea(xa, ya, xb, yb, grosor, color)
    ang = math.atan2(yb - ya, xb - xa)
    largo = grosor * 2.6
    for giro in (2.5, -2.5):
        im.linea(xb, yb, xb + largo * math.cos(ang + giro), yb + largo * math.sin(ang + giro), grosor, color)


def mas(im, cx, cy, r, grosor, color):
    im.linea(cx - r, cy, cx + r, cy, grosor, color)
    im.linea(cx, cy - r, cx, cy + r, grosor, color)


def cruz(im, cx, cy, r, grosor, color):
    im.linea(cx - r, cy - r, cx + r, cy + r, grosor, color)
    im.linea(cx + r, cy - r, cx - r, cy + r, grosor, color)


def microfono(lado):
    im = TImagen(lado, lado)
    e = lado / 32.0
    im.rectangulo_redondeado(11 * e, 3 * e, 21 * e, 20 * e, 5 * e, OSCURO)
    anillo(im, 16 * e, 13 * e, 8 * e, 10 * e, OSCURO, 0, 180)
    im.linea(16 * e, 23 * e, 16 * e, 28 * e, 2 * e, OSCURO)
    im.linea(10 * e, 28.5 * e, 22 * e, 28.5 * e, 2.2 * e, OSCURO)
    return im


def altavoz(lado):
    im = TImagen(lado, lado)
    e = lado / 32.0
    poligono(im, [(3 * e, 12 * e), (9 * e, 12 * e), (17 * e, 5 * e), (17 * e, 27 * e), (9 * e, 20 * e),
                  (3 * e, 20 * e)], OSCURO)
    for r in (5, 9.5):
        anillo(im, 17 * e, 16 * e, r * e, (r + 2) * e, OSCURO, 305, 55)
    return im


def silueta(lado, fondo, color):
    """The photo placeholder: a person on a plain square."""
    im = TImagen(lado, lado)
    e = lado / 64.0
    im.rectangulo_redondeado(0.5, 0.5, lado - 0.5, lado - 0.5, 4 * e, fondo)
    im.circulo(32 * e, 24 * e, 11 * e, color)
    im.forma(lambda x, y: ((x - 32 * e) / (22 * e)) ** 2 + ((y - 62 * e) / (22 * e)) ** 2 <= 1 and y <= lado - 1,
             color)
    return im


def nuevo_contacto():
    im = TImagen(24, 24)
    persona(im, 10, 12, 0.62, GRIS)
    im.circulo(18, 18, 5.5, VERDE)
    mas(im, 18, 18, 3, 1.6, BLANCO)
    return im


def engranaje(lado, color):
    im = TImagen(lado, lado)
    c = lado / 2.0
    r = lado * 0.30
    dientes = 8

    def dentro(x, y):
        d = math.hypot(x - c, y - c)
        a = math.atan2(y - c, x - c)
        diente = math.cos(a * dientes) > 0.2
        return lado * 0.13 <= d <= (r + lado * 0.13 if diente else r)
    im.forma(dentro, color)
    return im


def lapiz():
    im = TImagen(24, 24)
    im.linea(6, 18, 17, 7, 5, (240, 180, 40, 255))
    im.linea(16, 8, 19, 5, 5, ROJO)
    poligono(im, [(3, 21), (4.2, 16.2), (7.8, 19.8)], OSCURO)
    return im


def grupos():
    im = TImagen(24, 24)
    persona(im, 8, 12, 0.5, (120, 160, 200, 255))
    persona(im, 16, 12, 0.5, (200, 150, 110, 255))
    persona(im, 12, 14, 0.62, (90, 150, 100, 255))
    return im


def basura(lado, color):
    im = TImagen(lado, lado)
    e = lado / 24.0
    im.rectangulo_redondeado(4 * e, 5 * e, 20 * e, 7.5 * e, 1 * e, color)
    im.rectangulo_redondeado(9 * e, 3 * e, 15 * e, 5.5 * e, 1 * e, color)
    poligono(im, [(6 * e, 8.5 * e), (18 * e, 8.5 * e), (16.8 * e, 21 * e), (7.2 * e, 21 * e)], color)
    for x in (9.5, 12, 14.5):
        im.linea(x * e, 11 * e, x * e, 18.5 * e, 1.1 * e, BLANCO)
    return im


def seccion_telefono():
    im = TImagen(32, 32)
    im.auricular(16, 17, 12, -30, AZUL)
    return im


def sobre():
    im = TImagen(32, 32)
    im.rectangulo_redondeado(3, 7, 29, 25, 2, AZUL)
    im.linea(5, 9.5, 16, 18, 2, BLANCO)
    im.linea(27, 9.5, 16, 18, 2, BLANCO)
    return im


def localizacion():
    im = TImagen(32, 32)
    im.circulo(16, 12, 9, ROJO)
    poligono(im, [(8.3, 16.5), (23.7, 16.5), (16, 29)], ROJO)
    im.circulo(16, 12, 3.5, BLANCO)
    return im


def empresa():
    im = TImagen(32, 32)
    im.rectangulo_redondeado(7, 4, 25, 29, 1, GRIS)
    for fila in range(4):
        for col in range(3):
            im.rectangulo_redondeado(10 + col * 5, 7 + fila * 5, 12.5 + col * 5, 9.5 + fila * 5, 0.3, BLANCO)
    im.rectangulo_redondeado(14, 24, 18, 29, 0.3, BLANCO)
    return im


def rectangulo():
    im = TImagen(32, 32)
    im.rectangulo_redondeado(4, 8, 28, 24, 3, (110, 90, 170, 255))
    im.rectangulo_redondeado(6.5, 10.5, 25.5, 21.5, 2, BLANCO)
    for y in (14, 18):
        im.linea(9, y, 23, y, 1.5, (110, 90, 170, 255))
    return im


def nota():
    im = TImagen(32, 32)
    poligono(im, [(6, 3), (21, 3), (27, 9), (27, 29), (6, 29)], (245, 200, 60, 255))
    poligono(im, [(21, 3), (27, 9), (21, 9)], (200, 150, 30, 255))
    for y in (13, 17, 21, 25):
        im.linea(10, y, 23, y, 1.3, (150, 110, 20, 255))
    return im


def boton_signo(signo, color):
    im = TImagen(16, 16)
    im.circulo(8, 8, 7.5, color)
    signo(im, 8, 8, 3.6 if signo is mas else 2.8, 2, BLANCO)
    return im


def historial(de, a, color, tachada=False):
    im = TImagen(16, 16)
    flecha(im, de[0], de[1], a[0], a[1], 2, color)
    if tachada:
        cruz(im, 11, 5, 3, 1.6, ROJO)
    return im


def reloj(lado):
    im = TImagen(lado, lado)
    c = lado / 2.0
    im.circulo(c, c, c - 0.5, OSCURO)
    im.circulo(c, c, c - 2, BLANCO)
    im.linea(c, c, c, c - lado * 0.3, 1.4, OSCURO)
    im.linea(c, c, c + lado * 0.22, c, 1.4, OSCURO)
    return im


def escuchar():
    im = TImagen(20, 20)
    im.circulo(10, 10, 9.5, VERDE)
    poligono(im, [(7.5, 5.5), (15, 10), (7.5, 14.5)], BLANCO)
    return im


def auriculares():
    """The headset advice's picture: a USB headset with its microphone boom."""
    im = TImagen(320, 220, BLANCO)
    anillo(im, 160, 120, 78, 92, OSCURO, 180, 360)
    for cx in (75, 245):
        im.rectangulo_redondeado(cx - 22, 100, cx + 22, 175, 16, OSCURO)
        im.rectangulo_redondeado(cx - 15, 108, cx + 15, 167, 11, (90, 96, 108, 255))
    im.linea(85, 160, 130, 195, 7, OSCURO)
    im.linea(130, 195, 150, 198, 7, OSCURO)
    im.circulo(156, 198, 8, (60, 64, 72, 255))
    im.linea(255, 172, 270, 212, 4, GRIS)
    im.rectangulo_redondeado(262, 200, 282, 218, 2, GRIS)
    return im


def genera_ventanas(ficheros):
    ficheros['icons/ajustes_microfono.png'] = microfono(32)
    ficheros['icons/ajustes_altavoz.png'] = altavoz(32)
    ficheros['icons/nuevo_contacto.png'] = nuevo_contacto()
    ficheros['icons/opciones.png'] = engranaje(24, GRIS)
    # Shown at 120 x 120, 90 x 90 and 24 x 24: drawn at the largest.
    ficheros['icons/default.png'] = silueta(120, (222, 226, 232, 255), (150, 158, 170, 255))
    ficheros['icons/lapiz.png'] = lapiz()
    ficheros['icons/grupos.png'] = grupos()
    ficheros['icons/basura.png'] = basura(24, GRIS)
    ficheros['icons/telefono.png'] = seccion_telefono()
    ficheros['icons/sobre.png'] = sobre()
    ficheros['icons/localizacion.png'] = localizacion()
    ficheros['icons/empresa.png'] = empresa()
    ficheros['icons/rectangulo.png'] = rectangulo()
    ficheros['icons/nota.png'] = nota()
    ficheros['icons/mas.png'] = boton_signo(mas, VERDE)
    ficheros['icons/cruz.png'] = boton_signo(cruz, ROJO)
    ficheros['icons/h_entrante.png'] = historial((13, 3), (4, 12), VERDE)
    ficheros['icons/h_saliente.png'] = historial((4, 12), (13, 3), AZUL)
    ficheros['icons/h_perdida.png'] = historial((9, 3), (4, 12), ROJO, tachada=True)
    ficheros['icons/reloj.png'] = reloj(16)
    ficheros['icons/btn_escuchar.png'] = escuchar()
    ficheros['icons/btn_eliminar.png'] = basura(20, ROJO)


# Loaded as JPEG. The standard library writes no JPEG: these are drawn opaque
# and converted by png_a_jpg (see convierte_jpeg).
def opaca(im, fondo=BLANCO):
    r = TImagen(im.ancho, im.alto, fondo)
    for i, px in enumerate(im.p):
        r.mezcla(i % im.ancho, i // im.ancho, px)
    return r


def jpeg_ventanas():
    return {'imagenes/auriculares.jpg': auriculares(),
            'imagenes/nofoto.jpg': opaca(foto([(32, 30, 1.4, (140, 148, 160, 255))]))}


def convierte_jpeg(raiz, conversor):
    """Writes the JPEG pictures through the png_a_jpg tool; without it the
    committed ones stay."""
    for nombre, im in sorted(jpeg_ventanas().items()):
        destino = os.path.join(raiz, nombre)
        if not conversor:
            print('sin png_a_jpg: se deja %s' % destino)
            continue
        with tempfile.TemporaryDirectory() as carpeta:
            origen = os.path.join(carpeta, 'origen.png')
            escribe(origen, im.png())
            subprocess.run([conversor, origen, destino], check=True)


def genera(raiz):
    ficheros = {}
    for n in (1, 2, 3):
        for estado, color in ESTADOS_LINEA.items():
            ficheros['imagenes/l%d%s.png' % (n, estado)] = boton_linea('L%d' % n, color)
    ficheros['imagenes/hdcall.png'] = boton_linea('HD', (40, 90, 200, 255))
    ficheros['imagenes/hdon.png'] = boton_linea('HD', (0, 150, 150, 255))
    ficheros['imagenes/hdoff.png'] = boton_linea('HD', (90, 90, 90, 255))
    ficheros['imagenes/l_ringing.png'] = tira((245, 166, 35, 255))
    ficheros['imagenes/l_entrante.png'] = tira((46, 160, 67, 255))
    ficheros['imagenes/l_saliente.png'] = tira((40, 110, 220, 255))
    ficheros['imagenes/nofoto.png'] = foto([(32, 30, 1.4, (140, 148, 160, 255))])
    ficheros['imagenes/conferencia.png'] = foto([(18, 34, 0.9, (120, 160, 200, 255)),
                                                 (46, 34, 0.9, (200, 150, 110, 255)),
                                                 (32, 28, 1.1, (110, 170, 120, 255))])
    ficheros['imagenes/llamar.png'] = boton_llamada((46, 160, 67, 255), -30)
    ficheros['imagenes/colgar.png'] = boton_llamada((214, 64, 48, 255), 180)
    ficheros['imagenes/borrar.png'] = borrar()
    for c, nombre in [(str(d), str(d)) for d in range(10)] + [('*', 'est'), ('#', 'alm')]:
        ficheros['imagenes/dial_%s.png' % nombre] = tecla(c)
    ficheros['icons/teclado.png'] = teclado_pequeno()
    ficheros['icons/voip.png'] = icono_telefono(32)
    genera_ventanas(ficheros)

    for nombre, im in sorted(ficheros.items()):
        escribe(os.path.join(raiz, nombre), im.png())
    escribe(os.path.join(raiz, 'icons/voip.ico'), ico([icono_telefono(16), icono_telefono(32)]))


def escribe(ruta, datos):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, 'wb') as f:
        f.write(datos)


if __name__ == '__main__':
    argumentos = sys.argv[1:]
    conversor = None
    if '--png-a-jpg' in argumentos:
        i = argumentos.index('--png-a-jpg')
        conversor = os.path.abspath(argumentos[i + 1])
        del argumentos[i:i + 2]
    raiz = argumentos[0] if argumentos else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', '..', 'resources')
    genera(raiz)
    convierte_jpeg(raiz, conversor)
