"""The address book of one account as the contacts service keeps it:
contacts and groups with their modification and deletion stamps, so that a
changes request gets exactly what changed since the stamps it sends."""

import base64
import hashlib
import time
import xml.etree.ElementTree as ET

TEXTOS = ("nombre", "apellidos", "domicilio", "poblacion", "cp", "provincia", "pais", "organizacion", "puesto",
          "nota")

# Type codes of phones (0 to 20) and e-mail addresses (0, 1) and their labels;
# replies carry the labels.
TIPOS_TELEFONO = ("Tlf. Principal", "Tlf. Casa", "Tlf. Oficina", "Tlf. Trabajo", "Tlf. Automovil",
                  "Tlf. Asistente", "Tlf. Particular", "Móvil Principal", "Móvil Casa", "Móvil Oficina",
                  "Móvil Trabajo", "Móvil Automóvil", "Móvil Asistente", "Móvil Particular", "Fax Principal",
                  "Fax Casa", "Fax Oficina", "Fax Trabajo", "Fax Automovil", "Fax Asistente", "Fax Particular")
TIPOS_EMAIL = ("Trabajo", "Casa")

GRUPO_TODOS = "Todos los contactos"
PRIMER_ID = 11  # new contacts and groups are numbered above 10

# An 8x8 JPEG, the photo of a seeded contact marked "foto": true.
JPEG_PEQUENO = bytes.fromhex(
    "ffd8ffe000104a46494600010200000100010000fffe00104c61766335392e33372e31303000ffdb0043000814141714171b1b1b1b1b1b"
    "201e20212121202020202121212424242a2a2a2424242121242428282a2a2e2f2e2b2b2a2b2f2f3232323c3c3939464648565667ffc400"
    "4b00010100000000000000000000000000000005010100000000000000000000000000000006100100000000000000000000000000000000"
    "110100000000000000000000000000000000ffc00011080008000803012200021100031100ffda000c03010002110311003f008201d8eb"
    "ffd9")


class ErrorContactos(Exception):
    """An action the service refuses; the text becomes the reply's msgerr."""


def _entero(texto, que):
    try:
        return int(texto)
    except (TypeError, ValueError):
        raise ErrorContactos("%s no valido: %r" % (que, texto))


def _hijo(padre, nombre, texto=None):
    e = ET.SubElement(padre, nombre)
    if texto is not None:
        e.text = str(texto)
    return e


def etiqueta(codigo, telefono):
    """The label of a type code; codes 2 to 20 are phone labels either way."""
    if not telefono and 0 <= codigo < len(TIPOS_EMAIL):
        return TIPOS_EMAIL[codigo]
    return TIPOS_TELEFONO[codigo] if 0 <= codigo < len(TIPOS_TELEFONO) else ""


def contacto_de_campos(campos):
    """The contact a query string's fields describe, read in their order."""
    c = nuevo_contacto()
    numero = correo = extra = ""
    for clave, valor in campos:
        if clave in TEXTOS:
            c[clave] = valor
        elif clave.startswith("telefono"):
            numero = valor
        elif clave.startswith("tipo_telefono"):
            c["telefonos"].append([numero, etiqueta(_entero(valor, clave), True)])
        elif clave.startswith("custom_telefono"):
            c["telefonos"].append([numero, valor])
        elif clave.startswith("email"):
            correo = valor
        elif clave.startswith("tipo_email"):
            c["emails"].append([correo, etiqueta(_entero(valor, clave), False)])
        elif clave.startswith("custom_email"):
            c["emails"].append([correo, valor])
        elif clave.startswith("nombre"):
            extra = valor
        elif clave.startswith("extra"):
            c["extras"].append([extra, valor])
    return c


def nuevo_contacto():
    c = {t: "" for t in TEXTOS}
    c.update(id=0, readonly=False, telefonos=[], emails=[], extras=[], grupos=[], foto=None, modificado=0,
             eliminado=None)
    return c


