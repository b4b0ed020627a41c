"""The local service's test numbers and RTP echo, against a TLS client
speaking as a registered phone and a UDP socket as its audio: the echo
number answered and its speech and digits sent back (not while held), busy,
unknown, and the call back with its PRACK, ACK, order and cancel."""

import os
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "servicio_local"))

import sip_mensajes as sm  # noqa: E402
from servicio_local_prueba import ServicioLocal, espera_que  # noqa: E402
from test_servicio_local_llamadas import respuesta_del_telefono  # noqa: E402
from test_servicio_local_sip import Telefono, autorizacion, registro  # noqa: E402

TIMBRE = 5  # seconds the call back rings here before the service cancels it


def sdp_telefono(puerto, direccion="sendrecv"):
    return "\r\n".join(["v=0", "o=- 1 1 IN IP4 127.0.0.1", "s=-", "c=IN IP4 127.0.0.1", "t=0 0",
                        "m=audio %d RTP/AVP 8 96" % puerto, "a=rtpmap:8 PCMA/8000",
                        "a=rtpmap:96 telephone-event/8000", "a=" + direccion]) + "\r\n"


def peticion(metodo, numero, callid, cseq, to=None, cuerpo="", extra=()):
    lineas = ["%s sips:%s@pralix.example SIP/2.0" % (metodo, numero),
              "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bK%s%d" % (metodo.lower(), cseq),
              "From: <sips:600111111@pralix.example>;tag=tel00001", "To: " + (to or "<sips:%s@pralix.example>" % numero),
              "Call-ID: " + callid, "CSeq: %d %s" % (cseq, metodo),
              "Contact: <sips:600111111@127.0.0.1:26080;transport=tls>"] + ["%s: %s" % x for x in extra]
    if cuerpo:
        lineas.append("Content-Type: application/sdp")
    lineas.append("Content-Length: %d" % len(cuerpo))
    return ("\r\n".join(lineas) + "\r\n\r\n" + cuerpo).encode()


def rtp(tipo, secuencia, marca, carga):
    return struct.pack("!BBHII", 0x80, tipo, secuencia, marca, 0x1234) + carga


def puerto_sdp(cuerpo):
    return int(next(l for l in cuerpo.split("\r\n") if l.startswith("m=audio ")).split()[1])


