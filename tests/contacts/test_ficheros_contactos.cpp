/*
 * Exercises the contacts store against real files in a test folder: the enciphered cache, the key
 * it is enciphered with, the replies kept beside it and the lock that decides which store may
 * write. Most tests walk a table of cases: each row puts a file in some state, calls the store,
 * then compares the bytes, mode, names or log left on disk. A store is given its account with
 * ponerPrincipal and tries for the lock with comprobarLock before it writes. Loads go through
 * XMLToMap and writes through MapToXML and its single-contact relatives. The lock tests run on a
 * clock they set themselves, so stamps can be compared digit by digit.
 */
#include "base/rutas.h"
#include "tests/contacts/contactos_prueba.h"
#include "tests/settings/sin_privilegios.h"
#include "tests/support/descriptores_prueba.h"
#include "tests/support/reloj_prueba.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace fs = std::filesystem;
using namespace contactos_prueba;

namespace {

// 57 bytes long, so not a whole number of 16-byte blocks: a reply's framing has to add 7 zeros to
// it. Tests that need a document without that padding lengthen a copy.
const char* const kDoc = "<?xml version=\"1.0\"?>\n<contactos><bd>12</bd></contactos>\n";

class FicherosContactos : public TPruebaContactos {};

TEST_F(FicherosContactos, CifradoConRellenoDeCerosSinCabecera)
{
    // The two framings differ on whole blocks. The cache's always adds at least one zero, so 16
    // bytes become 32 and an empty text becomes 16; a reply's only rounds up, so 16 stay 16 and 0
    // stay 0. For 17 or 31 bytes both give 32. A size beyond these would mean a header had been
    // written.
    const struct {
        size_t claro;
        size_t cache, respuesta;
    } casos[] = {{0, 16, 0}, {16, 32, 16}, {17, 32, 32}, {31, 32, 32}};
    const std::string ruta = carpeta + "contactos_600111222.dat";
    for (const auto& c : casos) {
        SCOPED_TRACE(c.claro);
        Bytes claro;
        for (size_t i = 0; i < c.claro; i++)
            claro += static_cast<char>('a' + i % 26);
        for (bool respuesta : {false, true}) {
            ASSERT_TRUE(writeFileEncrypt(ruta, claro,
                                         respuesta ? TRellenoContactos::Respuesta : TRellenoContactos::Cache));
            const Bytes f = lee_fichero(ruta);
            // Has to be an ASSERT: the padding below is computed as f.size() - claro.size() in
            // unsigned arithmetic, and a file shorter than its text would wrap round to a huge
            // length.
            ASSERT_EQ(f.size(), respuesta ? c.respuesta : c.cache);
            // Deciphering through evp with the known key checks the bytes on disk apart from
            // decryptFile, which could otherwise agree with a mistake shared with the writer. Both
            // give the padding zeros back as part of the text; neither trims them.
            EXPECT_EQ(evp(false, kClave, f), claro + Bytes(f.size() - claro.size(), '\0'));
            Bytes leido;
            ASSERT_TRUE(decryptFile(ruta, leido));
            EXPECT_EQ(leido, claro + Bytes(f.size() - claro.size(), '\0'));
            EXPECT_EQ(modo(ruta), 0600u);
        }
    }
}

TEST_F(FicherosContactos, LosDosEncuadresSeLeenYLoDemasNoEsDocumento)
{
    // A document of whole blocks: a reply's framing then adds no zero byte.
    Bytes doc = kDoc;
    // The spaces go in before the final newline, after the root element, where XML allows blanks.
    // With 57 bytes, 57 % 16 is 9, so 7 spaces make it 64.
    doc.insert(doc.size() - 1, 16 - doc.size() % 16, ' ');
    ASSERT_EQ(doc.size() % 16, 0u);
    const std::string ruta = carpeta + "respuesta_600111222_1_2.tmp";

    // All rows write the same path, each replacing what the one before left. The first three must
    // parse whatever zeros follow the text: a full block or more from the cache's framing, none
    // for the 64-byte document as a reply, 7 for the 57-byte one. The rest must give null rather
    // than a partial document.
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        bool documento;
    } casos[] = {
        {"encuadre de la cache", [&] { EscribeCifrado(ruta, doc); }, true},
        {"encuadre de respuesta, sin ceros", [&] { EscribeCifrado(ruta, doc, true); }, true},
        {"encuadre de respuesta, con ceros", [&] { EscribeCifrado(ruta, kDoc, true); }, true},
        {"otra clave", [&] { home.Escribe(ruta, evp(true, "fedcba9876543210", rellena(doc))); }, false},
        {"cortado a 31 bytes", [&] {
             // 31 bytes are one whole block and 15 bytes of the next, a length that neither
             // framing can produce.
             EscribeCifrado(ruta, doc);
             fs::resize_file(ruta, 31);
         }, false},
        {"vacio", [&] { home.Escribe(ruta, ""); }, false},
        {"en claro", [&] { home.Escribe(ruta, doc); }, false},
        {"no existe", [&] { fs::remove(ruta); }, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        c.prepara();
        xmlDoc* d = leerXMLCifrado(ruta);
        EXPECT_EQ(d != nullptr, c.documento);
        if (d) {
            xmlNode* raiz = xmlDocGetRootElement(d);
            ASSERT_NE(raiz, nullptr);
            EXPECT_STREQ(reinterpret_cast<const char*>(raiz->name), "contactos");
        }
        // Also reached with null in the rows that yield no document; xmlFreeDoc accepts that.
        xmlFreeDoc(d);
    }
}

TEST_F(FicherosContactos, ClavePropiaDeLosContactos)
{
    // A neighbouring key with recognisable text, read again further down to show that creating or
    // replacing the contacts key leaves it as it was.
    const std::string login_key = home.Escribe(pref + "login.key", "llave-de-cuentas");
    // With no key on disk, the first write has to create one before it can encipher.
    fs::remove(clave);
    const std::string ruta = carpeta + "contactos_600111222.dat";
    ASSERT_TRUE(writeFileEncrypt(ruta, kDoc));
    const Bytes nueva = lee_fichero(clave);
    ASSERT_EQ(nueva.size(), 16u);
    EXPECT_EQ(modo(clave), 0600u);
    // Ties the key file to the cache: the 16 bytes stored are the ones the data was really
    // enciphered with, not just bytes of the right length.
    EXPECT_EQ(evp(false, nueva, lee_fichero(ruta)), rellena(kDoc));

    // The next run takes the same key.
    xmlDoc* d = leerXMLCifrado(ruta);
    EXPECT_NE(d, nullptr);
    xmlFreeDoc(d);
    EXPECT_EQ(lee_fichero(clave), nueva);

    // A key that does not do is replaced: the cache then reads as no
    // document, and nothing else changes.
    const std::string fuera = home.Home() + "/fuera.key";
    const struct {
        const char* nombre;
        std::function<void()> prepara;
    } malas[] = {
        {"corta", [&] { home.Escribe(clave, "corta"); }},
        {"enlace", [&] {
             // The link's target holds the good key on purpose. Were the link followed, the cache
             // would decipher and the row would fail, so the refusal is for being a link and not
             // for the contents.
             home.Escribe(fuera, nueva);
             fs::remove(clave);
             fs::create_symlink(fuera, clave);
         }},
    };
    const Bytes cache = lee_fichero(ruta);
    for (const auto& m : malas) {
        SCOPED_TRACE(m.nombre);
        m.prepara();
        xmlDoc* otra = leerXMLCifrado(ruta);
        EXPECT_EQ(otra, nullptr);
        xmlFreeDoc(otra);
        // symlink_status looks at the name itself. A plain status would follow a link to a regular
        // file and pass even if the link were still there.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(clave)));
        EXPECT_EQ(lee_fichero(clave).size(), 16u);
        EXPECT_NE(lee_fichero(clave), nueva);
        EXPECT_EQ(lee_fichero(ruta), cache);
        EXPECT_EQ(lee_fichero(login_key), "llave-de-cuentas");
        EXPECT_NE(Log().find("contactos.key no vale"), std::string::npos);
        // Puts back the key the cache was enciphered with, so a null document in the next row
        // comes from that row's own damage and not from the replacement key made in this one.
        home.Escribe(clave, nueva);
    }
    // Replacing the key must swap the link for a file; writing through it would have overwritten
    // the target.
    EXPECT_EQ(lee_fichero(fuera), nueva);
}

// A key file that cannot be read at the moment is left alone: the cache
// and every reply stay readable under it once the moment passes. Only a
// key file read whole that is no key is replaced.
TEST_F(FicherosContactos, LaClaveSobreviveAUnFalloPasajero)
{
    const std::string ruta = carpeta + "contactos_600111222.dat";
    const Bytes doc = "<?xml version=\"1.0\"?>\n<contactos><contacto><id>11</id><nombre>Ana</nombre></contacto>"
                      "</contactos>\n";
    // Declared outside the table because one lambda creates the limit and another ends it; it has
    // to outlive the first call.
    std::unique_ptr<TLimiteDescriptores> limite;
    // se_repone separates the two outcomes. The first two rows make a good key unreadable for a
    // while, so it must survive; the third leaves a readable file of 10 bytes instead of 16, which
    // can never become a key again and is replaced.
    const struct {
        const char* nombre;
        std::function<void()> rompe, repara;
        bool se_repone;
    } casos[] = {
        {"demasiados ficheros abiertos", [&] {
             limite = std::make_unique<TLimiteDescriptores>(0);
             ASSERT_TRUE(limite->Puesto());
         }, [&] { limite.reset(); }, false},
        {"sin permiso de lectura", [&] { chmod(clave.c_str(), 0); }, [&] { chmod(clave.c_str(), 0600); }, false},
        {"10 bytes", [&] { home.Escribe(clave, Bytes(10, 'k')); }, [] {}, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The last kind of damage changes the key for good, so each row starts again from kClave
        // and from a cache enciphered under it.
        home.Escribe(clave, kClave);
        chmod(clave.c_str(), 0600);
        EscribeCifrado(ruta, doc);
        const Bytes cache = lee_fichero(ruta);
        TDatosContactos d;
        d.ponerPrincipal("600111222");
        // The lock is taken before anything is broken, since it needs to open files too.
        d.comprobarLock();
        // Results are kept in variables and checked after the repair: while descriptors are
        // exhausted or the key has mode 0, the checks could not read the files they compare. The
        // starting value true makes a refused write show as a change.
        bool escrito = true;
        xmlDoc* leido = nullptr;
        {
            // Root reads a file whatever its mode, so the chmod row means nothing unless
            // privileges are dropped for this block.
            TSinPrivilegios sin;
            c.rompe();
            // A read deciphers the cache; a reply's write enciphers (it
            // needs the key first).
            leido = leerXMLCifrado(ruta);
            escrito = writeFileEncrypt(carpeta + "respuesta_600111222_1_1.tmp", "<contactos/>");
            c.repara();
        }
        // Without a readable key the write must fail instead of inventing one. With the short key
        // file it succeeds, under the new key.
        EXPECT_EQ(escrito, c.se_repone);
        // Null in every row, for two reasons: no key could be read, or the new key does not
        // decipher the old cache.
        EXPECT_EQ(leido, nullptr);
        xmlFreeDoc(leido);
        EXPECT_EQ(lee_fichero(ruta), cache);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(clave)));
        EXPECT_EQ(lee_fichero(clave).size(), 16u);
        if (c.se_repone) {
            EXPECT_NE(lee_fichero(clave), kClave);
            // The price of a replaced key: the cache is still there byte for byte, but the same
            // store can no longer load it.
            EXPECT_FALSE(d.XMLToMap(true, ""));
        } else {
            EXPECT_EQ(lee_fichero(clave), kClave);
            ASSERT_TRUE(d.XMLToMap(true, ""));
            // Stops the test before at(11), which throws if the contact is missing.
            ASSERT_EQ(d.ContactosActuales.count(11), 1u);
            EXPECT_EQ(u8(d.ContactosActuales.at(11).nombre), "Ana");
        }
    }
    EXPECT_NE(Log().find("no se puede leer ahora"), std::string::npos);
}

