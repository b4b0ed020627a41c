"""Starts the local service for the Python tests and talks to it: the
control channel, and HTTPS requests trusting the CA it made."""

import http.client
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse
import uuid

SERVICIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "servicio_local",
                        "servicio_local.py")
OPCIONES_WEB = ["--web-puerto", "0", "--web-alt-puerto", "0", "--version-puerto", "0"]


def espera_que(condicion, plazo=10):
    """Asks condicion() until it holds, for at most plazo seconds; its last answer."""
    limite = time.monotonic() + plazo
    while True:
        r = condicion()
        if r or time.monotonic() >= limite:
            return r
        time.sleep(0.02)


class ServicioLocal:
    def __init__(self, cuentas=None, opciones=OPCIONES_WEB, estado=None):
        self.carpeta = tempfile.mkdtemp(prefix="servicio-local-")
        self.estado = estado or os.path.join(self.carpeta, "estado")
        argv = [sys.executable, SERVICIO, "--estado", self.estado, "--control", "0"] + list(opciones)
        # One CA for every service of a test run, when the run names a folder for it.
        if os.environ.get("SERVICIO_LOCAL_CERTIFICADOS"):
            argv += ["--certificados", os.environ["SERVICIO_LOCAL_CERTIFICADOS"]]
        if cuentas is not None:
            ruta = os.path.join(self.carpeta, "cuentas.json")
            with open(ruta, "w", encoding="utf-8") as f:
                json.dump(cuentas, f)
            argv += ["--cuentas", ruta]
        self.salida = open(os.path.join(self.carpeta, "salida.txt"), "w+")
        self.proceso = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=self.salida, stderr=subprocess.STDOUT)
        self.puertos, self.ca = self._espera_puertos()
        self._canal = socket.create_connection(("127.0.0.1", self.puertos["control"]), timeout=10)
        self._lector = self._canal.makefile("rb")

    def _espera_puertos(self):
        ruta = os.path.join(self.estado, "puertos.json")
        espera_que(lambda: os.path.exists(ruta) or self.proceso.poll() is not None, 20)
        if os.path.exists(ruta):
            with open(ruta, encoding="utf-8") as f:
                datos = json.load(f)
            return datos["puertos"], datos["ca"]
        self.para()
        raise RuntimeError("el servicio no arranco:\n" + self.texto_salida())

    def texto_salida(self):
        self.salida.flush()
        with open(self.salida.name) as f:
            return f.read()

    def orden(self, orden, **valores):
        valores["orden"] = orden
        self._canal.sendall(json.dumps(valores).encode() + b"\n")
        respuesta = json.loads(self._lector.readline())
        if not respuesta.get("ok"):
            raise AssertionError("orden %s: %s" % (orden, respuesta.get("error")))
        return respuesta

    def peticiones(self, ruta=None):
        return self.orden("web.peticiones", **({"ruta": ruta} if ruta else {}))["peticiones"]

    def para(self):
        if getattr(self, "_canal", None):
            self._canal.close()
            self._canal = None
        self.proceso.stdin.close()
        if self.proceso.poll() is None:
            try:
                self.proceso.wait(10)
            except subprocess.TimeoutExpired:
                self.proceso.kill()
                self.proceso.wait()
        self.salida.close()
        shutil.rmtree(self.carpeta, ignore_errors=True)

    # Requests.

    def conexion(self, oyente="web", timeout=10):
        if oyente == "version":
            return http.client.HTTPConnection("127.0.0.1", self.puertos[oyente], timeout=timeout)
        contexto = ssl.create_default_context(cafile=self.ca)
        return http.client.HTTPSConnection("127.0.0.1", self.puertos[oyente], context=contexto, timeout=timeout)

    def pide(self, metodo, ruta, campos=(), multipart=None, oyente="web", timeout=10):
        """campos: (key, value) pairs; multipart: list of (name, value) or
        (name, bytes, file name, content type). Returns (status, headers, body)."""
        c = self.conexion(oyente, timeout)
        cabeceras, cuerpo = {}, None
        consulta = urllib.parse.urlencode(list(campos), quote_via=urllib.parse.quote)
        if metodo == "GET" and consulta:
            ruta += "?" + consulta
        elif multipart is not None:
            frontera = uuid.uuid4().hex
            cuerpo = b""
            for parte in multipart:
                cuerpo += b"--" + frontera.encode() + b"\r\n"
                if len(parte) == 2:
                    cuerpo += b'Content-Disposition: form-data; name="%s"\r\n\r\n' % parte[0].encode()
                    cuerpo += parte[1].encode() + b"\r\n"
                else:
                    cuerpo += b'Content-Disposition: form-data; name="%s"; filename="%s"\r\nContent-Type: %s\r\n\r\n' % (
                        parte[0].encode(), parte[2].encode(), parte[3].encode())
                    cuerpo += parte[1] + b"\r\n"
            cuerpo += b"--" + frontera.encode() + b"--\r\n"
            cabeceras["Content-Type"] = "multipart/form-data; boundary=" + frontera
        elif metodo == "POST":
            cuerpo = consulta.encode()
            cabeceras["Content-Type"] = "application/x-www-form-urlencoded"
        c.request(metodo, ruta, body=cuerpo, headers=cabeceras)
        r = c.getresponse()
        datos = r.read()
        c.close()
        return r.status, dict(r.getheaders()), datos
