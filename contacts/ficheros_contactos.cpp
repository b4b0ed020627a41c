/*
 * Stores and reads the enciphered contacts documents, builds and sweeps their file names, and runs
 * the per-account lock. Saving goes from writeFileEncrypt through encryptFile to
 * escribirFicheroContactos; loading goes from leerXMLCifrado through decryptFile to
 * leerXMLDescifrado, and both directions take their key through prepara. Paths made from an
 * account pass one validity check, and its empty result stops the work that would follow. The lock
 * methods share bloqueado and sello_escrito: liberarLock does nothing until comprobarLock has
 * taken the lock. Failures come back as false, null or empty, not as exceptions of this code.
 */
#include "contacts/ficheros_contactos.h"

#include "base/clave_usuario.h"
#include "base/escritura.h"
#include "base/log.h"
#include "base/reloj.h"
#include "base/restos.h"
#include "base/rijndael.h"
#include "base/rutas.h"
#include "base/xml.h"
#include "contacts/datos_contactos.h"
#include "platform/lectura.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* const kFicheroClaveContactos = "contactos.key";

namespace {

// Null means no hook. It is atomic because a write may run on the cache writer's thread while
// another thread sets it.
std::atomic<TPruebaEscritura> prueba_escritura{nullptr};

std::string carpeta()
{
    // The callers append the file name directly, so this path has to end in a separator.
    return std::string(GetContactosPath().utf8_str());
}

// The account's part of a file name, or empty (logged) when it is refused.
std::string cuenta_para_fichero(const wxString& cuenta, const char* que)
{
    if (rutas_cuenta_valida(cuenta))
        return std::string(cuenta.utf8_str());
    escribe_log("%s:%d cuenta no valida para el fichero %s: '%s'; no se lee ni escribe nada", "TPanelContactos",
                __LINE__, que, static_cast<const char*>(cuenta.utf8_str()));
    return std::string();
}

// What stands in nombre between prefijo and sufijo, at least one character;
// false when nombre is not of that shape.
bool entre(const std::string& nombre, const std::string& prefijo, const std::string& sufijo, std::string& medio)
{
    // The strict size test keeps prefix and suffix from overlapping and demands a middle:
    // "foto_.jpg" is refused, while "foto_12.jpg" (11 characters, less 5 and 4) leaves the two of
    // "12".
    if (nombre.size() <= prefijo.size() + sufijo.size() || nombre.compare(0, prefijo.size(), prefijo) != 0 ||
        nombre.compare(nombre.size() - sufijo.size(), sufijo.size(), sufijo) != 0)
        return false;
    medio = nombre.substr(prefijo.size(), nombre.size() - prefijo.size() - sufijo.size());
    return true;
}

// The cipher of the contacts files, set up for one direction.
bool prepara(TRijndael& r, int direccion)
{
    uint8_t clave[kClaveUsuario];
    if (!clave_usuario(kFicheroClaveContactos, clave))
        return false;
    const int e = r.init(RIJNDAEL_CBC, direccion, clave, RIJNDAEL_CLAVE_16, nullptr);
    // The stack copy of the key is wiped whether or not init succeeded; from here on only the
    // cipher object holds what it needs.
    OPENSSL_cleanse(clave, sizeof clave);
    return e == RIJNDAEL_BIEN;
}

} // namespace

std::string rutaCacheContactos(const wxString& cuenta)
{
    const std::string c = cuenta_para_fichero(cuenta, "de contactos");
    return c.empty() ? c : carpeta() + "contactos_" + c + ".dat";
}

std::string rutaLockContactos(const wxString& cuenta)
{
    const std::string c = cuenta_para_fichero(cuenta, "de bloqueo");
    return c.empty() ? c : carpeta() + c + ".lock";
}

std::string rutaFotoContacto(int32_t id)
{
    // The longest name, "foto_-2147483648.jpg", takes 20 characters and the terminator, so it is
    // not truncated.
    char nombre[32];
    snprintf(nombre, sizeof nombre, "foto_%d.jpg", static_cast<int>(id));
    return carpeta() + nombre;
}

