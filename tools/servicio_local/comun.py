"""Pieces every part of the local service shares: its log and the context
handed to each part (options, state folder, accounts, certificates, control
channel and the stop signal)."""

import sys
import threading
import time

_cerrojo_log = threading.Lock()


def escribe(componente, texto):
    """One log line on standard output: time, component in brackets, text."""
    ahora = time.time()
    marca = time.strftime("%H:%M:%S", time.localtime(ahora)) + ".%03d" % int(ahora % 1 * 1000)
    with _cerrojo_log:
        sys.stdout.write("%s [%s] %s\n" % (marca, componente, texto))
        sys.stdout.flush()


class Contexto:
    """What the common start-up builds before the parts start."""

    def __init__(self, opciones, estado, cuentas, certificados, control):
        self.opciones = opciones
        self.estado = estado
        self.cuentas = cuentas
        self.certificados = certificados
        self.control = control
        self.sip = None  # the SIP server, once its part is built
        self.eco = None  # the RTP echo, when it is open
        self.parada = threading.Event()
