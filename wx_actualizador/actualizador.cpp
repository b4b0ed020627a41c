/*
 * Downloads a signed update package, verifies it, unpacks or writes it in a fresh private folder,
 * starts the program in it and then calls salir. Prepara, run by the constructor, makes the folder
 * and file and starts the worker, which fetches the signature, then the package, and posts a final
 * event. OnDescargaTerminada joins the worker and leads to Instala, or to Limpia and a message.
 * The dialog owns fd and cancelado, which the worker uses, so the join must come before either
 * goes away. Early failures travel through the same event as failed downloads.
 */
#include "wx_actualizador/actualizador.h"

#include "base/escritura.h"
#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "layouts/caja_mensaje.h"
#include "layouts/layout_base.h"
#include "sip/funciones_sip.h"
#include "wx_actualizador/verificacion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/zipstrm.h>

namespace {

// The whole archive unpacked is bounded too: a small zip may inflate a lot.
constexpr uint64_t kDescomprimidoMaximo = 4 * static_cast<uint64_t>(kHttpCuerpoMaximo);

std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

wxString de_u8(const std::string& s)
{
    return wxString::FromUTF8(s.data(), s.size());
}

// One entry as the archive's central directory stores it.
struct TEntradaZip {
    std::string nombre; // as stored, without a folder's trailing "/"
    bool carpeta = false;
    mode_t permisos = 0; // the owner's bits kept
    uint64_t tamano = 0;
};

uint32_t le16(const std::string& z, size_t i)
{
    // Little-endian: bytes 50 4B give 0x4B50. The unsigned casts keep bytes from 0x80 up from
    // being sign-extended. Nothing is bounds-checked here; callers make sure that i + 1 lies
    // inside z.
    return static_cast<unsigned char>(z[i]) | (static_cast<unsigned char>(z[i + 1]) << 8);
}

uint32_t le32(const std::string& z, size_t i)
{
    return le16(z, i) | (le16(z, i + 2) << 16);
}

// A relative name whose components are all plain names.
bool nombre_seguro(const std::string& n)
{
    if (n.empty() || n[0] == '/')
        return false;
    size_t i = 0;
    // The "<=" gives a trailing slash its own empty component: for "a/", the second turn starts at
    // i = 2, equal to the size, finds "" and refuses. For "a" alone i is 2 against a size of 1 and
    // the loop ends.
    while (i <= n.size()) {
        size_t fin = n.find('/', i);
        if (fin == std::string::npos)
            fin = n.size();
        const std::string c = n.substr(i, fin - i);
        if (c.empty() || c == "." || c == "..")
            return false;
        i = fin + 1;
    }
    // Control characters and backslashes are refused as well, so a name stays on one log line and
    // has "/" as its only separator.
    for (char ch : n)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == '\\' || ch == 0x7f)
            return false;
    return true;
}

