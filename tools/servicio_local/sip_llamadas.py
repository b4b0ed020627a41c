"""The call side of the service's SIP server, towards a registered phone and
over the TLS connection that registered it: the far end of the calls the
phone places, the caller of the calls it receives, the server's orders and
the answers to the phone's own orders.

Everything is driven step by step from the control channel:
    sip.llama     sends an INVITE to a user (display name, privacy,
                  User-to-User values, SDP or none) and opens its dialog
    sip.manda     sends a template in a dialog (or outside any, for OPTIONS,
                  orders, stray requests); the placeholders {callid}, {tag},
                  {tag_telefono}, {cseq}, {rack}, ... come from the dialog.
                  A "reinvite" (the service's hold: "direccion" "sendonly"
                  or "inactive", its resume: "sendrecv", or a body of its
                  own) takes its final answer's ACK from the service, as a
                  user agent sends it ("sin_ack": a 2xx gets none), and
                  sip.dialogos shows that answer; "tipo" is the body's
                  Content-Type (application/sdp);
                  "conexion" "0.0.0.0" sends the hold of old (also in the
                  SDP of sip.llama and sip.responde)
    sip.responde  answers the phone's INVITE (100, 180/183 reliable, 200,
                  a failure), with or without SDP, usable or not; with
                  "reinvite" the phone's re-INVITE kept unanswered (a
                  provisional "estado" keeps it so)
    sip.ajusta    how a dialog answers the phone's CANCEL ("487", "cruce":
                  a 200 to the INVITE crossing it, "nada"), and its next
                  re-INVITE ("al_reinvite": "200", "491" once, "nada": kept
                  for sip.responde)
    sip.espera    waits, bounded, for a message whose first line or header
                  matches, and returns it (a received one once handled)
    sip.dialogos  the dialogs and what they learnt
What needs no step is answered at once, as a server does: the phone's PRACK
and BYE get 200, its CANCEL 200 and 487, its re-INVITE 200 with SDP (a
PRACK, BYE or re-INVITE numbered below the phone's last request in the
dialog gets 500, as a standard user agent answers it), its
orders 200 (and the ringing call is cancelled where the service would), and
a failure answer to our INVITE its ACK. The phone's in-dialog requests carry
no Route and take the INVITE's request URI: they are matched by Call-ID.

With --numeros-prueba the service also answers the phone's INVITEs by
itself, as the test numbers below say (ECO, OCUPADO, DEVUELVE); its own
calls of that mode (the call back) take their PRACK and ACK from it too.
Every such call carries a reference of its own (User-to-User "ref:"),
shown by sip.dialogos. The phone's "albuzon", "comunicar" and "desviar"
orders cancel the user's ringing calls from the service, or, when none
rings, hang up its established ones."""

import re
import secrets
import threading
import time

import sip_mensajes as sm
from comun import escribe
from control import ErrorOrden
from sip_registrar import PUERTO_SIP, _rechazo

PLAZO_MAXIMO = 30.0   # no wait of the control channel lasts longer
PUERTO_RTP = 30000
LLAMANTE = "600111222"

# The test numbers: answered with the echo, busy, and unavailable with a
# call back a little later.
ECO, OCUPADO, DEVUELVE = "900900900", "900900901", "900900902"
ESPERA_ECO = 1.0          # seconds from the 180 to the 200 of the echo number
ESPERA_DEVUELVE = 3.0     # from the 480 to the call back
TIMBRE_DEVUELVE = 45.0    # the call back rings this long before it is cancelled
LLAMANTE_DEVUELVE, NOMBRE_DEVUELVE = "600000002", "Demostración"
REF_ECO, REF_DEVUELVE = 50000, 51000  # first references of the phone's calls and of the calls back

