"""The local service's call side, against a TLS client speaking as a
registered phone: templates filled from the dialog, the answers it gives by
itself, and control commands that fail or time out instead of hanging."""

import os
import sys
import threading
import types
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "servicio_local"))

import sip_llamadas  # noqa: E402
import sip_mensajes as sm  # noqa: E402
import sip_registrar  # noqa: E402
from comun import Contexto  # noqa: E402
from control import Control, ErrorOrden  # noqa: E402
from servicio_local_prueba import ServicioLocal, espera_que  # noqa: E402
from test_servicio_local_sip import Telefono, autorizacion, registro  # noqa: E402


def respuesta_del_telefono(peticion, estado, razon, extra=()):
    return sm.respuesta(peticion, estado, razon, extra, etiqueta="tel00001").encode()


class EsperaTrasAtender(unittest.TestCase):
    """sip.espera hands back a received message only once the service has
    handled it: a PRACK ordered after the phone's reliable 180 was seen
    carried no RAck when the wait won the race with the 180's handler."""

    def test_el_mensaje_recibido_se_da_cuando_su_manejador_acabo(self):
        opciones = types.SimpleNamespace(dominios="pralix.example", sip_realm="pralix.example")
        cuentas = types.SimpleNamespace(al_reiniciar=[], lectores={})
        contexto = Contexto(opciones, None, cuentas, None, Control())
        registrar = sip_registrar.Parte(contexto)
        llamadas = sip_llamadas.Parte(contexto)
        suelta, acabado = threading.Event(), threading.Event()
        real = registrar.manejadores["respuesta"]

        def lento(conexion, m):
            suelta.wait(10)
            real(conexion, m)
            acabado.set()

        registrar.manejadores["respuesta"] = lento
        ringing = ("SIP/2.0 180 Ringing\r\nCall-ID: x@127.0.0.1\r\nCSeq: 1 INVITE\r\nRSeq: 77\r\n"
                   "Content-Length: 0\r\n\r\n")
        hilo = threading.Thread(target=registrar.recibe, args=(types.SimpleNamespace(id=1), "mensaje", ringing))
        hilo.start()
        try:
            self.assertTrue(espera_que(lambda: registrar.mensajes, 5))
            with self.assertRaises(ErrorOrden):
                llamadas._orden_espera({"patron": "^SIP/2.0 180", "plazo_ms": 300})
        finally:
            suelta.set()
            hilo.join(10)
        visto = llamadas._orden_espera({"patron": "^SIP/2.0 180", "plazo_ms": 3000})
        self.assertTrue(acabado.is_set())
        self.assertEqual(visto["mensaje"]["primera_linea"], "SIP/2.0 180 Ringing")


