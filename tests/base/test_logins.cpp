/*
 * Exercises the TLogins store of up to three user and password pairs through what it leaves
 * outside itself: login.dat, login.key and the lines it logs. The fixture plants a known AES key
 * before each test, so the helpers can build or decipher login.dat with OpenSSL alone and compare
 * bytes without using the code under test. A TLogins loads during construction, so the tests
 * prepare the disk first, construct one, and then check its accounts, the file and the log
 * together. The log grows through a whole test, so the table-driven cases note its length
 * beforehand and look at what was added.
 */
#include "base/logins.h"
#include "base/log.h"
#include "tests/support/home_temporal.h"
#include "tests/support/texto_prueba.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

// Sixteen bytes, the AES-128 key size. evp hands the key to OpenSSL without a length, so a shorter
// one would be read past its end.
const Bytes kClave = "0123456789abcdef";
// A second valid key, for planting an entry that the key in login.key cannot decipher.
const Bytes kOtraClave = "fedcba9876543210";

// The format, independently of the product: a zero-filled 32-byte buffer,
// AES-128-CBC from a zero vector with PKCS#7.
Bytes evp(bool cifrar, const Bytes& clave, const Bytes& datos, bool relleno = true)
{
    // Each field is enciphered on its own from this zero vector, so a field can be deciphered
    // without its neighbours, and the same text under the same key gives the same bytes.
    const unsigned char cero[16] = {};
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(clave.data()), cero,
                      cifrar ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, relleno ? 1 : 0);
    // Enciphering can add a whole block of padding: 32 bytes in give 48 out.
    std::vector<unsigned char> out(datos.size() + 32);
    int n = 0, fin = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, reinterpret_cast<const unsigned char*>(datos.data()),
                     static_cast<int>(datos.size()));
    // When the padding does not check, the caller gets no error, just the bytes that
    // EVP_CipherUpdate had already produced.
    if (EVP_CipherFinal_ex(ctx, out.data() + n, &fin) != 1)
        fin = 0;
    EVP_CIPHER_CTX_free(ctx);
    return Bytes(reinterpret_cast<char*>(out.data()), static_cast<size_t>(n + fin));
}

// Builds one stored field. The 32 zero-filled bytes are already two whole blocks, so PKCS#7 adds a
// third one and the result is 48 bytes.
Bytes campo(const Bytes& texto, const Bytes& clave = kClave)
{
    Bytes claro = texto;
    // This also cuts: a text over 32 bytes loses its tail, and one of exactly 32 leaves no zero at
    // the end, which LecturaDeFicherosAjenos uses on purpose.
    claro.resize(32, '\0');
    return evp(true, clave, claro);
}

// An account is two separately enciphered fields, user first: 48 + 48 = 96 bytes. There is no
// header, so account i, counted from 0, starts at byte 96 * i.
Bytes entrada(const Bytes& usuario, const Bytes& password, const Bytes& clave = kClave)
{
    return campo(usuario, clave) + campo(password, clave);
}

// Gives UTF-8 bytes, the form in which the tests write their accented names, so the comparison
// does not depend on the locale.
std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

// Uses lstat so that a symbolic link shows its own mode and not that of its target. The mask keeps
// the permission bits together with setuid, setgid and sticky.
unsigned modo(const std::string& ruta)
{
    struct stat st;
    EXPECT_EQ(lstat(ruta.c_str(), &st), 0) << ruta;
    return st.st_mode & 07777;
}

// Fixture that fixes the paths, writes a valid login.key and sends the log into the temporary
// home, where Log() finds it again.
class Logins : public TPruebaConHome {
protected:
    // File names are appended straight to pref, so it has to end in a separator.
    std::string pref, dat, key;

    void SetUp() override
    {
        pref = home.Preferencias();
        dat = pref + "login.dat";
        key = pref + "login.key";
        // Must come before a test constructs its first TLogins: with no valid key there a new
        // random one is made, and entries built with kClave would no longer decipher.
        EscribeClave(kClave);
        pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    }
    void TearDown() override { pon_nombre_base_log(""); }

