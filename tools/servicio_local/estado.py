"""The state folder and the accounts shared by every part of the service."""

import copy
import json
import os
import threading


class Estado:
    """The service's folder: certificates, the ports file and the logs."""

    FICHERO_PUERTOS = "puertos.json"

    def __init__(self, carpeta):
        self.carpeta = os.path.abspath(carpeta)
        os.makedirs(self.carpeta, mode=0o700, exist_ok=True)

    def ruta(self, nombre):
        return os.path.join(self.carpeta, nombre)

    def escribe_json(self, nombre, datos):
        """Written whole or not at all: a reader never sees half a file."""
        temporal = self.ruta(nombre + ".tmp")
        fd = os.open(temporal, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(datos, f, ensure_ascii=False, indent=1)
            f.write("\n")
        os.replace(temporal, self.ruta(nombre))

    def publica_puertos(self, puertos, ca):
        self.escribe_json(self.FICHERO_PUERTOS, {"pid": os.getpid(), "puertos": puertos, "ca": ca})

    def retira_puertos(self):
        try:
            os.remove(self.ruta(self.FICHERO_PUERTOS))
        except FileNotFoundError:
            pass


class ErrorCuentas(Exception):
    pass


class Cuentas:
    """Accounts by user name: each a JSON object with at least "password".
    The parts read the keys they know; changes and resets are told to the
    parts through the listeners they register."""

    def __init__(self, semilla=None):
        self._cerrojo = threading.RLock()
        self._semilla = {}
        self._datos = {}
        self.al_cambiar = []    # f(usuario, cambios)
        self.al_reiniciar = []  # f()
        self.lectores = {}      # nombre -> f(usuario) -> state of that part
        if semilla:
            self.pon_semilla(semilla)

    @staticmethod
    def valida(datos):
        if not isinstance(datos, dict):
            raise ErrorCuentas("las cuentas deben ser un objeto JSON {usuario: {...}}")
        for usuario, cuenta in datos.items():
            if not usuario or not isinstance(cuenta, dict):
                raise ErrorCuentas("la cuenta %r no es un objeto" % usuario)
            if not isinstance(cuenta.get("password"), str):
                raise ErrorCuentas("la cuenta %r no tiene \"password\" de texto" % usuario)

    @classmethod
    def lee_fichero(cls, ruta):
        try:
            with open(ruta, encoding="utf-8") as f:
                datos = json.load(f)
        except (OSError, ValueError) as e:
            raise ErrorCuentas("no se puede leer %s: %s" % (ruta, e))
        cls.valida(datos)
        return cls(datos)

    def pon_semilla(self, datos):
        self.valida(datos)
        with self._cerrojo:
            self._semilla = copy.deepcopy(datos)
            self._datos = copy.deepcopy(datos)

    def usuarios(self):
        with self._cerrojo:
            return list(self._datos)

    def valores(self, usuario):
        """A copy of the account, or None."""
        with self._cerrojo:
            cuenta = self._datos.get(usuario)
            return copy.deepcopy(cuenta) if cuenta is not None else None

    def password_correcta(self, usuario, password):
        with self._cerrojo:
            cuenta = self._datos.get(usuario)
            return cuenta is not None and cuenta["password"] == password

    def mezcla(self, usuario, cambios):
        """Sets the given keys of an account, making it when new."""
        with self._cerrojo:
            cuenta = dict(self._datos.get(usuario, {}))
            cuenta.update(copy.deepcopy(cambios))
            self.valida({usuario: cuenta})
            self._datos[usuario] = cuenta
            for f in self.al_cambiar:
                f(usuario, cambios)

    def reinicia(self):
        """Back to the accounts of the start."""
        with self._cerrojo:
            self._datos = copy.deepcopy(self._semilla)
            for f in self.al_reiniciar:
                f()

    def lee(self, usuario):
        """The account with the state each part keeps for it."""
        with self._cerrojo:
            cuenta = self.valores(usuario)
            if cuenta is None:
                return None
            for nombre, lector in self.lectores.items():
                cuenta[nombre] = lector(usuario)
            return cuenta