# Request templates: head lines without Content-Type and Content-Length,
# which the sender adds for the body. Placeholders are filled from the dialog.
PLANTILLAS = {
    "invite": ["INVITE {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to_invite}", "Call-ID: {callid}",
               "CSeq: {cseq_invite} INVITE", "Contact: {contact}", "Max-Forwards: 70"],
    "reinvite": ["INVITE {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
                 "CSeq: {cseq} INVITE", "Contact: {contact}", "Max-Forwards: 70"],
    "prack": ["PRACK {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
              "CSeq: {cseq} PRACK", "RAck: {rack}", "Max-Forwards: 70"],
    "ack": ["ACK {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
            "CSeq: {cseq_invite} ACK", "Max-Forwards: 70"],
    # The ACK of a failure belongs to the INVITE's transaction: its branch.
    "ack_fallo": ["ACK {uri} SIP/2.0", "Via: {via_invite}", "From: {from}", "To: {to}", "Call-ID: {callid}",
                  "CSeq: {cseq_invite} ACK", "Max-Forwards: 70"],
    # The ACK of the answer to the service's re-INVITE: a 2xx's on a branch
    # of its own, a failure's on the re-INVITE's.
    "ack_reinvite": ["ACK {uri} SIP/2.0", "Via: {via_ack}", "From: {from}", "To: {to}", "Call-ID: {callid}",
                     "CSeq: {cseq_reinvite} ACK", "Max-Forwards: 70"],
    "bye": ["BYE {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}", "CSeq: {cseq} BYE",
            "Max-Forwards: 70"],
    "cancel": ["CANCEL {uri} SIP/2.0", "Via: {via_invite}", "From: {from}", "To: {to_invite}", "Call-ID: {callid}",
               "CSeq: {cseq_invite} CANCEL", "Max-Forwards: 70"],
    "refer": ["REFER {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
              "CSeq: {cseq} REFER", "Refer-To: <sips:600999999@{dominio}>", "Max-Forwards: 70"],
    "update": ["UPDATE {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
               "CSeq: {cseq} UPDATE", "Max-Forwards: 70"],
    "info": ["INFO {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
             "CSeq: {cseq} INFO", "Max-Forwards: 70"],
    "message": ["MESSAGE {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
                "CSeq: {cseq} MESSAGE", "Max-Forwards: 70"],
    "register": ["REGISTER {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
                 "CSeq: {cseq} REGISTER", "Contact: {contact}", "Max-Forwards: 70"],
    "options": ["OPTIONS {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
                "CSeq: {cseq} OPTIONS", "Max-Forwards: 70"],
    # A server order; {evento} ends with the user and the blank the service writes.
    "notify": ["NOTIFY {uri} SIP/2.0", "Via: {via}", "From: {from}", "To: {to}", "Call-ID: {callid}",
               "CSeq: {cseq} NOTIFY", "Event: {evento}", "Contact: {contact}", "Max-Forwards: 70"],
}

# The phone's orders: "Event: Orden= <orden> mac=<12 hex>".
_ORDEN = re.compile(r"Orden= (albuzon|nocontestar|comunicar|desviar extension=\d+) mac=([0-9a-f]{12})$")
# What the service does with the ringing call for each order.
CANCELA_CON_ORDEN = ("albuzon", "comunicar", "desviar")
_MARCA = re.compile(r"\{(\w+)\}")
_URI = re.compile(r"<([^>]*)>")


def anade_opciones(parser):
    g = parser.add_argument_group("SIP (llamadas)")
    g.add_argument("--sip-rtp-puerto", type=int, default=PUERTO_RTP, metavar="PUERTO",
                   help="puerto RTP que anuncia el SDP del servicio (%d)" % PUERTO_RTP)
    g.add_argument("--numeros-prueba", action="store_true",
                   help="contesta solo las llamadas del telefono: %s eco, %s ocupado, %s no disponible y "
                        "devuelve la llamada; otro numero, 404" % (ECO, OCUPADO, DEVUELVE))
    g.add_argument("--numeros-prueba-timbre", type=float, default=TIMBRE_DEVUELVE, metavar="SEGUNDOS",
                   help="cuanto suena la llamada devuelta antes de cancelarla (%g)" % TIMBRE_DEVUELVE)


def sdp(puerto, interno=False, malo=False, direccion="sendrecv", conexion="127.0.0.1"):
    """The service's SDP: G.711 and telephone events on 127.0.0.1 (or the
    IPv4 address conexion: "0.0.0.0" is the hold of old); "malo" names an
    IPv6 address, which the phone cannot use."""
    lineas = ["v=0", "o=- %d 1 IN IP4 127.0.0.1" % secrets.randbelow(100000), "s=%s" % ("Interno" if interno else "Servicio"),
              "c=IN IP6 ::1" if malo else "c=IN IP4 %s" % conexion, "t=0 0",
              "m=audio %d RTP/AVP 8 0 101" % puerto, "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000",
              "a=rtpmap:101 telephone-event/8000", "a=fmtp:101 0-15", "a=ptime:30", "a=%s" % direccion]
    return "\r\n".join(lineas) + "\r\n"


def _rama():
    return "z9hG4bK" + secrets.token_hex(6)


