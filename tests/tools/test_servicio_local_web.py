"""The local service's web API: change sets, faults, passwords, field order,
contacts, voicemail, version and update package."""

import hashlib
import http.client
import os
import threading
import time
import unittest
import xml.etree.ElementTree as ET

from servicio_local_prueba import ServicioLocal, espera_que

USUARIO, PASSWORD = "955201347", "se&cre t"
CUENTAS = {
    USUARIO: {
        "password": PASSWORD,
        "nombre": "Oficina Central",
        "buzon": [{"fichero": "m%d.mp3" % i, "fecha": "01/02/2024", "hora": "10:00:0%d" % i,
                   "duracion": "00:00:12", "llamante": "60011122%d" % i} for i in range(3)],
        "grupos": [{"gid": 11, "gnombre": "Familia"}, {"gid": 12, "gnombre": "Trabajo"}],
        "contactos": [{"id": 11, "nombre": "Ana", "telefonos": [["600111222", "Móvil Casa"]], "grupos": [11]},
                      {"id": 12, "nombre": "Luis", "foto": True},
                      {"id": 13, "nombre": "Eva"}],
    },
}
RAIZ = "/cgi-bin/brisanter2/"
CUENTA = [("usuario_voip", USUARIO), ("password_voip", PASSWORD)]
CONTACTOS = [("accion", None), ("source", "contactos"), ("formato", "escapar")]
ORIGEN = [("mac", "00:1a:2b:3c:4d:5e"), ("from", "voip_pralix_desktop"), ("version", "2.2.0")]


def contactos(accion, *campos):
    return CUENTA + [("accion", accion), ("source", "contactos"), ("formato", "escapar")] + list(campos) + ORIGEN


def historial(timestamp=0):
    return CUENTA + [("app", "historial"), ("tipo_salida", "xml"), ("timestamp", str(timestamp)),
                     ("from", "voip_pralix_desktop"), ("mac", "00:1a:2b:3c:4d:5e"), ("version", "2.2.0"),
                     ("contador", "0")]


_servicio = None


def setUpModule():
    global _servicio
    _servicio = ServicioLocal(CUENTAS)


def tearDownModule():
    _servicio.para()


class ConServicio(unittest.TestCase):
    def setUp(self):
        self.servicio = _servicio
        self.servicio.orden("reinicia")

    def xml(self, metodo, api, campos, **opciones):
        estado, _, cuerpo = self.servicio.pide(metodo, RAIZ + api, campos, **opciones)
        self.assertEqual(estado, 200, cuerpo)
        return ET.fromstring(cuerpo)

    def lista(self, *campos):
        return self.xml("GET", "apicontactos2", contactos("listar", ("id", ""), *campos, ("contador", "0")))

    def accion(self, accion, *campos):
        raiz = self.xml("POST", "apicontactos2", contactos(accion, *campos))
        self.assertEqual(raiz.findtext("error"), "0", ET.tostring(raiz))
        return raiz