// A cache that could not be read at its load is not written over from
// memory, which does not hold it; once it reads, it is written again.
TEST_F(FicherosContactos, CacheSinLeerNoSeReescribe)
{
    const std::string ruta = carpeta + "contactos_600111222.dat";
    EscribeCifrado(ruta, "<?xml version=\"1.0\"?>\n<contactos><contacto><id>11</id><nombre>Ana</nombre></contacto>"
                         "</contactos>\n");
    const Bytes cache = lee_fichero(ruta);
    TDatosContactos d;
    d.ponerPrincipal("600111222");
    d.comprobarLock();
    {
        TSinPrivilegios sin;
        chmod(clave.c_str(), 0);
        EXPECT_FALSE(d.XMLToMap(true, ""));
        chmod(clave.c_str(), 0600);
    }
    // The failed load leaves this flag set, and it is what makes MapToXML refuse. The map is empty
    // at this point, so a write would replace contact 11 with nothing.
    EXPECT_TRUE(d.cache_sin_leer);
    EXPECT_TRUE(d.ContactosActuales.empty());
    EXPECT_FALSE(d.MapToXML());
    EXPECT_EQ(lee_fichero(ruta), cache);
    // A load that succeeds clears the flag and fills the map, after which memory covers what is on
    // disk and writing is allowed again.
    ASSERT_TRUE(d.XMLToMap(true, ""));
    EXPECT_FALSE(d.cache_sin_leer);
    EXPECT_EQ(d.ContactosActuales.size(), 1u);
    EXPECT_TRUE(d.MapToXML());
}