// Reads and checks every entry of the central directory; false, with the
// reason logged, at the first one refused.
bool lee_directorio(const std::string& z, std::vector<TEntradaZip>& entradas)
{
    entradas.clear();
    // 22 bytes is the fixed part of the end record, so the subtraction below cannot wrap.
    if (z.size() < 22)
        return false;
    // The end record lies within the last 64 KiB + 22 bytes (its comment).
    size_t fin = std::string::npos;
    const size_t desde = z.size() > 65557 ? z.size() - 65557 : 0;
    // Walks backwards from the last place where a whole end record fits, so the match nearest the
    // end wins. The decrement happens inside the condition: with 22 bytes i starts at 1 and is
    // tested at 0, with no unsigned wrap.
    for (size_t i = z.size() - 22 + 1; i-- > desde;)
        if (le32(z, i) == 0x06054b50) {
            fin = i;
            break;
        }
    if (fin == std::string::npos) {
        escribe_log("\n[TActualizador] el zip no tiene directorio central");
        return false;
    }
    const uint32_t cuantas = le16(z, fin + 10), tam_dir = le32(z, fin + 12), inicio = le32(z, fin + 16);
    // Accepts one-volume archives with at least one entry, whose two entry counts agree and which
    // do not use the ZIP64 marker values. The directory must end at or before the end record; the
    // sum is made in 64 bits because 0xfffffff0 + 0x20 would wrap to 0x10 in 32.
    if (le16(z, fin + 4) != 0 || le16(z, fin + 6) != 0 || le16(z, fin + 8) != cuantas || cuantas == 0 ||
        cuantas == 0xffff || inicio == 0xffffffff || static_cast<uint64_t>(inicio) + tam_dir > fin) {
        escribe_log("\n[TActualizador] directorio central no valido (%u entradas)", cuantas);
        return false;
    }
    uint64_t total = 0;
    size_t p = inicio;
    for (uint32_t n = 0; n < cuantas; n++) {
        // 46 bytes is the fixed part of a directory entry; its fields may be read only after this
        // test.
        if (p + 46 > fin || le32(z, p) != 0x02014b50)
            return false;
        const uint32_t hecho_por = le16(z, p + 4) >> 8, banderas = le16(z, p + 8), tamano = le32(z, p + 24),
                       largo = le16(z, p + 28), extra = le16(z, p + 30), comentario = le16(z, p + 32),
                       atributos = le32(z, p + 38);
        // The three variable parts must fit before the name is copied or p moves past them.
        if (p + 46 + largo + extra + comentario > fin)
            return false;
        TEntradaZip e;
        e.nombre = z.substr(p + 46, largo);
        p += 46 + largo + extra + comentario;
        if (banderas & 1) {
            escribe_log("\n[TActualizador] entrada cifrada: %s", e.nombre.c_str());
            return false;
        }
        // The ZIP64 marker, which says that the real size is stored elsewhere; such entries are
        // not supported.
        if (tamano == 0xffffffff)
            return false;
        // The slash goes before the name check, which would refuse it as an empty component. A
        // bare "/" becomes empty and is refused.
        if (!e.nombre.empty() && e.nombre.back() == '/') {
            e.carpeta = true;
            e.nombre.pop_back();
        }
        if (!nombre_seguro(e.nombre)) {
            escribe_log("\n[TActualizador] entrada con nombre no permitido: '%s'", e.nombre.c_str());
            return false;
        }
        // The type and mode bits of an archive made on Unix.
        const mode_t modo = hecho_por == 3 ? static_cast<mode_t>(atributos >> 16) : 0;
        // Type 0 means that the archive gives no Unix type, and the trailing slash alone decides.
        // A directory type makes a folder even without the slash; a regular file named with a
        // slash, a symbolic link or a device is refused.
        const mode_t tipo = modo & S_IFMT;
        if (tipo == S_IFDIR)
            e.carpeta = true;
        else if (tipo != 0 && !(tipo == S_IFREG && !e.carpeta)) {
            escribe_log("\n[TActualizador] entrada que no es fichero ni carpeta (tipo 0%o): %s", tipo,
                        e.nombre.c_str());
            return false;
        }
        if (modo & 07000) {
            escribe_log("\n[TActualizador] entrada con bits set-uid, set-gid o sticky (0%o): %s", modo & 07777,
                        e.nombre.c_str());
            return false;
        }
        // Group and other bits are dropped and the owner can always read and write: 0755 becomes
        // 0700, 0644 becomes 0600, and an entry without Unix bits gets 0600.
        e.permisos = (modo & 0700) | 0600;
        e.tamano = e.carpeta ? 0 : tamano;
        total += e.tamano;
        // Tested after each addition of a 32-bit size, so total cannot wrap. These are declared
        // sizes; ExtractZipFiles holds the real data to them.
        if (total > kDescomprimidoMaximo) {
            escribe_log("\n[TActualizador] el zip descomprimido pasaria de %llu bytes",
                        static_cast<unsigned long long>(kDescomprimidoMaximo));
            return false;
        }
        entradas.push_back(e);
    }
    // The last entry is the program that will be started, so it has to be a file. The list cannot
    // be empty here, as a count of 0 was refused above.
    if (entradas.back().carpeta) {
        escribe_log("\n[TActualizador] la ultima entrada es una carpeta: %s", entradas.back().nombre.c_str());
        return false;
    }
    return true;
}

