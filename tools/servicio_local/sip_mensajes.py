"""SIP messages as the service's server speaks them with the phone: the
stream's framing (blank line and "Content-Length: ", "SIGOVIVO" tokens
between messages), a parsed message, replies built from a request, and the
digest check (RFC 2617, MD5)."""

import hashlib
import re
import secrets

VIVO_CLIENTE = b"SIGOVIVO"
VIVOS_SERVIDOR = (b"ESTAVIVO", b"VIVOSIGO")
ESPERA_MAXIMA = 64 << 10  # bytes without a whole message: a broken stream
_URI_USUARIO = re.compile(r"sips?:([^@;>\s]+)@")


class ErrorEncuadre(Exception):
    pass


class Encuadre:
    """Cuts the phone's stream into messages. mete(bytes) returns the items
    now complete, each ("vivo", b"SIGOVIVO") or ("mensaje", text)."""

    def __init__(self):
        self.espera = b""

    def mete(self, datos):
        self.espera += datos
        items = []
        while self.espera:
            if self.espera.startswith(VIVO_CLIENTE):
                items.append(("vivo", VIVO_CLIENTE))
                self.espera = self.espera[len(VIVO_CLIENTE):]
                continue
            if VIVO_CLIENTE.startswith(self.espera):
                break  # a token still arriving
            fin = self.espera.find(b"\r\n\r\n")
            if fin < 0:
                break
            cabeza = self.espera[:fin].decode("utf-8", "replace")
            largo = 0
            for linea in cabeza.split("\r\n")[1:]:
                if linea.startswith("Content-Length: "):
                    try:
                        largo = int(linea[len("Content-Length: "):].strip())
                    except ValueError:
                        raise ErrorEncuadre("Content-Length ilegible: %r" % linea)
            if largo < 0:
                raise ErrorEncuadre("Content-Length negativo")
            total = fin + 4 + largo
            if len(self.espera) < total:
                break
            items.append(("mensaje", self.espera[:total].decode("utf-8", "replace")))
            self.espera = self.espera[total:]
        if len(self.espera) > ESPERA_MAXIMA:
            raise ErrorEncuadre("%d bytes sin un mensaje entero" % len(self.espera))
        return items


class Mensaje:
    """A parsed message: first line, headers in order as (name, value), body."""

    def __init__(self, texto):
        self.texto = texto
        cabeza, _, self.cuerpo = texto.partition("\r\n\r\n")
        lineas = cabeza.split("\r\n")
        self.primera = lineas[0]
        self.cabeceras = []
        for linea in lineas[1:]:
            nombre, dos_puntos, valor = linea.partition(":")
            self.cabeceras.append((nombre, valor[1:] if valor.startswith(" ") else valor) if dos_puntos
                                  else (linea, None))
        partes = self.primera.split(" ")
        self.es_respuesta = self.primera.startswith("SIP/")
        self.metodo = None if self.es_respuesta else partes[0]
        self.estado = int(partes[1]) if self.es_respuesta and len(partes) > 1 and partes[1].isdigit() else None

    def valor(self, nombre):
        """The last value of a header, or None."""
        encontrado = None
        for n, v in self.cabeceras:
            if n == nombre:
                encontrado = v
        return encontrado

    def valores(self, nombre):
        return [v for n, v in self.cabeceras if n == nombre]

    def nombres(self):
        return [n for n, _ in self.cabeceras]

    def usuario(self, nombre="To"):
        """The user part of a To or From URI: "<sip:600111111@host>" -> "600111111"."""
        encontrado = _URI_USUARIO.search(self.valor(nombre) or "")
        return encontrado.group(1) if encontrado else None


def nueva_etiqueta():
    return secrets.token_hex(4)


def respuesta(peticion, estado, razon, extra=(), etiqueta=None, cuerpo=""):
    """A reply to peticion: its Via lines, From, To with a tag, Call-ID and
    CSeq, then the extra lines (name, value) and Content-Length."""
    lineas = ["SIP/2.0 %d %s" % (estado, razon)]
    lineas += ["Via: " + v for v in peticion.valores("Via")]
    lineas.append("From: " + (peticion.valor("From") or ""))
    to = peticion.valor("To") or ""
    if ";tag=" not in to:
        to += ";tag=" + (etiqueta or nueva_etiqueta())
    lineas.append("To: " + to)
    lineas.append("Call-ID: " + (peticion.valor("Call-ID") or ""))
    lineas.append("CSeq: " + (peticion.valor("CSeq") or ""))
    lineas += ["%s: %s" % (n, v) for n, v in extra]
    lineas.append("Content-Length: %d" % len(cuerpo.encode("utf-8")))
    return "\r\n".join(lineas) + "\r\n\r\n" + cuerpo


def parametros_digest(valor):
    """The parameters of an "Authorization: Digest ..." value as a dict, or
    None when it is not a digest."""
    if not valor or not valor.startswith("Digest "):
        return None
    texto, params = valor[len("Digest "):], {}
    i = 0
    while i < len(texto):
        while i < len(texto) and texto[i] in " ,":
            i += 1
        igual = texto.find("=", i)
        if igual < 0:
            break
        nombre = texto[i:igual].strip()
        i = igual + 1
        if i < len(texto) and texto[i] == '"':
            fin = texto.find('"', i + 1)
            if fin < 0:
                return None
            params[nombre] = texto[i + 1:fin]
            i = fin + 1
        else:
            fin = texto.find(",", i)
            fin = len(texto) if fin < 0 else fin
            params[nombre] = texto[i:fin].strip()
            i = fin
    return params


def _md5(*partes):
    return hashlib.md5(b":".join(p if isinstance(p, bytes) else p.encode("utf-8") for p in partes)).hexdigest()


def digest(usuario, realm, password, metodo, uri, nonce, nc=None, cnonce=None, qop=None, algoritmo="MD5",
           h_entidad=""):
    """The RFC 2617 response digest."""
    ha1 = _md5(usuario, realm, password)
    if algoritmo.lower() == "md5-sess":
        ha1 = _md5(bytes.fromhex(ha1), nonce, cnonce)
    ha2 = _md5(metodo, uri, h_entidad) if qop == "auth-int" else _md5(metodo, uri)
    if qop:
        return _md5(ha1, nonce, nc, cnonce, qop, ha2)
    return _md5(ha1, nonce, ha2)
