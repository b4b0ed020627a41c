"""The service's web API on loopback: the main and the alternative HTTPS
host (history, voicemail, display name, extensions, masks, contacts, the
update package) and the plain-HTTP version check. Every request goes into a
request log; faults can be switched on for the next N requests of a path.

A "retraso" fault waits "segundos" (30) before it answers; with "retenida"
true it waits instead until a "web.suelta" order releases it ("segundos",
120 then, bounds the wait), so that a test holds a reply exactly as long as
it needs. "web.retenidas" lists the requests held now."""

import gzip
import hashlib
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from email import policy
from email.parser import BytesParser

import web_orden
from comun import escribe
from control import ErrorOrden
from web_contactos import ErrorContactos
from web_cuentas import CLAVES, CuentaWeb, Respuesta, entero, estado_xml, hijo, xml

PREFIJO = "/cgi-bin/brisanter2/"
RUTA_VERSION = PREFIJO + "apiversion"
RUTA_PAQUETE = "/brisanter2/private/voip_pralix/voip_pralix.zip"
RUTA_FIRMA = RUTA_PAQUETE + ".sig"
CUERPO_MAXIMO = 32 << 20
ESPERA_CLIENTE = 30  # seconds a connection may stay silent
RETRASO = 30  # seconds of a "retraso" fault, unless it says
RETENCION_MAXIMA = 120  # seconds a held reply waits for its release, unless it says

# Listener name -> (option, TLS).
OYENTES = {"web": ("web_puerto", True), "web_alt": ("web_alt_puerto", True), "version": ("version_puerto", False)}


def anade_opciones(parser):
    g = parser.add_argument_group("API web (cada oyente se abre solo si se da su puerto; 0: uno libre)")
    g.add_argument("--web-puerto", type=int, metavar="PUERTO", help="HTTPS del host de la API web")
    g.add_argument("--web-alt-puerto", type=int, metavar="PUERTO", help="HTTPS del host alternativo (bd=10)")
    g.add_argument("--version-puerto", type=int, metavar="PUERTO", help="HTTP de \"apiversion\"")
    g.add_argument("--version-texto", default="221 210", help="respuesta de \"apiversion\" (ultima y minima)")
    g.add_argument("--paquete", help="fichero servido como el paquete de actualizacion")
    g.add_argument("--firma", help="fichero servido como la firma del paquete (\".sig\")")


def _html(estado, titulo):
    cuerpo = "<html><head><title>%d %s</title></head><body><h1>%s</h1></body></html>" % (estado, titulo, titulo)
    return Respuesta(cuerpo.encode(), "text/html; charset=utf-8", estado)


# Faults: kind -> (the request is still carried out, reply). The reply
# function gets the normal reply (or None) and the fault's parameters.
def _quita_grupos(normal, _):
    raiz = ET.fromstring(normal.cuerpo)
    for g in raiz.findall("grupos_id"):
        raiz.remove(g)
    return xml(raiz)


