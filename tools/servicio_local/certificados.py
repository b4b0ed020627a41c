"""The TLS certificates of the service. Without --cert/--clave it makes its
own CA and a server certificate for 127.0.0.1 with the openssl command, in
the state folder, and keeps them for the next start."""

import fcntl
import os
import secrets
import ssl
import subprocess
import time

from comun import escribe

# Certificates the service may serve on purpose, to show a client refusing them.
MALOS = ("otra-ca", "otro-nombre")
DIAS_CA, DIAS_SERVIDOR = 3650, 825


class ErrorCertificados(Exception):
    pass


def _openssl(*argumentos):
    try:
        subprocess.run(["openssl"] + list(argumentos), check=True, capture_output=True, timeout=60)
    except FileNotFoundError:
        raise ErrorCertificados("no se encuentra el programa openssl")
    except subprocess.CalledProcessError as e:
        raise ErrorCertificados("openssl %s: %s" % (argumentos[0], e.stderr.decode(errors="replace").strip()))


def _vigente(pem, dias):
    """True when the certificate, made for the given days, has a month left.
    Its age is read from the file's time, which spares an openssl run."""
    try:
        return time.time() - os.path.getmtime(pem) < (dias - 30) * 86400
    except OSError:
        return False


def _clave_nueva(ruta):
    _openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", ruta)
    os.chmod(ruta, 0o600)


def haz_ca(carpeta, nombre, titulo):
    """A CA certificate and key: returns (pem, key)."""
    pem, clave = os.path.join(carpeta, nombre + ".pem"), os.path.join(carpeta, nombre + ".key")
    if _vigente(pem, DIAS_CA) and os.path.exists(clave):
        return pem, clave
    _clave_nueva(clave)
    _openssl("req", "-x509", "-new", "-key", clave, "-out", pem, "-days", str(DIAS_CA), "-subj", "/CN=" + titulo,
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return pem, clave


def haz_servidor(carpeta, nombre, ca, nombres):
    """A server certificate signed by ca = (pem, key) for the subject
    alternative names given ("IP:127.0.0.1", "DNS:..."): returns (pem, key)."""
    pem, clave = os.path.join(carpeta, nombre + ".pem"), os.path.join(carpeta, nombre + ".key")
    if _vigente(pem, DIAS_SERVIDOR) and os.path.exists(clave) and os.path.getmtime(pem) >= os.path.getmtime(ca[0]):
        return pem, clave
    _clave_nueva(clave)
    peticion = os.path.join(carpeta, nombre + ".csr")
    extensiones = os.path.join(carpeta, nombre + ".ext")
    with open(extensiones, "w") as f:
        f.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                "extendedKeyUsage=serverAuth\nsubjectAltName=%s\n" % ",".join(nombres))
    _openssl("req", "-new", "-key", clave, "-out", peticion, "-subj", "/CN=" + nombres[0].split(":", 1)[1])
    _openssl("x509", "-req", "-in", peticion, "-CA", ca[0], "-CAkey", ca[1], "-set_serial",
             "0x" + secrets.token_hex(8), "-days", str(DIAS_SERVIDOR), "-extfile", extensiones, "-out", pem)
    os.remove(peticion)
    os.remove(extensiones)
    return pem, clave


class Certificados:
    """ca: the CA PEM a client must trust (None with --cert/--clave);
    cert, clave: what the TLS listeners serve."""

    def __init__(self, carpeta, cert=None, clave=None, malo=None):
        if bool(cert) != bool(clave):
            raise ErrorCertificados("--cert y --clave van juntos")
        if cert:
            self.ca, self.cert, self.clave = None, cert, clave
        else:
            os.makedirs(carpeta, mode=0o700, exist_ok=True)
            # Services started at once may share the folder.
            with open(os.path.join(carpeta, ".cerrojo"), "w") as cerrojo:
                fcntl.flock(cerrojo, fcntl.LOCK_EX)
                self._haz(carpeta, malo)
        if malo:
            escribe("certificados", "sirviendo a proposito un certificado malo: %s" % malo)

    def _haz(self, carpeta, malo):
        ca = haz_ca(carpeta, "ca", "Pralix servicio local CA")
        self.ca = ca[0]
        if malo == "otra-ca":
            otra = haz_ca(carpeta, "otra_ca", "Otra CA")
            self.cert, self.clave = haz_servidor(carpeta, "servidor_otra_ca", otra, ["IP:127.0.0.1"])
        elif malo == "otro-nombre":
            self.cert, self.clave = haz_servidor(carpeta, "servidor_otro_nombre", ca, ["DNS:otro.invalid"])
        else:
            self.cert, self.clave = haz_servidor(carpeta, "servidor", ca, ["IP:127.0.0.1"])

    def contexto_servidor(self):
        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.minimum_version = ssl.TLSVersion.TLSv1_2
        try:
            contexto.load_cert_chain(self.cert, self.clave)
        except (OSError, ssl.SSLError) as e:
            raise ErrorCertificados("no se puede cargar %s / %s: %s" % (self.cert, self.clave, e))
        return contexto
