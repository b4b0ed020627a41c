#!/usr/bin/env python3
"""Writes the phone's tones, rings and key sounds into resources/ (rings/ and
sonidos/), each at 8 kHz and at 16 kHz, as 16-bit mono WAV files.

Standard library only; every sound is synthesised here. The output is
committed, so the build needs nothing of this script. Run it again after
changing a sound:

    python3 tools/artwork/generar_sonidos.py [resources folder]

The call-progress tones follow the European ones (425 Hz): the ring-back
tone 1 s on and 4 s off, the busy tone 0.2 s on and 0.2 s off, a steady dial
tone and the call-waiting beep-beep. The looped sounds hold whole cadences
and whole cycles, so that a loop joins without a click. The keys sound their
DTMF pair for 100 ms.
"""
import math
import os
import struct
import sys
import wave

TASAS = (8000, 16000)
TONO = 425.0
RAMPA = 0.005  # seconds of fade at each edge of a burst

# Row and column frequencies of the keypad.
DTMF = {
    "00": (941, 1336), "01": (697, 1209), "02": (697, 1336), "03": (697, 1477),
    "04": (770, 1209), "05": (770, 1336), "06": (770, 1477), "07": (852, 1209),
    "08": (852, 1336), "09": (852, 1477), "STAR": (941, 1209), "POUND": (941, 1477),
}


def envolvente(t, largo):
    """1 inside a burst of largo seconds, a raised-cosine fade at its edges."""
    if t < 0 or t >= largo:
        return 0.0
    borde = min(t, largo - t)
    if borde >= RAMPA:
        return 1.0
    return 0.5 - 0.5 * math.cos(math.pi * borde / RAMPA)


def cadencia(tasa, total, rafagas, senal):
    """total seconds of silence with senal(t) sounding in each (start, length) burst."""
    n = int(round(total * tasa))
    muestras = [0.0] * n
    for inicio, largo in rafagas:
        for i in range(int(round(inicio * tasa)), min(n, int(round((inicio + largo) * tasa)))):
            t = i / tasa
            muestras[i] = envolvente(t - inicio, largo) * senal(t)
    return muestras


def seno(*frecuencias, amplitud):
    return lambda t: amplitud * sum(math.sin(2 * math.pi * f * t) for f in frecuencias)


def timbre(t):
    """The classic ring: a struck bell of two close partials, trilled 20 times a second."""
    golpe = 0.55 + 0.45 * math.cos(2 * math.pi * 20 * t)
    return 0.42 * golpe * (math.sin(2 * math.pi * 1000 * t) + 0.6 * math.sin(2 * math.pi * 1250 * t) +
                           0.2 * math.sin(2 * math.pi * 2000 * t)) / 1.8


def sonidos():
    """name -> function of the rate giving the samples (floats in -1 to 1)."""
    tono = seno(TONO, amplitud=0.35)
    r = {
        # Whole seconds of 425 Hz hold whole cycles: the steady tone has no edges.
        os.path.join("rings", "marcar"): lambda tasa: [tono(i / tasa) for i in range(2 * tasa)],
        os.path.join("rings", "tono"): lambda tasa: cadencia(tasa, 5.0, [(0.0, 1.0)], tono),
        os.path.join("rings", "ocupado"): lambda tasa: cadencia(tasa, 4.0, [(0.4 * k, 0.2) for k in range(10)], tono),
        os.path.join("rings", "clasico"): lambda tasa: cadencia(tasa, 4.0, [(0.0, 1.5)], timbre),
        os.path.join("rings", "beepbeep"): lambda tasa: cadencia(tasa, 0.7, [(0.0, 0.2), (0.4, 0.2)], tono),
    }
    for nombre, (fila, columna) in DTMF.items():
        r[os.path.join("sonidos", "DTMF_" + nombre)] = (
            lambda tasa, f=fila, c=columna: cadencia(tasa, 0.1, [(0.0, 0.1)], seno(f, c, amplitud=0.3)))
    return r


def escribe(ruta, tasa, muestras):
    datos = struct.pack("<%dh" % len(muestras), *(max(-32767, min(32767, int(round(x * 32767)))) for x in muestras))
    with wave.open(ruta, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(tasa)
        w.writeframes(datos)


def main():
    recursos = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                                   "..", "resources")
    for nombre, generador in sorted(sonidos().items()):
        os.makedirs(os.path.join(recursos, os.path.dirname(nombre)), exist_ok=True)
        for tasa in TASAS:
            ruta = os.path.join(recursos, "%s_%dk.wav" % (nombre, tasa // 1000))
            escribe(ruta, tasa, generador(tasa))
            print(ruta)


if __name__ == "__main__":
    main()