FALLOS = {
    "500": (False, lambda n, p: _html(500, "Internal Server Error")),
    "404": (False, lambda n, p: _html(404, "Not Found")),
    "vacio": (False, lambda n, p: Respuesta(b"")),
    "xml_truncado": (True, lambda n, p: Respuesta(n.cuerpo[:len(n.cuerpo) // 2], n.tipo, n.estado)),
    "no_xml": (False, lambda n, p: Respuesta(b"Servicio no disponible temporalmente\n", "text/plain")),
    "retraso": (True, lambda n, p: n),
    "error_xml": (False, lambda n, p: estado_xml(1, p.get("msgerr", "Error interno del servicio"))),
    "sin_permisos": (False, lambda n, p: estado_xml(p.get("error", 1), "No tiene permisos")),
    "sin_grupos_id": (True, _quita_grupos),
    "foto_html": (False, lambda n, p: _html(int(p.get("estado", 200)), "Pagina de error")),
    "corte": (True, lambda n, p: n),
    "sin_gzip": (True, lambda n, p: n),
    # "tipo" is the fault's own kind: the content type has a key of its own.
    "literal": (False, lambda n, p: Respuesta(p.get("cuerpo", "").encode("utf-8"),
                                              p.get("tipo_contenido", "text/plain"), int(p.get("estado", 200)))),
}


class Peticion:
    """A request as read: fields in order (query, then body or parts)."""

    def __init__(self, oyente, metodo, ruta, consulta):
        self.oyente, self.metodo, self.ruta, self.consulta = oyente, metodo, ruta, consulta
        self.cuerpo_texto = None
        self.tipo_contenido = ""
        self.campos = []  # (key, value); a file part gives (key, file name)
        self.partes = []  # multipart parts as logged
        self.ficheros = {}  # part name -> bytes of a file part
        self.cabeceras = []
        self.api = ruta.rsplit("/", 1)[-1]

    def valor(self, clave, defecto=None):
        for k, v in self.campos:
            if k == clave:
                return v
        return defecto

    def tiene(self, clave):
        return any(k == clave for k, _ in self.campos)


def _decodifica(texto):
    return urllib.parse.parse_qsl(texto, keep_blank_values=True, encoding="utf-8", errors="replace")


def _lee_multipart(peticion, tipo, cuerpo):
    mensaje = BytesParser(policy=policy.HTTP).parsebytes(b"Content-Type: " + tipo.encode("latin-1") + b"\r\n\r\n" +
                                                         cuerpo)
    if not mensaje.is_multipart():
        raise ValueError("cuerpo multipart sin partes")
    for parte in mensaje.iter_parts():
        nombre = parte.get_param("name", header="content-disposition")
        fichero = parte.get_filename()
        datos = parte.get_payload(decode=True) or b""
        entrada = {"nombre": nombre, "fichero": fichero, "tipo": parte.get("Content-Type")}
        if fichero is None:
            valor = datos.decode("utf-8", errors="replace")
            entrada["valor"] = valor
            peticion.campos.append((nombre, valor))
        else:
            entrada["bytes"] = len(datos)
            entrada["md5"] = hashlib.md5(datos).hexdigest()
            peticion.ficheros[nombre] = datos
            peticion.campos.append((nombre, fichero))
        peticion.partes.append(entrada)


class _Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "servicio_local"

    def setup(self):
        self.request.settimeout(ESPERA_CLIENTE)
        if self.server.tls:
            self.request.do_handshake()
        super().setup()

    def do_GET(self):
        self.server.api.atiende(self, "GET")

    def do_POST(self):
        self.server.api.atiende(self, "POST")

    def log_message(self, formato, *args):
        pass


class _Servidor(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        e = sys.exc_info()[1]
        escribe("web", "%s: conexion de %s:%d: %s: %s" % (self.oyente, client_address[0], client_address[1],
                                                            type(e).__name__, e))


class Parte:
    def __init__(self, contexto):
        self.contexto = contexto
        self.opciones = contexto.opciones
        self.cerrojo = threading.RLock()
        self.servidores = []
        self.registro_fichero = contexto.estado.ruta("web_peticiones.jsonl")
        self._reinicia()
        contexto.cuentas.al_cambiar.append(self._cuenta_cambia)
        contexto.cuentas.al_reiniciar.append(self._reinicia)
        contexto.cuentas.lectores["web"] = self._lee_cuenta
        c = contexto.control
        c.registra("web.fallo", self._orden_fallo)
        c.registra("web.fallos", lambda _: {"fallos": self._copia_fallos()})
        c.registra("web.quita_fallos", self._orden_quita_fallos)
        c.registra("web.suelta", self._orden_suelta)
        c.registra("web.retenidas", lambda _: {"retenidas": self._copia_retenidas()})
        c.registra("web.peticiones", self._orden_peticiones)
        c.registra("web.borra_peticiones", self._orden_borra_peticiones)
        c.registra("web.version", self._orden_version)
        c.registra("web.paquete", self._orden_paquete)

    # State.

    def _reinicia(self):
        with self.cerrojo:
            self.cuentas = {}
            for usuario in self.contexto.cuentas.usuarios():
                self.cuentas[usuario] = CuentaWeb(usuario, self.contexto.cuentas.valores(usuario))
            self.fallos = []
            # Held replies: one release per "retenida" fault, and the requests waiting now.
            for suelta in getattr(self, "retenciones", []):
                suelta.set()
            self.retenciones = []
            self.retenidas = []
            self.peticiones = []
            self.en_curso = {}
            self.version_texto = self.opciones.version_texto
            self.paquete = {"zip": self.opciones.paquete, "sig": self.opciones.firma}
            with open(self.registro_fichero, "w"):
                pass
            os.chmod(self.registro_fichero, 0o600)

    def _cuenta_cambia(self, usuario, cambios):
        with self.cerrojo:
            if usuario not in self.cuentas:
                self.cuentas[usuario] = CuentaWeb(usuario, self.contexto.cuentas.valores(usuario))
            else:
                self.cuentas[usuario].pon({k: v for k, v in cambios.items() if k in CLAVES})

    def _lee_cuenta(self, usuario):
        with self.cerrojo:
            cuenta = self.cuentas.get(usuario)
            return cuenta.estado() if cuenta else None

    def _copia_fallos(self):
        with self.cerrojo:
            return [dict(f) for f in self.fallos]

    # Control commands.

    def _orden_fallo(self, p):
        if p.get("tipo") not in FALLOS:
            raise ErrorOrden("tipo de fallo desconocido: %s (hay %s)" % (p.get("tipo"), ", ".join(sorted(FALLOS))))
        if not p.get("ruta"):
            raise ErrorOrden("falta \"ruta\" (nombre de la API o ruta completa)")
        fallo = {k: v for k, v in p.items() if k != "orden"}
        fallo["n"] = int(fallo.get("n", 1))
        if fallo.get("retenida") and fallo["tipo"] != "retraso":
            raise ErrorOrden("\"retenida\" es de un fallo \"retraso\"")
        with self.cerrojo:
            if fallo.get("retenida"):
                fallo["retencion"] = len(self.retenciones)
                self.retenciones.append(threading.Event())
            self.fallos.append(fallo)
        return {"fallos": self._copia_fallos()}

    def _orden_suelta(self, p):
        """Releases the replies of every held fault (or of the one numbered
        "retencion"), those waiting now and those still to come."""
        with self.cerrojo:
            if "retencion" in p:
                k = p["retencion"]
                if not isinstance(k, int) or not 0 <= k < len(self.retenciones):
                    raise ErrorOrden("no hay retencion %r (hay %d)" % (k, len(self.retenciones)))
                elegidas = [k]
            else:
                elegidas = list(range(len(self.retenciones)))
            soltadas = sum(1 for r in self.retenidas if r["retencion"] in elegidas)
            for k in elegidas:
                self.retenciones[k].set()
        return {"soltadas": soltadas}

    def _copia_retenidas(self):
        with self.cerrojo:
            return [dict(r) for r in self.retenidas]

    def _retiene(self, p, fallo):
        """Waits for the fault's release, its bound or the service's end."""
        with self.cerrojo:
            if fallo["retencion"] >= len(self.retenciones):
                return  # the service was reset meanwhile: nothing holds it
            suelta = self.retenciones[fallo["retencion"]]
            entrada = {"retencion": fallo["retencion"], "ruta": p.ruta, "api": p.api, "accion": p.valor("accion"),
                       "usuario": p.valor("usuario_voip", p.valor("principal")), "desde": time.time()}
            self.retenidas.append(entrada)
        escribe("web", "%s %s retenida (retencion %d)" % (p.metodo, p.ruta, fallo["retencion"]))
        fin = time.monotonic() + float(fallo.get("segundos", RETENCION_MAXIMA))
        while not suelta.wait(0.05) and not self.contexto.parada.is_set() and time.monotonic() < fin:
            pass
        with self.cerrojo:
            self.retenidas = [r for r in self.retenidas if r is not entrada]
        escribe("web", "%s %s %s" % (p.metodo, p.ruta, "soltada" if suelta.is_set() else "sin soltar"))

    def _orden_quita_fallos(self, _):
        with self.cerrojo:
            self.fallos = []
        return {}

    def _orden_peticiones(self, p):
        desde = int(p.get("desde", 0))
        with self.cerrojo:
            lista = [e for e in self.peticiones[desde:]
                     if not p.get("ruta") or p["ruta"] in (e["ruta"], e["api"])]
        return {"peticiones": lista, "total": len(self.peticiones)}

    def _orden_borra_peticiones(self, _):
        with self.cerrojo:
            self.peticiones = []
        return {}

    def _orden_version(self, p):
        with self.cerrojo:
            self.version_texto = str(p["texto"])
        return {}

    def _orden_paquete(self, p):
        with self.cerrojo:
            for clave in ("zip", "sig"):
                if clave in p:
                    self.paquete[clave] = p[clave]
        return {}

    # Listeners.

    def arranca(self):
        puertos = {}
        for nombre, (opcion, tls) in OYENTES.items():
            puerto = getattr(self.opciones, opcion)
            if puerto is None:
                continue
            servidor = _Servidor(("127.0.0.1", puerto), _Manejador)
            servidor.api, servidor.oyente, servidor.tls = self, nombre, tls
            if tls:
                contexto_tls = self.contexto.certificados.contexto_servidor()
                servidor.socket = contexto_tls.wrap_socket(servidor.socket, server_side=True,
                                                           do_handshake_on_connect=False)
            threading.Thread(target=servidor.serve_forever, args=(0.05,), name="web-" + nombre, daemon=True).start()
            self.servidores.append(servidor)
            puertos[nombre] = servidor.server_address[1]
        return puertos

    def para(self):
        for servidor in self.servidores:
            servidor.shutdown()
            servidor.server_close()

    # Requests.

    def _lee(self, manejador, metodo):
        partes = urllib.parse.urlsplit(manejador.path)
        p = Peticion(manejador.server.oyente, metodo, partes.path, partes.query)
        p.campos = _decodifica(partes.query)
        p.cabeceras = [[k, v] for k, v in manejador.headers.items()]
        if metodo == "POST":
            if manejador.headers.get("Transfer-Encoding"):
                raise ValueError("cuerpo sin Content-Length")
            longitud = int(manejador.headers.get("Content-Length", "0"))
            if longitud < 0 or longitud > CUERPO_MAXIMO:
                raise ValueError("Content-Length fuera de rango: %d" % longitud)
            cuerpo = manejador.rfile.read(longitud)
            p.tipo_contenido = manejador.headers.get("Content-Type", "")
            if p.tipo_contenido.startswith("multipart/form-data"):
                _lee_multipart(p, p.tipo_contenido, cuerpo)
            else:
                p.cuerpo_texto = cuerpo.decode("utf-8", errors="replace")
                p.campos += _decodifica(p.cuerpo_texto)
        return p

    def _busca_fallo(self, p):
        with self.cerrojo:
            for fallo in self.fallos:
                if fallo["n"] < 1 or fallo["ruta"] not in (p.ruta, p.api):
                    continue
                if "accion" in fallo and fallo["accion"] != p.valor("accion"):
                    continue
                if "oyente" in fallo and fallo["oyente"] != p.oyente:
                    continue
                if "usuario" in fallo and fallo["usuario"] != p.valor("usuario_voip", p.valor("principal")):
                    continue
                fallo["n"] -= 1
                return dict(fallo)
        return None

    def atiende(self, manejador, metodo):
        llegada = time.time()
        try:
            p = self._lee(manejador, metodo)
        except (ValueError, UnicodeError) as e:
            escribe("web", "%s %s: peticion no valida: %s" % (metodo, manejador.path, e))
            self._envia(manejador, _html(400, "Bad Request"), False, False)
            return
        # Requests of the same action in progress, this one included, so that
        # a client's concurrency limit can be seen from outside.
        clave = (p.api, p.valor("accion"))
        with self.cerrojo:
            en_curso = self.en_curso.get(clave, 0) + 1
            self.en_curso[clave] = en_curso
        try:
            self._atiende(manejador, metodo, p, llegada, en_curso)
        finally:
            with self.cerrojo:
                self.en_curso[clave] = max(0, self.en_curso.get(clave, 1) - 1)

    def _atiende(self, manejador, metodo, p, llegada, en_curso):
        fallo = self._busca_fallo(p)
        ejecuta, hacer_fallo = FALLOS[fallo["tipo"]] if fallo else (True, None)
        if fallo and "aplica" in fallo:
            ejecuta = bool(fallo["aplica"])
        if fallo and fallo["tipo"] == "retraso":
            if fallo.get("retenida"):
                self._retiene(p, fallo)
            else:
                self.contexto.parada.wait(float(fallo.get("segundos", RETRASO)))
        try:
            respuesta = self._responde(p) if ejecuta else None
            if hacer_fallo:
                respuesta = hacer_fallo(respuesta, fallo)
        except Exception as e:  # a fault of the service itself must still answer
            escribe("web", "%s %s: error del servicio: %s: %s" % (metodo, p.ruta, type(e).__name__, e))
            respuesta = _html(500, "Internal Server Error")
        acepta = "gzip" in manejador.headers.get("Accept-Encoding", "")
        cortar = bool(fallo) and fallo["tipo"] == "corte"
        comprimir = acepta and not cortar and not (fallo and fallo["tipo"] == "sin_gzip")
        self._anota(p, respuesta, fallo, comprimir and bool(respuesta.cuerpo), llegada, en_curso)
        try:
            self._envia(manejador, respuesta, comprimir, cortar)
        except OSError as e:
            escribe("web", "%s %s: no se pudo enviar la respuesta: %s" % (metodo, p.ruta, e))

    def _envia(self, manejador, r, comprimir, cortar):
        cuerpo = r.cuerpo
        manejador.close_connection = True
        manejador.send_response(r.estado)
        manejador.send_header("Content-Type", r.tipo)
        if comprimir and cuerpo:
            cuerpo = gzip.compress(cuerpo)
            manejador.send_header("Content-Encoding", "gzip")
        anunciado = max(len(cuerpo), 64) if cortar else len(cuerpo)
        manejador.send_header("Content-Length", str(anunciado))
        manejador.send_header("Connection", "close")
        manejador.end_headers()
        manejador.wfile.write(cuerpo[:len(cuerpo) // 2] if cortar else cuerpo)
        manejador.wfile.flush()

    def _anota(self, p, r, fallo, comprimida, llegada, en_curso):
        entrada = {
            "oyente": p.oyente, "metodo": p.metodo, "ruta": p.ruta, "api": p.api, "consulta": p.consulta,
            "cuerpo": p.cuerpo_texto, "tipo_contenido": p.tipo_contenido, "campos": [list(c) for c in p.campos],
            "partes": p.partes, "cabeceras": p.cabeceras, "orden": None, "estado": r.estado,
            "fallo": fallo["tipo"] if fallo else None, "hora": time.time(), "gzip": comprimida,
            "llegada": llegada, "en_curso": en_curso,
        }
        if p.ruta.startswith(PREFIJO) and p.ruta != RUTA_VERSION:
            entrada["orden"] = web_orden.comprueba(p.api, p.metodo, p.valor("accion"), [k for k, _ in p.campos])
        with self.cerrojo:
            entrada["n"] = len(self.peticiones)
            self.peticiones.append(entrada)
            with open(self.registro_fichero, "a", encoding="utf-8") as f:
                f.write(json.dumps(entrada, ensure_ascii=False) + "\n")
        escribe("web", "%s %s %s%s -> %d%s%s" % (
            p.oyente, p.metodo, p.ruta, " accion=" + p.valor("accion") if p.tiene("accion") else "", r.estado,
            " fallo=" + fallo["tipo"] if fallo else "", " orden: " + entrada["orden"] if entrada["orden"] else ""))

    # Replies.

    def _responde(self, p):
        if p.oyente == "version":
            if p.ruta == RUTA_VERSION:
                with self.cerrojo:
                    return Respuesta(self.version_texto.encode("utf-8"), "text/plain; charset=utf-8")
            return _html(404, "Not Found")
        if p.ruta in (RUTA_PAQUETE, RUTA_FIRMA):
            with self.cerrojo:
                ruta = self.paquete["zip" if p.ruta == RUTA_PAQUETE else "sig"]
            try:
                with open(ruta, "rb") as f:
                    return Respuesta(f.read(), "application/octet-stream")
            except (OSError, TypeError):
                return _html(404, "Not Found")
        if not p.ruta.startswith(PREFIJO):
            return _html(404, "Not Found")
        atiende = _APIS.get((p.api, p.metodo, p.valor("accion"))) or _APIS.get((p.api, p.metodo, None))
        if p.api == "apicontactos2":
            atiende = _contactos
        if atiende is None:
            return _html(404, "Not Found")
        usuario = p.valor("usuario_voip", p.valor("principal"))
        password = p.valor("password_voip", p.valor("pass"))
        # The accounts' lock is never taken while holding ours.
        correcta = self.contexto.cuentas.password_correcta(usuario, password)
        with self.cerrojo:
            cuenta = self.cuentas.get(usuario)
            if cuenta is None or not correcta:
                if p.api == "apinombrevoip":
                    return Respuesta(b"", "text/plain; charset=utf-8")
                return estado_xml(1, "Usuario o contraseña incorrectos")
            try:
                return atiende(cuenta, p)
            except ErrorContactos as e:
                return estado_xml(1, str(e))


def _borra_varios(cuenta, p):
    n = entero(p.valor("n"), "n")
    return cuenta.buzon_borra([p.valor("fichero%d" % i) for i in range(n)])


# (API, method, "accion" or None) -> reply.
_APIS = {
    ("api_consumos", "GET", None): lambda c, p: c.historial_xml(p.valor("timestamp")),
    ("api_buzon", "GET", None): lambda c, p: c.buzon_xml(p.valor("pagina"), p.valor("mpp")),
    ("api_buzon", "POST", "descargar"): lambda c, p: c.buzon_descarga(p.valor("fichero"), p.valor("post") == "marcar"),
    ("api_buzon", "POST", "borrar"): lambda c, p: c.buzon_borra([p.valor("fichero")]),
    ("api_buzon", "POST", "borrar_varios"): _borra_varios,
    ("apinombrevoip", "GET", None): lambda c, p: c.nombre_texto(),
    ("apiextensiones", "GET", None): lambda c, p: c.extensiones_xml(),
    ("apimascaras", "GET", None): lambda c, p: c.mascaras_xml(),
    ("apimascaras", "POST", "poner"): lambda c, p: c.pon_mascara(p.valor("mascara", "")),
}


def _campos_contacto(p):
    return [(k, v) for k, v in p.campos if web_orden.CAMPO_CONTACTO.match(k)]


def _contactos(cuenta, p):
    libreta, accion = cuenta.contactos, p.valor("accion")
    if accion == "listar":
        if p.tiene("actualizado") or p.tiene("eliminados"):
            actualizado = entero(p.valor("actualizado", "0") or 0, "actualizado")
            eliminados = entero(p.valor("eliminados", "0") or 0, "eliminados")
            return xml(libreta.lista(actualizado, eliminados))
        return xml(libreta.lista())
    if accion == "bajar_foto":
        foto = libreta.foto(p.valor("id"))
        if foto is None:
            return estado_xml(1, "El contacto no tiene foto")
        return Respuesta(foto, "image/jpeg")
    if accion == "subir_foto":
        if "fichero" not in p.ficheros:
            raise ErrorContactos("Falta la parte \"fichero\"")
        ((_, md5),) = libreta.subir_foto(p.valor("id"), p.ficheros["fichero"])
        r = ET.Element("respuesta")
        hijo(r, "error", 0)
        hijo(hijo(hijo(r, "contacto"), "foto"), "md5", md5)
        return xml(r)
    acciones = {
        "insertar": lambda: libreta.insertar(_campos_contacto(p)),
        "actualizar": lambda: libreta.actualizar(p.valor("id"), _campos_contacto(p)),
        "eliminar": lambda: libreta.eliminar(p.valor("id")),
        "eliminar_todo": libreta.eliminar_todo,
        "eliminar_foto": lambda: libreta.eliminar_foto(p.valor("id")),
        "insertar_grupo": lambda: libreta.insertar_grupo(p.valor("grupo", "")),
        "eliminar_grupo": lambda: libreta.eliminar_grupo(p.valor("gid")),
        "asignar_grupo_id": lambda: libreta.asignar_grupo(p.valor("id"), p.valor("gid")),
        "quitar_grupo_id": lambda: libreta.quitar_grupo(p.valor("id"), p.valor("gid")),
        "actualizar_nombre_grupo": lambda: libreta.actualizar_nombre_grupo(p.valor("gid"), p.valor("nombre_grupo", "")),
    }
    if accion not in acciones:
        raise ErrorContactos("Accion desconocida: %s" % accion)
    return estado_xml(0, extras=acciones[accion]())
