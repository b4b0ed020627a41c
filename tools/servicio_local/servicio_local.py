#!/usr/bin/env python3
"""The local service: the phone's server side on loopback, for the
end-to-end tests and the demo.

Every part of the service is a module with
    anade_opciones(parser)   adds its command-line options
    Parte(contexto)          built once the common pieces exist; it offers
        .arranca() -> {name: port}   opens its listeners
        .para()                      closes them
and is listed in PARTES. The common pieces (state folder, accounts,
certificates, control channel) live in their own modules.

The service ends on the control command "stop", on SIGTERM or SIGINT, and
when standard input is a pipe that its parent closes."""

import argparse
import os
import signal
import stat
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import certificados  # noqa: E402
import rtp_eco  # noqa: E402
import sip_llamadas  # noqa: E402
import sip_registrar  # noqa: E402
import web_api  # noqa: E402
from comun import Contexto, escribe  # noqa: E402
from control import Control, ErrorOrden  # noqa: E402
from estado import Cuentas, ErrorCuentas, Estado  # noqa: E402

# The parts of the service, in start order.
PARTES = [web_api, sip_registrar, rtp_eco, sip_llamadas]


def opciones(argv):
    p = argparse.ArgumentParser(description="Servicio local del softphone (solo 127.0.0.1).")
    p.add_argument("--estado", default="servicio_local_estado",
                   help="carpeta de estado: certificados, puertos.json y registros")
    p.add_argument("--cuentas", help="fichero JSON de cuentas: {usuario: {\"password\": ..., ...}}")
    p.add_argument("--certificados", metavar="CARPETA",
                   help="carpeta de la CA y el certificado propios (por omision, la de estado); "
                        "varios servicios pueden compartirla")
    p.add_argument("--cert", help="certificado PEM del servidor (si falta, se hace uno con su CA)")
    p.add_argument("--clave", help="clave PEM del certificado del servidor")
    p.add_argument("--certificado-malo", choices=certificados.MALOS,
                   help="servir un certificado de otra CA o de otro nombre (pruebas de error)")
    p.add_argument("--control", type=int, default=0, metavar="PUERTO",
                   help="puerto TCP del canal de control en 127.0.0.1 (0: uno libre)")
    for parte in PARTES:
        parte.anade_opciones(p)
    return p.parse_args(argv)


def ordenes_comunes(contexto, puertos):
    control, cuentas = contexto.control, contexto.cuentas

    def cuenta(peticion):
        usuario = peticion["usuario"]
        cambios = {k: v for k, v in peticion.items() if k not in ("orden", "usuario")}
        cuentas.mezcla(usuario, cambios)
        return {}

    def cuenta_lee(peticion):
        valores = cuentas.lee(peticion["usuario"])
        if valores is None:
            raise ErrorOrden("no existe la cuenta %s" % peticion["usuario"])
        return {"cuenta": valores}

    def para(_):
        contexto.parada.set()
        return {}

    control.registra("ping", lambda _: {})
    control.registra("ordenes", lambda _: {"ordenes": control.ordenes()})
    control.registra("puertos", lambda _: {"puertos": puertos, "ca": contexto.certificados.ca})
    control.registra("cuentas", lambda _: {"usuarios": cuentas.usuarios()})
    control.registra("cuenta", cuenta)
    control.registra("cuenta.lee", cuenta_lee)
    control.registra("reinicia", lambda _: cuentas.reinicia() or {})
    control.registra("stop", para)


def vigila_entrada(parada):
    """A parent that started us with a pipe ends us by closing it."""
    try:
        modo = os.fstat(0).st_mode
    except OSError:
        return
    if not (stat.S_ISFIFO(modo) or stat.S_ISSOCK(modo)):
        return

    def lee():
        while os.read(0, 4096):
            pass
        escribe("servicio", "la entrada se ha cerrado")
        parada.set()

    threading.Thread(target=lee, name="entrada", daemon=True).start()


def main(argv):
    args = opciones(argv)
    try:
        estado = Estado(args.estado)
        estado.retira_puertos()
        cuentas = Cuentas.lee_fichero(args.cuentas) if args.cuentas else Cuentas()
        certs = certificados.Certificados(args.certificados or estado.carpeta, args.cert, args.clave, args.certificado_malo)
    except (OSError, ErrorCuentas, certificados.ErrorCertificados) as e:
        sys.stderr.write("servicio_local: %s\n" % e)
        return 2
    if certs.ca:
        escribe("servicio", "CA: %s" % certs.ca)

    contexto = Contexto(args, estado, cuentas, certs, Control())
    signal.signal(signal.SIGTERM, lambda *_: contexto.parada.set())
    signal.signal(signal.SIGINT, lambda *_: contexto.parada.set())

    puertos = {}
    ordenes_comunes(contexto, puertos)
    arrancadas = []
    try:
        for modulo in PARTES:
            parte = modulo.Parte(contexto)
            puertos.update(parte.arranca())
            arrancadas.append(parte)
        puertos["control"] = contexto.control.arranca(args.control)
    except (OSError, certificados.ErrorCertificados) as e:
        sys.stderr.write("servicio_local: %s\n" % e)
        for parte in arrancadas:
            parte.para()
        return 2

    for nombre, puerto in sorted(puertos.items()):
        escribe("servicio", "puerto %s 127.0.0.1:%d" % (nombre, puerto))
    estado.publica_puertos(puertos, certs.ca)
    vigila_entrada(contexto.parada)
    escribe("servicio", "en marcha (pid %d)" % os.getpid())

    while not contexto.parada.wait(0.5):
        pass

    escribe("servicio", "parando")
    estado.retira_puertos()
    contexto.control.para()
    for parte in reversed(arrancadas):
        parte.para()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
