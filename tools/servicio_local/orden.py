#!/usr/bin/env python3
"""Sends control commands to a running local service, for use by hand:
    orden.py --estado CARPETA '{"orden": "web.peticiones"}' ...
Each reply is printed as one JSON line. Without commands, lines are read
from standard input."""

import argparse
import json
import os
import socket
import sys


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--estado", default="servicio_local_estado", help="carpeta de estado del servicio")
    p.add_argument("ordenes", nargs="*", help="ordenes JSON, una por argumento")
    args = p.parse_args(argv)
    try:
        with open(os.path.join(args.estado, "puertos.json"), encoding="utf-8") as f:
            puerto = json.load(f)["puertos"]["control"]
    except (OSError, ValueError, KeyError) as e:
        sys.stderr.write("orden.py: no hay servicio en marcha en %s (%s)\n" % (args.estado, e))
        return 2
    with socket.create_connection(("127.0.0.1", puerto), timeout=30) as s:
        entrada = s.makefile("rb")
        for linea in args.ordenes or sys.stdin:
            linea = linea.strip()
            if not linea:
                continue
            s.sendall(linea.encode("utf-8") + b"\n")
            respuesta = entrada.readline()
            if not respuesta:
                sys.stderr.write("orden.py: el servicio cerro el canal\n")
                return 1
            sys.stdout.write(respuesta.decode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