class Llamadas(unittest.TestCase):
    def setUp(self):
        self.s = ServicioLocal({"600111111": {"password": "clave1"}}, opciones=["--sip-puerto", "0"])
        self.t = Telefono(self.s)
        self.t.manda(registro(1))
        self.t.manda(registro(2, autorizacion(self.t.recibe().valor("WWW-Authenticate"), "clave1")))
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 200 OK")

    def tearDown(self):
        self.t.cierra()
        self.s.para()

    def test_llamada_al_telefono_y_su_prack(self):
        callid = self.s.orden("sip.llama", usuario="600111111", nombre="Ana", ref="51234", privacidad=True)["callid"]
        invite = self.t.recibe()
        self.assertEqual(invite.primera, "INVITE sips:600111111@pralix.example SIP/2.0")
        self.assertRegex(invite.valor("From"), r'^"Ana" <sips:600111222@pralix.example>;tag=\w+$')
        self.assertEqual(invite.valor("To"), "<sips:600111111@pralix.example>")
        self.assertEqual(invite.valor("Privacy"), "id")
        self.assertEqual(invite.valor("User-to-User"), "ref:51234")
        self.assertIn("m=audio 30000 RTP/AVP 8 0 101", invite.cuerpo)
        self.assertEqual(int(invite.valor("Content-Length")), len(invite.cuerpo))

        self.t.manda(respuesta_del_telefono(invite, 180, "Ringing", [("RSeq", "77"), ("Require", "100rel")]))
        self.s.orden("sip.espera", patron="^SIP/2.0 180", callid=callid, plazo_ms=10000)
        self.s.orden("sip.manda", callid=callid, plantilla="prack")
        prack = self.t.recibe()
        cseq = int(invite.valor("CSeq").split()[0])
        self.assertEqual(prack.valor("RAck"), "77 %d INVITE" % cseq)
        self.assertEqual(prack.valor("To"), "<sips:600111111@pralix.example>;tag=tel00001")
        self.assertEqual(prack.valor("CSeq"), "%d PRACK" % (cseq + 1))

        # A failure of the INVITE is acknowledged on its branch.
        self.t.manda(respuesta_del_telefono(invite, 486, "Busy Here"))
        ack = self.t.recibe()
        self.assertEqual((ack.primera, ack.valor("CSeq")), ("ACK sips:600111111@pralix.example SIP/2.0",
                                                             "%d ACK" % cseq))
        self.assertEqual(ack.valor("Via"), invite.valor("Via"))

    def test_cancel_del_telefono(self):
        casos = [("487", ["200 CANCEL", "487 INVITE"]), ("cruce", ["200 INVITE", "200 CANCEL"])]
        for n, (modo, esperado) in enumerate(casos):
            with self.subTest(modo):
                callid = "llamada%d@127.0.0.1" % n
                comun = ["Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKr%d" % n,
                         "From: <sips:600111111@pralix.example>;tag=t%d" % n,
                         "To: <sips:600999888@pralix.example>", "Call-ID: " + callid]
                self.t.manda(("\r\n".join(["INVITE sips:600999888@pralix.example SIP/2.0"] + comun +
                                          ["CSeq: 5 INVITE", "Content-Length: 0"]) + "\r\n\r\n").encode())
                # The INVITE is logged as it comes, and its dialog made after.
                self.assertTrue(espera_que(lambda: any(d["callid"] == callid
                                                       for d in self.s.orden("sip.dialogos")["dialogos"])))
                self.s.orden("sip.ajusta", callid=callid, al_cancel=modo)
                self.t.manda(("\r\n".join(["CANCEL sips:600999888@pralix.example SIP/2.0"] + comun +
                                          ["CSeq: 5 CANCEL", "Content-Length: 0"]) + "\r\n\r\n").encode())
                vistos = []
                for _ in esperado:
                    r = self.t.recibe()
                    vistos.append("%d %s" % (r.estado, r.valor("CSeq").split()[1]))
                self.assertEqual(vistos, esperado)

    def orden_del_telefono(self, orden, cseq):
        self.t.manda(("\r\n".join([
            "NOTIFY sips:pralix.example SIP/2.0", "Call-ID: orden%d@127.0.0.1" % cseq,
            "From: <sips:600111111@pralix.example>;tag=o%d" % cseq, "To: <sips:pralix.example>",
            "CSeq: %d NOTIFY" % cseq, "Event: Orden= %s mac=aabbccddeeff" % orden,
            "Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKo%d" % cseq, "Max-Forwards: 70",
            "Contact: <sips:600111111@127.0.0.1>", "Content-Length: 0"]) + "\r\n\r\n").encode())
        self.assertEqual(self.t.recibe().primera, "SIP/2.0 200 OK")

    def test_ordenes_sobre_llamadas_del_servicio(self):
        # One call established, one ringing: the order is about the ringing one.
        hablando = self.s.orden("sip.llama", usuario="600111111")["callid"]
        invite = self.t.recibe()
        self.t.manda(respuesta_del_telefono(invite, 200, "OK"))
        self.s.orden("sip.espera", patron="^SIP/2.0 200", callid=hablando, plazo_ms=10000)
        self.s.orden("sip.manda", callid=hablando, plantilla="ack")
        self.assertEqual(self.t.recibe().primera.split()[0], "ACK")
        sonando = self.s.orden("sip.llama", usuario="600111111")["callid"]
        invite2 = self.t.recibe()
        self.t.manda(respuesta_del_telefono(invite2, 180, "Ringing"))
        self.s.orden("sip.espera", patron="^SIP/2.0 180", callid=sonando, plazo_ms=10000)

        self.orden_del_telefono("comunicar", 1)
        cancel = self.t.recibe()
        self.assertEqual((cancel.metodo, cancel.valor("Call-ID")), ("CANCEL", sonando))
        self.t.manda(respuesta_del_telefono(cancel, 200, "OK"))
        self.t.manda(respuesta_del_telefono(invite2, 487, "Request Terminated"))
        self.assertEqual(self.t.recibe().metodo, "ACK")  # and no BYE for the other call

        # With none ringing, each of these orders hangs up the established call.
        for orden in ("albuzon", "comunicar", "desviar extension=101"):
            with self.subTest(orden):
                self.orden_del_telefono(orden, 2)
                bye = self.t.recibe()
                self.assertEqual((bye.metodo, bye.valor("Call-ID")), ("BYE", hablando))
                self.t.manda(respuesta_del_telefono(bye, 200, "OK"))
                estado = {d["callid"]: d["estado"] for d in self.s.orden("sip.dialogos")["dialogos"]}
                self.assertEqual(estado[hablando], "terminada")
                if orden != "desviar extension=101":
                    hablando = self.s.orden("sip.llama", usuario="600111111")["callid"]
                    invite = self.t.recibe()
                    self.t.manda(respuesta_del_telefono(invite, 200, "OK"))
                    self.s.orden("sip.espera", patron="^SIP/2.0 200", callid=hablando, plazo_ms=10000)
        self.orden_del_telefono("nocontestar", 3)
        self.assertEqual([o["orden"] for o in self.s.orden("sip.ordenes_telefono")["ordenes"]],
                         ["comunicar", "albuzon", "comunicar", "desviar extension=101", "nocontestar"])

    def test_reinvite_del_servicio_toma_su_ack(self):
        # Both roles: the service's call to the phone, and the phone's call to the service.
        llamada = self.s.orden("sip.llama", usuario="600111111")["callid"]
        invite = self.t.recibe()
        self.t.manda(respuesta_del_telefono(invite, 200, "OK"))
        self.s.orden("sip.espera", patron="^SIP/2.0 200", callid=llamada, plazo_ms=10000)
        self.s.orden("sip.manda", callid=llamada, plantilla="ack")
        self.t.recibe()
        comun = ["Via: SIP/2.0/TCP 127.0.0.1:26080;branch=z9hG4bKsal", "From: <sips:600111111@pralix.example>;tag=s1",
                 "To: <sips:600999888@pralix.example>", "Call-ID: saliente@127.0.0.1"]
        self.t.manda(("\r\n".join(["INVITE sips:600999888@pralix.example SIP/2.0"] + comun +
                                  ["CSeq: 5 INVITE", "Contact: <sips:600111111@127.0.0.1>",
                                   "Content-Length: 0"]) + "\r\n\r\n").encode())
        self.assertTrue(espera_que(lambda: any(d["callid"] == "saliente@127.0.0.1"
                                               for d in self.s.orden("sip.dialogos")["dialogos"])))
        self.s.orden("sip.responde", callid="saliente@127.0.0.1", estado=200, cuerpo="sdp")
        self.t.recibe()

        sdp_telefono = "v=0\r\nc=IN IP4 127.0.0.1\r\nm=audio 4000 RTP/AVP 8 101\r\na=recvonly\r\n"
        casos = [  # (direction or body, the phone's answer, ACK on the re-INVITE's branch)
            ("sendonly", 200, False),
            ("inactive", 200, False),
            ("sendrecv", 488, True),
        ]
        for callid, rol in ((llamada, "uac"), ("saliente@127.0.0.1", "uas")):
            for direccion, estado, misma_rama in casos:
                with self.subTest(rol, direccion=direccion):
                    reinvite = sm.Mensaje(self.s.orden("sip.manda", callid=callid, plantilla="reinvite", cuerpo="sdp",
                                                       direccion=direccion)["texto"])
                    recibido = self.t.recibe()
                    self.assertEqual((recibido.metodo, recibido.valor("CSeq")), ("INVITE", reinvite.valor("CSeq")))
                    self.assertIn("a=" + direccion, recibido.cuerpo)
                    cuerpo = sdp_telefono if estado == 200 else ""
                    extra = [("Content-Type", "application/sdp")] if cuerpo else []
                    self.t.manda(sm.respuesta(recibido, estado, "OK" if estado == 200 else "Not Acceptable Here",
                                              extra, etiqueta="tel00001", cuerpo=cuerpo).encode())
                    ack = self.t.recibe()
                    self.assertEqual((ack.metodo, ack.valor("CSeq")),
                                     ("ACK", "%s ACK" % reinvite.valor("CSeq").split()[0]))
                    self.assertEqual(ack.valor("Via") == recibido.valor("Via"), misma_rama)
                    self.assertEqual(ack.valor("To"), recibido.valor("To"))
                    dialogo = [d for d in self.s.orden("sip.dialogos")["dialogos"] if d["callid"] == callid][0]
                    self.assertEqual((dialogo["reinvite"]["direccion"], dialogo["reinvite"]["estado"]),
                                     (direccion, estado))
                    self.assertEqual(dialogo["reinvite"]["sdp"], cuerpo or None)

    def test_errores_acotados(self):
        callid = self.s.orden("sip.llama", usuario="600111111")["callid"]
        self.t.recibe()
        malos = [
            ("sip.manda", {"callid": callid, "plantilla": "BYE {uri} SIP/2.0\nX: {no_existe}"}, "no_existe"),
            ("sip.manda", {"callid": callid, "plantilla": "nada"}, "plantilla desconocida"),
            ("sip.llama", {"usuario": "600999999"}, "no tiene conexion"),
            ("sip.responde", {"callid": callid, "estado": 200}, "no es una llamada del telefono"),
            ("sip.ajusta", {"callid": "otro", "al_cancel": "487"}, "no hay dialogo"),
        ]
        for orden, valores, texto in malos:
            with self.subTest(orden, texto=texto):
                with self.assertRaisesRegex(AssertionError, texto):
                    self.s.orden(orden, **valores)
        # The wait ends at the bound it was given, not at the 3 s it has when given none.
        with self.assertRaisesRegex(AssertionError, r"ningun mensaje como \^NUNCA en 0\.2 s"):
            self.s.orden("sip.espera", patron="^NUNCA", plazo_ms=200)


if __name__ == "__main__":
    unittest.main()