std::string rutaRespuestaContactos(const wxString& cuenta, int aleatorio, long hilo)
{
    const std::string c = cuenta_para_fichero(cuenta, "de respuesta");
    if (c.empty())
        return c;
    char numeros[64];
    snprintf(numeros, sizeof numeros, "_%i_%ld", aleatorio, hilo);
    return carpeta() + "respuesta_" + c + numeros + ".tmp";
}

int quitarRestosFotos()
{
    // Only the characters of the id are checked; the minus is allowed because rutaFotoContacto
    // prints a signed number.
    return quita_restos_de(carpeta(), [](const std::string& base) {
        std::string id;
        return entre(base, "foto_", ".jpg", id) && id.find_first_not_of("-0123456789") == std::string::npos;
    });
}

int quitarRestosRespuestas()
{
    return quita_restos_si(carpeta(), [](const std::string& n) {
        std::string resto;
        if (!entre(n, "respuesta_", ".tmp", resto))
            return false;
        // From the right, since an account may hold "_": the thread's id (a
        // long), the random number below 10000, then the account.
        const auto numero = [&resto](bool con_signo, size_t max) {
            // Each call cuts the last "_" and its number off resto, so the next call sees the
            // field before it. With "ana_b_1234_-56" the first takes "-56", the second "1234", and
            // "ana_b" is left to be checked as the account.
            const size_t b = resto.rfind('_');
            if (b == std::string::npos)
                return false;
            const std::string d = resto.substr(b + 1);
            // The sign is not counted against max, and a lone "-" fails the size test below
            // because no digit follows it.
            const size_t desde = con_signo && !d.empty() && d[0] == '-' ? 1 : 0;
            if (d.size() <= desde || d.size() - desde > max ||
                d.find_first_not_of("0123456789", desde) != std::string::npos)
                return false;
            resto.erase(b);
            return true;
        };
        // The order of the operands matters: both numbers must be gone before resto is judged as
        // an account. 19 digits are what the largest 64-bit long needs.
        return numero(true, 19) && numero(false, 4) && rutas_cuenta_valida(wxString::FromUTF8(resto));
    });
}

int quitarRestosContactos(const wxString& cuenta)
{
    const std::string c = cuenta_para_fichero(cuenta, "de contactos");
    if (c.empty())
        return 0;
    // The writers' temporaries are the file's own name + "." + mkostemp's six.
    return quita_restos(carpeta(), "contactos_" + c + ".dat.") + quita_restos(carpeta(), c + ".lock.");
}

bool encryptFile(const std::string& claro, std::string& cifrado, TRellenoContactos relleno)
{
    cifrado.clear();
    const size_t n = claro.size();
    // Rounds up to whole blocks, adding a full one when n is already a multiple: 20 bytes give 32,
    // 32 give 48 and 0 give 16. In a reply's framing 32 stay 32 and 0 stay 0.
    size_t total = n + 16 - n % 16;
    if (relleno == TRellenoContactos::Respuesta && n % 16 == 0)
        total = n;
    // The cipher takes its length in bits as an int, so total * 8 must fit in one.
    if (total > static_cast<size_t>(INT32_MAX / 8)) {
        escribe_log("%s:%d documento demasiado grande (%zu bytes)", "TPanelContactos::encryptFile", __LINE__, n);
        return false;
    }
    TRijndael r;
    if (!prepara(r, RIJNDAEL_CIFRAR)) {
        escribe_log("%s:%d no hay clave con que cifrar", "TPanelContactos::encryptFile", __LINE__);
        return false;
    }
    // Created full of zeros, so the padding is already in place once the document is copied over
    // its start.
    std::string bloques(total, '\0');
    memcpy(bloques.data(), claro.data(), n);
    cifrado.assign(total, '\0');
    const int bits = static_cast<int>(total * 8);
    // An empty reply has no block to encipher: hecho and bits are both 0, which counts as success
    // with an empty result.
    const int hecho = total ? r.blockEncrypt(reinterpret_cast<const uint8_t*>(bloques.data()), bits,
                                             reinterpret_cast<uint8_t*>(cifrado.data()))
                            : 0;
    // This buffer is a second plain copy of the document, wiped before the result is judged so
    // that the failure path is covered too.
    OPENSSL_cleanse(bloques.data(), bloques.size());
    if (hecho != bits) {
        escribe_log("%s:%d el cifrado ha fallado (%d)", "TPanelContactos::encryptFile", __LINE__, hecho);
        cifrado.clear();
        return false;
    }
    return true;
}

