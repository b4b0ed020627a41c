"""A far end that holds a call the old way, over UDP through kamailio: it
registers (digest), calls the phone, sends a re-INVITE and at once its
CANCEL (a PBX giving up on it: the call must go on), holds the call with a
re-INVITE whose connection address is 0.0.0.0 (RFC 2543, still sent by many
PBXs), resumes
it with its real address, sends speech (PCMA) to the phone's port and waits
for the phone's BYE. Each step is printed; the exit status is 0 when the
phone answered every offer as RFC 3264 asks and hung up, 1 otherwise.

    retencion_antigua.py PUERTO_KAMAILIO USUARIO CLAVE LLAMADO SEGUNDOS"""

import hashlib
import re
import secrets
import socket
import sys
import time


def falla(texto):
    print("FALLO: %s" % texto, flush=True)
    sys.exit(1)


class Agente:
    def __init__(self, puerto_kamailio, usuario, clave, plazo):
        self.kamailio = ("127.0.0.1", puerto_kamailio)
        self.usuario, self.clave = usuario, clave
        self.fin = time.monotonic() + plazo
        self.sip = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sip.bind(("127.0.0.1", 0))
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(("127.0.0.1", 0))
        self.puerto = self.sip.getsockname()[1]
        self.cseq = secrets.randbelow(1000) + 1

    def via(self):
        return "SIP/2.0/UDP 127.0.0.1:%d;rport;branch=z9hG4bK%s" % (self.puerto, secrets.token_hex(6))

    def envia(self, texto):
        self.sip.sendto(texto.encode("latin-1"), self.kamailio)

    def recibe(self):
        """The next message (first line, headers, body) before the time runs out."""
        while True:
            resto = self.fin - time.monotonic()
            if resto <= 0:
                falla("sin respuesta a tiempo")
            self.sip.settimeout(resto)
            try:
                datos, origen = self.sip.recvfrom(65535)
            except socket.timeout:
                falla("sin respuesta a tiempo")
            texto = datos.decode("latin-1")
            cabeza, _, cuerpo = texto.partition("\r\n\r\n")
            lineas = cabeza.split("\r\n")
            cabeceras = []
            for l in lineas[1:]:
                nombre, _, valor = l.partition(":")
                cabeceras.append((nombre.strip().lower(), valor.strip()))
            return lineas[0], cabeceras, cuerpo, origen

    @staticmethod
    def valor(cabeceras, nombre):
        return next((v for n, v in cabeceras if n == nombre), "")

    def peticion(self, metodo, uri, cabeceras, cuerpo="", via=None):
        lineas = ["%s %s SIP/2.0" % (metodo, uri), "Via: " + (via or self.via()), "Max-Forwards: 70"] + cabeceras
        if cuerpo:
            lineas.append("Content-Type: application/sdp")
        lineas.append("Content-Length: %d" % len(cuerpo.encode("latin-1")))
        self.envia("\r\n".join(lineas) + "\r\n\r\n" + cuerpo)

    def final(self, metodo):
        """The final answer to our last request of that method; requests of
        the other side meanwhile are answered 200."""
        while True:
            primera, cabeceras, cuerpo, origen = self.recibe()
            if not primera.startswith("SIP/2.0 "):
                self.responde(primera, cabeceras, origen)
                continue
            if not self.valor(cabeceras, "cseq").endswith(" " + metodo):
                continue
            estado = int(primera.split()[1])
            if estado >= 200:
                return estado, cabeceras, cuerpo

    def responde(self, primera, cabeceras, origen, estado=200):
        lineas = ["SIP/2.0 %d %s" % (estado, "OK")]
        lineas += ["%s: %s" % ({"via": "Via", "from": "From", "to": "To", "call-id": "Call-ID",
                                "cseq": "CSeq"}[n], v) for n, v in cabeceras if n in ("via", "from", "to",
                                                                                       "call-id", "cseq")]
        lineas.append("Content-Length: 0")
        self.sip.sendto(("\r\n".join(lineas) + "\r\n\r\n").encode("latin-1"), origen)
        return primera.split(" ", 1)[0]

    def registra(self):
        uri = "sip:127.0.0.1:%d" % self.kamailio[1]
        callid, tag = secrets.token_hex(8) + "@127.0.0.1", secrets.token_hex(4)
        autorizacion = []
        for _ in range(2):
            self.cseq += 1
            self.peticion("REGISTER", uri, ["From: <sip:%s@127.0.0.1>;tag=%s" % (self.usuario, tag),
                                            "To: <sip:%s@127.0.0.1>" % self.usuario, "Call-ID: " + callid,
                                            "CSeq: %d REGISTER" % self.cseq,
                                            "Contact: <sip:%s@127.0.0.1:%d>" % (self.usuario, self.puerto),
                                            "Expires: 600"] + autorizacion)
            estado, cabeceras, _ = self.final("REGISTER")
            if estado == 200:
                print("registrado %s" % self.usuario, flush=True)
                return
            reto = self.valor(cabeceras, "www-authenticate")
            if estado != 401 or not reto:
                break
            campos = dict(re.findall(r'(\w+)="?([^",]*)"?', reto))
            ha1 = hashlib.md5(("%s:%s:%s" % (self.usuario, campos["realm"], self.clave)).encode()).hexdigest()
            ha2 = hashlib.md5(("REGISTER:%s" % uri).encode()).hexdigest()
            cnonce, nc = secrets.token_hex(4), "00000001"
            respuesta = hashlib.md5(("%s:%s:%s:%s:auth:%s" % (ha1, campos["nonce"], nc, cnonce, ha2))
                                    .encode()).hexdigest()
            autorizacion = ['Authorization: Digest username="%s", realm="%s", nonce="%s", uri="%s", '
                            'response="%s", algorithm=MD5, qop=auth, nc=%s, cnonce="%s"'
                            % (self.usuario, campos["realm"], campos["nonce"], uri, respuesta, nc, cnonce)]
        falla("REGISTER no aceptado (%d)" % estado)

    def sdp(self, direccion):
        return "\r\n".join(["v=0", "o=- 4858 %d IN IP4 127.0.0.1" % self.cseq, "s=-", "c=IN IP4 %s" % direccion,
                            "t=0 0", "m=audio %d RTP/AVP 8 0 101" % self.rtp.getsockname()[1],
                            "a=rtpmap:8 PCMA/8000", "a=rtpmap:0 PCMU/8000", "a=rtpmap:101 telephone-event/8000",
                            "a=sendrecv"]) + "\r\n"


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    a = Agente(int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[5]))
    llamado = sys.argv[4]
    a.registra()
    uri = "sip:%s@127.0.0.1:%d" % (llamado, a.kamailio[1])
    callid, tag = secrets.token_hex(8) + "@127.0.0.1", secrets.token_hex(4)
    de = "<sip:%s@127.0.0.1>;tag=%s" % (a.usuario, tag)
    contacto = "Contact: <sip:%s@127.0.0.1:%d>" % (a.usuario, a.puerto)
    a_quien = "<sip:%s@127.0.0.1>" % llamado

    def invita(direccion, cancela=False):
        a.cseq += 1
        via = a.via()
        a.peticion("INVITE", uri, ["From: " + de, "To: " + a_quien, "Call-ID: " + callid,
                                   "CSeq: %d INVITE" % a.cseq, contacto], a.sdp(direccion), via)
        if cancela:
            # The INVITE's own transaction: its branch and CSeq number.
            a.peticion("CANCEL", uri, ["From: " + de, "To: " + a_quien, "Call-ID: " + callid,
                                       "CSeq: %d CANCEL" % a.cseq], via=via)
        estado, cabeceras, cuerpo = a.final("INVITE")
        if estado != 200:
            falla("el INVITE con c=%s tuvo %d" % (direccion, estado))
        a.peticion("ACK", uri, ["From: " + de, "To: " + a.valor(cabeceras, "to"), "Call-ID: " + callid,
                                "CSeq: %d ACK" % a.cseq])
        sentido = re.findall(r"^a=(sendrecv|sendonly|recvonly|inactive)\r?$", cuerpo, re.M)
        medios = re.search(r"^c=IN IP4 (\S+)\r?$.*^m=audio (\d+) ", cuerpo, re.M | re.S)
        if not medios:
            falla("la respuesta a c=%s no trae medios: %r" % (direccion, cuerpo))
        print("c=%s: 200 con a=%s, el telefono en %s:%s" % (direccion, sentido[-1] if sentido else "-",
                                                             medios.group(1), medios.group(2)), flush=True)
        return cabeceras, sentido[-1] if sentido else "", (medios.group(1), int(medios.group(2)))

    cabeceras, sentido, _ = invita("127.0.0.1")
    a_quien = a.valor(cabeceras, "to")  # with the phone's tag, for the rest of the dialog
    if sentido != "sendrecv":
        falla("la llamada no empieza en sendrecv (%s)" % sentido)
    # The re-INVITE stands, answered 200, and the call goes on: the hold
    # below gets its answer in the same dialog.
    _, sentido, _ = invita("127.0.0.1", cancela=True)
    if sentido != "sendrecv":
        falla("el re-INVITE cancelado se contesta a=%s, no a=sendrecv" % sentido)
    _, sentido, _ = invita("0.0.0.0")
    if sentido != "recvonly":
        falla("la retencion con c=0.0.0.0 se contesta a=%s, no a=recvonly" % sentido)
    _, sentido, telefono = invita("127.0.0.1")
    if sentido != "sendrecv":
        falla("la vuelta tras c=0.0.0.0 se contesta a=%s, no a=sendrecv" % sentido)
    # Speech, 20 ms of PCMA silence per packet, until the phone hangs up.
    secuencia, marca, ssrc = secrets.randbelow(1000), 0, secrets.randbits(32)
    paquetes = 0
    while True:
        a.sip.settimeout(0.02)
        try:
            datos, origen = a.sip.recvfrom(65535)
        except socket.timeout:
            cabeza = bytes([0x80, 8]) + secuencia.to_bytes(2, "big") + marca.to_bytes(4, "big") + ssrc.to_bytes(4, "big")
            a.rtp.sendto(cabeza + b"\xd5" * 160, telefono)
            secuencia, marca, paquetes = (secuencia + 1) % 65536, (marca + 160) % (1 << 32), paquetes + 1
            if time.monotonic() > a.fin:
                falla("el telefono no colgo")
            continue
        texto = datos.decode("latin-1")
        cabeza, _, _ = texto.partition("\r\n\r\n")
        lineas = cabeza.split("\r\n")
        cabeceras = [(n.strip().lower(), v.strip()) for n, _, v in (l.partition(":") for l in lineas[1:])]
        if lineas[0].startswith("BYE ") and a.valor(cabeceras, "call-id") == callid:
            a.responde(lineas[0], cabeceras, origen)
            print("BYE del telefono tras %d paquetes de voz" % paquetes, flush=True)
            return 0
        if not lineas[0].startswith("SIP/2.0 "):
            a.responde(lineas[0], cabeceras, origen)


if __name__ == "__main__":
    sys.exit(main())
