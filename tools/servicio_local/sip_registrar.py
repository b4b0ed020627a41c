"""The service's SIP server on loopback: TLS connections from the phone,
the registrar with digest authentication, and the connection of each
registered user, through which later requests reach it.

Each connection has one thread that does all its reading and writing (a
TLS object is not shared between threads). Requests other than REGISTER go
to the handlers in Parte.manejadores (method -> f(conexion, mensaje)),
which the call flows fill; without one a request is answered 501. Every
message received and sent is logged and kept for the control channel."""

import fcntl
import hmac
import re
import secrets
import socket
import ssl
import struct
import termios
import threading
import time

import sip_mensajes as sm
from comun import escribe
from control import ErrorOrden

PUERTO_SIP = 26080
ESPERA_LECTURA = 0.05  # seconds a connection's thread waits for bytes before it looks at its queue
PLAZO_HANDSHAKE = 10
PLAZO_ENVIO = 5
VALIDEZ = 3600

# The phone's REGISTER, header by header; Authorization and Event are optional.
ORDEN_REGISTER = ("Call-ID", "From", "To", "CSeq", "User-Agent", "Via", "Contact", "Authorization", "Max-Forwards",
                  "Expires", "Event", "Allow", "Supported", "Content-Length")
OPCIONALES_REGISTER = ("Authorization", "Event")

# Answers to a user's next REGISTERs, set from the control channel, and how
# many REGISTERs each takes when not told (None: until changed).
VARIANTES = {
    "403": None,          # 403 Forbidden
    "rechazo": None,      # "<estado> <razon>", a refusal of any status and reason phrase (400 Wrong User/Passwd)
    "302": None,          # 302 Moved Temporarily
    "401_expires": None,  # challenges carry "Expires: <expires>" (600)
    "401_token": None,    # challenges carry "Event: deviceTokenHex=<largo hex digits>, nomolestar=<n>"
    "nonce_nuevo": 1,     # a REGISTER with Authorization gets a 401 with a fresh nonce, even a good one
    "silencio": None,     # no answer
    "cierra": 1,          # the connection is closed, unanswered
    "concede": None,      # the 200 grants <segundos> (Expires and the Contact's expires=) instead of an hour
}


def anade_opciones(parser):
    g = parser.add_argument_group("SIP (registrador sobre TLS)")
    g.add_argument("--sip-puerto", type=int, nargs="?", const=PUERTO_SIP, metavar="PUERTO",
                   help="abre el servidor SIP sobre TLS (sin valor: %d; 0: uno libre)" % PUERTO_SIP)
    g.add_argument("--dominios", default="pralix.example,sip.pralix.example,brisanter.example,tarvolintesk.example",
                   help="dominios SIP del servicio, separados por comas")
    g.add_argument("--sip-realm", default="pralix.example", help="realm de los retos de digest")
    g.add_argument("--sip-estavivo", type=float, default=0, metavar="SEGUNDOS",
                   help="manda ESTAVIVO a cada conexion cada tantos segundos (0: nunca)")
    g.add_argument("--sip-nonce-nuevo", action="store_true",
                   help="a un digest malo, 401 con un nonce nuevo (por omision, con el mismo)")


def _rechazo(p):
    """The status and reason phrase of a "rechazo": a final refusal, one line of text."""
    estado, razon = p.get("estado", 400), p.get("razon", "Wrong User/Passwd")
    if isinstance(estado, bool) or not isinstance(estado, int) or not 300 <= estado <= 699:
        raise ErrorOrden("estado de rechazo invalido: %r (300 a 699)" % (estado,))
    if not isinstance(razon, str) or not razon or any(ord(c) < 32 or ord(c) == 127 for c in razon):
        raise ErrorOrden("razon de rechazo invalida: %r (una linea de texto)" % (razon,))
    return estado, razon


def _texto_log(texto):
    return texto.replace("\r\n", "\n    ").rstrip()