bool decryptFile(const std::string& ruta, std::string& claro)
{
    claro.clear();
    std::string cifrado, motivo;
    const TLectura l = lee_acotado(ruta, kFicheroContactosMaximo, cifrado, motivo);
    if (l != TLectura::Bien) {
        escribe_log("%s:%d !fd (rb), fichero = %s: %s\n", "TPanelContactos::decryptFile", __LINE__, ruta.c_str(),
                    l == TLectura::NoExiste ? "no existe" : motivo.c_str());
        return false;
    }
    TRijndael r;
    if (!prepara(r, RIJNDAEL_DESCIFRAR)) {
        escribe_log("%s:%d Error desencriptado el fichero\n", "TPanelContactos::decryptFile", __LINE__);
        return false;
    }
    // A tail shorter than a block (only a damaged file has one) stays zero.
    static_assert(kFicheroContactosMaximo <= INT32_MAX / 8, "the cipher counts bits in an int");
    claro.assign(cifrado.size(), '\0');
    // Whole blocks only: 40 bytes give 2 blocks, 256 bits, and the last 8 bytes of claro keep
    // their zeros. An empty file gives 0 bits and succeeds with empty text.
    const int bits = static_cast<int>(cifrado.size() / 16 * 128);
    if (bits > 0 && r.blockDecrypt(reinterpret_cast<const uint8_t*>(cifrado.data()), bits,
                                   reinterpret_cast<uint8_t*>(claro.data())) != bits) {
        escribe_log("%s:%d Error desencriptado el fichero\n", "TPanelContactos::decryptFile", __LINE__);
        OPENSSL_cleanse(claro.data(), claro.size());
        claro.clear();
        return false;
    }
    return true;
}

