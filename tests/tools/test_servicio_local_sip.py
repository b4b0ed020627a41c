"""The local service's SIP side: its digest against the RFC 2617 vector, its
framing of the phone's stream, and the registrar over TLS."""

import os
import socket
import ssl
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "servicio_local"))

import sip_mensajes as sm  # noqa: E402
from servicio_local_prueba import ServicioLocal, espera_que  # noqa: E402


class Digest(unittest.TestCase):
    def test_vector_de_la_rfc(self):
        r = sm.digest("Mufasa", "testrealm@host.com", "Circle Of Life", "GET", "/dir/index.html",
                      "dcd98b7102dd2f0e8b11d0f600bfb0c093", "00000001", "0a4f113b", "auth")
        self.assertEqual(r, "6629fae49393a05397450978507c4ef1")

    def test_parametros(self):
        p = sm.parametros_digest('Digest username="600111111", realm="r, x", nonce="n", uri="sips:h:26080", '
                                 'algorithm=MD5, response="abc", qop=auth, nc=00000001, cnonce="0a4f113b"')
        self.assertEqual(p["realm"], "r, x")
        self.assertEqual(p["qop"], "auth")
        self.assertEqual(p["nc"], "00000001")
        self.assertIsNone(sm.parametros_digest("Basic abc"))


REGISTER = ("REGISTER sips:127.0.0.1:26080 SIP/2.0\r\nCall-ID: c1@127.0.0.1\r\n"
            "From: <sip:600111111@127.0.0.1>;tag=ABCD1234\r\nTo: <sip:600111111@127.0.0.1>\r\n"
            "CSeq: 20001 REGISTER\r\nContent-Length: %d\r\n\r\n")


class Encuadre(unittest.TestCase):
    def test_trozos_y_senales_de_vida(self):
        m1, m2 = REGISTER % 0, REGISTER % 5 + "hola\n"
        casos = [
            ("vivo entre mensajes", [m1 + "SIGOVIVO" + m2], ["m", "vivo", "m"]),
            ("vivo partido", ["SIGO", "VIVO" + m1], ["vivo", "m"]),
            ("mensaje partido en el cuerpo", [m2[:-3], m2[-3:] + "SIGOVIVO"], ["m", "vivo"]),
            ("cabecera partida", [m1[:20], m1[20:]], ["m"]),
            ("dos vivos seguidos", ["SIGOVIVOSIGOVIVO"], ["vivo", "vivo"]),
        ]
        for nombre, trozos, esperado in casos:
            with self.subTest(nombre):
                e, vistos, textos = sm.Encuadre(), [], []
                for t in trozos:
                    for tipo, item in e.mete(t.encode()):
                        vistos.append("vivo" if tipo == "vivo" else "m")
                        if tipo == "mensaje":
                            textos.append(item)
                self.assertEqual(vistos, esperado)
                self.assertTrue(all(t in (m1, m2) for t in textos))
                self.assertEqual(e.espera, b"")

    def test_flujo_roto(self):
        with self.assertRaises(sm.ErrorEncuadre):
            sm.Encuadre().mete(b"REGISTER x SIP/2.0\r\nContent-Length: mucho\r\n\r\n")
        with self.assertRaises(sm.ErrorEncuadre):
            sm.Encuadre().mete(b"x" * (sm.ESPERA_MAXIMA + 1))


def registro(cseq, autorizacion=None, expires=3600, usuario="600111111"):
    lineas = ["REGISTER sips:127.0.0.1:26080 SIP/2.0", "Call-ID: c1_1@127.0.0.1",
              "From: <sip:%s@127.0.0.1>;tag=ABCD1234" % usuario, "To: <sip:%s@127.0.0.1>" % usuario,
              "CSeq: %d REGISTER" % cseq, "User-Agent: Voip Pralix. Windows32 2.2.0 mac=aabbccddeeff red=eth Linux",
              "Via: SIP/2.0/TLS 127.0.0.1:26080;branch=z9hG4bKABCD%04d" % cseq,
              "Contact: <sips:%s@127.0.0.1:26080;transport=tls>" % usuario]
    if autorizacion:
        lineas.append("Authorization: " + autorizacion)
    lineas += ["Max-Forwards: 70", "Expires: %d" % expires,
               "Allow: INVITE, ACK, BYE, CANCEL, PRACK, NOTIFY, OPTIONS, UPDATE, INFO, MESSAGE",
               "Supported: 100rel",
               "Content-Length: 0"]
    return ("\r\n".join(lineas) + "\r\n\r\n").encode()


