// The settings files' rules over a real folder: what each content reads as,
// the exact bytes written, and writes that fail part way.
#include "settings/ficheros_config.h"
#include "base/log.h"
#include "tests/settings/sin_privilegios.h"
#include "tests/support/home_temporal.h"
#include "tests/support/texto_prueba.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <set>

namespace {

// Checks the functions that read, write and clean up the settings files, without a dialog. Tests
// place exact bytes with Pon and compare what the config_lee functions return, or write through
// config_escribe and its relatives and compare the bytes and names left in the folder. They all
// work in the preferences folder of a temporary home, held in carpeta. The function used for
// writing can be replaced for the whole process, so TearDown puts the normal one back even when an
// assertion ends a test early.
class FicherosConfig : public TPruebaConHome {
protected:
    void SetUp() override { carpeta = wxString::FromUTF8(home.Preferencias()); }
    void TearDown() override { config_pon_escritura(nullptr); }

    // The name is appended directly, so the folder path has to end in a slash.
    std::string Ruta(const char* nombre) const { return home.Preferencias() + nombre; }
    void Pon(const char* nombre, const std::string& contenido) const { home.Escribe(Ruta(nombre), contenido); }
    bool Existe(const char* nombre) const { return std::filesystem::exists(Ruta(nombre)); }
    // Lists every regular file and not just the known settings, so a temporary file left behind by
    // a write makes the comparisons fail.
    std::set<std::string> Ficheros() const
    {
        std::set<std::string> r;
        for (const auto& e : std::filesystem::directory_iterator(home.Preferencias()))
            if (e.is_regular_file())
                r.insert(e.path().filename().string());
        return r;
    }