// What a disk can leave in the cache's place: never waited on nor read into
// memory, logged, and, holding nothing of ours, replaced by the next write
// (a folder stays, its write fails and is logged).
TEST_F(FicherosContactos, UnaCacheQueNoEsUnFicheroNoSeLeeYSeReemplaza)
{
    const std::string ruta = carpeta + "contactos_600111222.dat";
    // A plain open of a FIFO for reading waits for a writer and /dev/zero has no end, so a reader
    // that did not check the kind of file first would hang the test or fill memory. motivo is the
    // text the log must show straight after the path.
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        const char* motivo;
        bool se_reemplaza;
    } casos[] = {
        {"tuberia", [&] { ASSERT_EQ(mkfifo(ruta.c_str(), 0600), 0); }, "no es un fichero normal", true},
        {"enlace a /dev/zero", [&] { fs::create_symlink("/dev/zero", ruta); }, "no es un fichero normal", true},
        {"carpeta", [&] { fs::create_directory(ruta); }, "no es un fichero normal", false},
        {"mayor que la cota",
         [&] {
             home.Escribe(ruta, "");
             // Growing an empty file reaches a size over the limit without having to write that
             // many bytes.
             fs::resize_file(ruta, kFicheroContactosMaximo + 16);
         },
         "mas de ", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The previous row may have left a file, a link or a folder, and mkfifo and create_symlink
        // fail on a name already in use. remove_all deletes a link itself, not what it points to.
        fs::remove_all(ruta);
        c.prepara();
        TDatosContactos d;
        d.ponerPrincipal("600111222");
        d.comprobarLock();
        // Three rows expect the same reason on the same path, so the search starts where the log
        // ended before this row; an older entry cannot satisfy it.
        const size_t antes = Log().size();
        EXPECT_FALSE(d.XMLToMap(true, ""));
        // Unlike a key that cannot be read for now, these cases leave the flag clear, because
        // there is no cache of contacts to protect. That is what lets the MapToXML below go ahead.
        EXPECT_FALSE(d.cache_sin_leer);
        EXPECT_NE(Log().find(ruta + ": " + c.motivo, antes), std::string::npos) << Log().substr(antes);
        TContacto ana;
        ana.id = 11;
        ana.nombre = "Ana";
        d.ContactosActuales.emplace(ana.id, ana);
        EXPECT_EQ(d.MapToXML(), c.se_reemplaza);
        if (c.se_reemplaza) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(ruta)));
            // A second store reads the file back, so the contact has to come from disk and not
            // from the map that d still holds.
            TDatosContactos otro;
            otro.ponerPrincipal("600111222");
            ASSERT_TRUE(otro.XMLToMap(true, ""));
            EXPECT_EQ(otro.ContactosActuales.count(11), 1u);
        } else {
            EXPECT_TRUE(fs::is_directory(ruta));
        }
        // The next row uses a new store, which would find this one's fresh stamp and be locked
        // out.
        d.liberarLock();
    }
}