// Descriptor of the folder that holds the entry's last component, making
// the folders on the way (0700) and never following a link.
int abre_padre(int raiz, const std::string& nombre, std::string& hoja, bool crear_hoja_carpeta)
{
    // A duplicate, because the walk closes each folder it leaves and raiz must serve the next
    // entry. For the file "bin/datos/x" it makes bin and bin/datos, returns the latter's
    // descriptor and sets hoja to "x"; for a folder entry it makes every component and leaves hoja
    // empty. The caller closes the result.
    int actual = dup(raiz);
    size_t i = 0;
    while (actual >= 0) {
        const size_t fin = nombre.find('/', i);
        if (fin == std::string::npos && !crear_hoja_carpeta) {
            hoja = nombre.substr(i);
            return actual;
        }
        const std::string c = nombre.substr(i, fin == std::string::npos ? std::string::npos : fin - i);
        // An existing name is no error yet: the openat below decides whether it is a real folder.
        if (mkdirat(actual, c.c_str(), 0700) != 0 && errno != EEXIST) {
            close(actual);
            return -1;
        }
        // Opened relative to the parent's descriptor, one component at a time, because O_NOFOLLOW
        // covers only the last component of a path.
        const int siguiente = openat(actual, c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Closed whether or not the next folder opened; a failed openat leaves -1 in actual, which
        // ends the walk or is returned as it is.
        close(actual);
        actual = siguiente;
        if (fin == std::string::npos) {
            hoja.clear();
            return actual;
        }
        i = fin + 1;
    }
    return -1;
}

// Reads up to maximo bytes of fd from offset 0.
bool lee_desde_el_principio(int fd, size_t maximo, std::string& datos)
{
    datos.clear();
    char buf[65536];
    off_t pos = 0;
    while (datos.size() < maximo) {
        const size_t quiero = std::min(sizeof buf, maximo - datos.size());
        // pread leaves the descriptor's position alone, so it does not matter that the download
        // left it at the end. A file shorter than maximo is still a success.
        ssize_t r = pread(fd, buf, quiero, pos);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return false;
        if (r == 0)
            break;
        datos.append(buf, static_cast<size_t>(r));
        pos += r;
    }
    return true;
}

bool borra_carpeta(const std::string& ruta)
{
    std::error_code ec;
    // A folder that no longer exists is not an error, so the result is true then too.
    std::filesystem::remove_all(ruta, ec);
    if (ec)
        escribe_log("\n[TActualizador] no se pudo borrar %s: %s", ruta.c_str(), ec.message().c_str());
    return !ec;
}

} // namespace

const char kMensajeSinClave[] = "Esta versión del programa no instala actualizaciones.";

int actualizador_quita_restos(const std::string& programa)
{
    const std::string base = u8s(GetPreferencesPath()) + "actualizacion";
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link in place of the folder ends the work
    // here with nothing removed.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(base, ec)) || !rutas_carpeta_privada(base))
        return 0;
    // The running program may be the one an update started from its folder.
    const std::filesystem::path propia = std::filesystem::weakly_canonical(programa, ec).parent_path();
    int quitadas = 0;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
        std::error_code ec2;
        // Plain files and links directly under base are left where they are.
        if (!std::filesystem::is_directory(e.symlink_status(ec2)))
            continue;
        const std::filesystem::path carpeta = std::filesystem::canonical(e.path(), ec2);
        if (ec2)
            continue;
        // Compares whole path components, not characters. If carpeta runs out first, the program
        // lives in it or below: .../ab12 matches .../ab12/bin, but .../ab1 does not. Both paths
        // were resolved beforehand so that a link cannot hide the match.
        const auto [fin, resto] = std::mismatch(carpeta.begin(), carpeta.end(), propia.begin(), propia.end());
        if (fin == carpeta.end()) {
            escribe_log("\n[TActualizador] %s es la del programa en marcha: se deja", carpeta.c_str());
            continue;
        }
        if (borra_carpeta(e.path().string())) {
            escribe_log("\n[TActualizador] quitada la carpeta de una actualizacion anterior: %s", e.path().c_str());
            quitadas++;
        }
    }
    return quitadas;
}

// Address and requests.

TDireccionPaquete actualizador_parte_direccion(const std::string& url)
{
    TDireccionPaquete d;
    static const std::string kEsquema = "https://";
    if (url.compare(0, kEsquema.size(), kEsquema) != 0)
        return d;
    const std::string resto = url.substr(kEsquema.size());
    const size_t fin_host = resto.find_first_of("/?#");
    d.host = resto.substr(0, fin_host);
    if (!servicio_host_valido(d.host))
        return d;
    std::string ruta = fin_host == std::string::npos ? "" : resto.substr(fin_host);
    // A fragment makes the whole address invalid instead of being dropped.
    if (ruta.find('#') != std::string::npos)
        return d;
    const size_t q = ruta.find('?');
    std::string consulta;
    if (q != std::string::npos) {
        consulta = ruta.substr(q + 1);
        ruta.erase(q);
    }
    d.ruta = ruta.empty() ? "/" : ruta;
    if (d.ruta[0] != '/')
        return d;
    size_t i = 0;
    while (i < consulta.size()) {
        size_t fin = consulta.find('&', i);
        if (fin == std::string::npos)
            fin = consulta.size();
        const std::string par = consulta.substr(i, fin - i);
        // Empty pieces, as in "a=1&&b=2", are skipped. The split is at the first "=", so "a=b=c"
        // is the field a with the value "b=c"; nothing is decoded here.
        if (!par.empty()) {
            const size_t igual = par.find('=');
            if (igual == std::string::npos)
                d.campos.emplace_back(par, "");
            else
                d.campos.emplace_back(par.substr(0, igual), par.substr(igual + 1));
        }
        i = fin + 1;
    }
    d.valida = true;
    return d;
}

