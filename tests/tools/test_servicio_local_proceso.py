"""The local service as a process: its ports file, the ways it ends, its
refusal of bad accounts, and the bad certificates it serves on purpose."""

import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import unittest

from servicio_local_prueba import SERVICIO, ServicioLocal


class Fin(unittest.TestCase):
    def test_formas_de_acabar(self):
        for forma in ("stop", "entrada", "sigterm"):
            with self.subTest(forma=forma):
                s = ServicioLocal({"955201347": {"password": "x"}})
                ruta_puertos = os.path.join(s.estado, "puertos.json")
                with open(ruta_puertos) as f:
                    datos = json.load(f)
                self.assertEqual(datos["pid"], s.proceso.pid)
                self.assertEqual(sorted(datos["puertos"]), ["control", "version", "web", "web_alt"])
                self.assertTrue(os.path.exists(datos["ca"]))
                if forma == "stop":
                    s.orden("stop")
                elif forma == "entrada":
                    s.proceso.stdin.close()
                else:
                    s.proceso.send_signal(signal.SIGTERM)
                self.assertEqual(s.proceso.wait(10), 0)
                self.assertFalse(os.path.exists(ruta_puertos))
                s.para()

    def test_cuentas_malas_se_rechazan_con_un_mensaje(self):
        carpeta = tempfile.mkdtemp()
        casos = {"no_json": "{", "sin_password": json.dumps({"u": {"bd": 1}}), "lista": json.dumps([1])}
        for nombre, texto in casos.items():
            with self.subTest(nombre=nombre):
                ruta = os.path.join(carpeta, nombre + ".json")
                with open(ruta, "w") as f:
                    f.write(texto)
                r = subprocess.run([sys.executable, SERVICIO, "--estado", os.path.join(carpeta, "e"),
                                    "--cuentas", ruta], capture_output=True, text=True, timeout=20,
                                   stdin=subprocess.DEVNULL)
                self.assertEqual(r.returncode, 2)
                self.assertIn("servicio_local:", r.stderr)

    def test_orden_desconocida_o_json_malo(self):
        s = ServicioLocal()
        try:
            s._canal.sendall(b"no es json\n{\"orden\": \"nada\"}\n{\"orden\": \"ordenes\"}\n")
            respuestas = [json.loads(s._lector.readline()) for _ in range(3)]
            self.assertEqual([r["ok"] for r in respuestas], [False, False, True])
            self.assertIn("web.fallo", respuestas[2]["ordenes"])
            self.assertIn("stop", respuestas[2]["ordenes"])
        finally:
            s.para()


class CertificadosMalos(unittest.TestCase):
    def test_otra_ca_y_otro_nombre_no_verifican(self):
        for malo in ("otra-ca", "otro-nombre"):
            with self.subTest(malo=malo):
                s = ServicioLocal(opciones=["--web-puerto", "0", "--certificado-malo", malo])
                try:
                    with self.assertRaises(ssl.SSLCertVerificationError):
                        s.pide("GET", "/cgi-bin/brisanter2/api_consumos")
                finally:
                    s.para()


if __name__ == "__main__":
    unittest.main()