class Cambios(ConServicio):
    def test_los_cambios_traen_solo_lo_cambiado_y_siempre_los_grupos(self):
        completa = self.lista()
        self.assertEqual([c.findtext("id") for c in completa.findall("contacto")], ["11", "12", "13"])
        mod, elim = completa.findtext("ult_modificado_timestamp"), completa.findtext("ult_eliminado_timestamp")

        sin_cambios = self.lista(("actualizado", mod))
        self.assertEqual(sin_cambios.findall("contacto"), [])
        self.assertEqual([g.findtext("gid") for g in sin_cambios.findall("grupos_id/grupo")], ["0", "11", "12"])

        self.accion("actualizar", ("id", "12"), ("nombre", "Luis Mario"))
        self.accion("eliminar", ("id", "13"))
        nuevo = self.accion("insertar", ("nombre", "Smith & Sons"), ("telefono1", "911"), ("tipo_telefono1", "8"),
                            ("num_telefonos", "1")).findtext("id")
        self.assertGreater(int(nuevo), 13)
        self.accion("eliminar_grupo", ("gid", "12"), ("id", ""))

        cambios = self.lista(("actualizado", mod), ("eliminados", elim))
        por_id = {c.findtext("id"): c for c in cambios.findall("contacto")}
        self.assertEqual(sorted(por_id), sorted(["12", "13", nuevo]))
        self.assertEqual(por_id["12"].findtext("nombre"), "Luis Mario")
        self.assertEqual(por_id["12"].findtext("eliminado"), "NO")
        self.assertEqual(por_id["13"].findtext("eliminado"), "SI")
        self.assertEqual(por_id[nuevo].findtext("nombre"), "Smith & Sons")
        self.assertEqual(por_id[nuevo].findtext("telefono/tipo"), "Móvil Casa")
        self.assertEqual([g.findtext("gid") for g in cambios.findall("grupos_id/grupo")], ["0", "11"])

        # The stamps of that reply give an empty change set.
        otra = self.lista(("actualizado", cambios.findtext("ult_modificado_timestamp")),
                          ("eliminados", cambios.findtext("ult_eliminado_timestamp")))
        self.assertEqual(otra.findall("contacto"), [])
        self.assertIsNotNone(otra.find("grupos_id"))
        # A full list leaves deleted contacts out.
        self.assertNotIn("13", [c.findtext("id") for c in self.lista().findall("contacto")])

    def test_dos_cambios_en_el_mismo_segundo_se_distinguen(self):
        mod = self.lista().findtext("ult_modificado_timestamp")
        self.accion("actualizar", ("id", "11"), ("nombre", "Ana 1"))
        medio = self.lista(("actualizado", mod)).findtext("ult_modificado_timestamp")
        self.accion("actualizar", ("id", "12"), ("nombre", "Luis 2"))
        ultimos = self.lista(("actualizado", medio))
        self.assertEqual([c.findtext("id") for c in ultimos.findall("contacto")], ["12"])


