"""The service's RTP echo: one UDP socket on 127.0.0.1, at the port the
service's SDP names, that sends every datagram back to its sender, so that
a phone in a call hears its own voice. It is opened only with --rtp-eco.

The call side tells it where each call's phone sends from (the phone's
SDP) and in which direction the service's side of the call is; what
arrives is counted per call, with the RFC 2833 digits it carried, and is
not sent back while the service's side does not send (the phone holds)."""

import socket
import struct
import threading
import time

from comun import escribe
from control import ErrorOrden

EVENTOS_POR_OMISION = 101  # the telephone-event type of the service's own SDP
DIGITOS = "0123456789*#ABCD"


def anade_opciones(parser):
    g = parser.add_argument_group("RTP")
    g.add_argument("--rtp-eco", action="store_true",
                   help="devuelve cada datagrama RTP a quien lo manda, en el puerto de --sip-rtp-puerto "
                        "(0: uno libre, que el SDP anuncia)")


def destino_sdp(cuerpo):
    """(address, port, telephone-event types) of an SDP offer or answer, or
    None when it names no usable IPv4 audio."""
    direccion, puerto, eventos = None, None, set()
    for linea in (cuerpo or "").replace("\r\n", "\n").split("\n"):
        if linea.startswith("c=IN IP4 "):
            direccion = linea[len("c=IN IP4 "):].strip()
        elif linea.startswith("m=audio "):
            partes = linea.split()
            if len(partes) > 1 and partes[1].isdigit():
                puerto = int(partes[1])
        elif linea.startswith("a=rtpmap:") and "telephone-event/" in linea:
            tipo = linea[len("a=rtpmap:"):].split(" ", 1)[0]
            if tipo.isdigit():
                eventos.add(int(tipo))
    if not direccion or not puerto:
        return None
    return direccion, puerto, eventos or {EVENTOS_POR_OMISION}


def _cabecera_rtp(datos):
    """(type, timestamp, ssrc, payload) of an RTP packet, or None."""
    if len(datos) < 12 or datos[0] >> 6 != 2:
        return None
    primero, segundo, _, marca, ssrc = struct.unpack("!BBHII", datos[:12])
    inicio = 12 + 4 * (primero & 0x0F)
    if primero & 0x10:
        if len(datos) < inicio + 4:
            return None
        inicio += 4 + 4 * struct.unpack("!H", datos[inicio + 2:inicio + 4])[0]
    if len(datos) < inicio:
        return None
    return segundo & 0x7F, marca, ssrc, datos[inicio:]


class _Llamada:
    def __init__(self, callid):
        self.callid = callid
        self.remitentes = []
        self.paquetes = self.bytes = self.devueltos = 0
        self.tipos = {}
        self.digitos = ""
        self.ultimo_evento = None  # ((ssrc, timestamp), (ssrc, start)) of the digit being sent
        self.primero = self.ultimo = None

    def publica(self):
        return {"callid": self.callid, "remitentes": list(self.remitentes), "paquetes": self.paquetes,
                "bytes": self.bytes, "devueltos": self.devueltos, "digitos": self.digitos,
                "tipos": {str(t): n for t, n in sorted(self.tipos.items())}, "primero": self.primero,
                "ultimo": self.ultimo}


