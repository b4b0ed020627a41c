"""The order of the fields each web-API request must carry. A request that
differs is still served; the difference goes into its request-log entry so
that the tests see it.

Pattern items: "a|b" one key of these; "k?" a key that may be absent;
"*contacto" the fields of a contact query string; "*ficheros" the keys
fichero0, fichero1, ... of a delete-several form."""

import re

# (API, method, "accion" or None) -> fields in order.
ORDEN = {
    ("api_consumos", "GET", None): ["usuario_voip", "password_voip", "app", "tipo_salida", "timestamp", "from",
                                    "mac", "version", "contador"],
    ("api_buzon", "GET", None): ["usuario_voip", "password_voip", "pagina", "mpp", "from", "mac", "version",
                                 "contador"],
    ("api_buzon", "POST", "descargar"): ["usuario_voip", "password_voip", "fichero", "formato", "accion", "post",
                                         "version", "mac"],
    ("api_buzon", "POST", "borrar"): ["usuario_voip", "password_voip", "fichero", "accion", "version", "mac"],
    ("api_buzon", "POST", "borrar_varios"): ["usuario_voip", "password_voip", "n", "*ficheros", "accion",
                                             "version", "mac"],
    ("apinombrevoip", "GET", None): ["usuario_voip", "password_voip", "app", "mac", "version"],
    ("apiextensiones", "GET", None): ["usuario_voip", "password_voip", "from", "mac", "version"],
    ("apimascaras", "GET", None): ["usuario_voip", "password_voip", "from"],
    ("apimascaras", "POST", "poner"): ["usuario_voip", "password_voip", "accion", "mascara"],
}

_CONTACTOS_ANTES = ["usuario_voip|principal", "password_voip|pass", "accion", "source", "formato", "grupos?",
                    "remitente?"]
_CONTACTOS_DESPUES = ["mac?", "from?", "version?"]
# "accion" of the contacts service -> its own fields.
_CONTACTOS = {
    "listar": ["id", "actualizado?", "eliminados?", "contador"],
    "insertar": ["*contacto"],
    "eliminar": ["id"],
    "actualizar": ["id", "*contacto"],
    "bajar_foto": ["id", "size", "t"],
    "insertar_grupo": ["grupo", "id"],
    "eliminar_grupo": ["gid", "id"],
    "asignar_grupo_id": ["gid", "id"],
    "subir_foto": ["id", "fichero", "listar"],
    "eliminar_foto": ["id"],
    "eliminar_todo": ["id"],
    "actualizar_nombre_grupo": ["gid", "nombre_grupo"],
    "quitar_grupo_id": ["gid", "id"],
}
for _accion, _campos in _CONTACTOS.items():
    _metodo = "GET" if _accion in ("listar", "bajar_foto") else "POST"
    ORDEN[("apicontactos2", _metodo, _accion)] = _CONTACTOS_ANTES + _campos + _CONTACTOS_DESPUES

CAMPO_CONTACTO = re.compile(
    r"^(nombre|apellidos|domicilio|poblacion|cp|provincia|pais|organizacion|puesto|nota|num_telefonos|num_emails"
    r"|(telefono|tipo_telefono|custom_telefono|email|tipo_email|custom_email|nombre|extra)\d+)$")
_FICHERO_N = re.compile(r"^fichero\d+$")


def esperado(api, metodo, accion):
    patron = ORDEN.get((api, metodo, accion))
    if patron is None:
        patron = ORDEN.get((api, metodo, None))
    return patron


def comprueba(api, metodo, accion, claves):
    """None when the keys follow the pattern, else a text saying where not."""
    patron = esperado(api, metodo, accion)
    if patron is None:
        return "peticion no prevista: %s %s accion=%s" % (metodo, api, accion)
    i = 0
    for item in patron:
        if item == "*contacto":
            while i < len(claves) and CAMPO_CONTACTO.match(claves[i]):
                i += 1
            continue
        if item == "*ficheros":
            while i < len(claves) and _FICHERO_N.match(claves[i]):
                i += 1
            continue
        opcional = item.endswith("?")
        nombres = item.rstrip("?").split("|")
        if i < len(claves) and claves[i] in nombres:
            i += 1
        elif not opcional:
            llego = claves[i] if i < len(claves) else "(fin)"
            return "campo %d: se esperaba %s y llego %s" % (i + 1, item, llego)
    if i < len(claves):
        return "campo %d: sobra %s" % (i + 1, claves[i])
    return None
