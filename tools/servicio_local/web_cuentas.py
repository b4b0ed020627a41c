"""What the web API keeps per account (history, voicemail, display name,
extensions, masks, address book) and the replies it makes from it."""

import base64
import hashlib
import time
import xml.etree.ElementTree as ET

from comun import escribe
from web_contactos import Contactos, ErrorContactos

# Keys of an account (in --cuentas or the "cuenta" command) that the web API reads.
CLAVES = ("nombre", "extensiones", "mascaras", "mascaras_anidadas", "mascara_actual", "historial", "historial_timestamp",
          "permite_identificador", "buzon", "contactos", "grupos", "contactos_bd", "puede_cambiar",
          "restriccion_grupos")

# Children of a voicemail "entrada", in reply order.
CAMPOS_BUZON = ("fecha", "hora", "duracion", "bytes", "estado", "llamante", "llamado", "nombre_llamante", "fichero")


class Respuesta:
    def __init__(self, cuerpo, tipo="text/xml; charset=utf-8", estado=200):
        self.estado, self.tipo, self.cuerpo = estado, tipo, cuerpo


def xml(raiz):
    return Respuesta(ET.tostring(raiz, encoding="utf-8", xml_declaration=True))


def hijo(padre, nombre, texto=None):
    e = ET.SubElement(padre, nombre)
    if texto is not None:
        e.text = str(texto)
    return e


def estado_xml(error, msgerr=None, extras=(), raiz="respuesta"):
    """A status document: "error", "msgerr" and the extra elements."""
    r = ET.Element(raiz)
    hijo(r, "error", error)
    if msgerr is not None:
        hijo(r, "msgerr", msgerr)
    for nombre, texto in extras:
        hijo(r, nombre, texto)
    return xml(r)


def audio_de_prueba(fichero, tamano):
    """Bytes standing for a voice message: an ID3 head and a repeatable tail."""
    cuerpo, bloque = bytearray(b"ID3\x03\x00\x00\x00\x00\x00\x00"), fichero.encode()
    while len(cuerpo) < tamano:
        bloque = hashlib.sha256(bloque).digest()
        cuerpo += bloque
    return bytes(cuerpo[:tamano])


def entero(texto, que):
    try:
        return int(texto)
    except (TypeError, ValueError):
        raise ErrorContactos("%s no valido: %r" % (que, texto))