class Fallos(ConServicio):
    def historial(self, timeout=5):
        """(status, body) of one history request, or the exception it raised."""
        try:
            estado, _, cuerpo = self.servicio.pide("GET", RAIZ + "api_consumos", historial(), timeout=timeout)
            return estado, cuerpo
        except (http.client.HTTPException, OSError) as e:
            return type(e).__name__, b""

    def test_cada_fallo_salta_n_veces_exactas(self):
        normal = self.historial()
        self.assertEqual(normal[0], 200)
        casos = [
            ("500", {}, lambda r: r[0] == 500 and b"<html>" in r[1]),
            ("404", {}, lambda r: r[0] == 404),
            ("vacio", {}, lambda r: r == (200, b"")),
            ("xml_truncado", {}, lambda r: r[0] == 200 and r[1].startswith(b"<?xml") and b"</historial>" not in r[1]),
            ("no_xml", {}, lambda r: r[0] == 200 and not r[1].startswith(b"<")),
            ("error_xml", {"msgerr": "Fallo de base"},
             lambda r: ET.fromstring(r[1]).findtext("error") == "1" and b"Fallo de base" in r[1]),
            ("sin_permisos", {}, lambda r: b"No tiene permisos" in r[1]),
            ("foto_html", {"estado": 500}, lambda r: r[0] == 500 and b"<html>" in r[1]),
            ("literal", {"cuerpo": "hola", "estado": 201}, lambda r: r == (201, b"hola")),
            ("corte", {}, lambda r: r[0] == "IncompleteRead"),
            ("retraso", {"segundos": 0.3}, lambda r: r[0] == 200),
        ]
        for tipo, parametros, comprueba in casos:
            with self.subTest(tipo=tipo):
                self.servicio.orden("web.fallo", ruta="api_consumos", tipo=tipo, n=2, **parametros)
                for _ in range(2):
                    inicio = time.time()
                    r = self.historial()
                    self.assertTrue(comprueba(r), r)
                    if tipo == "retraso":
                        self.assertGreaterEqual(time.time() - inicio, 0.3)
                self.assertEqual(self.historial()[0], 200)
                self.assertTrue(self.historial()[1].endswith(b"</historial>"))
        fallos = [e["fallo"] for e in self.servicio.peticiones("api_consumos")]
        self.assertEqual(fallos.count(None), 1 + 2 * len(casos))

    def espera_retenidas(self, n, plazo=10):
        """The requests held once n of them are, within plazo seconds."""
        retenidas = []

        def bastan():
            retenidas[:] = self.servicio.orden("web.retenidas")["retenidas"]
            return len(retenidas) >= n

        espera_que(bastan, plazo)
        return retenidas

    def test_retraso_retenido_hasta_que_se_suelta(self):
        fallo = self.servicio.orden("web.fallo", ruta="api_consumos", tipo="retraso", retenida=True,
                                    usuario=USUARIO)["fallos"][0]
        self.assertEqual(fallo["retencion"], 0)
        self.assertEqual(self.servicio.orden("web.suelta", retencion=0)["soltadas"], 0, "nothing waits yet")
        # Released before it came: the next request of the fault is not held.
        # Held, it would wait out the hold's 120 s bound, past this client's
        # 60 s, and the service would log its end as "sin soltar".
        sin_soltar = self.servicio.texto_salida().count(" sin soltar")
        self.assertEqual(self.historial(timeout=60)[0], 200)
        self.assertEqual(self.servicio.texto_salida().count(" sin soltar"), sin_soltar)

        self.servicio.orden("web.fallo", ruta="api_consumos", tipo="retraso", retenida=True)
        resultados = []
        hilo = threading.Thread(target=lambda: resultados.append(self.historial(timeout=60)))
        hilo.start()
        retenidas = self.espera_retenidas(1)
        self.assertEqual([(r["retencion"], r["api"], r["usuario"]) for r in retenidas],
                         [(1, "api_consumos", USUARIO)])
        # Other requests go on meanwhile; the held one has no reply yet.
        self.assertEqual(self.historial()[0], 200, "the fault was for one request")
        self.assertEqual(self.lista().tag, "contactos")
        self.assertEqual(resultados, [])
        self.assertEqual(self.servicio.orden("web.suelta")["soltadas"], 1)
        hilo.join(30)
        self.assertFalse(hilo.is_alive())
        self.assertEqual(resultados[0][0], 200)
        self.assertTrue(resultados[0][1].endswith(b"</historial>"))
        self.assertEqual(self.servicio.orden("web.retenidas")["retenidas"], [])

    def test_retencion_con_limite_y_reinicio(self):
        # Its bound ends a hold nobody releases; a reset ends every hold.
        self.servicio.orden("web.fallo", ruta="api_consumos", tipo="retraso", retenida=True, segundos=0.3)
        inicio = time.time()
        self.assertEqual(self.historial()[0], 200)
        self.assertGreaterEqual(time.time() - inicio, 0.3)
        self.servicio.orden("web.fallo", ruta="api_consumos", tipo="retraso", retenida=True)
        resultados = []
        hilo = threading.Thread(target=lambda: resultados.append(self.historial(timeout=60)))
        hilo.start()
        self.assertEqual(len(self.espera_retenidas(1)), 1)
        self.servicio.orden("reinicia")
        hilo.join(30)
        self.assertEqual(resultados[0][0], 200)
        with self.assertRaises(AssertionError):
            self.servicio.orden("web.fallo", ruta="api_consumos", tipo="500", retenida=True)
        with self.assertRaises(AssertionError):
            self.servicio.orden("web.suelta", retencion=3)

    def test_el_fallo_elige_accion_y_oyente(self):
        self.servicio.orden("web.fallo", ruta="apicontactos2", accion="eliminar", tipo="500")
        self.servicio.orden("web.fallo", ruta="api_consumos", oyente="web_alt", tipo="404")
        self.lista()  # another action of the same path is not touched
        estado, _, _ = self.servicio.pide("POST", RAIZ + "apicontactos2", contactos("eliminar", ("id", "11")))
        self.assertEqual(estado, 500)
        self.assertEqual(self.historial()[0], 200)
        self.assertEqual(self.servicio.pide("GET", RAIZ + "api_consumos", historial(), oyente="web_alt")[0], 404)
        # The failed deletion did nothing.
        self.assertIn("11", [c.findtext("id") for c in self.lista().findall("contacto")])

    def test_literal_con_su_tipo_de_contenido(self):
        self.servicio.orden("web.fallo", ruta="apicontactos2", tipo="literal", cuerpo="<a/>", tipo_contenido="text/xml")
        self.servicio.orden("web.fallo", ruta="apicontactos2", tipo="literal", cuerpo="x")
        for tipo, cuerpo in (("text/xml", b"<a/>"), ("text/plain", b"x")):
            estado, cabeceras, recibido = self.servicio.pide("GET", RAIZ + "apicontactos2",
                                                             contactos("listar", ("id", ""), ("contador", "0")))
            self.assertEqual((estado, recibido), (200, cuerpo))
            self.assertEqual(dict((k.lower(), v) for k, v in dict(cabeceras).items())["content-type"], tipo)

    def test_el_registro_da_la_llegada_y_las_que_estan_en_curso(self):
        self.servicio.orden("web.fallo", ruta="apicontactos2", accion="bajar_foto", tipo="retraso", segundos=1, n=3)
        foto = contactos("bajar_foto", ("id", "12"), ("size", "120"), ("t", "0"))
        inicio = time.time()
        hilos = [threading.Thread(target=self.servicio.pide, args=("GET", RAIZ + "apicontactos2", foto))
                 for _ in range(3)]
        for h in hilos:
            h.start()
        for h in hilos:
            h.join(10)
        self.lista()  # another action counts apart
        self.servicio.pide("GET", RAIZ + "apicontactos2", foto)
        entradas = self.servicio.peticiones("apicontactos2")
        fotos = [e for e in entradas if dict(e["campos"]).get("accion") == "bajar_foto"]
        self.assertEqual(sorted(e["en_curso"] for e in fotos[:3]), [1, 2, 3])
        self.assertEqual(fotos[3]["en_curso"], 1)
        self.assertEqual([e["en_curso"] for e in entradas if dict(e["campos"]).get("accion") == "listar"], [1])
        for e in fotos[:3]:
            self.assertGreaterEqual(e["llegada"], inicio - 0.01)
            self.assertGreaterEqual(e["hora"] - e["llegada"], 0.9)

    def test_cambios_sin_grupos(self):
        self.servicio.orden("web.fallo", ruta="apicontactos2", accion="listar", tipo="sin_grupos_id")
        self.assertIsNone(self.lista(("actualizado", "1")).find("grupos_id"))
        self.assertIsNotNone(self.lista(("actualizado", "1")).find("grupos_id"))