// The scan of the folder made while a cache is being written.
std::string* carpeta_vista = nullptr;
// mira_carpeta captures nothing, so it takes the folder from carpeta_vista and leaves its findings
// in these counters for the test to read afterwards.
std::atomic<int> en_claro{0}, escrituras{0};
// Runs inside a write, through contactos_pon_prueba_escritura, at the moment when the temporary is
// already in the folder. It looks for the XML declaration in every file there, temporary included,
// and returns true to let the write go on.
bool mira_carpeta(const std::string&)
{
    escrituras++;
    for (const auto& e : fs::directory_iterator(*carpeta_vista))
        if (lee_fichero(e.path().string()).find("<?xml") != std::string::npos)
            en_claro++;
    return true;
}
// The opposite answer: returning false makes the write fail after its temporary exists, which is
// the point where leftovers would appear.
bool falla(const std::string&)
{
    return false;
}

TEST_F(FicherosContactos, EscrituraEnteraONadaYNuncaEnClaro)
{
    TDatosContactos d;
    d.ponerPrincipal("600111222");
    d.comprobarLock();
    ASSERT_FALSE(d.bloqueado);
    TContacto c;
    c.id = 11;
    c.nombre = "Ana";
    c.telefonos.emplace_back("+34 699 88 77 66", "Tlf. Casa");
    d.ContactosActuales.emplace(c.id, c);

    carpeta_vista = &carpeta;
    contactos_pon_prueba_escritura(mira_carpeta);
    ASSERT_TRUE(d.MapToXML());
    ASSERT_TRUE(d.insertarContactoXML(c));
    // One call for MapToXML and one for insertarContactoXML. Without this count, en_claro could be
    // 0 simply because the hook had never run.
    EXPECT_EQ(escrituras, 2);
    EXPECT_EQ(en_claro, 0);
    const std::string ruta = d.ficheroCache();
    EXPECT_EQ(modo(ruta), 0600u);
    // The exact list matters: a temporary left behind by either write would show up as an extra
    // name.
    EXPECT_EQ(Ficheros(), (std::vector<std::string>{"600111222.lock", "contactos_600111222.dat"}));
    EXPECT_EQ(modo(carpeta + "600111222.lock"), 0600u);
    const Bytes antes = lee_fichero(ruta);

    const struct {
        const char* nombre;
        std::function<void()> rompe, repara;
    } fallos[] = {
        {"fallo tras escribir el temporal", [&] { contactos_pon_prueba_escritura(falla); },
         [&] { contactos_pon_prueba_escritura(nullptr); }},
        {"carpeta de solo lectura", [&] { fs::permissions(carpeta, fs::perms::owner_read | fs::perms::owner_exec); },
         [&] { fs::permissions(carpeta, fs::perms::owner_all); }},
    };
    // Makes memory differ from the disk, so a write that wrongly got through would change the file
    // and not pass unnoticed.
    d.ContactosActuales.clear();
    for (const auto& f : fallos) {
        SCOPED_TRACE(f.nombre);
        // The read-only folder stops only an ordinary user; root could still create files in it.
        TSinPrivilegios sin;
        f.rompe();
        // Whole-cache writes, removals and timestamp updates must each report the failure and
        // leave the earlier bytes in place with no temporary beside them.
        EXPECT_FALSE(d.MapToXML());
        EXPECT_FALSE(d.quitarContactoXML(11));
        EXPECT_FALSE(d.actualizarTimestampsXML());
        f.repara();
        EXPECT_EQ(lee_fichero(ruta), antes);
        EXPECT_EQ(Ficheros(), (std::vector<std::string>{"600111222.lock", "contactos_600111222.dat"}));
    }
    EXPECT_NE(Log().find("se conserva el anterior"), std::string::npos);
}