class Dialogo:
    """One call between the service and a phone. rol "uac": the service
    called the phone; "uas": the phone called the service; "fuera": a
    request outside any call."""

    def __init__(self, rol, usuario, dominio, conexion, callid=None):
        self.rol, self.usuario, self.dominio, self.conexion = rol, usuario, dominio, conexion
        self.callid = callid or "%s@127.0.0.1" % secrets.token_hex(8)
        self.tag = sm.nueva_etiqueta()
        self.tag_telefono = None
        self.cseq = secrets.randbelow(1000) + 1
        self.cseq_invite = self.cseq
        self.rseq = secrets.randbelow(1000)     # of the service's reliable answers
        self.rseq_telefono = None               # the last RSeq of the phone's
        self.invite = None                      # the INVITE (a Mensaje), sent or received
        self.via_invite = None
        self.llamante = LLAMANTE
        self.nombre = "Servicio"
        self.estado = "nuevo"  # invitando, sonando, contestada, confirmada, terminada
        self.al_cancel = "487"
        self.numero = None      # the number the phone called
        self.ref = None         # the User-to-User reference of the call
        self.automatica = False  # the service takes its steps by itself (--numeros-prueba)
        self.cancelada = False
        self.rseq_pedido = None  # the phone's last RSeq we sent a PRACK for
        self.cseq_telefono = None  # the CSeq number of the phone's last request in the dialog
        self.reinvite = None    # the service's last re-INVITE: {"cseq", "via", "direccion", "estado", "sdp", "sin_ack"}
        self.al_reinvite = "200"  # the answer to the phone's next re-INVITE: "200", "491" (once), "nada"
        self.reinvite_telefono = None  # the phone's re-INVITE kept unanswered (a Mensaje)

    def en_orden(self, m):
        """False for a request of the phone numbered below its last one in
        the dialog (RFC 3261 12.2.2); else it becomes the last one."""
        numero = _numero_cseq(m)
        if self.cseq_telefono is not None and numero < self.cseq_telefono:
            escribe("sip", "%s %s con CSeq %d tras %d: 500" % (m.metodo, self.callid, numero, self.cseq_telefono))
            return False
        self.cseq_telefono = numero
        return True

    def uri(self):
        if self.rol == "uas" and self.invite is not None:
            contacto = _URI.search(self.invite.valor("Contact") or "")
            if contacto:
                return contacto.group(1)
        return "sips:%s@%s" % (self.usuario, self.dominio)

    def de_servicio(self):
        """From of the service's requests."""
        if self.rol == "uas":
            return "%s;tag=%s" % (self.invite.valor("To"), self.tag)
        return '"%s" <sips:%s@%s>;tag=%s' % (self.nombre, self.llamante, self.dominio, self.tag)

    def al_telefono(self, con_tag=True):
        """To of the service's requests."""
        if self.rol == "uas":
            return self.invite.valor("From")
        to = "<sips:%s@%s>" % (self.usuario, self.dominio)
        return to + (";tag=%s" % self.tag_telefono if con_tag and self.tag_telefono else "")

    def valores(self, puerto_sip, extra):
        v = {"callid": self.callid, "usuario": self.usuario, "dominio": self.dominio, "uri": self.uri(),
             "via": "SIP/2.0/TLS 127.0.0.1:%d;branch=%s" % (puerto_sip, _rama()),
             "via_invite": self.via_invite or "", "from": self.de_servicio(), "to": self.al_telefono(),
             "to_invite": self.al_telefono(False), "tag": self.tag, "tag_telefono": self.tag_telefono or "",
             "cseq_invite": str(self.cseq_invite),
             "rack": "%s %d INVITE" % (self.rseq_telefono, self.cseq_invite) if self.rseq_telefono else "",
             "contact": "<sips:servicio@127.0.0.1:%d;transport=tls>" % puerto_sip}
        v.update({k: str(x) for k, x in extra.items()})
        return v

    def estado_publico(self):
        return {"callid": self.callid, "rol": self.rol, "usuario": self.usuario, "estado": self.estado,
                "tag": self.tag, "tag_telefono": self.tag_telefono, "cseq_invite": self.cseq_invite,
                "rseq_telefono": self.rseq_telefono, "cseq_telefono": self.cseq_telefono,
                "al_cancel": self.al_cancel, "numero": self.numero,
                "ref": self.ref, "automatica": self.automatica, "al_reinvite": self.al_reinvite,
                "reinvite_telefono": self.reinvite_telefono is not None,
                "reinvite": {k: v for k, v in self.reinvite.items() if k != "via"} if self.reinvite else None}