bool escribirFicheroContactos(const std::string& ruta, const std::string& bytes)
{
    // mkostemp replaces the X's in place, so temporal then holds the real name. Being in the same
    // folder, the file can be renamed over ruta in one step.
    std::string temporal = ruta + ".XXXXXX";
    const int fd = mkostemp(temporal.data(), O_CLOEXEC);
    if (fd < 0) {
        escribe_log("%s:%d !fd (wb), fichero=%s\n", "TPanelContactos::writeFileEncrypt", __LINE__, ruta.c_str());
        escribe_log("%s:%d %s", "TPanelContactos::writeFileEncrypt", __LINE__, strerror(errno));
        return false;
    }
    // The data must be synced before the rename; otherwise a crash could leave the final name on a
    // file whose contents never reached the disk.
    bool bien = escribe_todo(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    // Saved now because close and unlink may change errno before it is logged. A later step
    // replaces it only if all went well until then, so the first failure is the one reported.
    int error = errno;
    if (close(fd) != 0 && bien) {
        bien = false;
        error = errno;
    }
    if (bien) {
        TPruebaEscritura prueba = prueba_escritura.load();
        if (prueba && !prueba(temporal)) {
            bien = false;
            error = EIO;
        }
    }
    if (bien && rename(temporal.c_str(), ruta.c_str()) != 0) {
        bien = false;
        error = errno;
    }
    if (!bien) {
        unlink(temporal.c_str());
        escribe_log("%s:%d no se puede guardar %s: %s; se conserva el anterior", "TPanelContactos::writeFileEncrypt",
                    __LINE__, ruta.c_str(), strerror(error));
    }
    return bien;
}

bool writeFileEncrypt(const std::string& ruta, const std::string& claro, TRellenoContactos relleno)
{
    // An empty path is what a refused account gives, and that was logged when the path was built.
    if (ruta.empty())
        return false;
    std::string cifrado;
    if (!encryptFile(claro, cifrado, relleno)) {
        escribe_log("%s:%d no se cifra, fichero=%s\n", "TPanelContactos::writeFileEncrypt", __LINE__, ruta.c_str());
        return false;
    }
    return escribirFicheroContactos(ruta, cifrado);
}

xmlDoc* leerXMLDescifrado(const std::string& claro, bool solo_lectura)
{
    // U+0000 is not a legal XML character, so dropping zeros at the end cannot shorten a UTF-8
    // document. Nothing but zeros gives null without calling the parser.
    size_t n = claro.size();
    while (n > 0 && claro[n - 1] == '\0')
        n--;
    return n ? xml_lee_memoria(claro.data(), n, nullptr, solo_lectura ? XML_PARSE_COMPACT : 0) : nullptr;
}

xmlDoc* leerXMLCifrado(const std::string& ruta, bool solo_lectura)
{
    if (ruta.empty())
        return nullptr;
    std::string claro;
    if (!decryptFile(ruta, claro))
        return nullptr;
    xmlDoc* doc = leerXMLDescifrado(claro, solo_lectura);
    // Wiped whether or not parsing succeeded; the tree still holds the contents until the caller
    // frees it.
    OPENSSL_cleanse(claro.data(), claro.size());
    return doc;
}

bool borrarSiEsXML(const std::string& ruta)
{
    // Only the start counts; not blocking, so a FIFO in its place answers at once.
    const int fd = open(ruta.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st;
    char inicio[5] = {};
    // The non-blocking open also succeeds on a FIFO, so the file type is checked before reading. A
    // file shorter than five bytes does not count as XML.
    const bool leida = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && read(fd, inicio, sizeof inicio) == sizeof inicio;
    close(fd);
    if (!leida || memcmp(inicio, "<?xml", 5) != 0)
        return false;
    // The result tells what the file was: a failed deletion is only logged, and a file already
    // gone is not even that.
    if (unlink(ruta.c_str()) != 0 && errno != ENOENT)
        escribe_log("%s:%d no se puede borrar %s: %s", "TPanelContactos::borrarSiEsXML", __LINE__, ruta.c_str(),
                    strerror(errno));
    return true;
}

void contactos_pon_prueba_escritura(TPruebaEscritura prueba)
{
    prueba_escritura = prueba;
}

// ---- The account's lock ----

namespace {

// The lock file's text, or false when it is absent or is no stamp (not a
// regular file, or longer than any stamp: logged, and judged as a stale one).
bool lee_sello(const std::string& ruta, std::string& texto, bool& existe)
{
    constexpr size_t kSelloMaximo = 64;
    texto.clear();
    std::string motivo;
    const TLectura l = lee_acotado(ruta, kSelloMaximo, texto, motivo);
    // True also for a file that is there but could not be read, which lets comprobarLock tell a
    // missing lock from a bad one.
    existe = l != TLectura::NoExiste;
    if (l == TLectura::Mala) {
        escribe_log("%s:%d no se puede leer %s: %s", "TPanelContactos::comprobarLock", __LINE__, ruta.c_str(),
                    motivo.c_str());
        texto.clear();
    }
    return l == TLectura::Bien;
}

} // namespace

bool TDatosContactos::escribeSello(const std::string& ruta, bool crear, long long sello)
{
    char texto[32];
    snprintf(texto, sizeof texto, "%lld", sello);
    std::string temporal = ruta + ".XXXXXX";
    const int fd = mkostemp(temporal.data(), O_CLOEXEC);
    if (fd < 0) {
        escribe_log("%s:%d no se puede escribir %s: %s", "TPanelContactos::comprobarLock", __LINE__, ruta.c_str(),
                    strerror(errno));
        return false;
    }
    bool bien = escribe_todo(fd, texto, strlen(texto)) && fsync(fd) == 0;
    int error = errno;
    close(fd);
    if (bien) {
        // The first lock is made exclusively: of two instances racing for a
        // missing lock, one links its stamp into place and the other finds
        // the file there.
        if (crear ? link(temporal.c_str(), ruta.c_str()) != 0 : rename(temporal.c_str(), ruta.c_str()) != 0) {
            bien = false;
            error = errno;
        }
    }
    // link leaves the temporary as a second name of the same file, so it goes even on success;
    // after a successful rename that name no longer exists.
    if (crear || !bien)
        unlink(temporal.c_str());
    // Remembered only once the stamp is in place, since comprobarLock and liberarLock recognise
    // their own lock by comparing this text with the file. Finding the file there when creating is
    // a lost race, not an error, and is not logged.
    if (bien)
        sello_escrito = texto;
    else if (!(crear && error == EEXIST))
        escribe_log("%s:%d no se puede escribir %s: %s", "TPanelContactos::comprobarLock", __LINE__, ruta.c_str(),
                    strerror(error));
    return bien;
}

void TDatosContactos::comprobarLock()
{
    const std::string ruta = rutaLockContactos(cuenta);
    if (ruta.empty())
        return;
    escribe_log("%s:%d ficheroBloqueoContactos = %s\n", "TPanelContactos::comprobarLock", __LINE__, ruta.c_str());
    const long long ahora = static_cast<long long>(reloj_ahora());

    std::string texto;
    bool existe = false;
    if (!lee_sello(ruta, texto, existe) && !existe) {
        // Nobody holds it: take it, unless another instance was quicker.
        if (escribeSello(ruta, true, ahora)) {
            bloqueado = false;
            return;
        }
        // The race was lost, so the winner's stamp is read; if that fails, bloqueado stays as it
        // was until the next check.
        if (!lee_sello(ruta, texto, existe))
            return;
        // Makes the holder's branch below be skipped, so the stamp just found is judged by its
        // age.
        bloqueado = true;
    }
    if (!existe)
        return;

    // A holder whose stamp is still in the file refreshes it; a stamp of
    // someone else's (a take-over while this store did not check) is judged
    // like any other.
    if (!bloqueado && !sello_escrito.empty() && texto == sello_escrito) {
        // If the refresh fails, the old stamp remains both in the file and in sello_escrito, so
        // the next check still recognises it and tries again.
        escribeSello(ruta, false, ahora);
        return;
    }
    // Text that is not a number, or the empty text of an unreadable file, gives 0 and so counts as
    // stale.
    const long long t = strtoll(texto.c_str(), nullptr, 10);
    // A stamp is respected for 120 seconds, inclusive: with ahora 1000, one of 880 still blocks
    // and one of 879 is taken over. One of 1001, ahead of this clock, is taken over too, or it
    // could block for as long as it stays ahead.
    if (t < ahora - 120 || t > ahora) {
        if (escribeSello(ruta, false, ahora))
            bloqueado = false;
        return;
    }
    bloqueado = true;
}

void TDatosContactos::liberarLock()
{
    if (bloqueado || sello_escrito.empty())
        return;
    // The path comes from the current account, so this has to run before cuenta changes.
    const std::string ruta = rutaLockContactos(cuenta);
    std::string texto;
    bool existe = false;
    // Another instance's stamp means it took the lock over: its file stays.
    if (!ruta.empty() && lee_sello(ruta, texto, existe) && texto == sello_escrito && unlink(ruta.c_str()) != 0)
        escribe_log("%s:%d no se puede borrar %s: %s", "TPanelContactos::~TPanelContactos", __LINE__, ruta.c_str(),
                    strerror(errno));
    // Forgotten even when the file was not deleted: the store then holds nothing and must go
    // through comprobarLock again.
    sello_escrito.clear();
    bloqueado = true;
}