TEST_F(FicherosContactos, CuentasQueNoSirvenParaNombresDeFichero)
{
    const struct {
        const char* cuenta;
        bool valida;
    } casos[] = {{"600111222", true}, {"", false},     {"../x", false}, {"a/b", false},
                 {"a\\b", false},     {".x", false},   {"..", false}};
    // Lists everything under the home and not just the contacts folder, because an account such as
    // ../x would put its file outside that folder. The debug log is left out since it may appear
    // or change during the test, and the sort is needed because directory order is unspecified.
    auto todo = [&] {
        std::vector<std::string> r;
        for (const auto& e : fs::recursive_directory_iterator(home.Home()))
            if (e.path().filename().string().rfind("DEBUG_log.", 0) != 0)
                r.push_back(e.path().string());
        std::sort(r.begin(), r.end());
        return r;
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.cuenta);
        EXPECT_EQ(rutas_cuenta_valida(W(c.cuenta)), c.valida);
        const auto antes = todo();
        {
            TDatosContactos d;
            d.ponerPrincipal(W(c.cuenta));
            d.comprobarLock();
            EXPECT_EQ(d.bloqueado, !c.valida);
            // A bad account is locked out by comprobarLock. Clearing the flag by hand shows that
            // writing and loading refuse the name on their own and do not lean on the lock.
            d.bloqueado = false;
            EXPECT_EQ(d.MapToXML(), c.valida);
            EXPECT_EQ(d.XMLToMap(true, ""), c.valida);
            EXPECT_EQ(d.ficheroCache().empty(), !c.valida);
            EXPECT_EQ(rutaLockContactos(W(c.cuenta)).empty(), !c.valida);
            EXPECT_EQ(rutaRespuestaContactos(W(c.cuenta), 1, 2).empty(), !c.valida);
        }
        if (c.valida) {
            EXPECT_TRUE(fs::exists(carpeta + "contactos_600111222.dat"));
            fs::remove(carpeta + "contactos_600111222.dat");
        }
        // For the valid account only the cache was removed by hand, so this also requires the lock
        // file to have gone when d was destroyed at the end of the block.
        EXPECT_EQ(todo(), antes);
    }
    std::string nul("a");
    nul += '\0';
    // The length is passed explicitly; a conversion that stopped at the NUL would see just "a" and
    // test a different name.
    EXPECT_FALSE(rutas_cuenta_valida(wxString(nul.data(), wxConvUTF8, nul.size())));
    EXPECT_EQ(rutaRespuestaContactos("600111222", 42, 7), carpeta + "respuesta_600111222_42_7.tmp");
    EXPECT_EQ(rutaFotoContacto(11), carpeta + "foto_11.jpg");
}