class Parte:
    def __init__(self, contexto):
        self.sip = contexto.sip
        self.contexto = contexto
        self.opciones = contexto.opciones
        self.cerrojo = threading.RLock()
        self.dialogos = {}
        self.ordenes = []
        self.rechazo_ordenes = None  # (status, reason) for every order of the phone, or None
        self.temporizadores = []
        self.refs = {"eco": REF_ECO, "devuelve": REF_DEVUELVE}
        for metodo, f in (("INVITE", self._invite), ("ACK", self._ack), ("PRACK", self._prack), ("BYE", self._bye),
                          ("CANCEL", self._cancel), ("NOTIFY", self._notify), ("respuesta", self._respuesta)):
            self.sip.manejadores[metodo] = f
        contexto.cuentas.al_reiniciar.append(self._reinicia)
        c = contexto.control
        c.registra("sip.llama", self._orden_llama)
        c.registra("sip.manda", self._orden_manda)
        c.registra("sip.responde", self._orden_responde)
        c.registra("sip.ajusta", self._orden_ajusta)
        c.registra("sip.espera", self._orden_espera)
        c.registra("sip.dialogos", self._orden_dialogos)
        c.registra("sip.ordenes_telefono", lambda _: {"ordenes": self._copia_ordenes()})
        c.registra("sip.rechaza_ordenes", self._orden_rechaza_ordenes)

    def arranca(self):
        return {}

    def para(self):
        with self.cerrojo:
            temporizadores, self.temporizadores = self.temporizadores, []
        for t in temporizadores:
            t.cancel()

    def _mas_tarde(self, segundos, f, *args):
        """f(*args) in its own thread after a while; a failure only logged."""
        def corre():
            try:
                f(*args)
            except ErrorOrden as e:
                escribe("sip", "numeros de prueba: %s" % e)

        t = threading.Timer(segundos, corre)
        t.daemon = True
        with self.cerrojo:
            self.temporizadores = [x for x in self.temporizadores if x.is_alive()] + [t]
        t.start()

    def _nueva_ref(self, tipo):
        with self.cerrojo:
            self.refs[tipo] += 1
            return str(self.refs[tipo] - 1)

    def _puerto_rtp(self):
        """The port the service's SDP names: the echo's when it is open."""
        eco = self.contexto.eco
        return eco.puerto if eco is not None else self.opciones.sip_rtp_puerto

    def _reinicia(self):
        with self.cerrojo:
            self.dialogos = {}
            self.ordenes = []
            self.rechazo_ordenes = None

    def _copia_ordenes(self):
        with self.cerrojo:
            return list(self.ordenes)

    def _puerto_sip(self):
        return self.sip.puerto or PUERTO_SIP

    def _dialogo(self, callid):
        with self.cerrojo:
            return self.dialogos.get(callid)

    def _dialogo_pedido(self, p):
        d = self._dialogo(str(p.get("callid", "")))
        if d is None:
            raise ErrorOrden("no hay dialogo %s" % p.get("callid"))
        return d

    # Sending.

    def _cuerpo(self, nombre, p):
        puerto = int(p.get("puerto_rtp", self._puerto_rtp()))
        if nombre in (None, "", "ninguno"):
            return ""
        if nombre == "sdp":
            return sdp(puerto, direccion=p.get("direccion", "sendrecv"), conexion=str(p.get("conexion", "127.0.0.1")))
        if nombre == "sdp_interno":
            return sdp(puerto, interno=True)
        if nombre == "sdp_malo":
            return sdp(puerto, malo=True)
        return str(nombre)

    def _texto(self, d, plantilla, cuerpo, extra, valores, tipo=None):
        lineas = PLANTILLAS.get(plantilla) if isinstance(plantilla, str) and "\n" not in plantilla \
            else str(plantilla).replace("\r\n", "\n").strip("\n").split("\n")
        if lineas is None:
            raise ErrorOrden("plantilla desconocida: %s (hay %s)" % (plantilla, ", ".join(sorted(PLANTILLAS))))
        v = d.valores(self._puerto_sip(), valores)
        if any("{cseq}" in l for l in lineas):
            d.cseq += 1
            v["cseq"] = str(d.cseq)

        def pon(m):
            if m.group(1) not in v:
                raise ErrorOrden("marca sin valor en el dialogo: {%s}" % m.group(1))
            return v[m.group(1)]

        lineas = [_MARCA.sub(pon, l) for l in lineas]
        lineas += ["%s: %s" % (n, x) for n, x in extra]
        if cuerpo:
            lineas.append("Content-Type: %s" % (tipo or "application/sdp"))
        lineas.append("Content-Length: %d" % len(cuerpo.encode("utf-8")))
        return "\r\n".join(lineas) + "\r\n\r\n" + cuerpo

    def _conexion_viva(self, d):
        """The dialog's connection, or the user's newer one once it has
        closed: a call outlives the phone's reconnection."""
        if d.conexion is None or not d.conexion.abierta:
            nueva = self.sip.conexion_de(d.usuario)
            if nueva is not None:
                d.conexion = nueva
        return d.conexion

    def _envia(self, d, texto, que="llamada"):
        conexion = self._conexion_viva(d)
        if conexion is None or not conexion.envia([texto], que=que):
            raise ErrorOrden("no se pudo enviar a %s" % d.usuario)
        return texto

    def _conexion(self, usuario):
        c = self.sip.conexion_de(usuario)
        if c is None:
            raise ErrorOrden("%s no tiene conexion" % usuario)
        return c

    def _dominio(self, p):
        return str(p.get("dominio") or self.sip.dominios[0])

    def _responde(self, d, peticion, estado, razon, cuerpo="", extra=()):
        """A response to a request of the phone in dialog d."""
        extra = list(extra)
        if cuerpo:
            extra.append(("Content-Type", "application/sdp"))
        texto = sm.respuesta(peticion, estado, razon, extra, etiqueta=d.tag, cuerpo=cuerpo)
        conexion = self._conexion_viva(d)
        if conexion is not None:
            conexion.envia([texto], que="llamada")

    # Control commands.

    def _orden_llama(self, p):
        d = self._llama(p)
        return {"callid": d.callid, "texto": d.invite.texto}

    def _llama(self, p, automatica=False):
        usuario = str(p["usuario"])
        d = Dialogo("uac", usuario, self._dominio(p), self._conexion(usuario))
        d.llamante = str(p.get("llamante", LLAMANTE))
        d.nombre = str(p.get("nombre", "Servicio"))
        d.automatica = automatica
        d.ref = str(p["ref"]) if p.get("ref") else None
        extra = []
        if p.get("privacidad"):
            extra.append(("Privacy", "id"))
        for clave in ("ref", "dnis", "ext"):
            if p.get(clave):
                extra.append(("User-to-User", "%s:%s" % (clave, p[clave])))
        extra += [tuple(x) for x in p.get("extra", [])]
        texto = self._texto(d, "invite", self._cuerpo(p.get("cuerpo", "sdp"), p), extra, {})
        m = sm.Mensaje(texto)
        d.invite, d.via_invite, d.estado = m, m.valor("Via"), "invitando"
        with self.cerrojo:
            self.dialogos[d.callid] = d
        self._envia(d, texto)
        return d

    def _orden_manda(self, p):
        if p.get("callid") and self._dialogo(str(p["callid"])):
            d = self._dialogo(str(p["callid"]))
        else:
            usuario = str(p["usuario"])
            d = Dialogo("fuera", usuario, self._dominio(p), self._conexion(usuario), p.get("callid"))
        plantilla = p.get("plantilla")
        if plantilla is None:
            raise ErrorOrden("falta \"plantilla\"")
        texto = self._texto(d, plantilla, self._cuerpo(p.get("cuerpo"), p), [tuple(x) for x in p.get("extra", [])],
                            p.get("valores", {}), p.get("tipo"))
        m = sm.Mensaje(texto)
        oferta = m.metodo == "INVITE" or (m.metodo == "UPDATE" and "m=audio" in m.cuerpo)
        if oferta and d.rol != "fuera" and d.invite is not None:
            if m.metodo == "INVITE":
                # Kept before it goes: the answer may come back at once.
                d.reinvite = {"cseq": _numero_cseq(m), "via": m.valor("Via"), "direccion": _direccion(m.cuerpo),
                              "estado": None, "sdp": None, "sin_ack": bool(p.get("sin_ack"))}
            # The service's side holding sends nothing until it resumes.
            eco = self.contexto.eco
            if eco is not None:
                eco.direccion(d.callid, "sendrecv" if _direccion(m.cuerpo) in ("sendrecv", "recvonly")
                              else "inactive")
        self._envia(d, texto)
        if m.metodo == "BYE" and d.rol != "fuera":
            d.estado = "terminada"
        if m.metodo == "ACK" and d.estado == "contestada":
            d.estado = "confirmada"
        return {"callid": d.callid, "texto": texto}

    def _orden_responde(self, p):
        d = self._dialogo_pedido(p)
        if p.get("reinvite"):
            m = d.reinvite_telefono
            if m is None:
                raise ErrorOrden("el dialogo %s no tiene re-INVITE del telefono sin contestar" % d.callid)
            estado = int(p.get("estado", 200))
            if estado < 200:
                # A provisional answer: the re-INVITE stays pending.
                self._responde(d, m, estado, p.get("razon") or "Trying")
                return {"callid": d.callid}
            d.reinvite_telefono = None
            if estado < 300:
                self._acepta_reinvite(d, m, d.conexion)
            else:
                self._responde(d, m, estado, p.get("razon") or "Respuesta")
            return {"callid": d.callid}
        if d.rol != "uas":
            raise ErrorOrden("el dialogo %s no es una llamada del telefono" % d.callid)
        self._contesta(d, int(p["estado"]), self._cuerpo(p.get("cuerpo"), p), [tuple(x) for x in p.get("extra", [])],
                       bool(p.get("fiable")), p.get("razon"))
        return {"callid": d.callid}

    def _contesta(self, d, estado, cuerpo="", extra=(), fiable=False, razon=None):
        """An answer to the phone's INVITE of dialog d."""
        extra = list(extra)
        if fiable:
            d.rseq += 1
            extra += [("RSeq", str(d.rseq)), ("Require", "100rel")]
        if estado >= 200 or estado in (180, 183):
            extra.append(("Contact", "<sips:%s@127.0.0.1:%d;transport=tls>" % (d.invite.usuario("To") or "",
                                                                                 self._puerto_sip())))
        razon = razon or {100: "Trying", 180: "Ringing", 183: "Session Progress", 200: "OK",
                          486: "Busy Here", 404: "Not Found", 480: "Temporarily Unavailable",
                          603: "Decline"}.get(estado, "Respuesta")
        if estado >= 200:
            d.estado = "contestada" if estado < 300 else "terminada"
        elif estado > 100:
            d.estado = "sonando"
        self._responde(d, d.invite, estado, razon, cuerpo, extra)

    def _orden_ajusta(self, p):
        d = self._dialogo_pedido(p)
        if "al_reinvite" in p:
            if p["al_reinvite"] not in ("200", "491", "nada"):
                raise ErrorOrden("al_reinvite: 200, 491 o nada")
            d.al_reinvite = p["al_reinvite"]
        if "al_cancel" in p or "al_reinvite" not in p:
            if p.get("al_cancel") not in ("487", "cruce", "nada"):
                raise ErrorOrden("al_cancel: 487, cruce o nada")
            d.al_cancel = p["al_cancel"]
        return {}

    def _orden_rechaza_ordenes(self, p):
        """From now on every order of the phone is refused with estado and razon
        (400 "Bad Event" by default); "quita": true carries them out again."""
        rechazo = None if p.get("quita") else _rechazo({"estado": p.get("estado", 400),
                                                        "razon": p.get("razon", "Bad Event")})
        with self.cerrojo:
            self.rechazo_ordenes = rechazo
        return {}

    def _orden_dialogos(self, _):
        with self.cerrojo:
            return {"dialogos": [d.estado_publico() for d in self.dialogos.values()]}

    def _orden_espera(self, p):
        plazo = min(float(p.get("plazo_ms", 3000)) / 1000, PLAZO_MAXIMO)
        desde, sentido = int(p.get("desde", 0)), p.get("sentido", "recibido")
        primera = re.compile(p["patron"]) if p.get("patron") else None
        cabecera = (p["cabecera"][0], re.compile(p["cabecera"][1])) if p.get("cabecera") else None
        callid = p.get("callid")

        def vale(e):
            if sentido not in ("todos", e["sentido"]) or e["n"] < desde:
                return False
            if primera and not primera.search(e["primera_linea"]):
                return False
            valores = dict((n, v) for n, v in e["cabeceras"])
            if callid and valores.get("Call-ID") != callid:
                return False
            if cabecera and not any(n == cabecera[0] and v is not None and cabecera[1].search(v)
                                    for n, v in e["cabeceras"]):
                return False
            return True

        fin = time.monotonic() + plazo
        while True:
            with self.sip.cerrojo:
                # The first that matches, once the service has handled it:
                # what the waiter does next finds the dialog as it left it.
                primero = next((e for e in self.sip.mensajes[desde:] if vale(e)), None)
                if primero is not None and self.sip.atendido(primero):
                    return {"mensaje": dict(primero)}
            if time.monotonic() >= fin:
                raise ErrorOrden("ningun mensaje como %s en %.1f s" % (p.get("patron") or p.get("cabecera"), plazo))
            time.sleep(0.01)

    # What the phone sends.

    def _invite(self, conexion, m):
        callid = m.valor("Call-ID") or ""
        d = self._dialogo(callid)
        if d is not None:
            if not self._en_orden(d, m):
                return
            d.conexion = conexion
            if d.al_reinvite == "nada":
                # Left pending, as a far end busy with its own offer.
                d.reinvite_telefono = m
                return
            if d.al_reinvite == "491":
                d.al_reinvite = "200"
                self._responde(d, m, 491, "Request Pending")
                return
            self._acepta_reinvite(d, m, conexion)
            return
        numero = (re.match(r"INVITE sips?:([^@]+)@", m.primera) or [None, None])[1]
        usuario = m.usuario("From")
        d = Dialogo("uas", usuario, self.sip.dominios[0], conexion, callid)
        d.invite, d.estado, d.cseq_invite, d.numero = m, "invitando", _numero_cseq(m), numero
        d.cseq_telefono = d.cseq_invite
        with self.cerrojo:
            self.dialogos[callid] = d
        escribe("sip", "llamada de %s a %s (%s)" % (usuario, numero, callid))
        self._anuncia_eco(d, m.cuerpo, "sendrecv")
        if self.opciones.numeros_prueba:
            self._numero_prueba(d)

    def _acepta_reinvite(self, d, m, conexion):
        """The phone's re-INVITE (hold, resume): accepted with our SDP, the
        direction mirrored."""
        direccion = {"sendonly": "recvonly", "recvonly": "sendonly", "inactive": "inactive"}.get(_direccion(m.cuerpo),
                                                                                     "sendrecv")
        d.conexion = conexion
        self._anuncia_eco(d, m.cuerpo, direccion)
        self._responde(d, m, 200, "OK", sdp(self._puerto_rtp(), direccion=direccion),
                       [("Contact", "<sips:servicio@127.0.0.1:%d;transport=tls>" % self._puerto_sip())])

    # The test numbers.

    def _numero_prueba(self, d):
        d.automatica = True
        self._contesta(d, 100)
        if d.numero == ECO:
            d.ref = self._nueva_ref("eco")
            self._contesta(d, 180, extra=[("User-to-User", "ref:%s" % d.ref)], fiable=True)
            self._mas_tarde(ESPERA_ECO, self._contesta_eco, d)
        elif d.numero == OCUPADO:
            self._contesta(d, 486)
        elif d.numero == DEVUELVE:
            self._contesta(d, 480)
            self._mas_tarde(ESPERA_DEVUELVE, self._devuelve, d.usuario, d.numero)
        else:
            self._contesta(d, 404)

    def _contesta_eco(self, d):
        # Sent outside the lock: the connection's thread may be waiting for it.
        with self.cerrojo:
            if d.estado != "sonando":
                return  # the phone gave up first
            d.estado = "contestada"
        self._contesta(d, 200, sdp(self._puerto_rtp()), [("User-to-User", "ref:%s" % d.ref)])

    def _devuelve(self, usuario, numero):
        d = self._llama({"usuario": usuario, "llamante": LLAMANTE_DEVUELVE, "nombre": NOMBRE_DEVUELVE,
                         "ref": self._nueva_ref("devuelve"), "dnis": numero}, automatica=True)
        escribe("sip", "devolvemos la llamada de %s a %s (ref %s, %s)" % (numero, usuario, d.ref, d.callid))
        self._mas_tarde(self.opciones.numeros_prueba_timbre, self._deja_de_sonar, d)

    def _deja_de_sonar(self, d):
        with self.cerrojo:
            if d.estado not in ("invitando", "sonando") or d.cancelada:
                return
            d.cancelada = True
        escribe("sip", "nadie contesta a %s: cancelamos %s" % (d.usuario, d.callid))
        self._envia(d, self._texto(d, "cancel", "", [], {}))

    def _anuncia_eco(self, d, cuerpo, direccion):
        eco = self.contexto.eco
        if eco is not None:
            eco.anuncia(d.callid, cuerpo)
            eco.direccion(d.callid, direccion)

    def _en_orden(self, d, m):
        if d.en_orden(m):
            return True
        self._responde(d, m, 500, "Server Internal Error")
        return False

    def _ack(self, _conexion, m):
        d = self._dialogo(m.valor("Call-ID") or "")
        if d is not None and d.estado == "contestada":
            d.estado = "confirmada"

    def _prack(self, conexion, m):
        d = self._dialogo(m.valor("Call-ID") or "")
        if d is None:
            conexion.envia([sm.respuesta(m, 481, "Call/Transaction Does Not Exist")])
            return
        if self._en_orden(d, m):
            self._responde(d, m, 200, "OK")

    def _bye(self, conexion, m):
        d = self._dialogo(m.valor("Call-ID") or "")
        if d is None:
            conexion.envia([sm.respuesta(m, 481, "Call/Transaction Does Not Exist")])
            return
        if not self._en_orden(d, m):
            return  # the call goes on, as with a standard far end
        d.estado = "terminada"
        self._responde(d, m, 200, "OK")

    def _cancel(self, conexion, m):
        d = self._dialogo(m.valor("Call-ID") or "")
        if d is None or d.rol != "uas":
            conexion.envia([sm.respuesta(m, 481, "Call/Transaction Does Not Exist")])
            return
        if d.al_cancel == "nada":
            return
        if d.al_cancel == "cruce":
            # Our 200 was already on its way when the CANCEL came.
            self._responde(d, d.invite, 200, "OK", sdp(self.opciones.sip_rtp_puerto),
                           [("Contact", "<sips:servicio@127.0.0.1:%d;transport=tls>" % self._puerto_sip())])
            self._responde(d, m, 200, "OK")
            d.estado = "contestada"
            return
        self._responde(d, m, 200, "OK")
        self._responde(d, d.invite, 487, "Request Terminated")
        d.estado = "terminada"

    def _notify(self, conexion, m):
        evento = m.valor("Event") or ""
        orden = _ORDEN.match(evento)
        if not orden:
            conexion.envia([sm.respuesta(m, 400, "Bad Event")], que="orden")
            escribe("sip", "NOTIFY del telefono sin orden valida: %r" % evento)
            return
        usuario = m.usuario("From")
        with self.cerrojo:
            rechazo = self.rechazo_ordenes
        if rechazo:
            conexion.envia([sm.respuesta(m, rechazo[0], rechazo[1])], que="orden")
            escribe("sip", "orden %s de %s rechazada: %d %s" % (orden.group(1), usuario, rechazo[0], rechazo[1]))
            return
        with self.cerrojo:
            # Kept before the answer: whoever has seen the 200 finds the order listed.
            self.ordenes.append({"usuario": usuario, "orden": orden.group(1), "mac": orden.group(2),
                                 "primera_linea": m.primera})
        conexion.envia([sm.respuesta(m, 200, "OK")], que="orden")
        with self.cerrojo:
            suyos = [d for d in self.dialogos.values() if d.rol == "uac" and d.usuario == usuario]
            sonando = [d for d in suyos if d.estado in ("invitando", "sonando")]
            # With no call ringing the order is about the one in progress.
            hablando = [] if sonando else [d for d in suyos if d.estado in ("contestada", "confirmada")]
        if orden.group(1).split(" ")[0] in CANCELA_CON_ORDEN:
            for d in sonando:
                escribe("sip", "orden %s de %s: cancelamos %s" % (orden.group(1), usuario, d.callid))
                d.cancelada = True
                self._envia(d, self._texto(d, "cancel", "", [], {}))
            for d in hablando:
                escribe("sip", "orden %s de %s: colgamos %s" % (orden.group(1), usuario, d.callid))
                d.estado = "terminada"
                self._envia(d, self._texto(d, "bye", "", [], {}))

    def _respuesta(self, _conexion, m):
        d = self._dialogo(m.valor("Call-ID") or "")
        if d is None:
            return
        to = m.valor("To") or ""
        if d.rol in ("uac", "fuera") and ";tag=" in to and not d.tag_telefono:
            d.tag_telefono = to.split(";tag=", 1)[1].split(";")[0]
        if m.valor("RSeq"):
            d.rseq_telefono = m.valor("RSeq").strip()
        cseq = m.valor("CSeq") or ""
        if d.reinvite is not None and cseq.endswith(" INVITE") and _numero_cseq(m) == d.reinvite["cseq"]:
            self._respuesta_reinvite(d, m)
            return
        if d.rol != "uac" or not cseq.endswith(" INVITE") or _numero_cseq(m) != d.cseq_invite:
            return
        if m.estado is not None and 100 < m.estado < 200:
            if not d.automatica or d.estado == "invitando":
                d.estado = "sonando"
            if d.automatica and m.valor("RSeq") and d.rseq_telefono != d.rseq_pedido:
                d.rseq_pedido = d.rseq_telefono
                self._envia(d, self._texto(d, "prack", "", [], {}))
        elif m.estado is not None and 200 <= m.estado < 300:
            if not d.automatica or d.estado in ("invitando", "sonando"):
                d.estado = "contestada"
                self._anuncia_eco(d, m.cuerpo, "sendrecv")
            if d.automatica:
                # Each 200 the phone repeats takes its ACK; one that crossed
                # our CANCEL is hung up at once.
                self._envia(d, self._texto(d, "ack", "", [], {}))
                if d.estado == "contestada":
                    d.estado = "confirmada"
                if d.cancelada and d.estado != "terminada":
                    d.estado = "terminada"
                    self._envia(d, self._texto(d, "bye", "", [], {}))
        elif m.estado is not None and m.estado >= 300:
            # A failure is acknowledged by the transaction itself.
            d.estado = "terminada"
            self._envia(d, self._texto(d, "ack_fallo", "", [], {}))

    def _respuesta_reinvite(self, d, m):
        """The phone's answer to the service's re-INVITE: kept, and a final
        one acknowledged; a 2xx tells the echo where the phone now sends from."""
        if m.estado is None or m.estado < 200:
            return
        d.reinvite["estado"], d.reinvite["sdp"] = m.estado, m.cuerpo or None
        if m.estado < 300 and m.cuerpo:
            eco = self.contexto.eco
            if eco is not None:
                eco.anuncia(d.callid, m.cuerpo)
        if m.estado < 300 and d.reinvite.get("sin_ack"):
            escribe("sip", "%s: sin ACK para el 200 del re-INVITE %d" % (d.callid, d.reinvite["cseq"]))
            return
        via = "SIP/2.0/TLS 127.0.0.1:%d;branch=%s" % (self._puerto_sip(), _rama()) if m.estado < 300 \
            else d.reinvite["via"]
        self._envia(d, self._texto(d, "ack_reinvite", "", [], {"via_ack": via,
                                                                "cseq_reinvite": d.reinvite["cseq"]}))


def _numero_cseq(m):
    numero = re.match(r"\s*(\d+)", m.valor("CSeq") or "")
    return int(numero.group(1)) if numero else 0


def _direccion(cuerpo):
    encontrada = "sendrecv"
    for linea in cuerpo.split("\r\n"):
        if linea in ("a=sendrecv", "a=sendonly", "a=recvonly", "a=inactive"):
            encontrada = linea[2:]
    return encontrada