class Conexion:
    """One phone connection. envia() and cierra() may be called from any
    thread; the connection's own thread carries them out."""

    def __init__(self, parte, crudo, direccion, numero):
        self.parte, self.crudo, self.direccion, self.id = parte, crudo, direccion, numero
        self.tls = None
        # A second descriptor of the socket: the TLS object takes the first,
        # and corta() must reach it even in the handshake.
        self._duplicado = socket.fromfd(crudo.fileno(), crudo.family, crudo.type)
        self.usuarios = []
        self.abierta = True
        self._pendientes = []
        self._cerrojo = threading.Lock()
        self._hilo = threading.Thread(target=self._bucle, name="sip-%d" % numero, daemon=True)

    def arranca(self):
        self._hilo.start()

    def espera_fin(self, segundos):
        self._hilo.join(segundos)

    def envia(self, trozos, pausa=0.05, que=None):
        """Writes each piece as a TLS record of its own, with a pause between
        them. True when all went out."""
        trozos = [t.encode("utf-8") if isinstance(t, str) else t for t in trozos]
        return self._pide(lambda: self._escribe(trozos, pausa, que))

    def espera_entregado(self, plazo):
        """Waits until the phone's side has acknowledged every byte written,
        so that its next read finds them all. False when some are still in
        flight after plazo seconds."""
        fin = time.monotonic() + plazo
        while True:
            try:
                pendiente = struct.unpack("i", fcntl.ioctl(self._duplicado.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]
            except (OSError, ValueError):
                return False
            if pendiente == 0:
                return True
            if time.monotonic() >= fin:
                return False
            time.sleep(0.001)

    def cierra(self):
        return self._pide(self._termina)

    def corta(self):
        """Ends the connection whatever it is doing, even a handshake."""
        if self.tls is None or not self.cierra():
            try:
                self._duplicado.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.espera_fin(PLAZO_ENVIO)

    def _pide(self, accion):
        if threading.current_thread() is self._hilo:
            return accion()
        hecho, resultado = threading.Event(), []
        with self._cerrojo:
            if not self.abierta:
                return False
            self._pendientes.append((accion, hecho, resultado))
        if not hecho.wait(PLAZO_ENVIO):
            return False
        return bool(resultado and resultado[0])

    def _escribe(self, trozos, pausa, que):
        try:
            for i, t in enumerate(trozos):
                if i:
                    time.sleep(pausa)
                self.tls.sendall(t)
                self.parte.anota(self, "enviado", t.decode("utf-8", "replace"), que)
            return True
        except (OSError, ssl.SSLError) as e:
            escribe("sip", "conexion %d: no se pudo enviar: %s" % (self.id, e))
            self.abierta = False
            return False

    def _termina(self):
        escribe("sip", "conexion %d: la cerramos" % self.id)
        self.abierta = False
        return True

    def _atiende_pendientes(self):
        with self._cerrojo:
            pendientes, self._pendientes = self._pendientes, []
        for accion, hecho, resultado in pendientes:
            resultado.append(accion() if self.abierta else False)
            hecho.set()

    def _bucle(self):
        try:
            self.crudo.settimeout(PLAZO_HANDSHAKE)
            self.tls = self.parte.contexto_tls.wrap_socket(self.crudo, server_side=True)
        except (OSError, ssl.SSLError) as e:
            escribe("sip", "conexion %d de %s:%d: handshake fallido: %s" % (self.id, self.direccion[0],
                                                                              self.direccion[1], e))
            self.crudo.close()
            self._duplicado.close()
            self.parte.olvida(self)
            return
        escribe("sip", "conexion %d de %s:%d: %s" % (self.id, self.direccion[0], self.direccion[1], self.tls.version()))
        self.tls.settimeout(ESPERA_LECTURA)
        encuadre = sm.Encuadre()
        periodo = self.parte.opciones.sip_estavivo
        ultimo_vivo = time.monotonic()
        try:
            while self.abierta and not self.parte.parada.is_set():
                self._atiende_pendientes()
                if not self.abierta:
                    break
                try:
                    datos = self.tls.recv(65536)
                except (TimeoutError, ssl.SSLWantReadError):
                    datos = None
                if datos == b"":
                    escribe("sip", "conexion %d: el telefono la cerro" % self.id)
                    break
                if datos:
                    for tipo, item in encuadre.mete(datos):
                        self.parte.recibe(self, tipo, item)
                if periodo > 0 and time.monotonic() - ultimo_vivo >= periodo:
                    ultimo_vivo = time.monotonic()
                    self._escribe([b"ESTAVIVO"], 0, None)
        except sm.ErrorEncuadre as e:
            escribe("sip", "conexion %d: flujo roto: %s" % (self.id, e))
        except (OSError, ssl.SSLError) as e:
            escribe("sip", "conexion %d: %s: %s" % (self.id, type(e).__name__, e))
        finally:
            with self._cerrojo:
                self.abierta = False
                pendientes, self._pendientes = self._pendientes, []
            for _, hecho, resultado in pendientes:
                resultado.append(False)
                hecho.set()
            self._cierra_socket()
            self.parte.olvida(self)

    def _cierra_socket(self):
        try:
            self.tls.settimeout(0.5)
            self.tls.unwrap().close()
        except (OSError, ssl.SSLError, ValueError):
            pass
        for s in (self.crudo, self._duplicado):
            try:
                s.close()
            except OSError:
                pass


class Parte:
    def __init__(self, contexto):
        self.contexto = contexto
        self.opciones = contexto.opciones
        self.parada = threading.Event()
        self.cerrojo = threading.RLock()
        self.dominios = [d.strip() for d in self.opciones.dominios.split(",") if d.strip()]
        self.realm = self.opciones.sip_realm
        self.manejadores = {}
        contexto.sip = self
        self.conexiones = {}
        self.escucha = None
        self.puerto = None  # of the listener, kept while it is closed
        self._hilo = None
        self._numero = 0
        self._reinicia()
        contexto.cuentas.al_reiniciar.append(self._reinicia)
        contexto.cuentas.lectores["sip"] = self._lee_cuenta
        c = contexto.control
        c.registra("sip.variante", self._orden_variante)
        c.registra("sip.variantes", lambda _: {"variantes": self._copia(self.variantes)})
        c.registra("sip.mensajes", self._orden_mensajes)
        c.registra("sip.borra_mensajes", self._orden_borra_mensajes)
        c.registra("sip.desviaciones", self._orden_desviaciones)
        c.registra("sip.registrados", lambda _: {"registrados": self._copia(self.registrados)})
        c.registra("sip.conexiones", self._orden_conexiones)
        c.registra("sip.envia", self._orden_envia)
        c.registra("sip.cierra", self._orden_cierra)
        c.registra("sip.escucha", self._orden_escucha)

    # State.

    def _reinicia(self):
        with self.cerrojo:
            self.registrados = {}  # user -> {"conexion": id, "hasta": time}
            self.nonces = {}       # nonce given -> user
            self.variantes = {}    # user -> {"tipo": ..., "veces": n or None, parameters}
            self.mensajes = []
            # The received messages whose handler has not returned yet.
            self.atendiendo = []

    def _copia(self, datos):
        with self.cerrojo:
            return {k: dict(v) for k, v in datos.items()}

    def _lee_cuenta(self, usuario):
        with self.cerrojo:
            r = self.registrados.get(usuario)
            return {"registrado": r is not None, "hasta": r["hasta"] if r else None,
                    "variante": dict(self.variantes[usuario]) if usuario in self.variantes else None}

    def anota(self, conexion, sentido, texto, que=None, desviaciones=(), atendiendo=False):
        """Keeps and logs a message (or keep-alive token) received or sent;
        atendiendo: kept as being handled until atendido."""
        m = sm.Mensaje(texto) if texto not in ("SIGOVIVO", "ESTAVIVO", "VIVOSIGO") else None
        with self.cerrojo:
            entrada = {"n": len(self.mensajes), "hora": time.time(), "conexion": conexion.id, "sentido": sentido,
                       "primera_linea": m.primera if m else texto,
                       "cabeceras": [[n, v] for n, v in m.cabeceras] if m else [],
                       "cuerpo": m.cuerpo if m else "", "usuario": m.usuario("To") if m else None,
                       "desviaciones": list(desviaciones)}
            if que:
                entrada["que"] = que
            self.mensajes.append(entrada)
            if atendiendo:
                self.atendiendo.append(entrada)
        flecha = ">>>" if sentido == "recibido" else "<<<"
        escribe("sip", "%s conexion %d (%d bytes):\n    %s" % (flecha, conexion.id, len(texto), _texto_log(texto)))
        for d in desviaciones:
            escribe("sip", "DESVIACION conexion %d: %s" % (conexion.id, d))
        return entrada

    def atendido(self, entrada):
        """Whether the service is done with a kept message: its handler,
        which may change the dialog a waiter then acts on, has returned."""
        with self.cerrojo:
            return not any(e is entrada for e in self.atendiendo)

    def conexion_de(self, usuario):
        """The connection a user registered from (or last sent a REGISTER on)."""
        with self.cerrojo:
            r = self.registrados.get(usuario)
            if r and r["conexion"] in self.conexiones:
                return self.conexiones[r["conexion"]]
            for c in sorted(self.conexiones.values(), key=lambda c: -c.id):
                if usuario in c.usuarios:
                    return c
        return None

    def olvida(self, conexion):
        with self.cerrojo:
            self.conexiones.pop(conexion.id, None)
            for usuario in [u for u, r in self.registrados.items() if r["conexion"] == conexion.id]:
                escribe("sip", "%s deja de estar registrado: su conexion %d se cerro" % (usuario, conexion.id))
                del self.registrados[usuario]

    # What arrives.

    def recibe(self, conexion, tipo, item):
        if tipo == "vivo":
            self.anota(conexion, "recibido", item.decode())
            return
        m = sm.Mensaje(item)
        desviaciones = self._revisa_register(m) if m.metodo == "REGISTER" else []
        entrada = self.anota(conexion, "recibido", item, desviaciones=desviaciones, atendiendo=True)
        try:
            self._atiende(conexion, m)
        finally:
            with self.cerrojo:
                self.atendiendo = [e for e in self.atendiendo if e is not entrada]

    def _atiende(self, conexion, m):
        if m.metodo == "REGISTER":
            self._register(conexion, m)
            return
        manejador = self.manejadores.get("respuesta" if m.es_respuesta else m.metodo)
        if manejador:
            manejador(conexion, m)
        elif not m.es_respuesta and m.metodo != "ACK":
            conexion.envia([sm.respuesta(m, 501, "Not Implemented")])

    def _revisa_register(self, m):
        """How a REGISTER departs from the phone's form."""
        d = []
        linea = re.fullmatch(r"REGISTER sips:(\S+):%d SIP/2\.0" % PUERTO_SIP, m.primera)
        if not linea:
            d.append("linea de peticion: %s" % m.primera)
        elif linea.group(1) not in self.dominios and linea.group(1) != "127.0.0.1":
            d.append("host de la peticion fuera del servicio: %s" % linea.group(1))
        nombres = m.nombres()
        esperado = [n for n in ORDEN_REGISTER if n in nombres or n not in OPCIONALES_REGISTER]
        if nombres != esperado:
            d.append("cabeceras: %s; se esperaba %s" % (", ".join(nombres), ", ".join(esperado)))
        usuario = m.usuario("To")
        formas = {
            "CSeq": r"\d+ REGISTER",
            "Via": r"SIP/2\.0/TLS \S+:%d;branch=z9hG4bK\S+" % PUERTO_SIP,
            "Contact": r"<sips:%s@\S+:%d;transport=tls>" % (re.escape(usuario or ""), PUERTO_SIP),
            "Max-Forwards": r"70",
            "Expires": r"\d+",
            "Content-Length": r"0",
        }
        for nombre, forma in formas.items():
            v = m.valor(nombre)
            if v is not None and not re.fullmatch(forma, v):
                d.append("%s: %s" % (nombre, v))
        if m.valor("Event") is not None and m.valor("Expires") != "0":
            d.append("Event sin Expires: 0")
        auth = m.valor("Authorization")
        if auth is not None:
            p = sm.parametros_digest(auth)
            if p is None:
                d.append("Authorization ilegible: %s" % auth)
            else:
                host = linea.group(1) if linea else ""
                esperados = {"username": usuario, "algorithm": "MD5", "qop": "auth",
                             "uri": "sips:%s:%d" % (host, PUERTO_SIP)}
                for clave, valor in esperados.items():
                    if p.get(clave) != valor:
                        d.append("Authorization %s=%s; se esperaba %s" % (clave, p.get(clave), valor))
                if not re.fullmatch(r"\d{8}", p.get("nc", "")):
                    d.append("Authorization nc=%s" % p.get("nc"))
                if not re.fullmatch(r"[0-9a-f]{8}", p.get("cnonce", "")):
                    d.append("Authorization cnonce=%s" % p.get("cnonce"))
                if "opaque" in p:
                    d.append("Authorization con opaque")
        return d

    def _toma_variante(self, usuario, con_autorizacion):
        with self.cerrojo:
            v = self.variantes.get(usuario)
            if not v or (v["tipo"] in ("nonce_nuevo", "concede") and not con_autorizacion):
                return None
            copia = dict(v)
            if v["veces"] is not None:
                v["veces"] -= 1
                if v["veces"] <= 0:
                    del self.variantes[usuario]
            return copia

    def _reto(self, conexion, m, usuario, variante, nonce=None):
        if nonce is None:
            nonce = secrets.token_hex(16)
            with self.cerrojo:
                self.nonces[nonce] = usuario
        extra = [("WWW-Authenticate", 'Digest realm="%s", nonce="%s", qop="auth", algorithm=MD5' % (self.realm, nonce))]
        if variante and variante["tipo"] == "401_expires":
            extra.append(("Expires", str(variante.get("expires", 600))))
        if variante and variante["tipo"] == "401_token":
            largo = int(variante.get("largo", 64))
            token = (secrets.token_hex(largo // 2 + 1))[:largo]
            extra.append(("Event", "deviceTokenHex=%s, nomolestar=%d" % (token, int(variante.get("nomolestar", 0)))))
        conexion.envia([sm.respuesta(m, 401, "Unauthorized", extra)])

    def _register(self, conexion, m):
        usuario = m.usuario("To")
        if usuario and usuario not in conexion.usuarios:
            conexion.usuarios.append(usuario)
        auth = m.valor("Authorization")
        variante = self._toma_variante(usuario, auth is not None)
        tipo = variante["tipo"] if variante else None
        if tipo == "silencio":
            escribe("sip", "REGISTER de %s sin respuesta (variante silencio)" % usuario)
            return
        if tipo == "cierra":
            conexion.cierra()
            return
        if tipo == "403":
            conexion.envia([sm.respuesta(m, 403, "Forbidden")])
            return
        if tipo == "rechazo":
            conexion.envia([sm.respuesta(m, variante["estado"], variante["razon"])])
            return
        if tipo == "302":
            conexion.envia([sm.respuesta(m, 302, "Moved Temporarily",
                                         [("Contact", "<sips:%s@127.0.0.1:%d;transport=tls>" % (usuario, PUERTO_SIP))])])
            return
        cuenta = self.contexto.cuentas.valores(usuario) if usuario else None
        if cuenta is None:
            escribe("sip", "REGISTER de un usuario sin cuenta: %s" % usuario)
            conexion.envia([sm.respuesta(m, 404, "Not Found")])
            return
        p = sm.parametros_digest(auth) if auth else None
        if p is None or tipo == "nonce_nuevo":
            self._reto(conexion, m, usuario, variante)
            return
        with self.cerrojo:
            conocido = self.nonces.get(p.get("nonce")) == usuario
        if not conocido:
            escribe("sip", "REGISTER de %s con un nonce que no dimos: reto nuevo" % usuario)
            self._reto(conexion, m, usuario, variante)
            return
        esperado = sm.digest(usuario, self.realm, cuenta["password"], "REGISTER", p.get("uri", ""), p["nonce"],
                             p.get("nc"), p.get("cnonce"), p.get("qop"), p.get("algorithm", "MD5"))
        if p.get("username") != usuario or p.get("realm") != self.realm or \
                not hmac.compare_digest(esperado, p.get("response", "")):
            escribe("sip", "REGISTER de %s con un digest malo" % usuario)
            self._reto(conexion, m, usuario, variante, None if self.opciones.sip_nonce_nuevo else p["nonce"])
            return
        self._acepta(conexion, m, usuario, cuenta, variante)

    def _acepta(self, conexion, m, usuario, cuenta, variante=None):
        baja = (m.valor("Expires") or "").strip() == "0"
        concedido = int(variante.get("segundos", VALIDEZ)) if variante and variante["tipo"] == "concede" else VALIDEZ
        validez = 0 if baja else concedido
        with self.cerrojo:
            if baja:
                self.registrados.pop(usuario, None)
            else:
                self.registrados[usuario] = {"conexion": conexion.id, "hasta": time.time() + validez}
        extra = [("Contact", "%s;expires=%d" % (m.valor("Contact") or "", validez)), ("Expires", str(validez)),
                 ("Authentication-Info", "bd=%d cd=%d %s" % (int(cuenta.get("bd", 1)), int(cuenta.get("cd", 0)),
                                                             cuenta.get("marca", "brisanter")))]
        if cuenta.get("manda_printf"):
            extra.append(("Allow", "INVITE, ACK, BYE, CANCEL, OPTIONS, NOTIFY, MANDA_PRINTF"))
        escribe("sip", "%s %s" % (usuario, "se da de baja" if baja else "registrado por %d s" % validez))
        conexion.envia([sm.respuesta(m, 200, "OK", extra)])

    # Control commands.

    def _conexion_pedida(self, p):
        if "conexion" in p:
            with self.cerrojo:
                c = self.conexiones.get(int(p["conexion"]))
        elif "usuario" in p:
            c = self.conexion_de(str(p["usuario"]))
        else:
            raise ErrorOrden("falta \"usuario\" o \"conexion\"")
        if c is None:
            raise ErrorOrden("no hay conexion para %s" % p.get("usuario", p.get("conexion")))
        return c

    def _orden_variante(self, p):
        usuario, tipo = str(p["usuario"]), p.get("tipo")
        with self.cerrojo:
            if tipo == "normal":
                self.variantes.pop(usuario, None)
                return {}
            if tipo not in VARIANTES:
                raise ErrorOrden("variante desconocida: %s (hay %s, normal)" % (tipo, ", ".join(sorted(VARIANTES))))
            v = {k: x for k, x in p.items() if k not in ("orden", "usuario")}
            if tipo == "rechazo":
                v["estado"], v["razon"] = _rechazo(p)
            v["veces"] = int(p["veces"]) if p.get("veces") is not None else VARIANTES[tipo]
            self.variantes[usuario] = v
        return {}

    def _orden_mensajes(self, p):
        desde, sentido = int(p.get("desde", 0)), p.get("sentido", "recibido")
        with self.cerrojo:
            lista = [dict(e) for e in self.mensajes[desde:]
                     if sentido in ("todos", e["sentido"])
                     and (not p.get("usuario") or e["usuario"] == p["usuario"])
                     and (not p.get("metodo") or e["primera_linea"].startswith(p["metodo"]))]
            return {"mensajes": lista, "total": len(self.mensajes)}

    def _orden_borra_mensajes(self, _):
        with self.cerrojo:
            self.mensajes = []
        return {}

    def _orden_desviaciones(self, _):
        with self.cerrojo:
            return {"desviaciones": [{"n": e["n"], "desviacion": d} for e in self.mensajes for d in e["desviaciones"]]}

    def _orden_conexiones(self, _):
        with self.cerrojo:
            return {"conexiones": [{"id": c.id, "usuarios": list(c.usuarios), "puerto": c.direccion[1]}
                                   for c in self.conexiones.values()]}

    def _orden_envia(self, p):
        c = self._conexion_pedida(p)
        trozos = p.get("trozos") or [p["texto"]]
        if not c.envia([str(t) for t in trozos], float(p.get("pausa_ms", 50)) / 1000, "orden"):
            raise ErrorOrden("no se pudo enviar por la conexion %d" % c.id)
        # The reply means "it is there": a loaded machine may still hold the
        # last records in the loopback's queues.
        if not c.espera_entregado(PLAZO_ENVIO):
            escribe("sip", "conexion %d: lo enviado sigue sin entregar" % c.id)
        return {"conexion": c.id}

    def _orden_cierra(self, p):
        c = self._conexion_pedida(p)
        c.cierra()
        c.espera_fin(PLAZO_ENVIO)
        return {"conexion": c.id}

    def _orden_escucha(self, p):
        abierta = p.get("abierta")
        if not isinstance(abierta, bool):
            raise ErrorOrden("\"abierta\": true o false")
        if self.puerto is None:
            raise ErrorOrden("no hay servidor SIP (--sip-puerto)")
        if abierta and self.escucha is None:
            self._abre(self.puerto)
        elif not abierta and self.escucha is not None:
            self._cierra_escucha()
            with self.cerrojo:
                conexiones = list(self.conexiones.values())
            for c in conexiones:
                c.corta()
            escribe("sip", "escucha cerrada y %d conexiones cortadas" % len(conexiones))
        return {"abierta": self.escucha is not None, "puerto": self.puerto}

    # Listener.

    def arranca(self):
        puerto = self.opciones.sip_puerto
        if puerto is None:
            return {}
        self.contexto_tls = self.contexto.certificados.contexto_servidor()
        self.puerto = self._abre(puerto)
        return {"sip": self.puerto}

    def _abre(self, puerto):
        """Listens again on the same port: a phone that lost it reconnects."""
        escucha = socket.create_server(("127.0.0.1", puerto))
        escucha.settimeout(0.2)
        self.escucha = escucha
        self._hilo = threading.Thread(target=self._acepta_conexiones, args=(escucha,), name="sip-escucha",
                                      daemon=True)
        self._hilo.start()
        escribe("sip", "escuchando en 127.0.0.1:%d" % escucha.getsockname()[1])
        return escucha.getsockname()[1]

    def _cierra_escucha(self):
        escucha, self.escucha = self.escucha, None
        if escucha is not None:
            escucha.close()
            self._hilo.join(2)

    def _acepta_conexiones(self, escucha):
        while not self.parada.is_set() and self.escucha is escucha:
            try:
                crudo, direccion = escucha.accept()
            except TimeoutError:
                continue
            except OSError:
                break
            with self.cerrojo:
                self._numero += 1
                c = Conexion(self, crudo, direccion, self._numero)
                self.conexiones[c.id] = c
            c.arranca()

    def para(self):
        self.parada.set()
        self._cierra_escucha()
        with self.cerrojo:
            conexiones = list(self.conexiones.values())
        for c in conexiones:
            c.espera_fin(2)