// Fixture for the lock tests. The clock starts at a fixed second and moves only when a test sets
// it, so the stamp each step should write is known beforehand.
class BloqueoContactos : public TPruebaContactos {
protected:
    const time_t ahora = 1700000000;
    // The constructor is given milliseconds, 1700000000000 here, which does not fit in 32 bits;
    // hence the widening before the product. ahora has to stay declared above reloj, since members
    // are initialised in that order.
    TRelojPrueba reloj{static_cast<int64_t>(ahora) * 1000};
    std::string lock;
    void SetUp() override
    {
        TPruebaContactos::SetUp();
        // Set after the base SetUp, so that carpeta is ready when the path is built from it.
        lock = carpeta + "600111222.lock";
    }
};

TEST_F(BloqueoContactos, ReglaDeLos120Segundos)
{
    // A stamp holds the lock while its age is between 0 and 120 seconds. 1699999880 is exactly 120
    // old and still counts, 1699999879 is 121 old and does not. A stamp one second ahead is stale
    // too, so a clock set back cannot leave a lock held for a long time.
    const struct {
        const char* sello;
        bool tomado;
    } casos[] = {
        {"1699999880", false}, // now - 120: still held
        {"1700000000", false}, // now
        {"1699999879", true},  // now - 121
        {"1700000001", true},  // in the future
        {"abc", true},         // not a number: 0
        {"", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.sello);
        home.Escribe(lock, c.sello);
        TDatosContactos d;
        d.ponerPrincipal("600111222");
        d.comprobarLock();
        EXPECT_EQ(d.bloqueado, !c.tomado);
        // A lock that is still held is not touched by the store that fails to get it; one that is
        // taken gets the current second.
        EXPECT_EQ(lee_fichero(lock), c.tomado ? "1700000000" : c.sello);
        if (c.tomado) {
            EXPECT_EQ(modo(lock), 0600u);
        }
        d.liberarLock();
        // Releasing deletes the file only if this store took it. The locked-out store must leave
        // the other's lock in place.
        EXPECT_EQ(fs::exists(lock), !c.tomado);
    }
    EXPECT_NE(Log().find("ficheroBloqueoContactos = " + lock), std::string::npos);
}

// A lock that is no stamp (a FIFO, an endless device, a folder, a file
// longer than any stamp) answers at once, is logged and is judged stale:
// taken over where a file can replace it.
TEST_F(BloqueoContactos, UnCerrojoQueNoEsUnSelloSeTomaSinEsperar)
{
    // The folder is the exception: no file can be put in its place, so the store ends up locked
    // out instead of owning the lock. The 10 MB row is all digits, so it is turned down for its
    // length and not for its characters.
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        const char* motivo;
        bool tomado;
    } casos[] = {
        {"tuberia", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, "no es un fichero normal", true},
        {"enlace a /dev/zero", [&] { fs::create_symlink("/dev/zero", lock); }, "no es un fichero normal", true},
        {"carpeta", [&] { fs::create_directory(lock); }, "no es un fichero normal", false},
        {"10 MB", [&] { home.Escribe(lock, std::string(10 << 20, '1')); }, "mas de 64 bytes", true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        fs::remove_all(lock);
        c.prepara();
        const size_t antes = Log().size();
        TDatosContactos d;
        d.ponerPrincipal("600111222");
        d.comprobarLock();
        EXPECT_EQ(d.bloqueado, !c.tomado);
        EXPECT_NE(Log().find(lock + ": " + c.motivo, antes), std::string::npos) << Log().substr(antes);
        if (c.tomado) {
            // The new stamp stands in a file of its own: had the link been written through,
            // reading it back would not give ten digits.
            EXPECT_EQ(lee_fichero(lock), "1700000000");
        }
        d.liberarLock();
    }
}