class Cuentas(ConServicio):
    def test_password_incorrecta(self):
        malos = [("usuario_voip", USUARIO), ("password_voip", "se")]
        raiz = self.xml("GET", "api_consumos", malos + historial()[2:])
        self.assertEqual(raiz.findtext("error"), "1")
        self.assertIsNone(raiz.find("llamada"))
        estado, _, cuerpo = self.servicio.pide("GET", RAIZ + "apinombrevoip", malos + [("app", "x")])
        self.assertEqual((estado, cuerpo), (200, b""))
        _, _, cuerpo = self.servicio.pide("GET", RAIZ + "apinombrevoip", CUENTA + [("app", "x")])
        self.assertEqual(cuerpo, "Oficina Central\r\n".encode())

    def test_cuenta_sembrada_por_control(self):
        self.servicio.orden("cuenta", usuario="955000111", password="x", nombre="Otra",
                            extensiones=[{"numero": "25", "etiqueta": "Recepción"}])
        raiz = self.xml("GET", "apiextensiones", [("usuario_voip", "955000111"), ("password_voip", "x")])
        self.assertEqual([(e.findtext("numero"), e.findtext("etiqueta")) for e in raiz], [("25", "Recepción")])
        self.assertEqual(self.servicio.orden("cuenta.lee", usuario="955000111")["cuenta"]["web"]["nombre"], "Otra")