    wxString carpeta;
};

TEST_F(FicherosConfig, PuertoValidoOBorrado)
{
    // The number is read from the start of the text: blanks and a plus sign are skipped and what
    // follows the digits is ignored, so "  +2000x" is 2000. Valid ports go from 1024 to 65525.
    // Numbers too long for an integer are refused with either sign instead of wrapping into the
    // range.
    const struct {
        const char* contenido;
        bool valido;
        int puerto;
    } casos[] = {
        {"1024\n", true, 1024},
        {"65525\n", true, 65525},
        {"  +2000x\n", true, 2000},
        {"40000", true, 40000},
        {"1023\n", false, 0},
        {"65526\n", false, 0},
        {"0\n", false, 0},
        {"-5\n", false, 0},
        {"abc\n", false, 0},
        {"99999999999999999999\n", false, 0},
        {"-99999999999999999999\n", false, 0},
        {"\n", false, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.contenido);
        Pon(kFicheroPuerto, c.contenido);
        TPuertoLeido p = config_lee_puerto(carpeta);
        // A bad value still counts as present, which lets the caller tell it from a missing file.
        EXPECT_TRUE(p.presente);
        EXPECT_EQ(p.valido, c.valido);
        EXPECT_EQ(p.puerto, c.puerto);
        // A bad value does not survive the read; a good one stays as it was.
        EXPECT_EQ(Existe(kFicheroPuerto), c.valido);
        if (c.valido) {
            EXPECT_EQ(lee_fichero(Ruta(kFicheroPuerto)), c.contenido);
        }
    }
    std::filesystem::remove(Ruta(kFicheroPuerto));
    EXPECT_FALSE(config_lee_puerto(carpeta).presente);
}

// Each value file's content and what it reads as; null content: no file.
TEST_F(FicherosConfig, ValoresLeidos)
{
    // Rates are rounded up to a multiple of 5 and kept within 0 and 30: 7 gives 10, 12 gives 15,
    // 31 gives 30 and -4 gives 0. Text without a number is 0, while a missing or empty file gives
    // the default of 10. The volume 4294967326 is 2^32 + 30. Cut to 32 bits it would pass for 30,
    // entry 0, but it has to fall back to entry 2. A jitter of 1 reads as 960, and an unknown
    // quality as -1.
    const struct {
        const char* fichero;
        const char* contenido;
        std::function<int(const wxString&)> lee;
        // For the volume rows this is the index in the list, because their reader passes the value
        // on to config_indice_de_volumen.
        int esperado;
    } casos[] = {
        {kFicheroTasa, "7\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 10},
        {kFicheroTasa, "31\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 30},
        {kFicheroTasa, "-4\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 0},
        {kFicheroTasa, "12\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 15},
        {kFicheroTasa, "25", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 25},
        {kFicheroTasa, "abc\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 0},
        {kFicheroTasa, nullptr, [](const wxString& c) { return config_lee_tasa(c).tasa; }, 10},
        {kFicheroTasa, "", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 10},
        {kFicheroTasa, "99999999999999999999\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 30},
        {kFicheroTasa, "-99999999999999999999\n", [](const wxString& c) { return config_lee_tasa(c).tasa; }, 0},
        {kFicheroVolumen, "22\n",
         [](const wxString& c) { return config_indice_de_volumen(config_lee_volumen(c)); }, 2},
        {kFicheroVolumen, "10\n",
         [](const wxString& c) { return config_indice_de_volumen(config_lee_volumen(c)); }, 4},
        {kFicheroVolumen, "30\n",
         [](const wxString& c) { return config_indice_de_volumen(config_lee_volumen(c)); }, 0},
        {kFicheroVolumen, "4294967326\n",
         [](const wxString& c) { return config_indice_de_volumen(config_lee_volumen(c)); }, 2},
        {kFicheroVolumen, nullptr,
         [](const wxString& c) { return config_indice_de_volumen(config_lee_volumen(c)); }, 2},
        {kFicheroJitter, "1\n", config_lee_jitter, 960},
        {kFicheroJitter, "0\n", config_lee_jitter, 0},
        {kFicheroJitter, "480\n", config_lee_jitter, 480},
        {kFicheroJitter, "xyz\n", config_lee_jitter, 0},
        {kFicheroJitter, nullptr, config_lee_jitter, 480},
        {kFicheroCalidad, "0\n", config_lee_calidad, 0},
        {kFicheroCalidad, "1\n", config_lee_calidad, 1},
        {kFicheroCalidad, "5\n", config_lee_calidad, -1},
        {kFicheroCalidad, nullptr, config_lee_calidad, 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.fichero) + " <- " + (c.contenido ? c.contenido : "(ausente)"));
        // Several rows use the same file, so the one from the row before must go, above all when
        // this row stands for a missing file.
        std::filesystem::remove(Ruta(c.fichero));
        if (c.contenido)
            Pon(c.fichero, c.contenido);
        EXPECT_EQ(c.lee(carpeta), c.esperado);
    }
}

TEST_F(FicherosConfig, TasaLeidaTalCual)
{
    Pon(kFicheroTasa, "  12 minutos\n");
    TTasaLeida t = config_lee_tasa(carpeta);
    EXPECT_TRUE(t.presente);
    // The struct keeps the number as it was read, 12, next to the rate in use, 15, so a caller can
    // see that the file was not exact.
    EXPECT_EQ(t.leida, 12);
    EXPECT_EQ(t.tasa, 15);
}

TEST_F(FicherosConfig, OpcionesPorPosicion)
{
    // Each value is the character at a fixed position, counting from zero: 18, 19 and 15 on the
    // three lines, right after the written labels. The labels are not compared, so the row of x, y
    // and z reads as all true. Without the spaces around "=" the 1 falls at 16 and is missed. A
    // value other than 1, such as 2, is false.
    const struct {
        const char* contenido;
        bool acceder, preferir, automatico;
    } casos[] = {
        {"acceder outlook = 1\n", true, false, false},
        {"acceder outlook=1\n", false, false, false},
        {"acceder outlook = 1\npreferir outlook = 1\nauto outlook = 1\n", true, true, true},
        {"acceder outlook = 0\npreferir outlook = 1\nauto outlook = 2\n", false, true, false},
        {"acceder outlook = \npreferir outlook = 1", false, true, false},
        {"xxxxxxxxxxxxxxxxxx1\nyyyyyyyyyyyyyyyyyyy1\nzzzzzzzzzzzzzzz1", true, true, true},
        {"", false, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.contenido);
        Pon(kFicheroOpciones, c.contenido);
        TOpcionesOutlook o = config_lee_opciones(carpeta);
        EXPECT_EQ(o.acceder, c.acceder);
        EXPECT_EQ(o.preferir, c.preferir);
        EXPECT_EQ(o.automatico, c.automatico);
    }
}

TEST_F(FicherosConfig, TagsYTextos)
{
    wxString nombres[3];
    EXPECT_FALSE(config_lee_tags(carpeta, nombres));
    Pon(kFicheroTags, "Ana\nLuis\n");
    ASSERT_TRUE(config_lee_tags(carpeta, nombres));
    EXPECT_EQ(nombres[0], "Ana");
    EXPECT_EQ(nombres[1], "Luis");
    // A file with fewer than three lines leaves the remaining names empty.
    EXPECT_EQ(nombres[2], "");
    Pon(kFicheroTags, "");
    EXPECT_FALSE(config_lee_tags(carpeta, nombres));
    // Three blank lines are a saved set of empty names and count as read, unlike the file with no
    // bytes above.
    Pon(kFicheroTags, "\n\n\n");
    EXPECT_TRUE(config_lee_tags(carpeta, nombres));

    wxString texto;
    Pon(kFicheroServidor, "sip2.pralix.example");
    ASSERT_TRUE(config_lee_texto(carpeta, kFicheroServidor, texto));
    EXPECT_EQ(texto, "sip2.pralix.example");
    // Markers count by their presence, whatever they hold.
    Pon(kMarcaUsarHD, "");
    EXPECT_TRUE(config_existe(carpeta, kMarcaUsarHD));
    EXPECT_FALSE(config_existe(carpeta, kMarcaNoTeclado));
}

// The text rules: encodings, line ends and emptiness.
TEST_F(FicherosConfig, CodificacionesYLineas)
{
    // The third BOM case is UTF-32, whose first two bytes are also the UTF-16 little-endian BOM,
    // so the longer one has to be tried first. Without a BOM the text is taken as UTF-8, and bytes
    // that are not valid UTF-8, like a lone \xE9, as Latin-1. The UTF-16 and UTF-32 rows give
    // their length because they contain zero bytes. A final line end adds no line, so "\n" is one
    // empty line and no bytes are none.
    const struct {
        std::string bytes;
        std::vector<std::string> lineas; // UTF-8
    } casos[] = {
        {"\xEF\xBB\xBF" "Micr\xC3\xB3" "fono\n", {"Micrófono"}},
        {std::string("\xFF\xFE" "M\0i\0c\0\xF3\0\n\0" "b\0", 14), {"Micó", "b"}},
        {std::string("\xFE\xFF\0M\0\xF3\0\r\0\n", 10), {"Mó"}},
        {std::string("\xFF\xFE\0\0" "a\0\0\0", 8), {"a"}},
        {"Altavoz \xE9xtra\n", {"Altavoz éxtra"}},
        {"Micr\xC3\xB3" "fono", {"Micrófono"}},
        {"uno\rdos\r\ntres\n\ncinco", {"uno", "dos", "tres", "", "cinco"}},
        {"\n", {""}},
        {"", {}},
        {"\xEF\xBB\xBF", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Pon(kFicheroDevIn, c.bytes);
        std::vector<wxString> lineas;
        // The return value says whether there was at least one line, so an empty file and a file
        // with just a BOM both give false.
        EXPECT_EQ(config_lee_lineas(carpeta, kFicheroDevIn, lineas), !c.lineas.empty());
        std::vector<std::string> utf8;
        for (const wxString& l : lineas)
            utf8.push_back(std::string(l.utf8_str()));
        EXPECT_EQ(utf8, c.lineas);
    }
    // A BOM that names an encoding the bytes are not in: unreadable, as if absent.
    std::vector<wxString> lineas;
    // After a UTF-8 BOM there is no falling back to Latin-1.
    EXPECT_FALSE(config_lineas_de("\xEF\xBB\xBF\xFF\xFE\xFD", lineas));
}

// What a disk can leave in a settings file's place is read at once as absent,
// with one log line: a FIFO is not waited on, a device not read on end, and
// a file past the bound not read at all (its first line would be a value).
TEST_F(FicherosConfig, LoQueNoEsUnFicheroCuentaComoAusente)
{
    namespace fs = std::filesystem;
    // Sends the log into the temporary home, where lee_logs_diarios can read it back.
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    const std::string ruta = Ruta(kFicheroTasa);
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never ends,
    // so the kind of file has to be known before reading. The last case is 3 + 65536 = 65539 bytes
    // long and starts with a valid 25. Getting the default of 10 shows that its first line was not
    // used.
    const struct {
        const char* nombre;
        std::function<void()> prepara;
        const char* motivo;
    } casos[] = {
        {"una carpeta", [&] { fs::create_directory(ruta); }, "no es un fichero normal"},
        {"una tuberia", [&] { ASSERT_EQ(mkfifo(ruta.c_str(), 0600), 0); }, "no es un fichero normal"},
        {"un enlace a /dev/zero", [&] { fs::create_symlink("/dev/zero", ruta); }, "no es un fichero normal"},
        {"mas de 64 KiB", [&] { Pon(kFicheroTasa, "25\n" + std::string(64 * 1024, ' ')); }, "mas de 65536 bytes"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The entry may be a folder, which remove_all handles. It removes a symbolic link itself
        // and not what it points to.
        fs::remove_all(ruta);
        c.prepara();
        // The log grows from case to case, so its length here marks where the lines of this one
        // begin.
        const size_t antes = lee_logs_diarios(home.Home()).size();
        const TTasaLeida t = config_lee_tasa(carpeta);
        EXPECT_FALSE(t.presente);
        EXPECT_EQ(t.tasa, 10);
        const std::string log = lee_logs_diarios(home.Home()).substr(antes);
        EXPECT_EQ(cuenta_apariciones(log, "[CONFIG] No se pudo leer " + ruta + ": " + c.motivo), 1u) << log;
        // The first count finds the expected message, and this one makes sure that no other line
        // came with it.
        EXPECT_EQ(cuenta_apariciones(log, "[CONFIG]"), 1u) << log;
    }
    fs::remove_all(ruta);
    pon_nombre_base_log("");
}

TEST_F(FicherosConfig, FormasEscritas)
{
    EXPECT_EQ(config_texto_numero(40000), "40000\n");
    EXPECT_EQ(config_texto_numero(0), "0\n");
    EXPECT_EQ(config_texto_opciones({true, false, true}), "acceder outlook = 1\npreferir outlook = 0\nauto outlook = 1\n");
    // Line breaks are removed from the names because the file separates them by lines: "a\nb"
    // becomes "ab". The empty third name is still written as a blank line.
    const wxString nombres[3] = {"a\nb", wxString::FromUTF8("Peñas\r\n"), ""};
    EXPECT_EQ(config_texto_tags(nombres), "ab\nPeñas\n\n");
    EXPECT_STREQ(kContenidoMarca, "1\n");

    ASSERT_TRUE(config_escribe(carpeta, kFicheroServidor, "sip2.pralix.example"));
    EXPECT_EQ(lee_fichero(Ruta(kFicheroServidor)), "sip2.pralix.example");
    struct stat st;
    ASSERT_EQ(stat(Ruta(kFicheroServidor).c_str(), &st), 0);
    // The settings are readable and writable by their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(config_pon_marca(carpeta, kMarcaNoBuzon, true));
    EXPECT_EQ(lee_fichero(Ruta(kMarcaNoBuzon)), "1\n");
    EXPECT_TRUE(config_pon_marca(carpeta, kMarcaNoBuzon, false));
    EXPECT_FALSE(Existe(kMarcaNoBuzon));
    // Removing what is not there is no failure.
    EXPECT_TRUE(config_borra(carpeta, kMarcaNoBuzon));
    // The marker has gone and the write left no temporary file beside the finished one.
    EXPECT_EQ(Ficheros(), std::set<std::string>{kFicheroServidor});
}

// A write that fails part way leaves the previous file whole and nothing else behind.
ssize_t escribe_dos_bytes(int fd, const void* datos, size_t n)
{
    // Counts across calls, because a short write makes the writer call again for the rest. The
    // first call puts two bytes on disk and the next fails as a full disk would. The failure
    // resets the count, so the next file also gets two bytes before failing.
    static thread_local size_t escritos = 0;
    if (n == 0 || escritos >= 2) {
        escritos = 0;
        errno = ENOSPC;
        return -1;
    }
    ssize_t r = write(fd, datos, std::min<size_t>(n, 2 - escritos));
    if (r > 0)
        escritos += static_cast<size_t>(r);
    return r;
}

TEST_F(FicherosConfig, EscrituraCortadaNoTocaElAnterior)
{
    // Written with the normal function, before the failing one is installed, so there is a whole
    // file to lose.
    ASSERT_TRUE(config_escribe(carpeta, kFicheroOpciones, config_texto_opciones({true, true, false})));
    const std::string antes = lee_fichero(Ruta(kFicheroOpciones));
    config_pon_escritura(escribe_dos_bytes);
    EXPECT_FALSE(config_escribe(carpeta, kFicheroOpciones, config_texto_opciones({false, false, false})));
    // Here there is no earlier file, so the failed write must leave none at all. The folder
    // listing below checks that, together with any temporary file.
    EXPECT_FALSE(config_escribe(carpeta, kFicheroTags, "a\nb\nc\n"));
    config_pon_escritura(nullptr);
    EXPECT_EQ(lee_fichero(Ruta(kFicheroOpciones)), antes);
    EXPECT_EQ(Ficheros(), std::set<std::string>{kFicheroOpciones});
}

TEST_F(FicherosConfig, CarpetaDeSoloLectura)
{
    ASSERT_TRUE(config_escribe(carpeta, kFicheroVolumen, "30\n"));
    std::filesystem::permissions(home.Preferencias(), std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_exec);
    {
        TSinPrivilegios sin;
        EXPECT_FALSE(config_escribe(carpeta, kFicheroVolumen, "10\n"));
        // Removing a file needs write permission on the folder and not on the file, so this fails
        // too and has to say so, unlike removing a missing file.
        EXPECT_FALSE(config_borra(carpeta, kFicheroVolumen));
    }
    // Given back before the checks, so that the temporary home can be cleaned up whatever their
    // result.
    std::filesystem::permissions(home.Preferencias(), std::filesystem::perms::owner_all);
    EXPECT_EQ(lee_fichero(Ruta(kFicheroVolumen)), "30\n");
    EXPECT_EQ(Ficheros(), std::set<std::string>{kFicheroVolumen});
}

TEST_F(FicherosConfig, RutaAbsoluta)
{
    // The ".." step is resolved in the text of the path, and a leading "~" becomes the home
    // folder, here the temporary one.
    EXPECT_EQ(config_ruta(carpeta + "imagenes/../", kFicheroTasa), carpeta + "tasa.txt");
    EXPECT_EQ(config_ruta("~/x/", kFicheroTasa), wxString::FromUTF8(home.Home()) + "/x/tasa.txt");
}

TEST(TablasConfig, VolumenYTasa)
{
    const int valores[] = {30, 25, 20, 15, 10};
    // The two conversions must undo each other for each entry, or a saved volume would reopen on a
    // different one.
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(config_volumen_de_indice(i), valores[i]);
        EXPECT_EQ(config_indice_de_volumen(valores[i]), i);
    }
    // An index outside the list, such as the -1 of an empty selection, gives the default of 20.
    EXPECT_EQ(config_volumen_de_indice(-1), 20);
    EXPECT_EQ(config_volumen_de_indice(5), 20);
    EXPECT_EQ(config_indice_de_volumen(22), 2);
    // The range goes past both ends, so the limits of 0 and 30 are covered along with the
    // rounding. An exact multiple stays as it is, while 26 goes up to 30.
    for (long m = -3; m <= 33; m++)
        EXPECT_EQ(config_tasa_de(m) % 5, 0) << m;
    EXPECT_EQ(config_tasa_de(26), 30);
    EXPECT_EQ(config_tasa_de(5), 5);
    // The jitter also goes up to the next step: 480 stays, but 481 becomes 960.
    EXPECT_EQ(config_jitter_de(481), 960);
}

} // namespace

namespace {

// What a write killed before its rename leaves ("<name>.XXXXXX.tmp") goes at
// the next start; links of that pattern and other names stay.
TEST_F(FicherosConfig, RestosDeEscriturasCortadas)
{
    const std::string fuera = home.Home() + "/fuera.txt";
    home.Escribe(fuera, "ajeno");
    // A leftover is the name of a settings file or marker, a dot, six letters or digits and
    // ".tmp".
    const std::vector<std::string> restos = {std::string(kFicheroPuerto) + ".a1B2c3.tmp",
                                             std::string(kFicheroOpciones) + ".ZZZZZZ.tmp",
                                             std::string(kMarcaUsarHD) + ".000000.tmp"};
    // Each name misses the pattern in one way: five characters instead of six, no ".tmp", a base
    // name that is not a settings file, and a settings file itself.
    const std::vector<std::string> quedan = {std::string(kFicheroPuerto) + ".a1B2c.tmp",
                                             std::string(kFicheroTags) + ".a1B2c3",
                                             "notas.txt.a1B2c3.tmp", kFicheroTasa};
    for (const auto& n : restos)
        Pon(n.c_str(), "x");
    for (const auto& n : quedan)
        Pon(n.c_str(), "y");
    const std::string enlace = Ruta(kFicheroVolumen) + ".q1w2e3.tmp";
    // The link's own name fits the pattern, so it is kept for being a link and not for its name.
    std::filesystem::create_symlink(fuera, enlace);

    config_quita_restos(carpeta);
    for (const auto& n : restos)
        EXPECT_FALSE(Existe(n.c_str())) << n;
    for (const auto& n : quedan)
        EXPECT_EQ(lee_fichero(Ruta(n.c_str())), "y") << n;
    // is_symlink looks at the link without following it, so this checks the entry itself, and the
    // next line checks that its target was not touched.
    EXPECT_TRUE(std::filesystem::is_symlink(enlace));
    EXPECT_EQ(lee_fichero(fuera), "ajeno");
}

} // namespace