TEST_F(BloqueoContactos, RefrescoTomaYLiberacion)
{
    // Both stores live in one process and share an account, so ownership belongs to the object and
    // not to the process or the account.
    TDatosContactos a, b;
    a.ponerPrincipal("600111222");
    b.ponerPrincipal("600111222");
    a.comprobarLock();
    b.comprobarLock();
    EXPECT_FALSE(a.bloqueado);
    EXPECT_TRUE(b.bloqueado);

    // The holder refreshes its stamp at each check.
    reloj.PonSegundos(ahora + 100);
    a.comprobarLock();
    EXPECT_FALSE(a.bloqueado);
    EXPECT_EQ(lee_fichero(lock), "1700000100");

    // Unconfirmed for 121 s, the lock is taken over; the old holder then
    // finds the other's stamp and counts as locked out.
    reloj.PonSegundos(ahora + 221);
    b.comprobarLock();
    EXPECT_FALSE(b.bloqueado);
    EXPECT_EQ(lee_fichero(lock), "1700000221");
    // The stamp found is 0 seconds old and is not the one a wrote, so a must neither refresh it
    // nor take it.
    a.comprobarLock();
    EXPECT_TRUE(a.bloqueado);
    EXPECT_EQ(lee_fichero(lock), "1700000221");

    // Releasing after a take-over leaves the other's file.
    a.liberarLock();
    EXPECT_EQ(lee_fichero(lock), "1700000221");

    // A lock deleted by hand is taken at the next check.
    fs::remove(lock);
    // Having lost the lock does not bar a for good: with no file there, it takes the lock like a
    // newcomer.
    a.comprobarLock();
    EXPECT_FALSE(a.bloqueado);
    EXPECT_EQ(lee_fichero(lock), "1700000221");
    a.liberarLock();
    EXPECT_FALSE(fs::exists(lock));
    EXPECT_EQ(Ficheros(), std::vector<std::string>{});
}

