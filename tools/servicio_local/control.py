"""The control channel: JSON lines on a loopback TCP port. Each line is one
command {"orden": NAME, ...}; each gets one reply line {"ok": true, ...} or
{"ok": false, "error": TEXT}. The parts register their commands by name."""

import json
import socketserver
import threading

from comun import escribe

LINEA_MAXIMA = 16 << 20


class ErrorOrden(Exception):
    """A command that cannot be carried out; its text goes back to the caller."""


class _Manejador(socketserver.StreamRequestHandler):
    def handle(self):
        while True:
            linea = self.rfile.readline(LINEA_MAXIMA)
            if not linea:
                return
            if not linea.strip():
                continue
            respuesta = self.server.control.ejecuta_linea(linea)
            self.wfile.write(json.dumps(respuesta, ensure_ascii=False).encode("utf-8") + b"\n")
            self.wfile.flush()


class _Servidor(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class Control:
    def __init__(self):
        self._ordenes = {}
        self._servidor = None

    def registra(self, nombre, funcion):
        """funcion(peticion) -> dict of reply values; raises ErrorOrden."""
        self._ordenes[nombre] = funcion

    def ordenes(self):
        return sorted(self._ordenes)

    def ejecuta(self, peticion):
        if not isinstance(peticion, dict) or not isinstance(peticion.get("orden"), str):
            return {"ok": False, "error": "falta \"orden\""}
        funcion = self._ordenes.get(peticion["orden"])
        if funcion is None:
            return {"ok": False, "error": "orden desconocida: %s" % peticion["orden"]}
        try:
            respuesta = funcion(peticion) or {}
        except (ErrorOrden, ValueError, KeyError, TypeError) as e:
            return {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
        respuesta["ok"] = True
        return respuesta

    def ejecuta_linea(self, linea):
        try:
            peticion = json.loads(linea.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            return {"ok": False, "error": "JSON no valido: %s" % e}
        return self.ejecuta(peticion)

    def arranca(self, puerto):
        self._servidor = _Servidor(("127.0.0.1", puerto), _Manejador)
        self._servidor.control = self
        threading.Thread(target=self._servidor.serve_forever, args=(0.05,), name="control", daemon=True).start()
        puerto = self._servidor.server_address[1]
        escribe("control", "escuchando en 127.0.0.1:%d" % puerto)
        return puerto

    def para(self):
        if self._servidor:
            self._servidor.shutdown()
            self._servidor.server_close()