class Mascaras(ConServicio):
    OTRO = "955000222"

    def setUp(self):
        super().setUp()
        self.servicio.orden("cuenta", usuario=USUARIO, mascara_actual="911000002", mascaras=[
            {"telefono": "911000001", "etiqueta": "Central"},
            {"telefono": ["911000009", "911000002"], "etiqueta": ["x", "Tienda"]},
            {"telefono": "911000003", "etiqueta": ""},
        ], mascaras_anidadas=[{"telefono": "911000099", "etiqueta": "Oculta"}])
        self.servicio.orden("cuenta", usuario=self.OTRO, password="y", mascaras=[{"telefono": "5", "etiqueta": "e"}])

    def lista(self, usuario=USUARIO, password=PASSWORD):
        return self.xml("GET", "apimascaras", [("usuario_voip", usuario), ("password_voip", password),
                                               ("from", "voip_pralix_desktop")])

    def poner(self, mascara):
        return self.xml("POST", "apimascaras", CUENTA + [("accion", "poner"), ("mascara", mascara)])

    def test_lista_con_sus_formas(self):
        raiz = self.lista()
        self.assertEqual(raiz.tag, "respuesta")
        mascaras = raiz.findall("mascara")
        self.assertEqual([[t.text for t in m.findall("telefono")] for m in mascaras],
                         [["911000001"], ["911000009", "911000002"], ["911000003"]])
        self.assertEqual(mascaras[2].findtext("etiqueta"), "")
        self.assertEqual(raiz.findtext("actual"), "911000002")
        self.assertEqual(raiz.find("grupo").find("mascara").findtext("telefono"), "911000099")
        self.assertIsNone(self.lista(password="mala").find("mascara"))
        self.assertEqual(self.lista(password="mala").findtext("error"), "1")

    def test_poner_solo_un_numero_propio(self):
        for malo in ("", "911000009", "911000099", "5"):
            with self.subTest(mascara=malo):
                self.assertEqual(self.poner(malo).findtext("error"), "2")
        self.assertEqual(self.lista().findtext("actual"), "911000002")
        self.assertEqual(self.poner("911000003").findtext("ok"), "1")
        self.assertEqual(self.lista().findtext("actual"), "911000003")
        self.assertIn("mascara rechazada: ''", self.servicio.texto_salida())

    def test_el_fallo_elige_usuario(self):
        self.servicio.orden("web.fallo", ruta="apimascaras", usuario=self.OTRO, tipo="500")
        self.lista()
        estado, _, _ = self.servicio.pide("GET", RAIZ + "apimascaras", [("usuario_voip", self.OTRO),
                                                                        ("password_voip", "y")])
        self.assertEqual(estado, 500)
        self.assertEqual([e["fallo"] for e in self.servicio.peticiones("apimascaras")], [None, "500"])


class Orden(ConServicio):
    def test_el_registro_dice_si_el_orden_difiere(self):
        self.xml("GET", "api_consumos", historial())
        cambiado = historial()
        cambiado[2], cambiado[3] = cambiado[3], cambiado[2]
        self.xml("GET", "api_consumos", cambiado)
        self.lista()
        entradas = self.servicio.peticiones()
        self.assertIsNone(entradas[0]["orden"])
        self.assertIn("app", entradas[1]["orden"])
        self.assertIsNone(entradas[2]["orden"])
        self.assertEqual(entradas[0]["campos"][1], ["password_voip", PASSWORD])
        self.assertIn("password_voip=se%26cre%20t&", entradas[0]["consulta"])


class Contactos(ConServicio):
    def test_foto_binaria_ida_y_vuelta(self):
        foto = bytes(range(256)) + b"\r\n--\r\n\r\n\n\r" * 10
        raiz = self.xml("POST", "apicontactos2", [], multipart=contactos("subir_foto", ("id", "11"))[:-3] + [
            ("fichero", foto, "foto.jpg", "multiform/data"), ("listar", "1")])
        self.assertEqual(raiz.findtext("contacto/foto/md5"), hashlib.md5(foto).hexdigest())
        estado, cabeceras, cuerpo = self.servicio.pide("GET", RAIZ + "apicontactos2", contactos(
            "bajar_foto", ("id", "11"), ("size", "120"), ("t", "1")))
        self.assertEqual((estado, cabeceras["Content-Type"], cuerpo), (200, "image/jpeg", foto))
        parte = [p for p in self.servicio.peticiones("apicontactos2")[0]["partes"] if p["nombre"] == "fichero"][0]
        self.assertEqual((parte["nombre"], parte["fichero"], parte["tipo"]), ("fichero", "foto.jpg", "multiform/data"))

    def test_sin_foto_responde_un_documento_xml(self):
        _, _, cuerpo = self.servicio.pide("GET", RAIZ + "apicontactos2", contactos(
            "bajar_foto", ("id", "13"), ("size", "120"), ("t", "1")))
        self.assertTrue(cuerpo.startswith(b"<?xml"))

    def test_grupos(self):
        gid = self.accion("insertar_grupo", ("grupo", "Amigos <íntimos>"), ("id", "")).findtext("gid")
        self.assertGreater(int(gid), 12)
        self.accion("asignar_grupo_id", ("gid", gid), ("id", "13"))
        self.accion("actualizar_nombre_grupo", ("gid", gid), ("nombre_grupo", "Amigos"))
        self.accion("quitar_grupo_id", ("gid", "11"), ("id", "11"))
        lista = self.lista()
        eva = [c for c in lista.findall("contacto") if c.findtext("id") == "13"][0]
        self.assertEqual([g.findtext("gnombre") for g in eva.findall("grupos_id/grupo")],
                         ["Todos los contactos", "Amigos"])
        ana = [c for c in lista.findall("contacto") if c.findtext("id") == "11"][0]
        self.assertEqual([g.findtext("gid") for g in ana.findall("grupos_id/grupo")], ["0"])
        raiz = self.xml("POST", "apicontactos2", contactos("actualizar_nombre_grupo", ("gid", "0"),
                                                           ("nombre_grupo", "X")))
        self.assertEqual(raiz.findtext("error"), "1")

    def test_vaciar(self):
        self.accion("eliminar_todo", ("id", ""))
        self.assertEqual(self.lista().findall("contacto"), [])