THttpPeticion actualizador_peticion_paquete(const TDireccionPaquete& d)
{
    THttpPeticion p;
    p.https = true;
    p.host = d.host;
    p.ruta = d.ruta;
    for (const auto& c : d.campos)
        p.campos.Anade(c.first, c.second);
    p.limite_conexion_s = 10;
    // Half an hour for the package, against one minute for the small signature.
    p.limite_total_s = 30 * 60;
    return p;
}

THttpPeticion actualizador_peticion_firma(const TDireccionPaquete& d)
{
    THttpPeticion p;
    p.https = true;
    p.host = d.host;
    // The suffix goes on the path and the query fields are left out: "/p.zip?a=1" has its
    // signature at "/p.zip.sig".
    p.ruta = d.ruta + ".sig";
    p.limite_conexion_s = 10;
    p.limite_total_s = 60;
    return p;
}

void progreso_descarga(wxEvtHandler* destino, int& ultimo, int64_t total, int64_t ahora)
{
    // total is 0 or less while the size is unknown, which would make the division meaningless.
    if (total <= 0 || ahora < 0)
        return;
    const int porcentaje = static_cast<int>(static_cast<double>(ahora) / static_cast<double>(total) * 100.0);
    // Only a higher percentage is posted, so many progress callbacks yield at most one event per
    // step: 512 of 2048 bytes posts 25 once. 100 is never posted; the end has its own event.
    if (porcentaje < 0 || porcentaje > 99 || porcentaje <= ultimo)
        return;
    ultimo = porcentaje;
    // This runs on the download thread, so the bar is updated through a queued event and not
    // touched here.
    auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, ID_HILO_PROGRESO);
    e->SetInt(porcentaje);
    wxQueueEvent(destino, e);
}

// Layout.

TActualizadorGUI::TActualizadorGUI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                                   const wxSize& size, long style)
    : wxDialog(parent, id, title, pos, size, style)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    texto = new wxStaticText(this, wxID_ANY, U8("Descargando actualización"));
    sizer->Add(texto, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    barra = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
    sizer->Add(barra, 0, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
    Layout();
    Centre(wxBOTH);
}

// Worker.

TServicioWebDescarga::TServicioWebDescarga(wxEvtHandler* destino, const THttpPeticion& paquete,
                                           const THttpPeticion& firma, int fd, const std::atomic<bool>* cancelado)
    : wxThread(wxTHREAD_JOINABLE), destino(destino), peticion_paquete(paquete), peticion_firma(firma), fd(fd),
      cancelado(cancelado)
{
}

wxThread::ExitCode TServicioWebDescarga::Entry()
{
    const unsigned long id = static_cast<unsigned long>(GetCurrentId());
    bool bien = false;
    // Both cancel callbacks dereference the pointer without a test, so cancelado must not be null
    // here.
    peticion_firma.cancelar = [c = cancelado] { return c->load(); };
    // The signature comes first because its manifest sets the size limit for the package, and
    // without one the package is not requested at all.
    const THttpResultado rf = http_pide(peticion_firma, firma);
    if (!rf.Ok() || firma.size() > kFirmaMaxima) {
        escribe_log("\n[TServicioWebDescarga 0x%lx] sin firma: curl=%d estado=%ld bytes=%zu", id,
                    static_cast<int>(rf.codigo), rf.estado, firma.size());
    } else {
        // The package may not grow past what its manifest announces.
        TManifiesto m;
        // An unreadable manifest leaves the general limit in force; the refusal is left to the
        // verification in Instala.
        uint64_t limite = kHttpCuerpoMaximo;
        if (manifiesto_lee(firma, m) && m.tamano < limite)
            limite = m.tamano;
        peticion_paquete.progreso = [this](int64_t total, int64_t ahora) {
            progreso_descarga(destino, ultimo, total, ahora);
        };
        bool excedido = false;
        // Measures the file itself, so the limit holds even when the server announces no length or
        // a false one. With a manifest of 1000 bytes the transfer stops at the first check that
        // finds 1001 or more. excedido is captured by reference, so this callback may be used only
        // during the http_pide below.
        peticion_paquete.cancelar = [c = cancelado, f = fd, limite, &excedido] {
            struct stat st;
            excedido = excedido || (fstat(f, &st) == 0 && static_cast<uint64_t>(st.st_size) > limite);
            return c->load() || excedido;
        };
        const THttpResultado rp = http_pide(peticion_paquete, fd);
        // Cut short for growing past its manifest: the check refuses what came.
        bien = rp.Ok() || (excedido && !cancelado->load() && rp.codigo == CURLE_ABORTED_BY_CALLBACK);
        escribe_log("\n[TServicioWebDescarga 0x%lx] paquete: curl=%d estado=%ld bytes=%lld", id,
                    static_cast<int>(rp.codigo), rp.estado, static_cast<long long>(rp.longitud));
    }
    // The last act of the thread. fd stays open, because the dialog reads the package back through
    // it.
    auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, ID_HILO_DESCARGA);
    e->SetInt(bien ? DESCARGA_BIEN : DESCARGA_MAL);
    wxQueueEvent(destino, e);
    return nullptr;
}