class Contactos:
    def __init__(self, datos):
        """datos: the account's "contactos", "grupos", "contactos_bd",
        "puede_cambiar" and "restriccion_grupos"."""
        self.sello = 0
        self.contactos = {}
        self.grupos = {0: GRUPO_TODOS}
        self.bd = str(datos.get("contactos_bd", "1"))
        self.puede_cambiar = bool(datos.get("puede_cambiar", True))
        self.restriccion_grupos = bool(datos.get("restriccion_grupos", False))
        self.ultimo_id = PRIMER_ID - 1
        self.ultimo_gid = PRIMER_ID - 1
        for g in datos.get("grupos", []):
            gid = int(g["gid"])
            self.grupos[gid] = str(g["gnombre"])
            self.ultimo_gid = max(self.ultimo_gid, gid)
        for semilla in datos.get("contactos", []):
            c = nuevo_contacto()
            for t in TEXTOS:
                c[t] = str(semilla.get(t, ""))
            c["id"] = int(semilla["id"])
            if c["id"] < 1:
                raise ValueError("contacto con id %r" % semilla["id"])
            c["readonly"] = bool(semilla.get("readonly", False))
            for lista in ("telefonos", "emails", "extras"):
                c[lista] = [[str(a), str(b)] for a, b in semilla.get(lista, [])]
            c["grupos"] = [int(g) for g in semilla.get("grupos", [])]
            if "foto_base64" in semilla:
                c["foto"] = base64.b64decode(semilla["foto_base64"])
            elif semilla.get("foto"):
                c["foto"] = JPEG_PEQUENO
            c["modificado"] = self._sella()
            self.contactos[c["id"]] = c
            self.ultimo_id = max(self.ultimo_id, c["id"])

    def _sella(self):
        """Stamps grow by at least one per change, so two changes in the same
        second still tell apart."""
        self.sello = max(int(time.time()), self.sello + 1)
        return self.sello

    def _vivo(self, texto_id):
        c = self.contactos.get(_entero(texto_id, "id"))
        if c is None or c["eliminado"] is not None:
            raise ErrorContactos("No existe el contacto %s" % texto_id)
        return c

    def _grupo(self, texto_gid):
        gid = _entero(texto_gid, "gid")
        if gid not in self.grupos:
            raise ErrorContactos("No existe el grupo %s" % texto_gid)
        return gid

    def ult_modificado(self):
        return max([c["modificado"] for c in self.contactos.values() if c["eliminado"] is None] or [0])

    def ult_eliminado(self):
        return max([c["eliminado"] for c in self.contactos.values() if c["eliminado"] is not None] or [0])

    # The document of a list reply.

    def _xml_contacto(self, padre, c):
        e = _hijo(padre, "contacto")
        _hijo(e, "id", c["id"])
        _hijo(e, "readonly", 1 if c["readonly"] else 0)
        for t in TEXTOS:
            _hijo(e, t, c[t])
        for numero, tipo in c["telefonos"]:
            t = _hijo(e, "telefono")
            _hijo(t, "numero", numero)
            _hijo(t, "tipo", tipo)
        for correo, tipo in c["emails"]:
            t = _hijo(e, "email")
            _hijo(t, "email", correo)
            _hijo(t, "tipo", tipo)
        for nombre, valor in c["extras"]:
            t = _hijo(e, "extra")
            _hijo(t, "nombre", nombre)
            _hijo(t, "valor", valor)
        if c["foto"] is not None:
            _hijo(_hijo(e, "foto"), "md5", hashlib.md5(c["foto"]).hexdigest())
        grupos = _hijo(e, "grupos_id")
        for gid in [0] + [g for g in c["grupos"] if g != 0]:
            g = _hijo(grupos, "grupo")
            _hijo(g, "gid", gid)
            if gid in self.grupos:
                _hijo(g, "gnombre", self.grupos[gid])
        return e

    def lista(self, actualizado=None, eliminados=None, con_grupos=True):
        """Full list when both stamps are None; else the changes since them
        (a missing one counts as 0)."""
        raiz = ET.Element("contactos")
        _hijo(raiz, "error", 0)
        _hijo(raiz, "bd", self.bd)
        _hijo(raiz, "puede_cambiar", 1 if self.puede_cambiar else 0)
        _hijo(raiz, "restriccion_grupos", 1 if self.restriccion_grupos else 0)
        cambios = actualizado is not None or eliminados is not None
        desde_mod, desde_elim = actualizado or 0, eliminados or 0
        for cid in sorted(self.contactos):
            c = self.contactos[cid]
            if c["eliminado"] is None:
                if not cambios or c["modificado"] > desde_mod:
                    e = self._xml_contacto(raiz, c)
                    if cambios:
                        _hijo(e, "eliminado", "NO")
            elif cambios and c["eliminado"] > desde_elim:
                e = _hijo(raiz, "contacto")
                _hijo(e, "id", c["id"])
                _hijo(e, "nombre", c["nombre"])
                _hijo(e, "eliminado", "SI")
        if con_grupos:
            grupos = _hijo(raiz, "grupos_id")
            for gid in sorted(self.grupos):
                g = _hijo(grupos, "grupo")
                _hijo(g, "gid", gid)
                _hijo(g, "gnombre", self.grupos[gid])
        _hijo(raiz, "ult_modificado_timestamp", self.ult_modificado())
        _hijo(raiz, "ult_eliminado_timestamp", self.ult_eliminado())
        return raiz

    # The actions; each returns the extra elements of its status reply
    # as (name, text) pairs, or raises ErrorContactos.

    def insertar(self, campos):
        c = contacto_de_campos(campos)
        if not c["nombre"]:
            raise ErrorContactos("El contacto debe tener nombre")
        self.ultimo_id += 1
        c["id"] = self.ultimo_id
        c["modificado"] = self._sella()
        self.contactos[c["id"]] = c
        return [("id", c["id"])]

    def actualizar(self, texto_id, campos):
        c = self._vivo(texto_id)
        nuevo = contacto_de_campos(campos)
        if not nuevo["nombre"]:
            raise ErrorContactos("El contacto debe tener nombre")
        for clave in TEXTOS + ("telefonos", "emails", "extras"):
            c[clave] = nuevo[clave]
        c["modificado"] = self._sella()
        return [("id", c["id"])]

    def eliminar(self, texto_id):
        c = self._vivo(texto_id)
        c["eliminado"] = self._sella()
        return []

    def eliminar_todo(self):
        for c in self.contactos.values():
            if c["eliminado"] is None:
                c["eliminado"] = self._sella()
        return []

    def foto(self, texto_id):
        """The photo's bytes, or None."""
        return self._vivo(texto_id)["foto"]

    def subir_foto(self, texto_id, datos):
        c = self._vivo(texto_id)
        if not datos:
            raise ErrorContactos("La foto esta vacia")
        c["foto"] = datos
        c["modificado"] = self._sella()
        return [("md5", hashlib.md5(datos).hexdigest())]

    def eliminar_foto(self, texto_id):
        c = self._vivo(texto_id)
        c["foto"] = None
        c["modificado"] = self._sella()
        return []

    def insertar_grupo(self, nombre):
        if not nombre:
            raise ErrorContactos("El grupo debe tener nombre")
        self.ultimo_gid += 1
        self.grupos[self.ultimo_gid] = nombre
        self._sella()
        return [("gid", self.ultimo_gid), ("gnombre", nombre)]

    def eliminar_grupo(self, texto_gid):
        gid = self._grupo(texto_gid)
        if gid == 0:
            raise ErrorContactos("El grupo 0 no se puede eliminar")
        del self.grupos[gid]
        for c in self.contactos.values():
            if gid in c["grupos"] and c["eliminado"] is None:
                c["grupos"].remove(gid)
                c["modificado"] = self._sella()
        return []

    def actualizar_nombre_grupo(self, texto_gid, nombre):
        gid = self._grupo(texto_gid)
        if gid < PRIMER_ID - 1 or not nombre:
            raise ErrorContactos("El grupo %d no se puede renombrar" % gid)
        self.grupos[gid] = nombre
        self._sella()
        return []

    def asignar_grupo(self, texto_id, texto_gid):
        c, gid = self._vivo(texto_id), self._grupo(texto_gid)
        if gid not in c["grupos"]:
            c["grupos"].append(gid)
            c["modificado"] = self._sella()
        return []

    def quitar_grupo(self, texto_id, texto_gid):
        c, gid = self._vivo(texto_id), self._grupo(texto_gid)
        if gid in c["grupos"]:
            c["grupos"].remove(gid)
            c["modificado"] = self._sella()
        return []

    def estado(self):
        """For the control channel: everything, deleted contacts included."""
        contactos = []
        for cid in sorted(self.contactos):
            c = dict(self.contactos[cid])
            foto = c.pop("foto")
            c["foto_md5"] = hashlib.md5(foto).hexdigest() if foto is not None else None
            contactos.append(c)
        return {"contactos": contactos, "grupos": [{"gid": g, "gnombre": n} for g, n in sorted(self.grupos.items())],
                "ult_modificado_timestamp": self.ult_modificado(), "ult_eliminado_timestamp": self.ult_eliminado()}