    void EscribeClave(const Bytes& clave)
    {
        home.Escribe(key, clave);
        // Sets the mode explicitly, so the planted key is private whatever the umask is.
        chmod(key.c_str(), 0600);
    }
    // Every line logged during the test.
    std::string Log()
    {
        return lee_logs_diarios(home.Home());
    }
    // Reads positions 0 to 2 of both vectors without a check, so each must hold three strings,
    // with "" for an account left blank.
    static void Guarda(TLogins& l, std::vector<std::string> u, std::vector<std::string> p)
    {
        wxString us[3], ps[3];
        for (int i = 0; i < 3; i++) {
            us[i] = wxString::FromUTF8(u[i]);
            ps[i] = wxString::FromUTF8(p[i]);
        }
        l.Guardar(us, ps);
    }
    // Files of the preferences folder other than its two subfolders.
    std::vector<std::string> Ficheros()
    {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(pref))
            if (!e.is_directory())
                r.push_back(e.path().filename().string());
        // directory_iterator gives no particular order, and the callers compare against an exact
        // list.
        std::sort(r.begin(), r.end());
        return r;
    }
};

// Checks the bytes on disk with OpenSSL before reading them back with TLogins, because a mistake
// shared by writer and reader would survive a plain round trip.
TEST_F(Logins, TresCuentasEnElFormatoDelFichero)
{
    const std::vector<std::string> u = {"usuario1", "usuario2", "usuario3"}, p = {"clave1", "clave2", "clave3"};
    TLogins l;
    EXPECT_FALSE(l.Cargado());
    Guarda(l, u, p);
    EXPECT_TRUE(l.Cargado());
    EXPECT_EQ(l.cuantos, 3);

    const Bytes f = lee_fichero(dat);
    // Three accounts of 96 bytes. It is an ASSERT because the substr calls below count on that
    // length.
    ASSERT_EQ(f.size(), 288u);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // For i = 1 the user is at bytes 96 to 143 and the password at 144 to 191; "usuario2" must
        // come back as 8 characters and 24 zeros.
        EXPECT_EQ(evp(false, kClave, f.substr(96 * i, 48)), u[i] + Bytes(32 - u[i].size(), '\0'));
        EXPECT_EQ(evp(false, kClave, f.substr(96 * i + 48, 48)), p[i] + Bytes(32 - p[i].size(), '\0'));
    }

    // A second object has only the disk to read from, so nothing kept in memory by l can make
    // these checks pass.
    TLogins otra;
    EXPECT_TRUE(otra.Cargado());
    EXPECT_EQ(otra.cuantos, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(u8(otra.DameUsuario(i + 1)), u[i]);
        EXPECT_EQ(u8(otra.DamePassword(i + 1)), p[i]);
    }
    // Accounts are numbered 1 to 3. The numbers just outside that range, and a negative one, give
    // empty strings and not a failure.
    for (int n : {-1, 0, 4}) {
        EXPECT_TRUE(otra.DameUsuario(n).empty()) << n;
        EXPECT_TRUE(otra.DamePassword(n).empty()) << n;
    }
}