// What a crash between writing a temporary and renaming it left goes when
// the lock's holder loads the cache; nothing else is touched, and a store
// that does not hold the lock removes nothing (the holder may be writing).
TEST_F(BloqueoContactos, LaCargaQuitaLosRestosDeEscriturasCortadas)
{
    TDatosContactos d;
    d.ponerPrincipal("600111222");
    d.comprobarLock();
    ASSERT_FALSE(d.bloqueado);
    ASSERT_TRUE(d.MapToXML());
    const std::string fuera = home.Escribe(home.Home() + "/fuera.dat", "ajeno");
    // The names a cut-off write leaves: the final name, a dot and six letters or digits. Both the
    // cache and the lock are written that way, so both can leave one.
    const std::vector<std::string> restos = {"contactos_600111222.dat.a1B2c3", "600111222.lock.Zz9XyW"};
    const std::vector<std::string> quedan = {
        "contactos_600999888.dat.a1B2c3", // another account's
        "contactos_600111222.dat.bak",    // not a temporary's name
        "contactos_600111222.dat.a1B2c",  // five characters
        "contactos_600111222.dat.a1-2c3", // not of mkstemp's alphabet
        "foto_11.jpg.a1B2c3",             // photos are shared by every account
        "respuesta_600111222_1_2.tmp",
    };
    // Besides the lists, it plants a link and a folder whose names do fit the pattern. They must
    // survive, so the name alone is not enough for removal. The old link is removed first because
    // this runs twice and create_symlink fails on an existing name.
    auto siembra = [&] {
        for (const auto& n : restos)
            home.Escribe(carpeta + n, "cifrado");
        for (const auto& n : quedan)
            home.Escribe(carpeta + n, "otro");
        fs::remove(carpeta + "contactos_600111222.dat.LnK123");
        fs::create_symlink(fuera, carpeta + "contactos_600111222.dat.LnK123");
        fs::create_directory(carpeta + "600111222.lock.Dir123");
    };
    // What must remain after the holder's load: the files to keep, the live cache and lock, and
    // the link and folder. Sorted, to match the order in which Ficheros returns names.
    std::vector<std::string> esperados = quedan;
    for (const char* n : {"contactos_600111222.dat", "600111222.lock", "contactos_600111222.dat.LnK123",
                          "600111222.lock.Dir123"})
        esperados.push_back(n);
    std::sort(esperados.begin(), esperados.end());

    // Not the holder: everything stays.
    siembra();
    TDatosContactos otro;
    otro.ponerPrincipal("600111222");
    otro.comprobarLock();
    ASSERT_TRUE(otro.bloqueado);
    // Being locked out does not stop a store from reading the cache; it only loses the right to
    // clean up.
    EXPECT_TRUE(otro.XMLToMap(true, wxString::FromUTF8(otro.ficheroCache())));
    std::vector<std::string> todos = esperados;
    todos.insert(todos.end(), restos.begin(), restos.end());
    std::sort(todos.begin(), todos.end());
    EXPECT_EQ(Ficheros(), todos);

    // The holder: its cache's and its lock's temporaries go, once each.
    EXPECT_TRUE(d.XMLToMap(true, wxString::FromUTF8(d.ficheroCache())));
    EXPECT_EQ(Ficheros(), esperados);
    EXPECT_EQ(lee_fichero(fuera), "ajeno") << "a link is not followed";
    for (const auto& n : restos)
        EXPECT_NE(Log().find("[RESTOS] quitado " + carpeta + n), std::string::npos) << n;
    // A changes reply read is no load of the cache.
    siembra();
    // The result is ignored, as the planted reply holds plain text and not a document. What counts
    // is that the leftovers just planted are all still there afterwards.
    d.XMLToMap(false, wxString::FromUTF8(carpeta + "respuesta_600111222_1_2.tmp"));
    EXPECT_EQ(Ficheros(), todos);
}

TEST_F(BloqueoContactos, DosQueCorrenPorUnBloqueoQueNoExiste)
{
    // A race may go well by luck, so it is repeated, each round with no lock file and two new
    // stores.
    for (int vuelta = 0; vuelta < 40; vuelta++) {
        SCOPED_TRACE(vuelta);
        fs::remove(lock);
        TDatosContactos a, b;
        a.ponerPrincipal("600111222");
        b.ponerPrincipal("600111222");
        std::atomic<bool> salida{false};
        std::thread ha([&] {
            // Both threads spin on the flag instead of starting straight away, so that they reach
            // comprobarLock as close together as possible.
            while (!salida) {
            }
            a.comprobarLock();
        });
        std::thread hb([&] {
            while (!salida) {
            }
            b.comprobarLock();
        });
        salida = true;
        ha.join();
        hb.join();
        // Exactly one wins: two holders would both write the cache, and none would leave a free
        // lock unused. The loser must also leave no temporary, which the list below checks.
        EXPECT_NE(a.bloqueado, b.bloqueado);
        EXPECT_EQ(lee_fichero(lock), "1700000000");
        EXPECT_EQ(Ficheros(), std::vector<std::string>{"600111222.lock"});
    }
}

TEST_F(FicherosContactos, FotoQueEsUnaRespuestaXml)
{
    // Only a file with the XML declaration is taken for a reply and deleted. A bare <contactos/>
    // stays, and so does an empty file. The JPEG bytes need their length of 10 given, because they
    // contain a NUL that would cut the string at four.
    const struct {
        const char* nombre;
        Bytes contenido;
        bool existe, es_xml;
    } casos[] = {
        {"respuesta", "<?xml version=\"1.0\"?>\n<contactos><error>1</error></contactos>", true, true},
        {"jpeg", Bytes("\xff\xd8\xff\xe0\0\x10JFIF", 10), true, false},
        {"xml sin declaracion", "<contactos/>", true, false},
        {"vacia", "", true, false},
        {"no existe", "", false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string ruta = carpeta + "respuesta_600111222_1_1.tmp";
        fs::remove(ruta);
        if (c.existe)
            home.Escribe(ruta, c.contenido);
        // The return value means both that the file was XML and that it has been deleted, so a
        // missing file gives false.
        EXPECT_EQ(borrarSiEsXML(ruta), c.es_xml);
        EXPECT_EQ(fs::exists(ruta), c.existe && !c.es_xml);
    }
}

} // namespace