// Dialog.

TActualizador::TActualizador(wxWindow* parent, const wxString& url, std::function<void()> salir)
    : TActualizadorGUI(parent, wxID_ANY, "Actualizando...", wxDefaultPosition, wxSize(246, 86),
                       wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxSTAY_ON_TOP),
      salir(std::move(salir))
{
    escribe_log("\n[TActualizador] TActualizador()");
    // The handlers are bound before Prepara, which may queue a failure event at once.
    Bind(wxEVT_COMMAND_ENTER, &TActualizador::OnDescargaTerminada, this, ID_HILO_DESCARGA);
    Bind(wxEVT_COMMAND_ENTER, &TActualizador::OnProgreso, this, ID_HILO_PROGRESO);
    Bind(wxEVT_CLOSE_WINDOW, &TActualizador::OnCerrar, this);
    Bind(wxEVT_SHOW, &TActualizador::OnMostrar, this);
    wxBeginBusyCursor();
    // Remembers that one wxEndBusyCursor is still owed, so that Limpia and the destructor together
    // make exactly one.
    cursor_ocupado = true;
    this->url = url;
    fichero = DameNombreFichero(url);
    // A download that cannot even start shows no progress bar.
    if (Prepara())
        Show();
}

TActualizador::~TActualizador()
{
    // No download may outlive the dialog it reports to.
    cancelado = true;
    // Waits for the worker before fd is closed and the members go away, since it writes to fd,
    // reads cancelado and posts to this dialog.
    TerminaHilo();
    // After a successful start the folder has to stay: the new program is running from it.
    if (!instalado)
        Limpia();
    if (fd >= 0)
        close(fd);
    if (cursor_ocupado)
        wxEndBusyCursor();
    Unbind(wxEVT_SHOW, &TActualizador::OnMostrar, this);
    Unbind(wxEVT_CLOSE_WINDOW, &TActualizador::OnCerrar, this);
    Unbind(wxEVT_COMMAND_ENTER, &TActualizador::OnProgreso, this, ID_HILO_PROGRESO);
    Unbind(wxEVT_COMMAND_ENTER, &TActualizador::OnDescargaTerminada, this, ID_HILO_DESCARGA);
}