// An account is stored when user and password are both present and each fits its field. Those
// stored are packed to the front in order, so a lone account 2 is read back as account 1.
TEST_F(Logins, SoloCuentasCompletasEnOrdenYSinHuecos)
{
    // The two sides of the limit: a 32-byte field must keep at least one zero at the end, so 31
    // bytes is the longest text that fits.
    const std::string b31(31, 'b'), b32(32, 'b');
    // Shows that the limit counts UTF-8 bytes: if characters were counted, this name would fit.
    std::string ene16;
    for (int i = 0; i < 16; i++)
        ene16 += "\xc3\xb1"; // 16 characters, 32 bytes
    const struct {
        const char* nombre;
        std::vector<std::string> u, p;
        std::vector<std::pair<std::string, std::string>> guardadas;
        // nullptr means the log must stay silent. An incomplete account is dropped without a word,
        // while one that is too long is reported by its number and the field at fault.
        const char* en_log;
    } casos[] = {
        {"cuenta 1 vacia y 2 completa", {"", "u2", ""}, {"", "p2", ""}, {{"u2", "p2"}}, nullptr},
        {"usuario sin contrasena y contrasena sin usuario", {"u1", "u2", ""}, {"", "p2", "p3"}, {{"u2", "p2"}}, nullptr},
        {"acentos en UTF-8", {"Jos\xc3\xa9 N\xc3\xba\xc3\xb1""ez", "", "m\xc3\xbcller"}, {"contrase\xc3\xb1""a\xe2\x82\xac", "", "x"},
         {{"Jos\xc3\xa9 N\xc3\xba\xc3\xb1""ez", "contrase\xc3\xb1""a\xe2\x82\xac"}, {"m\xc3\xbcller", "x"}}, nullptr},
        {"31 bytes caben", {b31, "", ""}, {b31, "", ""}, {{b31, b31}}, nullptr},
        {"usuario de 32 bytes", {b32, "u2", ""}, {"p1", "p2", ""}, {{"u2", "p2"}},
         "la cuenta 1 no se guarda: el nombre de usuario"},
        {"16 letras de dos bytes", {"u1", ene16, ""}, {"p1", "p2", ""}, {{"u1", "p1"}},
         "la cuenta 2 no se guarda: el nombre de usuario"},
        {"contrasena de 32 bytes", {"u1", "", "u3"}, {"p1", "", b32}, {{"u1", "p1"}},
         "la cuenta 3 no se guarda: la contrasena"},
        {"ninguna completa", {"u1", "", ""}, {"", "", ""}, {}, nullptr},
    };
    // The cases share one home, so each save meets the login.dat of the case before. That is why
    // the last one, with no complete account, also proves that the old file is removed.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string log_antes = Log();
        TLogins l;
        Guarda(l, c.u, c.p);
        EXPECT_EQ(l.cuantos, static_cast<int>(c.guardadas.size()));
        // Without an account there is no file at all, not an empty one.
        const bool fichero = !c.guardadas.empty();
        EXPECT_EQ(fs::exists(dat), fichero);
        if (fichero) {
            EXPECT_EQ(lee_fichero(dat).size(), 96 * c.guardadas.size());
        }
        // Taken before leido is constructed, so it holds only what l logged while loading and
        // saving.
        const std::string log = Log().substr(log_antes.size());
        TLogins leido;
        EXPECT_EQ(leido.Cargado(), fichero);
        EXPECT_EQ(leido.cuantos, static_cast<int>(c.guardadas.size()));
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(u8(leido.DameUsuario(static_cast<int>(i + 1))), i < c.guardadas.size() ? c.guardadas[i].first : "");
            EXPECT_EQ(u8(leido.DamePassword(static_cast<int>(i + 1))), i < c.guardadas.size() ? c.guardadas[i].second : "");
        }
        if (c.en_log)
            EXPECT_NE(log.find(c.en_log), std::string::npos) << log;
        else
            EXPECT_EQ(log, "");
        // b32 is the rejected text in two cases; a message that quoted the value would show up
        // here.
        EXPECT_EQ(log.find(b32), std::string::npos) << "a credential in the log: " << log;
    }
}

// Borrar has to empty the object in memory as well as remove login.dat, and the second object
// shows that nothing comes back from disk. The key must survive unchanged.
TEST_F(Logins, BorrarQuitaElFicheroYNoLaClave)
{
    TLogins l;
    Guarda(l, {"u1", "u2", ""}, {"p1", "p2", ""});
    l.Borrar();
    EXPECT_FALSE(l.Cargado());
    EXPECT_EQ(l.cuantos, 0);
    EXPECT_TRUE(l.DameUsuario(1).empty());
    EXPECT_FALSE(fs::exists(dat));
    EXPECT_EQ(lee_fichero(key), kClave);

    TLogins nuevo;
    EXPECT_FALSE(nuevo.Cargado());
    EXPECT_EQ(nuevo.cuantos, 0);
    nuevo.Borrar(); // nothing to delete: nothing to say
    EXPECT_EQ(Log(), "");
}