def autorizacion(reto, password, nc="00000001", usuario="600111111"):
    p = sm.parametros_digest(reto)
    uri = "sips:127.0.0.1:26080"
    r = sm.digest(usuario, p["realm"], password, "REGISTER", uri, p["nonce"], nc, "0a4f113b", "auth")
    return ('Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5, response="%s", qop=auth, '
            'nc=%s, cnonce="0a4f113b"' % (usuario, p["realm"], p["nonce"], uri, r, nc))


class Telefono:
    """A TLS client speaking as the phone."""

    def __init__(self, servicio):
        contexto = ssl.create_default_context(cafile=servicio.ca)
        crudo = socket.create_connection(("127.0.0.1", servicio.puertos["sip"]), timeout=10)
        self.tls = contexto.wrap_socket(crudo, server_hostname="127.0.0.1")
        self.encuadre = sm.Encuadre()
        self.items = []

    def manda(self, datos):
        self.tls.sendall(datos)

    def recibe(self):
        while not self.items:
            datos = self.tls.recv(65536)
            if not datos:
                return None
            # The service's keep-alive tokens come as records of their own.
            if datos in sm.VIVOS_SERVIDOR:
                self.items.append(datos.decode())
                continue
            self.items += [sm.Mensaje(m) for _, m in self.encuadre.mete(datos)]
        return self.items.pop(0)

    def cierra(self):
        self.tls.close()