class Buzon(ConServicio):
    def lista_buzon(self, pagina, mpp):
        return self.xml("GET", "api_buzon", CUENTA + [("pagina", str(pagina)), ("mpp", str(mpp))])

    def test_descarga_marca_y_borrados(self):
        pagina = self.lista_buzon(2, 2)
        self.assertEqual([e.findtext("fichero") for e in pagina.findall("entrada")], ["m2.mp3"])
        self.assertEqual((pagina.findtext("total"), pagina.findtext("no_escuchados")), ("3", "3"))

        estado, cabeceras, audio = self.servicio.pide("POST", RAIZ + "api_buzon", CUENTA + [
            ("fichero", "m1.mp3"), ("formato", "mp3"), ("accion", "descargar"), ("post", "marcar")])
        self.assertEqual((estado, cabeceras["Content-Type"]), (200, "audio/mpeg"))
        self.assertGreater(len(audio), 150)
        self.assertEqual(self.lista_buzon(1, 15).findtext("no_escuchados"), "2")

        self.xml("POST", "api_buzon", [], multipart=CUENTA + [("n", "2"), ("fichero0", "m0.mp3"),
                                                                ("fichero1", "m2.mp3"), ("accion", "borrar_varios")])
        self.assertEqual([e.findtext("fichero") for e in self.lista_buzon(1, 15).findall("entrada")], ["m1.mp3"])
        self.xml("POST", "api_buzon", CUENTA + [("fichero", "m1.mp3"), ("accion", "borrar")])
        self.assertEqual(self.lista_buzon(1, 15).findtext("total"), "0")

        estado, _, _ = self.servicio.pide("POST", RAIZ + "api_buzon", CUENTA + [
            ("fichero", "m1.mp3"), ("formato", "mp3"), ("accion", "descargar"), ("post", "marcar")])
        self.assertEqual(estado, 404)


class VersionYPaquete(ConServicio):
    def test_version_y_paquete(self):
        ruta = RAIZ + "apiversion"
        self.assertEqual(self.servicio.pide("GET", ruta, [("producto", "softphone")], oyente="version")[2],
                         b"221 210")
        self.servicio.orden("web.version", texto="230 221")
        self.assertEqual(self.servicio.pide("GET", ruta, [("producto", "softphone")], oyente="version")[2],
                         b"230 221")

        paquete = "/brisanter2/private/voip_pralix/voip_pralix.zip"
        self.assertEqual(self.servicio.pide("GET", paquete, [("t", "1")])[0], 404)
        zip_ = os.path.join(self.servicio.carpeta, "p.zip")
        with open(zip_, "wb") as f:
            f.write(b"PK\x03\x04" + bytes(5000))
        self.servicio.orden("web.paquete", zip=zip_, sig=zip_)
        for ruta in (paquete, paquete + ".sig"):
            estado, _, cuerpo = self.servicio.pide("GET", ruta, [("t", "1")])
            self.assertEqual((estado, len(cuerpo)), (200, 5004))


if __name__ == "__main__":
    unittest.main()