bool TActualizador::Prepara()
{
    // Without a key no package can pass the check: nothing is downloaded.
    if (!*clave_actualizacion()) {
        escribe_log("\n[TActualizador] esta version no confia en ninguna clave: no instala actualizaciones");
        // FallaYa posts the same result as a failed download; this flag is what selects the other
        // message.
        sin_clave = true;
        FallaYa();
        return false;
    }
    const std::string direccion = u8s(url);
    const TDireccionPaquete d = actualizador_parte_direccion(direccion);
    if (!d.valida) {
        escribe_log("\n[TActualizador] direccion no valida, no se descarga: %s", direccion.c_str());
        FallaYa();
        return false;
    }
    std::string nombre = u8s(fichero);
    // The name comes from the address and becomes a file inside carpeta. It holds no "/", being
    // what follows the last one, so only the empty and dot names need replacing.
    if (nombre.empty() || nombre == "." || nombre == "..")
        fichero = nombre = "actualizador.zip";

    // A fresh folder of ours for each attempt, inside a folder checked to be ours.
    const std::string base = u8s(GetPreferencesPath()) + "actualizacion";
    if (!rutas_carpeta_privada(base)) {
        escribe_log("\n[TActualizador] la carpeta %s no es nuestra", base.c_str());
        FallaYa();
        return false;
    }
    std::string plantilla = base + "/XXXXXX";
    // mkdtemp writes the final name over the X's in place and creates the folder for its owner
    // only.
    if (!mkdtemp(plantilla.data())) {
        escribe_log("\n[TActualizador] mkdtemp %s: %s", plantilla.c_str(), strerror(errno));
        FallaYa();
        return false;
    }
    // Set only once the folder exists, because Limpia deletes whatever carpeta names.
    carpeta = plantilla;
    ruta_paquete = carpeta + "/" + nombre;
    // Open for reading too, since Instala reads the package back through this same descriptor.
    fd = open(ruta_paquete.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        escribe_log("\n[TActualizador] no se puede crear %s: %s", ruta_paquete.c_str(), strerror(errno));
        FallaYa();
        return false;
    }
    escribe_log("\n[TActualizador] descargamos %s en %s", direccion.c_str(), ruta_paquete.c_str());

    auto h = std::make_unique<TServicioWebDescarga>(this, actualizador_peticion_paquete(d),
                                                    actualizador_peticion_firma(d), fd, &cancelado);
    if (h->Run() != wxTHREAD_NO_ERROR) {
        escribe_log("\n[TActualizador] no se pudo crear el hilo de descarga");
        FallaYa();
        return false;
    }
    // Kept only after Run succeeded, so TerminaHilo never waits for a thread that did not start.
    // An event posted in the meantime waits in the queue until control returns to the event loop.
    hilo = std::move(h);
    return true;
}

void TActualizador::FallaYa()
{
    // Reported through the same path as a failed download, once the
    // constructor has returned.
    auto* e = new wxCommandEvent(wxEVT_COMMAND_ENTER, ID_HILO_DESCARGA);
    e->SetInt(DESCARGA_MAL);
    wxQueueEvent(this, e);
}

std::string TActualizador::TerminaHilo()
{
    std::string firma;
    if (hilo) {
        // The signature is copied after the wait, when the worker no longer writes it, and before
        // reset destroys it. Without a thread the result is empty, so a second call does nothing.
        hilo->Wait(wxTHREAD_WAIT_BLOCK);
        firma = hilo->Firma();
        hilo.reset();
    }
    return firma;
}

void TActualizador::OnMostrar(wxShowEvent& event)
{
    event.Skip();
    // GTK shows a window again when its map arrives after a Hide: a dialog
    // hidden by a failure stays hidden.
    if (event.IsShown() && terminado)
        CallAfter([this] { Hide(); });
}

void TActualizador::Oculta()
{
    // Set before Hide, so that a show event arriving late finds it and hides the dialog again.
    terminado = true;
    Hide();
}

void TActualizador::OnCerrar(wxCloseEvent&)
{
    // Closing the box gives the update up: the download ends quietly.
    escribe_log("\n[TActualizador] el usuario cierra la ventana");
    // Nothing is destroyed here. The worker notices the flag, ends and posts its event, and
    // OnDescargaTerminada then tidies up without a message.
    cancelado = true;
    Hide();
}

void TActualizador::OnProgreso(wxCommandEvent& event)
{
    if (event.GetInt() >= 0 && event.GetInt() <= 100)
        barra->SetValue(event.GetInt());
}