class NumerosPrueba(unittest.TestCase):
    def setUp(self):
        self.s = ServicioLocal({"600111111": {"password": "clave1"}},
                               opciones=["--sip-puerto", "0", "--numeros-prueba", "--rtp-eco", "--sip-rtp-puerto", "0",
                                         "--numeros-prueba-timbre", str(TIMBRE)])
        self.t = Telefono(self.s)
        self.t.manda(registro(1))
        self.t.manda(registro(2, autorizacion(self.t.recibe().valor("WWW-Authenticate"), "clave1")))
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 200 OK")
        self.audio = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.audio.bind(("127.0.0.1", 0))
        self.audio.settimeout(10)

    def tearDown(self):
        self.audio.close()
        self.t.cierra()
        self.s.para()

    def recibe(self, primera):
        m = self.t.recibe()
        self.assertIsNotNone(m)
        self.assertRegex(m.primera, primera)
        return m

    def eco(self, callid):
        llamadas = self.s.orden("rtp.eco", callid=callid)["llamadas"]
        return llamadas[0] if llamadas else {"paquetes": 0, "devueltos": 0, "digitos": ""}

    def espera_paquetes(self, callid, n):
        self.assertTrue(espera_que(lambda: self.eco(callid)["paquetes"] >= n), "el eco no vio %d paquetes" % n)

    def test_eco_sus_digitos_y_la_espera(self):
        puerto_eco = self.s.puertos["rtp"]
        self.assertNotEqual(puerto_eco, 0)
        callid = "eco1@127.0.0.1"
        # Taken before the INVITE goes: the service's second starts after it came.
        inicio = time.monotonic()
        self.t.manda(peticion("INVITE", "900900900", callid, 1, cuerpo=sdp_telefono(self.audio.getsockname()[1])))
        self.recibe("^SIP/2.0 100 ")
        r180 = self.recibe("^SIP/2.0 180 ")
        self.assertEqual(r180.valor("Require"), "100rel")
        ref = r180.valor("User-to-User")
        self.assertRegex(ref, r"^ref:5\d{4}$")
        self.t.manda(peticion("PRACK", "900900900", callid, 2, to=r180.valor("To"),
                              extra=[("RAck", "%s 1 INVITE" % r180.valor("RSeq"))]))
        self.assertEqual(self.recibe("^SIP/2.0 200 ").valor("CSeq"), "2 PRACK")
        r200 = self.recibe("^SIP/2.0 200 ")
        self.assertGreaterEqual(time.monotonic() - inicio, 0.9)
        self.assertEqual(r200.valor("User-to-User"), ref)
        self.assertEqual(puerto_sdp(r200.cuerpo), puerto_eco)
        self.t.manda(peticion("ACK", "900900900", callid, 1, to=r200.valor("To")))
        dialogo = next(d for d in self.s.orden("sip.dialogos")["dialogos"] if d["callid"] == callid)
        self.assertEqual((dialogo["numero"], "ref:" + dialogo["ref"]), ("900900900", ref))

        # Speech comes back as sent; a digit is counted once for its packets.
        paquetes = [rtp(8, 1, 160, b"\xd5" * 160), rtp(96, 2, 320, b"\x05\x0a\x00\xa0"),
                    rtp(96, 3, 320, b"\x05\x8a\x01\x40"), rtp(96, 4, 320, b"\x05\x8a\x01\x40"),
                    rtp(96, 5, 800, b"\x0b\x8a\x01\x40")]
        for p in paquetes:
            self.audio.sendto(p, ("127.0.0.1", puerto_eco))
            self.assertEqual(self.audio.recvfrom(2048), (p, ("127.0.0.1", puerto_eco)))
        visto = self.eco(callid)
        self.assertEqual((visto["paquetes"], visto["devueltos"], visto["digitos"]), (5, 5, "5#"))
        self.assertEqual(visto["remitentes"], ["127.0.0.1:%d" % self.audio.getsockname()[1]])

        # Held by the phone (sendonly): counted, not sent back; then resumed.
        to = r200.valor("To")
        for cseq, direccion, respuesta in ((3, "sendonly", "recvonly"), (4, "sendrecv", "sendrecv")):
            self.t.manda(peticion("INVITE", "900900900", callid, cseq, to=to,
                                  cuerpo=sdp_telefono(self.audio.getsockname()[1], direccion)))
            self.assertIn("a=" + respuesta, self.recibe("^SIP/2.0 200 ").cuerpo)
            self.t.manda(peticion("ACK", "900900900", callid, cseq, to=to))
            if direccion == "sendonly":
                self.audio.sendto(rtp(8, 6, 480, b"retenido"), ("127.0.0.1", puerto_eco))
                self.espera_paquetes(callid, 6)
        self.audio.sendto(rtp(8, 7, 640, b"de vuelta"), ("127.0.0.1", puerto_eco))
        self.assertEqual(self.audio.recvfrom(2048)[0], rtp(8, 7, 640, b"de vuelta"))
        self.assertEqual(self.eco(callid)["devueltos"], 6)
        # The phone's form: each packet of a digit with the current timestamp
        # and the duration since its start; the same digit again later counts.
        for secuencia, (marca, duracion) in enumerate([(2000, 0), (2240, 240), (2480, 480), (2720, 720),
                                                       (4000, 0), (4240, 240)], 8):
            p = rtp(96, secuencia, marca, bytes([7, 0x0A]) + struct.pack("!H", duracion))
            self.audio.sendto(p, ("127.0.0.1", puerto_eco))
            self.assertEqual(self.audio.recvfrom(2048)[0], p)
        self.assertEqual(self.eco(callid)["digitos"], "5#77")

        self.t.manda(peticion("BYE", "900900900", callid, 5, to=to))
        self.assertEqual(self.recibe("^SIP/2.0 200 ").valor("CSeq"), "5 BYE")

    def test_ocupado_y_desconocido(self):
        for n, (numero, estado) in enumerate([("900900901", 486), ("600999999", 404), ("**101", 404)]):
            with self.subTest(numero):
                callid = "fallo%d@127.0.0.1" % n
                self.t.manda(peticion("INVITE", numero, callid, 1, cuerpo=sdp_telefono(40000)))
                self.recibe("^SIP/2.0 100 ")
                final = self.recibe("^SIP/2.0 %d " % estado)
                self.assertNotIn("User-to-User", final.nombres())
                self.t.manda(peticion("ACK", numero, callid, 1, to=final.valor("To")))

    def test_llamada_devuelta(self):
        # Answered: PRACK, ACK (also for a repeated 200), then the phone's order hangs it up.
        invite = self.llama_al_que_devuelve("devuelve1@127.0.0.1")
        self.assertEqual(invite.valores("User-to-User"), ["ref:51000", "dnis:900900902"])
        self.t.manda(respuesta_del_telefono(invite, 180, "Ringing", [("RSeq", "9"), ("Require", "100rel")]))
        prack = self.recibe("^PRACK ")
        self.assertEqual(prack.valor("RAck"), "9 %s" % invite.valor("CSeq"))
        self.t.manda(respuesta_del_telefono(prack, 200, "OK"))
        ok = sm.respuesta(invite, 200, "OK", [("Content-Type", "application/sdp")], etiqueta="tel00001",
                          cuerpo=sdp_telefono(self.audio.getsockname()[1])).encode()
        for _ in range(2):
            self.t.manda(ok)
            ack = self.recibe("^ACK ")
            self.assertEqual(ack.valor("CSeq"), invite.valor("CSeq").replace("INVITE", "ACK"))
        puerto_eco = self.s.puertos["rtp"]
        self.audio.sendto(rtp(8, 1, 160, b"hola"), ("127.0.0.1", puerto_eco))
        self.assertEqual(self.audio.recvfrom(2048)[0], rtp(8, 1, 160, b"hola"))
        self.assertEqual(self.eco(invite.valor("Call-ID"))["paquetes"], 1)
        self.t.manda(peticion("NOTIFY", "pralix.example", "orden1@127.0.0.1", 7,
                              extra=[("Event", "Orden= albuzon mac=aabbccddeeff")]))
        self.assertEqual(self.recibe("^SIP/2.0 200 ").valor("CSeq"), "7 NOTIFY")
        bye = self.recibe("^BYE ")
        self.assertEqual(bye.valor("Call-ID"), invite.valor("Call-ID"))
        self.t.manda(respuesta_del_telefono(bye, 200, "OK"))

        # Not answered: cancelled once it has rung long enough, each call its own reference.
        invite = self.llama_al_que_devuelve("devuelve2@127.0.0.1")
        self.assertEqual(invite.valor("User-to-User"), "dnis:900900902")
        self.assertIn("User-to-User: ref:51001", invite.texto)
        cancel = self.recibe("^CANCEL ")
        self.assertEqual((cancel.valor("Call-ID"), cancel.valor("Via")), (invite.valor("Call-ID"), invite.valor("Via")))
        self.t.manda(respuesta_del_telefono(cancel, 200, "OK"))
        self.t.manda(respuesta_del_telefono(invite, 487, "Request Terminated"))
        self.recibe("^ACK ")
        dialogos = {d["callid"]: d for d in self.s.orden("sip.dialogos")["dialogos"]}
        self.assertEqual(dialogos[invite.valor("Call-ID")]["estado"], "terminada")
        self.assertEqual(dialogos[invite.valor("Call-ID")]["ref"], "51001")

    def llama_al_que_devuelve(self, callid):
        # The service's 3 s run from its 480, which comes after this INVITE:
        # measured from here, a 480 read late does not shorten them.
        inicio = time.monotonic()
        self.t.manda(peticion("INVITE", "900900902", callid, 1, cuerpo=sdp_telefono(40000)))
        self.recibe("^SIP/2.0 100 ")
        final = self.recibe("^SIP/2.0 480 ")
        self.t.manda(peticion("ACK", "900900902", callid, 1, to=final.valor("To")))
        invite = self.recibe("^INVITE sips:600111111@pralix.example ")
        self.assertGreaterEqual(time.monotonic() - inicio, 2.9)
        self.assertRegex(invite.valor("From"), r'^"Demostración" <sips:600000002@pralix.example>;tag=\w+$')
        self.assertEqual(puerto_sdp(invite.cuerpo), self.s.puertos["rtp"])
        return invite