class Parte:
    def __init__(self, contexto):
        self.activo = bool(contexto.opciones.rtp_eco)
        self.puerto_pedido = contexto.opciones.sip_rtp_puerto
        self.puerto = None
        self.cerrojo = threading.Lock()
        self.parada = threading.Event()
        self._socket = None
        self._hilo = None
        self._reinicia()
        if self.activo:
            contexto.eco = self
        contexto.cuentas.al_reiniciar.append(self._reinicia)
        contexto.control.registra("rtp.eco", self._orden_eco)

    def _reinicia(self):
        with self.cerrojo:
            self.llamadas = {}   # callid, or "ip:port" of a sender of no known call -> _Llamada
            self.origenes = {}   # (ip, port) -> callid, the newest call from there
            self.eventos = {}    # callid -> telephone-event types
            self.mudas = set()   # calls whose service side does not send

    # What the call side tells.

    def anuncia(self, callid, cuerpo):
        """The phone's SDP of a call: where its RTP comes from."""
        destino = destino_sdp(cuerpo)
        if destino is None:
            return
        with self.cerrojo:
            self.origenes[(destino[0], destino[1])] = callid
            self.eventos[callid] = destino[2]

    def direccion(self, callid, direccion):
        """The direction of the service's side of a call, as its SDP says."""
        with self.cerrojo:
            if direccion in ("sendrecv", "sendonly"):
                self.mudas.discard(callid)
            else:
                self.mudas.add(callid)

    # The socket.

    def arranca(self):
        if not self.activo:
            return {}
        self._socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            self._socket.bind(("127.0.0.1", self.puerto_pedido))
        except OSError:
            self._socket.close()
            raise
        self._socket.settimeout(0.2)
        self.puerto = self._socket.getsockname()[1]
        self._hilo = threading.Thread(target=self._bucle, name="rtp-eco", daemon=True)
        self._hilo.start()
        escribe("rtp", "eco en 127.0.0.1:%d" % self.puerto)
        return {"rtp": self.puerto}

    def para(self):
        self.parada.set()
        if self._hilo:
            self._hilo.join(2)
        if self._socket:
            self._socket.close()

    def _bucle(self):
        while not self.parada.is_set():
            try:
                datos, origen = self._socket.recvfrom(65536)
            except TimeoutError:
                continue
            except OSError as e:
                escribe("rtp", "el eco se para: %s" % e)
                return
            if self._anota(datos, origen):
                try:
                    self._socket.sendto(datos, origen)
                except OSError as e:
                    escribe("rtp", "no se pudo devolver a %s:%d: %s" % (origen[0], origen[1], e))

    def _anota(self, datos, origen):
        """Counts a datagram for its call; True when it goes back."""
        with self.cerrojo:
            callid = self.origenes.get(origen)
            clave = callid or "%s:%d" % origen
            llamada = self.llamadas.get(clave)
            if llamada is None:
                llamada = self.llamadas[clave] = _Llamada(callid)
                escribe("rtp", "primer datagrama de %s:%d (%s)" % (origen[0], origen[1], callid or "sin llamada"))
            remitente = "%s:%d" % origen
            if remitente not in llamada.remitentes:
                llamada.remitentes.append(remitente)
            llamada.paquetes += 1
            llamada.bytes += len(datos)
            llamada.ultimo = time.time()
            llamada.primero = llamada.primero or llamada.ultimo
            rtp = _cabecera_rtp(datos)
            if rtp is not None:
                tipo, marca, ssrc, carga = rtp
                llamada.tipos[tipo] = llamada.tipos.get(tipo, 0) + 1
                # A digit is sent as several packets: of one timestamp, or (as
                # the phone sends them) each with the current timestamp and
                # the duration since the digit's start. Either names the digit.
                if tipo in self.eventos.get(callid, {EVENTOS_POR_OMISION}) and len(carga) >= 4 \
                        and carga[0] < len(DIGITOS):
                    inicio = (marca - struct.unpack("!H", carga[2:4])[0]) & 0xFFFFFFFF
                    previo = llamada.ultimo_evento
                    if previo is None or ((ssrc, marca) != previo[0] and (ssrc, inicio) != previo[1]):
                        llamada.digitos += DIGITOS[carga[0]]
                    llamada.ultimo_evento = ((ssrc, marca), (ssrc, inicio))
            devuelve = callid not in self.mudas
            if devuelve:
                llamada.devueltos += 1
            return devuelve

    # Control command.

    def _orden_eco(self, p):
        if not self.activo:
            raise ErrorOrden("el eco RTP no esta abierto (--rtp-eco)")
        with self.cerrojo:
            llamadas = [ll.publica() for clave, ll in self.llamadas.items()
                        if not p.get("callid") or clave == p["callid"]]
        return {"puerto": self.puerto, "llamadas": llamadas}