class Registrador(unittest.TestCase):
    def setUp(self):
        cuentas = {"600111111": {"password": "clave1", "bd": 7, "cd": 1234, "marca": "tarvolintesk",
                                 "manda_printf": True},
                   "600222222": {"password": "clave2"}}
        self.s = ServicioLocal(cuentas, opciones=["--sip-puerto", "0"])
        self.t = Telefono(self.s)

    def tearDown(self):
        self.t.cierra()
        self.s.para()

    def test_reto_y_aceptacion(self):
        self.t.manda(registro(20001))
        r = self.t.recibe()
        self.assertEqual(r.primera, "SIP/2.0 401 Unauthorized")
        nombres = r.nombres()
        self.assertLess(nombres.index("To"), nombres.index("WWW-Authenticate"))
        self.assertIn(";tag=", r.valor("To"))
        self.assertEqual(r.valor("CSeq"), "20001 REGISTER")
        reto = r.valor("WWW-Authenticate")
        self.assertRegex(reto, r'^Digest realm="[^"]+", nonce="[0-9a-f]{32}", qop="auth", algorithm=MD5$')

        # Between messages the phone may send its keep-alive.
        self.t.manda(b"SIGOVIVO" + registro(20002, autorizacion(reto, "clave1")))
        r = self.t.recibe()
        self.assertEqual(r.primera, "SIP/2.0 200 OK")
        self.assertEqual(r.valor("Expires"), "3600")
        self.assertEqual(r.valor("Authentication-Info"), "bd=7 cd=1234 tarvolintesk")
        self.assertIn("MANDA_PRINTF", r.valor("Allow"))
        self.assertIn("600111111", self.s.orden("sip.registrados")["registrados"])
        recibidos = self.s.orden("sip.mensajes")["mensajes"]
        self.assertEqual([m["primera_linea"][:8] for m in recibidos], ["REGISTER", "SIGOVIVO", "REGISTER"])
        self.assertEqual(self.s.orden("sip.desviaciones")["desviaciones"], [])

        # An unregistering REGISTER gets Expires 0 and ends the registration.
        self.t.manda(registro(20003, autorizacion(reto, "clave1", "00000002"), expires=0))
        r = self.t.recibe()
        self.assertEqual((r.primera, r.valor("Expires")), ("SIP/2.0 200 OK", "0"))
        self.assertEqual(self.s.orden("sip.registrados")["registrados"], {})

    def test_clave_mala_y_variantes(self):
        self.t.manda(registro(1, usuario="600222222"))
        reto = self.t.recibe().valor("WWW-Authenticate")
        self.t.manda(registro(2, autorizacion(reto, "mala", usuario="600222222"), usuario="600222222"))
        r = self.t.recibe()
        self.assertEqual(r.primera, "SIP/2.0 401 Unauthorized")
        self.assertEqual(r.valor("WWW-Authenticate"), reto)  # the same nonce by default
        self.t.manda(registro(3, autorizacion(reto, "clave2", usuario="600222222"), usuario="600222222"))
        r = self.t.recibe()
        self.assertEqual(r.primera, "SIP/2.0 200 OK")
        self.assertNotIn("Allow", r.nombres())
        self.assertEqual(r.valor("Authentication-Info"), "bd=1 cd=0 brisanter")

        casos = [({"tipo": "403"}, "SIP/2.0 403 Forbidden", None),
                 ({"tipo": "rechazo"}, "SIP/2.0 400 Wrong User/Passwd", None),
                 ({"tipo": "rechazo", "estado": 503, "razon": "Servicio no disponible"},
                  "SIP/2.0 503 Servicio no disponible", None),
                 ({"tipo": "302"}, "SIP/2.0 302 Moved Temporarily", None),
                 ({"tipo": "401_expires", "expires": 600}, "SIP/2.0 401 Unauthorized", ("Expires", "600")),
                 ({"tipo": "401_token", "largo": 70, "nomolestar": 1}, "SIP/2.0 401 Unauthorized", ("Event", None))]
        for variante, primera, cabecera in casos:
            with self.subTest(variante["tipo"]):
                self.s.orden("sip.variante", usuario="600111111", **variante)
                self.t.manda(registro(10))
                r = self.t.recibe()
                self.assertEqual(r.primera, primera)
                if cabecera and cabecera[1]:
                    self.assertEqual(r.valor(cabecera[0]), cabecera[1])
                elif cabecera:
                    self.assertRegex(r.valor("Event"), r"^deviceTokenHex=[0-9a-f]{70}, nomolestar=1$")
                self.s.orden("sip.variante", usuario="600111111", tipo="normal")

        # A refusal lasts until changed, and its values cannot break the message.
        self.s.orden("sip.variante", usuario="600111111", tipo="rechazo", estado=400, razon="Wrong User/Passwd")
        for cseq in (11, 12):
            self.t.manda(registro(cseq))
            self.assertEqual(self.t.recibe().primera, "SIP/2.0 400 Wrong User/Passwd")
        for malo, texto in [({"estado": 200}, "estado"), ({"estado": "400"}, "estado"), ({"estado": True}, "estado"),
                            ({"razon": "Mal\r\nVia: x"}, "razon"), ({"razon": ""}, "razon")]:
            with self.subTest(malo=malo):
                with self.assertRaisesRegex(AssertionError, texto):
                    self.s.orden("sip.variante", usuario="600111111", tipo="rechazo", **malo)
        self.t.manda(registro(13))
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 400 Wrong User/Passwd")
        self.s.orden("sip.variante", usuario="600111111", tipo="normal")

        # A fresh nonce to the next REGISTER with Authorization, even a good one.
        self.s.orden("sip.variante", usuario="600111111", tipo="nonce_nuevo")
        self.t.manda(registro(20))
        reto = self.t.recibe().valor("WWW-Authenticate")
        self.t.manda(registro(21, autorizacion(reto, "clave1")))
        r = self.t.recibe()
        self.assertEqual(r.primera, "SIP/2.0 401 Unauthorized")
        self.assertNotEqual(r.valor("WWW-Authenticate"), reto)
        self.t.manda(registro(22, autorizacion(r.valor("WWW-Authenticate"), "clave1")))
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 200 OK")

        # A shorter grant: only a REGISTER with Authorization takes it.
        self.s.orden("sip.variante", usuario="600111111", tipo="concede", segundos=30)
        self.t.manda(registro(23))
        reto = self.t.recibe().valor("WWW-Authenticate")
        self.t.manda(registro(24, autorizacion(reto, "clave1")))
        r = self.t.recibe()
        self.assertEqual((r.primera, r.valor("Expires")), ("SIP/2.0 200 OK", "30"))
        self.assertRegex(r.valor("Contact"), r";expires=30$")

    def test_desviaciones_envios_y_cierre(self):
        malo = registro(5).replace(b"Max-Forwards: 70\r\n", b"").replace(b"CSeq: 5 REGISTER", b"CSeq: 5 INVITE")
        self.t.manda(malo)
        self.t.recibe()
        d = [x["desviacion"] for x in self.s.orden("sip.desviaciones")["desviaciones"]]
        self.assertTrue(any(x.startswith("cabeceras:") for x in d), d)
        self.assertIn("CSeq: 5 INVITE", d)

        # Raw text to the user's connection, in two records; then the close.
        self.s.orden("sip.envia", usuario="600111111", trozos=["VIVOSIGO", "ESTAVIVO"])
        self.assertEqual([self.t.recibe(), self.t.recibe()], ["VIVOSIGO", "ESTAVIVO"])
        self.s.orden("sip.cierra", usuario="600111111")
        self.assertIsNone(self.t.recibe())
        espera_que(lambda: not self.s.orden("sip.conexiones")["conexiones"], 5)
        self.assertEqual(self.s.orden("sip.conexiones")["conexiones"], [])

    def test_escucha_cerrada_y_abierta(self):
        self.t.manda(registro(1))
        self.t.manda(registro(2, autorizacion(self.t.recibe().valor("WWW-Authenticate"), "clave1")))
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 200 OK")
        puerto = self.s.puertos["sip"]
        # A client still in its handshake is cut as well.
        sin_tls = socket.create_connection(("127.0.0.1", puerto), timeout=10)
        espera_que(lambda: len(self.s.orden("sip.conexiones")["conexiones"]) >= 2, 5)

        r = self.s.orden("sip.escucha", abierta=False)
        self.assertEqual((r["abierta"], r["puerto"]), (False, puerto))
        # Both were cut before the reply, neither by a time-out of its own: the
        # signed-in one closed by its thread, the other's handshake broken off
        # (it would wait 10 s for the client's hello).
        salida = self.s.texto_salida()
        self.assertEqual(salida.count(": la cerramos"), 1, salida)
        fallidos = [x for x in salida.splitlines() if "handshake fallido" in x]
        self.assertEqual(len(fallidos), 1, salida)
        self.assertNotIn("timed out", fallidos[0])
        self.assertIsNone(self.t.recibe())
        self.assertEqual(sin_tls.recv(100), b"")
        sin_tls.close()
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", puerto), timeout=5)
        self.assertEqual(self.s.orden("sip.conexiones")["conexiones"], [])
        self.assertEqual(self.s.orden("sip.registrados")["registrados"], {})
        self.assertFalse(self.s.orden("sip.escucha", abierta=False)["abierta"])
        with self.assertRaisesRegex(AssertionError, "abierta"):
            self.s.orden("sip.escucha", abierta="si")

        # Open again on the same port: the phone comes back and registers.
        self.assertEqual(self.s.orden("sip.escucha", abierta=True)["abierta"], True)
        self.assertTrue(self.s.orden("sip.escucha", abierta=True)["abierta"])
        self.t.cierra()
        self.t = Telefono(self.s)
        self.t.manda(registro(3))
        self.t.manda(registro(4, autorizacion(self.t.recibe().valor("WWW-Authenticate"), "clave1")))
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 200 OK")
        self.assertIn("600111111", self.s.orden("sip.registrados")["registrados"])


if __name__ == "__main__":
    unittest.main()