class CuentaWeb:
    def __init__(self, usuario, datos):
        self.usuario = usuario
        self.nombre = ""
        self.extensiones, self.mascaras, self.historial, self.buzon = [], [], [], []
        self.mascaras_anidadas = []
        self.mascara_actual = ""
        self.historial_timestamp = None
        self.permite_identificador = None
        self.contactos = Contactos({})
        self.pon(datos)

    def pon(self, datos):
        """Takes the web keys present in datos."""
        if "nombre" in datos:
            self.nombre = str(datos["nombre"])
        if "extensiones" in datos:
            self.extensiones = [dict(e) for e in datos["extensiones"]]
        if "mascaras" in datos:
            self.mascaras = [dict(m) for m in datos["mascaras"]]
        if "mascaras_anidadas" in datos:
            self.mascaras_anidadas = [dict(m) for m in datos["mascaras_anidadas"]]
        if "mascara_actual" in datos:
            self.mascara_actual = str(datos["mascara_actual"])
        if "historial" in datos:
            self.historial = [dict(h) for h in datos["historial"]]
        if "historial_timestamp" in datos:
            self.historial_timestamp = datos["historial_timestamp"]
        if "permite_identificador" in datos:
            self.permite_identificador = datos["permite_identificador"]
        if "buzon" in datos:
            self.buzon = []
            for m in datos["buzon"]:
                mensaje = {k: str(m.get(k, "")) for k in CAMPOS_BUZON if k != "estado"}
                if not mensaje["fichero"]:
                    raise ValueError("mensaje de buzon sin fichero")
                if "audio_base64" in m:
                    audio = base64.b64decode(m["audio_base64"])
                else:
                    audio = audio_de_prueba(mensaje["fichero"], int(m.get("bytes") or 2048))
                mensaje["bytes"] = str(m.get("bytes", len(audio)))
                mensaje["escuchado"] = bool(m.get("escuchado", False))
                mensaje["audio"] = audio
                self.buzon.append(mensaje)
        if any(k in datos for k in ("contactos", "grupos", "contactos_bd", "puede_cambiar", "restriccion_grupos")):
            self.contactos = Contactos(datos)

    def estado(self):
        return {
            "nombre": self.nombre, "extensiones": self.extensiones, "mascaras": self.mascaras,
            "mascaras_anidadas": self.mascaras_anidadas, "mascara_actual": self.mascara_actual, "historial": self.historial,
            "historial_timestamp": self.historial_timestamp, "permite_identificador": self.permite_identificador,
            "buzon": [dict({k: v for k, v in m.items() if k != "audio"}, audio_md5=hashlib.md5(m["audio"]).hexdigest())
                      for m in self.buzon],
            "contactos": self.contactos.estado(),
        }

    # Call history.

    def historial_xml(self, timestamp):
        desde = entero(timestamp, "timestamp")
        r = ET.Element("historial")
        hijo(r, "error", 0)
        hijo(r, "timestamp", self.historial_timestamp if self.historial_timestamp is not None else int(time.time()))
        if self.permite_identificador is not None:
            hijo(r, "permite_identificador", self.permite_identificador)
        for llamada in self.historial:
            # "_instante" (seconds) places a call in time for the timestamp filter.
            if llamada.get("_instante", desde) < desde:
                continue
            e = hijo(r, "llamada")
            for clave, valor in llamada.items():
                if not clave.startswith("_"):
                    hijo(e, clave, valor)
        return xml(r)

    # Voicemail.

    def buzon_xml(self, pagina, mpp):
        pagina, mpp = entero(pagina, "pagina"), entero(mpp, "mpp")
        if pagina < 1 or mpp < 1:
            raise ErrorContactos("pagina o mpp fuera de rango")
        r = ET.Element("buzon")
        hijo(r, "error", 0)
        for m in self.buzon[(pagina - 1) * mpp:pagina * mpp]:
            e = hijo(r, "entrada")
            for campo in CAMPOS_BUZON:
                hijo(e, campo, ("escuchado" if m["escuchado"] else "no_escuchado") if campo == "estado" else m[campo])
        hijo(r, "no_escuchados", sum(1 for m in self.buzon if not m["escuchado"]))
        hijo(r, "total", len(self.buzon))
        return xml(r)

    def _mensaje(self, fichero):
        for m in self.buzon:
            if m["fichero"] == fichero:
                return m
        return None

    def buzon_descarga(self, fichero, marcar):
        m = self._mensaje(fichero)
        if m is None:
            r = estado_xml(1, "No existe el mensaje")
            r.estado = 404
            return r
        if marcar:
            m["escuchado"] = True
        return Respuesta(m["audio"], "audio/mpeg")

    def buzon_borra(self, ficheros):
        faltan = [f for f in ficheros if self._mensaje(f) is None]
        self.buzon = [m for m in self.buzon if m["fichero"] not in ficheros]
        if faltan:
            return estado_xml(1, "No existe el mensaje: " + ", ".join(faltan))
        return estado_xml(0)

    # Display name, extensions, masks.

    def nombre_texto(self):
        return Respuesta((self.nombre + "\r\n").encode("utf-8") if self.nombre else b"", "text/plain; charset=utf-8")

    def extensiones_xml(self):
        r = ET.Element("extensiones")
        for x in self.extensiones:
            e = hijo(r, "extension")
            for clave, valor in x.items():
                hijo(e, clave, valor)
        return xml(r)

    # A mask is {"telefono": ..., "etiqueta": ...}; a list as a value gives
    # one element per item, in order (a reader keeps the last). The masks of
    # "mascaras_anidadas" lie one level down, where a reader must not look.

    @staticmethod
    def _mascara_xml(padre, mascara):
        e = hijo(padre, "mascara")
        for clave, valor in mascara.items():
            for v in valor if isinstance(valor, list) else [valor]:
                hijo(e, clave, v)

    @staticmethod
    def _numero(mascara):
        numero = mascara.get("telefono")
        if isinstance(numero, list):
            numero = numero[-1] if numero else None
        return "" if numero is None else str(numero)

    def mascaras_xml(self):
        r = ET.Element("respuesta")
        for m in self.mascaras:
            self._mascara_xml(r, m)
        if self.mascaras_anidadas:
            grupo = hijo(r, "grupo")
            for m in self.mascaras_anidadas:
                self._mascara_xml(grupo, m)
        if self.mascara_actual:
            hijo(r, "actual", self.mascara_actual)
        return xml(r)

    def pon_mascara(self, numero):
        if not numero or not any(self._numero(m) == numero for m in self.mascaras):
            escribe("web", "%s: mascara rechazada: %r" % (self.usuario, numero))
            return estado_xml(2)
        self.mascara_actual = numero
        r = ET.Element("respuesta")
        hijo(r, "ok", 1)
        return xml(r)