class SinNumeros(unittest.TestCase):
    def test_nada_se_contesta_ni_se_abre(self):
        s = ServicioLocal({"600111111": {"password": "clave1"}}, opciones=["--sip-puerto", "0"])
        t = Telefono(s)
        try:
            t.manda(registro(1))
            t.manda(registro(2, autorizacion(t.recibe().valor("WWW-Authenticate"), "clave1")))
            t.recibe()
            self.assertNotIn("rtp", s.puertos)
            with self.assertRaisesRegex(AssertionError, "--rtp-eco"):
                s.orden("rtp.eco")
            t.manda(peticion("INVITE", "900900900", "quieta@127.0.0.1", 1, cuerpo=sdp_telefono(40000)))
            # The INVITE is logged as it comes, and its dialog made after.
            self.assertTrue(espera_que(lambda: any(d["callid"] == "quieta@127.0.0.1"
                                                   for d in s.orden("sip.dialogos")["dialogos"])))
            # Only when told: the next thing the phone gets is the answer asked for.
            s.orden("sip.responde", callid="quieta@127.0.0.1", estado=486)
            r = t.recibe()
            self.assertEqual(r.primera, "SIP/2.0 486 Busy Here")
            self.assertIn("m=audio 30000 ", s.orden("sip.llama", usuario="600111111")["texto"])
        finally:
            t.cierra()
            s.para()


if __name__ == "__main__":
    unittest.main()