void TActualizador::OnDescargaTerminada(wxCommandEvent& event)
{
    if (event.GetInt() != DESCARGA_BIEN && event.GetInt() != DESCARGA_MAL)
        return;
    // Joined before any branch, since every Limpia closes the descriptor that the worker writes
    // to.
    const std::string firma = TerminaHilo();
    escribe_log("\n[TActualizador] descarga terminada: %d", event.GetInt());
    // Comes before the failure tests, because a cancelled download also arrives as DESCARGA_MAL
    // and the user who closed the window should see no error.
    if (cancelado) {
        Limpia();
        Oculta();
        return;
    }
    if (sin_clave) {
        Limpia();
        MostrarMensaje(U8(kMensajeSinClave), U8("Atención"), false);
        Oculta();
        return;
    }
    if (event.GetInt() == DESCARGA_MAL) {
        // Before the modal box, so the busy cursor and the downloaded files are gone while it
        // waits for the user.
        Limpia();
        MostrarMensaje("Error al descargar el fichero", "Error", true);
        Oculta();
        return;
    }
    if (!Instala(firma)) {
        Limpia();
        MostrarMensaje("ERROR: No se pudo descomprimir el fichero descargado.", U8("Atención"), true);
        Oculta();
        return;
    }
    // Set before salir, so that a destructor run as a consequence leaves the new program's folder
    // alone.
    instalado = true;
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    escribe_log("\n[TActualizador] nueva version en marcha; salimos");
    if (salir)
        salir();
}