// Every field emptied ("Olvidar datos del registro", then a sign-in): the
// stored accounts go with the file; accounts given but none storable keep it.
TEST_F(Logins, SinCuentasNoQuedaFichero)
{
    const std::string b32(32, 'b');
    const struct {
        const char* nombre;
        std::vector<std::string> u, p;
        // Whether the earlier file survives. A name without a password counts as no account given,
        // so the file goes; a complete pair that is merely too long counts as given, so the file
        // stays.
        bool queda;
    } casos[] = {
        {"seis campos vacios", {"", "", ""}, {"", "", ""}, false},
        {"solo nombres", {"u1", "u2", ""}, {"", "", ""}, false},
        {"solo una demasiado larga", {b32, "", ""}, {"p1", "", ""}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        TLogins l;
        // Two good accounts are stored first in every case, hence the count of 2 when the file is
        // kept and 0 when it is removed.
        Guarda(l, {"u1", "u2", ""}, {"p1", "p2", ""});
        const Bytes antes = lee_fichero(dat);
        Guarda(l, c.u, c.p);
        EXPECT_EQ(fs::exists(dat), c.queda);
        EXPECT_EQ(l.Cargado(), c.queda);
        EXPECT_EQ(l.cuantos, c.queda ? 2 : 0);
        if (c.queda) {
            // Fixed key and zero vector make the enciphering repeatable, so equal bytes mean equal
            // accounts.
            EXPECT_EQ(lee_fichero(dat), antes);
        }
        TLogins nuevo;
        EXPECT_EQ(nuevo.Cargado(), c.queda);
        EXPECT_EQ(u8(nuevo.DameUsuario(1)), c.queda ? "u1" : "");
        EXPECT_EQ(lee_fichero(key), kClave);
    }
    EXPECT_EQ(Ficheros(), (std::vector<std::string>{"login.dat", "login.key"})) << "no temporary left";
}

// Files the program did not write: read only what is there, never past it.
// Only entries that decipher whole are accounts; a file without one is no
// stored sign-in, said once in the log, and stays as it was.
TEST_F(Logins, LecturaDeFicherosAjenos)
{
    const Bytes e1 = entrada("u1", "p1"), e2 = entrada("u2", "p2"), e3 = entrada("u3", "p3");
    // Deciphers correctly but fills all 32 bytes, so no zero marks the end of the text.
    Bytes sin_cero = campo(Bytes(32, 'a'));
    // The bytes 0xff and 0xfe never occur in valid UTF-8, so this field has good padding and
    // unusable text.
    Bytes no_utf8 = campo("\xff\xfe""abc");
    // The size of a full three-account file, so its length alone gives no reason to refuse it.
    Bytes aleatorio(288, '\0');
    ASSERT_EQ(RAND_bytes(reinterpret_cast<unsigned char*>(aleatorio.data()), 288), 1);
    // A cut entry is dropped while the whole ones before it stay: e2.substr(0, 60) holds a 48-byte
    // user and just 12 bytes of password, so only u1 remains. An entry under another key is
    // skipped and u2 becomes account 1. A fourth entry is ignored without a log line, but the 10
    // MB file is refused outright even though it begins with a good entry.
    const struct {
        const char* nombre;
        Bytes contenido;
        int cuantos;
        std::vector<std::pair<std::string, std::string>> cuentas;
        // At most one line per load, however many entries are bad: the random file has three and
        // still expects 1.
        int lineas_log; // "[LOGIN]" lines
    } casos[] = {
        {"vacio", "", 0, {}, 1},
        {"una entrada justa", e1, 1, {{"u1", "p1"}}, 0},
        {"cuatro entradas", e1 + e2 + e3 + entrada("u4", "p4"), 3, {{"u1", "p1"}, {"u2", "p2"}, {"u3", "p3"}}, 0},
        {"cortada en la contrasena", e1 + e2.substr(0, 60), 1, {{"u1", "p1"}}, 1},
        {"cortada en el usuario", e1 + e2.substr(0, 20), 1, {{"u1", "p1"}}, 1},
        {"cortada a mitad de bloque", e1.substr(0, 40), 0, {}, 1},
        {"otra clave", entrada("u1", "p1", kOtraClave) + e2, 1, {{"u2", "p2"}}, 1},
        {"no es UTF-8", no_utf8 + campo("p1"), 0, {}, 1},
        {"campo sin cero final", sin_cero + campo("p1"), 0, {}, 1},
        {"sin contrasena", campo("u1") + campo(""), 0, {}, 1},
        {"basura", Bytes(96, '\x5a'), 0, {}, 1},
        {"bytes al azar", aleatorio, 0, {}, 1},
        {"10 MB", e1 + Bytes(10 * 1024 * 1024, '\0'), 0, {}, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        home.Escribe(dat, c.contenido);
        const size_t log_antes = Log().size();
        TLogins l;
        EXPECT_EQ(l.Cargado(), c.cuantos > 0);
        EXPECT_EQ(l.cuantos, c.cuantos);
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(u8(l.DameUsuario(static_cast<int>(i + 1))), i < c.cuentas.size() ? c.cuentas[i].first : "");
            EXPECT_EQ(u8(l.DamePassword(static_cast<int>(i + 1))), i < c.cuentas.size() ? c.cuentas[i].second : "");
        }
        EXPECT_EQ(cuenta_apariciones(Log().substr(log_antes), "[LOGIN]"), static_cast<size_t>(c.lineas_log))
            << Log().substr(log_antes);
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents on failure, 10
        // MB each in the last case.
        EXPECT_TRUE(lee_fichero(dat) == c.contenido) << "the file was changed";
    }
}

// What a disk can leave in the file's place is no stored sign-in: it is not
// read (a FIFO is not waited on, /dev/zero not read on end), said once in the
// log, and left where it is.
TEST_F(Logins, LoQueNoEsUnFicheroNoSeLee)
{
    const struct {
        const char* nombre;
        std::function<void()> prepara;
    } casos[] = {
        {"una carpeta", [&] { fs::create_directory(dat); }},
        {"una tuberia", [&] { ASSERT_EQ(mkfifo(dat.c_str(), 0600), 0); }},
        {"un enlace a /dev/zero", [&] { fs::create_symlink("/dev/zero", dat); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Clears what the case before left. For a link this removes the link itself and does not
        // touch its target.
        fs::remove_all(dat);
        c.prepara();
        // symlink_status does not follow links, so the later comparison shows that the very object
        // placed here was neither replaced nor removed.
        const auto tipo = fs::symlink_status(dat).type();
        const size_t log_antes = Log().size();
        // A wrong open would hang here and not fail: opening a FIFO for reading in blocking mode
        // waits for a writer, and this test has none.
        TLogins l;
        EXPECT_FALSE(l.Cargado());
        EXPECT_EQ(l.cuantos, 0);
        EXPECT_TRUE(l.DameUsuario(1).empty());
        const std::string log = Log().substr(log_antes);
        EXPECT_EQ(cuenta_apariciones(log, "[LOGIN]"), 1u) << log;
        EXPECT_NE(log.find("no es un fichero normal"), std::string::npos) << log;
        EXPECT_EQ(fs::symlink_status(dat).type(), tipo);
    }
    fs::remove_all(dat);
}

// With no login.key present a random one is created, and both files come out readable and writable
// by the owner alone.
TEST_F(Logins, ClaveNuevaYFicherosPrivados)
{
    fs::remove(key);
    // With no mask, the modes on disk are exactly those the program asked for, so 0600 cannot be
    // owed to the environment.
    const mode_t antes = umask(0);
    {
        TLogins l;
        Guarda(l, {"u1", "", ""}, {"p1", "", ""});
    }
    umask(antes);
    const Bytes clave = lee_fichero(key);
    ASSERT_EQ(clave.size(), 16u);
    EXPECT_NE(clave, kClave);
    EXPECT_EQ(modo(key), 0600u);
    EXPECT_EQ(modo(dat), 0600u);
    EXPECT_EQ(Ficheros(), (std::vector<std::string>{"login.dat", "login.key"}));
    // Deciphers the first user field with the new key taken from disk, which proves that login.dat
    // was written with that key.
    EXPECT_EQ(evp(false, clave, lee_fichero(dat).substr(0, 48)), "u1" + Bytes(30, '\0'));

    TLogins otra;
    EXPECT_EQ(u8(otra.DameUsuario(1)), "u1");
    // Loading again must reuse the key; a new one at each start would make the stored accounts
    // unreadable.
    EXPECT_EQ(lee_fichero(key), clave);
}

// A usable key is a regular file of exactly 16 bytes. Anything else is logged and, where it can be
// replaced, gives way to a new random key, at the price of the accounts stored under the old one.
TEST_F(Logins, ClaveQueNoVale)
{
    const std::string fuera = home.Home() + "/fuera.key";
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        // False for the folder, which is not replaced by a key file; the object then has no key
        // and must refuse to save.
        bool se_repone;
    } casos[] = {
        {"10 bytes", [&] { EscribeClave(Bytes(10, 'k')); }, true},
        {"17 bytes", [&] { EscribeClave(kClave + "x"); }, true},
        {"vacia", [&] { EscribeClave(""); }, true},
        {"enlace a otro fichero", [&] {
             fs::remove(key);
             home.Escribe(fuera, kClave);
             fs::create_symlink(fuera, key);
         }, true},
        {"una tuberia", [&] {
             fs::remove(key);
             ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
         }, true},
        {"una carpeta", [&] {
             fs::remove(key);
             fs::create_directory(key);
         }, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Leaves a clean place, so that EscribeClave makes a plain file and neither writes through
        // a link nor blocks on a FIFO.
        fs::remove_all(key);
        EscribeClave(kClave);
        // This entry is good under kClave, so finding no account shows that the key behind the
        // link was not used either.
        home.Escribe(dat, entrada("u1", "p1"));
        c.prepara();
        const size_t log_antes = Log().size();
        TLogins l;
        EXPECT_NE(Log().substr(log_antes).find("login.key no vale"), std::string::npos) << Log();
        // What the old key enciphered is no account under the new one.
        EXPECT_NE(Log().substr(log_antes).find("[LOGIN]"), std::string::npos) << Log();
        EXPECT_FALSE(l.Cargado());
        EXPECT_EQ(l.cuantos, 0);
        EXPECT_TRUE(l.DameUsuario(1).empty());
        EXPECT_TRUE(l.DamePassword(1).empty());
        if (c.se_repone) {
            // Looks at the entry itself: a link to a regular file would not pass, so the link must
            // have been replaced and not followed.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key)));
            EXPECT_EQ(lee_fichero(key).size(), 16u);
            EXPECT_NE(lee_fichero(key), kClave);
        } else {
            // No key to be had: nothing is written, the old file stays.
            Guarda(l, {"u9", "", ""}, {"p9", "", ""});
            EXPECT_EQ(lee_fichero(dat), entrada("u1", "p1"));
            EXPECT_EQ(l.cuantos, 0);
        }
        // In the link case the target must keep its contents, since writing the new key through
        // the link would change it. In the other cases the file does not exist and both sides are
        // empty.
        EXPECT_EQ(lee_fichero(fuera), fs::exists(fuera) ? kClave : "");
        fs::remove(fuera);
    }
}

// A write that fails half-way leaves the accounts already stored.
TEST_F(Logins, EscrituraFallidaConservaElFichero)
{
    const struct {
        const char* nombre;
        std::function<bool()> rompe; // false: cannot be shown here
        std::function<void()> repara;
    } casos[] = {
        // First: the limit holds for the log's file too, which must still
        // take the line that says so.
        {"disco lleno",
         [] {
             // Going over the file size limit raises SIGXFSZ, which kills the process by default;
             // once ignored, the write fails with an error instead.
             signal(SIGXFSZ, SIG_IGN);
             // 200 bytes lie between the 96 of the stored file and the 288 of the new one, so the
             // write breaks part of the way through. The hard limit stays infinite so that repara
             // can raise the soft one again.
             struct rlimit r = {200, RLIM_INFINITY};
             return setrlimit(RLIMIT_FSIZE, &r) == 0;
         },
         [] {
             struct rlimit r = {RLIM_INFINITY, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &r);
             signal(SIGXFSZ, SIG_DFL);
         }},
        {"carpeta de solo lectura",
         [&] {
             if (geteuid() == 0)
                 return false; // root writes anyway
             return chmod(pref.c_str(), 0500) == 0;
         },
         [&] { chmod(pref.c_str(), 0700); }},
    };
    // Counts the cases that really ran, so that a run in which all were skipped does not pass.
    int probados = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        {
            TLogins l;
            Guarda(l, {"u1", "", ""}, {"p1", "", ""});
        }
        const Bytes viejo = lee_fichero(dat);
        ASSERT_EQ(viejo.size(), 96u);
        TLogins l;
        ASSERT_EQ(l.cuantos, 1);
        const size_t log_antes = Log().size();
        if (!c.rompe())
            continue;
        Guarda(l, {"u1", "u2", "u3"}, {"p1", "secreto2", "secreto3"});
        // Undone before the checks, because the next case needs a writable folder and unlimited
        // files again.
        c.repara();
        probados++;
        EXPECT_EQ(lee_fichero(dat), viejo);
        // After the failure the object must agree with the disk: one account, not the three it was
        // asked to save.
        EXPECT_EQ(l.cuantos, 1);
        EXPECT_TRUE(l.Cargado());
        EXPECT_EQ(Ficheros(), (std::vector<std::string>{"login.dat", "login.key"}));
        EXPECT_NE(Log().substr(log_antes).find("no se pueden guardar las cuentas"), std::string::npos) << Log();
        // Both new passwords begin with this word, so one search covers the two.
        EXPECT_EQ(Log().find("secreto"), std::string::npos);
    }
    EXPECT_GT(probados, 0);
}

} // namespace

namespace {

// A write killed between its temporary and its rename leaves an enciphered
// copy of the accounts: the next write and Borrar take it away, and nothing
// that only looks like one.
TEST_F(Logins, CopiasDejadasPorUnaEscrituraCortada)
{
    const std::string fuera = home.Home() + "/fuera.dat";
    home.Escribe(fuera, "no es de la carpeta");
    struct {
        const char* caso;
        // The three ways to the clean-up: saving, deleting, and calling logins_quita_restos
        // directly.
        std::function<void()> accion;
    } casos[] = {
        {"Guardar", [&] {
             TLogins l;
             Guarda(l, {"u1", "", ""}, {"p1", "", ""});
         }},
        {"Borrar", [&] { TLogins().Borrar(); }},
        {"the start", [&] { logins_quita_restos(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        const Bytes copia = entrada("u1", "p1");
        // Six letters or digits after "login.dat." is the shape of a temporary, so these two must
        // go.
        home.Escribe(pref + "login.dat.a1B2c3", copia);
        home.Escribe(pref + "login.dat.ZZZZZZ", copia);
        // Near misses that must stay: the suffixes here and on the next line have three
        // characters, and the one after belongs to login.key.
        home.Escribe(pref + "login.dat.bak", "otro");
        home.Escribe(pref + "login.dat.abc", "corto");
        home.Escribe(pref + "login.key.q1w2e3", "de la clave");
        // "Enlace" has six letters, so the name matches but the entry is a link and has to stay.
        // As it survives each case, it is removed first; create_symlink throws if the name exists.
        fs::remove(pref + "login.dat.Enlace");
        fs::create_symlink(fuera, pref + "login.dat.Enlace");

        c.accion();
        EXPECT_FALSE(fs::exists(pref + "login.dat.a1B2c3"));
        EXPECT_FALSE(fs::exists(pref + "login.dat.ZZZZZZ"));
        EXPECT_TRUE(fs::is_symlink(pref + "login.dat.Enlace"));
        EXPECT_EQ(lee_fichero(fuera), "no es de la carpeta");
        EXPECT_EQ(lee_fichero(pref + "login.dat.bak"), "otro");
        EXPECT_EQ(lee_fichero(pref + "login.dat.abc"), "corto");
        EXPECT_EQ(lee_fichero(pref + "login.key.q1w2e3"), "de la clave");
    }
    EXPECT_NE(Log().find("[RESTOS] quitado " + pref + "login.dat.a1B2c3"), std::string::npos) << Log();
}

} // namespace