bool TActualizador::Instala(const std::string& firma)
{
    // The bytes checked are the bytes unpacked: the descriptor the download
    // wrote through, read once, never the file opened again by its name.
    TManifiesto m;
    size_t maximo = kHttpCuerpoMaximo;
    if (manifiesto_lee(firma, m) && m.tamano < maximo)
        maximo = static_cast<size_t>(m.tamano);
    std::string paquete;
    // One byte more than announced: with a manifest of 1000 bytes, a package of 1500 reads as 1001
    // and not as exactly 1000, so its excess stays visible to the verification.
    if (fd < 0 || !lee_desde_el_principio(fd, maximo + 1, paquete)) {
        escribe_log("\n[TActualizador] no se puede leer el paquete: %s", strerror(errno));
        return false;
    }
    // Until this accepts the bytes nothing is unpacked, made executable or started.
    const TVerificacion v = verifica_paquete(paquete, firma, clave_actualizacion(), VERSION_PRALIX);
    escribe_log("\n[TActualizador] %s (%zu bytes, version %s)", verificacion_texto(v), paquete.size(),
                m.version.c_str());
    if (v != TVerificacion::Aceptado)
        return false;

    std::string programa;
    if (fichero.Contains(".zip")) {
        programa = u8s(ExtractZipFiles(paquete, carpeta, ruta_paquete));
        if (programa.empty())
            return false;
    } else {
        // Started as it is: written again from the verified bytes, 0700.
        programa = u8s(fichero);
        // The downloaded file is replaced, not made executable: it is unlinked and O_EXCL creates
        // a new one, filled from memory with the bytes that were verified.
        close(fd);
        fd = -1;
        unlink(ruta_paquete.c_str());
        const int f = open(ruta_paquete.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        // fchmod is needed besides open's mode, from which the umask may remove bits. The
        // descriptor is closed before the start, as Linux refuses to execute a file still open for
        // writing.
        const bool escrito = f >= 0 && escribe_todo(f, paquete.data(), paquete.size()) && fchmod(f, 0700) == 0;
        if (f >= 0)
            close(f);
        if (!escrito) {
            escribe_log("\n[TActualizador] no se puede escribir %s", ruta_paquete.c_str());
            return false;
        }
    }

    // An argument vector with the absolute path: no shell ever reads it.
    const std::string ruta = carpeta + "/" + programa;
    // argv needs writable characters, and this copy has to live until wxExecute returns.
    std::string argumento = ruta;
    char* argv[] = {argumento.data(), nullptr};
    wxExecuteEnv entorno;
    entorno.cwd = de_u8(carpeta);
    const long pid = wxExecute(argv, wxEXEC_ASYNC, nullptr, &entorno);
    escribe_log("\n[TActualizador] arrancamos %s: pid %ld", ruta.c_str(), pid);
    // Tells only that a process was launched, not that it goes on running. 0 and negative results
    // count as failure.
    return pid > 0;
}

// Can be called repeatedly, and the destructor may call it again after a handler did: each
// resource is marked as released once dealt with. The worker must already be joined.
void TActualizador::Limpia()
{
    if (cursor_ocupado) {
        wxEndBusyCursor();
        cursor_ocupado = false;
    }
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
    if (!carpeta.empty()) {
        borra_carpeta(carpeta);
        carpeta.clear();
        ruta_paquete.clear();
    }
}

void TActualizador::MostrarMensaje(const wxString& texto, const wxString& titulo, bool error)
{
    TCajaMensaje(this, texto, titulo, wxOK | (error ? wxICON_ERROR : wxICON_INFORMATION)).ShowModal();
}

wxString TActualizador::DameNombreFichero(const wxString& url)
{
    const int barra = url.Find('/', true);
    if (barra == wxNOT_FOUND)
        return "actualizador.zip";
    wxString nombre = url.Mid(static_cast<size_t>(barra) + 1);
    const int q = nombre.Find('?');
    if (q != wxNOT_FOUND)
        nombre.Truncate(static_cast<size_t>(q));
    return nombre;
}

wxString TActualizador::ExtractZipFiles(const std::string& zip, const std::string& destino,
                                        const std::string& nombre_zip)
{
    // Returns the last entry's name, the program to start, or an empty string on failure. Files
    // already written are then left for the caller's Limpia to remove with the folder.
    std::vector<TEntradaZip> entradas;
    if (!lee_directorio(zip, entradas)) {
        wxLogError("Can not open file '%s'.", de_u8(nombre_zip));
        return wxString();
    }
    const int raiz = open(destino.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (raiz < 0) {
        escribe_log("\n[TActualizador] no se puede abrir %s: %s", destino.c_str(), strerror(errno));
        return wxString();
    }
    wxMemoryInputStream memoria(zip.data(), zip.size());
    wxZipInputStream lector(memoria);
    bool bien = true;
    size_t n = 0;
    // n pairs each entry read with the one checked at the same position; it also advances on the
    // continue taken for folders.
    for (std::unique_ptr<wxZipEntry> e(lector.GetNextEntry()); bien && e; e.reset(lector.GetNextEntry()), n++) {
        // The toolkit's reader must see the very entries checked above.
        if (n >= entradas.size() || u8s(e->GetInternalName()) != entradas[n].nombre ||
            e->IsDir() != entradas[n].carpeta) {
            escribe_log("\n[TActualizador] la entrada %zu no es la del directorio central", n);
            bien = false;
            break;
        }
        const TEntradaZip& en = entradas[n];
        const std::string salida = destino + "/" + en.nombre;
        std::string hoja;
        const int padre = abre_padre(raiz, en.nombre, hoja, en.carpeta);
        if (padre < 0) {
            wxLogError("Can not create file '%s'.", de_u8(salida));
            bien = false;
            break;
        }
        if (en.carpeta) {
            // abre_padre has already created the folder itself, so only its descriptor remains to
            // be closed.
            close(padre);
            continue;
        }
        if (!lector.OpenEntry(*e)) {
            close(padre);
            wxLogError("Can not read zip entry '%s'.", de_u8(en.nombre));
            bien = false;
            break;
        }
        // O_EXCL makes a second entry with the same name fail the whole extraction instead of
        // overwriting the first.
        const int f = openat(padre, hoja.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        close(padre);
        if (f < 0) {
            wxLogError("Can not create file '%s'.", de_u8(salida));
            bien = false;
            break;
        }
        char buf[65536];
        uint64_t copiados = 0;
        while (bien) {
            lector.Read(buf, sizeof buf);
            const size_t leidos = lector.LastRead();
            if (leidos == 0)
                break;
            copiados += leidos;
            // Checked before writing, so an entry that inflates beyond its declared size stops
            // without its excess reaching the disk.
            if (copiados > en.tamano || !escribe_todo(f, buf, leidos))
                bien = false;
        }
        // A short, long or corrupt entry (its CRC) ends as a read error.
        if (lector.GetLastError() != wxSTREAM_EOF || copiados != en.tamano) {
            wxLogError("Can not read zip entry '%s'.", de_u8(en.nombre));
            bien = false;
        }
        // The last entry is made executable whatever the archive says, as it is the one to be
        // started: with 3 entries, n = 2. The others get the mode worked out in lee_directorio.
        const mode_t modo = n + 1 == entradas.size() ? 0700 : en.permisos;
        if (fchmod(f, modo) != 0)
            bien = false;
        // Some write errors only appear on closing, so the result counts.
        if (close(f) != 0)
            bien = false;
    }
    close(raiz);
    // The reader also returns no entry when it fails midway, so reaching the end of the loop does
    // not prove that every listed entry was written.
    if (bien && n != entradas.size()) {
        escribe_log("\n[TActualizador] el zip tiene %zu entradas legibles de %zu", n, entradas.size());
        bien = false;
    }
    if (!bien)
        return wxString();
    return de_u8(entradas.back().nombre);
}
