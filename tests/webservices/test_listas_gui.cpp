// The history and voicemail lists on real windows: limits, replacement by
// reference, row texts, pictures and the markup, read back through the
// toolkit's HTML parser as the list's own link click would see it.
#include "layouts/listas_web.h"
#include "base/log.h"
#include "layouts/recursos.h"
#include "tests/support/pantalla_prueba.h"
#include "webservices/buzon.h"
#include "webservices/historial.h"
#include "tests/support/espera.h"
#include "tests/support/home_temporal.h"
#include "tests/support/texto_prueba.h"
#include "tests/support/wx_prueba.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/html/htmlwin.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

template <class T> class TVer : public T {
public:
    using T::T;
    wxString Marcado(size_t n) const { return this->OnGetItem(n); }
    // The row parsed as it is drawn, its pictures read.
    wxCoord Alto(size_t n) const { return this->OnMeasureItem(n); }
};

TLlamadaHistorial llamada(const char* numero, const char* ref = "", int tipo = TLlamadaHistorial::kEntrante)
{
    TLlamadaHistorial l;
    lay_copia_texto(l.numero, sizeof l.numero, numero);
    lay_copia_texto(l.ref, sizeof l.ref, ref);
    l.tipo = tipo;
    l.nuser = 1;
    l.inicio = 1717237230; // 1 June 2024 10:20:30 UTC
    l.duracion = 3723;
    return l;
}

TEntradaBuzon mensaje(const char* llamante, const char* fichero, bool escuchado = false)
{
    TEntradaBuzon e;
    lay_copia_texto(e.llamante, sizeof e.llamante, llamante);
    lay_copia_texto(e.fichero, sizeof e.fichero, fichero);
    lay_copia_texto(e.fecha, sizeof e.fecha, "01/06/2024");
    lay_copia_texto(e.hora, sizeof e.hora, "10:20");
    lay_copia_texto(e.duracion, sizeof e.duracion, "00:42");
    e.escuchado = escuchado;
    e.nuser = 1;
    return e;
}

// The chunk of a PNG: its length, type, data and CRC.
std::string trozo_png(const std::string& tipo, const std::string& datos)
{
    const std::string cuerpo = tipo + datos;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : cuerpo) {
        crc ^= c;
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc ^= 0xFFFFFFFFu;
    const auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return be(static_cast<uint32_t>(datos.size())) + cuerpo + be(crc);
}

// A PNG of a few bytes that names a picture of ancho x alto pixels (RGB):
// its header, and image data that a decoder meets only once it has made room.
std::string png_de(uint32_t ancho, uint32_t alto)
{
    std::string ihdr;
    for (uint32_t v : {ancho, alto})
        for (int b = 24; b >= 0; b -= 8)
            ihdr += static_cast<char>(v >> b);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + trozo_png("IHDR", ihdr) + trozo_png("IDAT", "no es zlib") +
           trozo_png("IEND", "");
}

// Every link and every text word of a piece of markup, as the HTML window parses it.
struct TLeido {
    std::vector<std::string> enlaces;
    std::string texto;
};

void recorre(const wxHtmlCell* c, TLeido& r)
{
    for (; c; c = c->GetNext()) {
        if (const wxHtmlLinkInfo* l = c->GetLink())
            if (r.enlaces.empty() || r.enlaces.back() != std::string(l->GetHref().utf8_str()))
                r.enlaces.push_back(std::string(l->GetHref().utf8_str()));
        // Words without the blanks between them: what a user reads, in order.
        for (char ch : std::string(c->ConvertToText(nullptr).utf8_str()))
            if (ch != ' ')
                r.texto += ch;
        recorre(c->GetFirstChild(), r);
    }
}

class Listas : public ::testing::Test {
protected:
    void SetUp() override
    {
        marco = new wxFrame(nullptr, wxID_ANY, "Listas", wxDefaultPosition, wxSize(500, 600));
        html = new TVer<THtmlHistorial>(marco, wxID_ANY, wxDefaultPosition, wxSize(480, 200));
        plano = new TListHistorial(marco, wxID_ANY, wxPoint(0, 200), wxSize(480, 100));
        buzon = new TVer<THtmlBuzon>(marco, wxID_ANY, wxPoint(0, 300), wxSize(480, 200));
        buzon_plano = new TListBuzon(marco, wxID_ANY, wxPoint(0, 500), wxSize(480, 100));
        lector = new wxHtmlWindow(marco, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
        marco->Show();
    }
    void TearDown() override { marco->Destroy(); Pump(20); }

    TLeido Lee(const wxString& marcado)
    {
        lector->SetPage(marcado);
        TLeido r;
        recorre(lector->GetInternalRepresentation(), r);
        return r;
    }

    wxFrame* marco = nullptr;
    TVer<THtmlHistorial>* html = nullptr;
    TListHistorial* plano = nullptr;
    TVer<THtmlBuzon>* buzon = nullptr;
    TListBuzon* buzon_plano = nullptr;
    wxHtmlWindow* lector = nullptr;
};

} // namespace

TEST_F(Listas, HistorialCincuentaYReemplazoPorReferencia)
{
    for (int i = 0; i < 51; i++) {
        const std::string n = std::to_string(600000000 + i);
        const std::string ref = "r" + std::to_string(i);
        html->RegistrarLlamada(llamada(n.c_str(), ref.c_str()));
        plano->RegistrarLlamada(llamada(n.c_str(), ref.c_str()));
    }
    html->Refresca();
    // The oldest went from the HTML list only.
    EXPECT_EQ(html->DameNumero(), 50u);
    EXPECT_EQ(html->GetItemCount(), 50u);
    EXPECT_EQ(plano->DameNumero(), 51u);
    EXPECT_EQ(plano->GetCount(), 51u);
    TLlamadaHistorial l;
    ASSERT_TRUE(html->DameLlamada(0, l));
    EXPECT_STREQ(l.numero, "600000050");
    ASSERT_TRUE(html->DameLlamada(49, l));
    EXPECT_STREQ(l.numero, "600000001");
    EXPECT_FALSE(html->DameLlamada(50, l));
    EXPECT_EQ(html->Marcado(50), "");

    // The service's entry of a local call takes its place; the plain row keeps its text.
    const wxString fila = plano->GetString(10);
    TLlamadaHistorial nueva = llamada("955123456", "r40", TLlamadaHistorial::kSaliente);
    html->RegistrarLlamada(nueva);
    plano->RegistrarLlamada(nueva);
    EXPECT_EQ(html->DameNumero(), 50u);
    EXPECT_EQ(plano->GetCount(), 51u);
    ASSERT_TRUE(html->DameLlamada(10, l));
    EXPECT_STREQ(l.numero, "955123456");
    EXPECT_NE(Lee(html->Marcado(10)).texto.find("955123456"), std::string::npos);
    ASSERT_TRUE(plano->DameLlamada(10, l));
    EXPECT_STREQ(l.numero, "955123456");
    EXPECT_EQ(plano->GetString(10), fila);
    // An empty reference never matches.
    html->RegistrarLlamada(llamada("1", ""));
    html->RegistrarLlamada(llamada("2", ""));
    ASSERT_TRUE(html->DameLlamada(1, l));
    EXPECT_STREQ(l.numero, "1");

    html->Vaciar();
    plano->Vaciar();
    EXPECT_EQ(html->DameNumero(), 0u);
    EXPECT_EQ(html->GetItemCount(), 0u);
    EXPECT_EQ(plano->GetCount(), 0u);
}

TEST_F(Listas, CargandoYTextosDeFila)
{
    html->PonerCargando();
    plano->PonerCargando();
    EXPECT_EQ(html->DameNumero(), 1u);
    EXPECT_NE(Lee(html->Marcado(0)).texto.find("Bajandohistorial"), std::string::npos);
    EXPECT_EQ(plano->GetCount(), 1u);
    EXPECT_EQ(plano->DameNumero(), 0u);
    EXPECT_EQ(plano->GetString(0), "Bajando historial de llamadas. Espere, por favor...");

    const struct {
        int tipo;
        const char* quien;
        int duracion;
        const char* fila;
    } casos[] = {
        {TLlamadaHistorial::kEntrante, "", 3723,
         "Llamada entrante de 600999001 Fecha: 1/Jun/2024 Hora: 10:20:30 Duración: 1 horas, 02 minutos y 03 segundos"},
        {TLlamadaHistorial::kSaliente, "Ana", 65,
         "Llamada saliente a Ana 600999001 Fecha: 1/Jun/2024 Hora: 10:20:30 Duración: 01 minutos y 05 segundos"},
        {TLlamadaHistorial::kPerdida, "", 0,
         "Llamada perdida de 600999001 Fecha: 1/Jun/2024 Hora: 10:20:30 Duración: 00 segundos"},
    };
    for (const auto& c : casos) {
        TLlamadaHistorial l = llamada("600999001", "", c.tipo);
        lay_copia_texto(l.quien, sizeof l.quien, c.quien);
        l.duracion = c.duracion;
        EXPECT_EQ(TListHistorial::TextoFila(l), wxString::FromUTF8(c.fila));
    }
    TLlamadaHistorial dic = llamada("1");
    dic.inicio = 1735689599; // 31 December 2024 23:59:59 UTC
    EXPECT_NE(TListHistorial::TextoFila(dic).Find("31/Dic/2024 Hora: 23:59:59"), wxNOT_FOUND);
}

TEST_F(Listas, MarcadoDelHistorialEscapadoYConFotos)
{
    TLlamadaHistorial l = llamada("<b>6</b>");
    lay_copia_texto(l.quien, sizeof l.quien, "Trece letras<");
    html->RegistrarLlamada(l);
    const wxString m = html->Marcado(0);
    EXPECT_EQ(m.Find("<b>6</b>"), wxNOT_FOUND);
    const TLeido leido = Lee(m);
    EXPECT_NE(leido.texto.find("Treceletras..."), std::string::npos) << leido.texto;
    EXPECT_NE(leido.texto.find("<b>6</b>"), std::string::npos) << leido.texto;
    EXPECT_NE(leido.texto.find("1:02:03"), std::string::npos);
    EXPECT_NE(m.Find("imagen:"), wxNOT_FOUND);
    EXPECT_EQ(m.Find("file:"), wxNOT_FOUND) << "a picture the toolkit would open itself";
    EXPECT_NE(m.Find("h_entrante.png"), wxNOT_FOUND);

    // The lookup answers once per number; without one, the default picture.
    const wxString defecto = lay_recurso("imagenes/nofoto.jpg");
    EXPECT_EQ(html->DameFoto("600"), defecto);
    int preguntas = 0;
    html->PonBuscaFoto([&](const std::string& numero) -> wxString {
        preguntas++;
        return numero == "600" ? wxString("/tmp/foto_600.jpg") : wxString();
    });
    EXPECT_EQ(html->DameFoto("600"), "/tmp/foto_600.jpg");
    EXPECT_EQ(html->DameFoto("600"), "/tmp/foto_600.jpg");
    EXPECT_EQ(html->DameFoto("700"), defecto);
    EXPECT_EQ(html->DameFoto("700"), defecto);
    EXPECT_EQ(html->DameFoto(""), defecto);
    EXPECT_EQ(preguntas, 2);
}

TEST_F(Listas, BuzonCincuentaEnlacesYTextos)
{
    for (int i = 0; i < 51; i++) {
        const std::string f = "m" + std::to_string(i) + ".mp3";
        buzon->AgregarEntrada(mensaje("600", f.c_str(), i % 2));
        buzon_plano->AgregarEntrada(mensaje("600", f.c_str(), i % 2));
    }
    buzon->Refresca();
    EXPECT_EQ(buzon->DameNumero(), 50u);
    EXPECT_EQ(buzon->GetItemCount(), 50u);
    EXPECT_EQ(buzon_plano->GetCount(), 51u);
    TEntradaBuzon e;
    ASSERT_TRUE(buzon->DameEntrada(49, e));
    EXPECT_STREQ(e.fichero, "m49.mp3");
    EXPECT_FALSE(buzon->DameEntrada(50, e));
    ASSERT_TRUE(buzon_plano->DameEntrada(50, e));
    EXPECT_STREQ(e.fichero, "m50.mp3");
    EXPECT_EQ(buzon_plano->GetString(0), wxString::FromUTF8("Buzón de voz 01/06/2024 10:20 Llamante: 600 Duración: 00:42"));
    // Unheard in bold.
    EXPECT_NE(buzon->Marcado(0).Find("<b>"), wxNOT_FOUND);
    EXPECT_EQ(buzon->Marcado(1).Find("<b>"), wxNOT_FOUND);
    buzon->Vaciar();
    buzon_plano->Vaciar();
    EXPECT_EQ(buzon->GetItemCount(), 0u);
    EXPECT_EQ(buzon_plano->GetCount(), 0u);
}

// A page that could not be read: one row that says so, as text, with no
// message behind it; the next reply's messages take its place.
TEST_F(Listas, BuzonQueNoSePudoLeer)
{
    buzon->AgregarEntrada(mensaje("600", "m1.mp3", false));
    buzon_plano->AgregarEntrada(mensaje("600", "m1.mp3", false));
    const std::string texto = "No se pudo leer el buzón (<a href=\"eliminar?fichero=x\">)";
    buzon->PonerError(texto);
    buzon->Refresca();
    buzon_plano->PonerError(texto);
    EXPECT_EQ(buzon->DameNumero(), 0u);
    EXPECT_EQ(buzon->GetItemCount(), 1u);
    EXPECT_EQ(buzon->Marcado(0).Find("<a "), wxNOT_FOUND) << buzon->Marcado(0);
    EXPECT_NE(buzon->Marcado(0).Find(wxString::FromUTF8("No se pudo leer el buzón")), wxNOT_FOUND);
    TEntradaBuzon e;
    EXPECT_FALSE(buzon->DameEntrada(0, e));
    ASSERT_EQ(buzon_plano->GetCount(), 1u);
    EXPECT_EQ(buzon_plano->GetString(0), wxString::FromUTF8(texto));
    EXPECT_FALSE(buzon_plano->DameEntrada(0, e));

    buzon->Vaciar();
    buzon_plano->Vaciar();
    buzon->AgregarEntrada(mensaje("600", "m2.mp3", false));
    buzon->Refresca();
    EXPECT_EQ(buzon->GetItemCount(), 1u);
    ASSERT_TRUE(buzon->DameEntrada(0, e));
    EXPECT_STREQ(e.fichero, "m2.mp3");
    EXPECT_NE(buzon->Marcado(0).Find("m2.mp3"), wxNOT_FOUND);
    EXPECT_EQ(buzon_plano->GetCount(), 0u);
}

// A caller's name made to look like a delete link, and a file name with
// "&" and '"': both show as text, and only the message's own two links
// exist, which give the file name back as it was.
TEST_F(Listas, MarcadoDelBuzonNoInyectaEnlaces)
{
    TEntradaBuzon e = mensaje("600<br>", "a&b\"c d%.mp3");
    lay_copia_texto(e.nombre_llamante, sizeof e.nombre_llamante, "<a href=\"eliminar?fichero=x\">");
    buzon->AgregarEntrada(e);
    const TLeido leido = Lee(buzon->Marcado(0));
    ASSERT_EQ(leido.enlaces.size(), 2u) << leido.texto;
    const char* acciones[] = {"escuchar", "eliminar"};
    for (size_t i = 0; i < 2; i++) {
        std::string accion, fichero;
        ASSERT_TRUE(THtmlBuzon::LeeEnlace(leido.enlaces[i], accion, fichero)) << leido.enlaces[i];
        EXPECT_EQ(accion, acciones[i]);
        EXPECT_EQ(fichero, "a&b\"c d%.mp3");
    }
    EXPECT_NE(leido.texto.find("<ahref=\"eli..."), std::string::npos) << leido.texto;
    EXPECT_NE(leido.texto.find("600<br>"), std::string::npos) << leido.texto;

    const struct {
        const char* enlace;
        bool bien;
        const char* accion;
        const char* fichero;
    } casos[] = {
        {"escuchar?fichero=", true, "escuchar", ""},
        {"eliminar?fichero=%41%2", true, "eliminar", "A%2"},
        {"eliminar?fichero=%zz", true, "eliminar", "%zz"},
        {"escuchar", false, "", ""},
        {"escuchar?fich", false, "", ""},
        {"http://x/escuchar?fichero=a", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : casos) {
        std::string accion, fichero;
        EXPECT_EQ(THtmlBuzon::LeeEnlace(c.enlace, accion, fichero), c.bien) << c.enlace;
        if (c.bien) {
            EXPECT_EQ(accion, c.accion);
            EXPECT_EQ(fichero, c.fichero);
        }
    }
}

// A photo the history names, whatever a disk left in its place: the row is
// parsed without waiting on it, one log line names it however often the row
// is drawn, and a good photo still shows. A reader still waiting on the FIFO
// after 60 s is let go by a writer, so that the test fails instead of hanging.
TEST_F(Listas, UnaFotoQueNoEsUnFicheroNoDetieneLaLista)
{
    THomeTemporal home;
    pon_nombre_base_log((home.Home() + "/DEBUG").c_str());
    const std::string carpeta = home.Home() + "/fotos/";
    std::filesystem::create_directories(carpeta);
    std::string azar(288, '\0');
    for (size_t i = 0; i < azar.size(); i++)
        azar[i] = static_cast<char>((i * 7919 + 13) % 251);
    const char kIlegible[] = "[IMAGEN] no se puede leer ";
    const struct {
        const char* nombre;
        std::function<void(const std::string&)> prepara;
        const char* linea; // the start of its log line, before the path
    } casos[] = {
        {"tuberia", [](const std::string& r) { ASSERT_EQ(mkfifo(r.c_str(), 0600), 0); }, kIlegible},
        {"enlace a /dev/zero", [](const std::string& r) { std::filesystem::create_symlink("/dev/zero", r); },
         kIlegible},
        {"carpeta", [](const std::string& r) { std::filesystem::create_directory(r); }, kIlegible},
        {"10 MB", [&](const std::string& r) { home.Escribe(r, std::string(10 << 20, '\x5a')); }, kIlegible},
        {"al azar", [&](const std::string& r) { home.Escribe(r, azar); }, kIlegible},
        {"8192x8192 pixeles", [&](const std::string& r) { home.Escribe(r, png_de(8192, 8192)); },
         "[IMAGEN] no se lee "},
    };
    std::map<std::string, std::string> fotos; // by number
    const std::string buena = carpeta + "buena.png";
    wxImage roja(30, 30);
    roja.SetRGB(wxRect(0, 0, 30, 30), 255, 0, 0);
    ASSERT_TRUE(roja.SaveFile(wxString::FromUTF8(buena), wxBITMAP_TYPE_PNG));
    fotos["600000100"] = buena;
    for (size_t i = 0; i < std::size(casos); i++) {
        const std::string ruta = carpeta + "foto_" + std::to_string(i) + ".jpg";
        casos[i].prepara(ruta);
        fotos[std::to_string(600000000 + i)] = ruta;
    }
    html->PonBuscaFoto([&](const std::string& numero) {
        const auto f = fotos.find(numero);
        return f == fotos.end() ? wxString() : wxString::FromUTF8(f->second);
    });
    for (const auto& [numero, ruta] : fotos)
        html->RegistrarLlamada(llamada(numero.c_str()));
    html->Refresca();

    // The watch waits for the rows to be drawn; only a list that is still
    // drawing after a bound no good run comes near is offered a writer.
    std::mutex candado;
    std::condition_variable aviso;
    bool hecho = false;
    std::atomic<bool> liberada{false};
    const std::string tuberia = fotos["600000000"];
    std::thread vigia([&] {
        std::unique_lock<std::mutex> l(candado);
        const auto listo = [&] { return hecho; };
        if (aviso.wait_for(l, std::chrono::seconds(60), listo))
            return;
        do {
            const int f = open(tuberia.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (f >= 0) {
                liberada = true;
                close(f);
            }
        } while (!aviso.wait_for(l, std::chrono::milliseconds(10), listo));
    });
    // Twice each: drawn again, the rows read nothing new and log nothing more.
    for (int vez = 0; vez < 2; vez++) {
        for (size_t n = 0; n < html->DameNumero(); n++)
            EXPECT_GT(html->Alto(n), 0);
        html->RefreshAll();
    }
    {
        std::lock_guard<std::mutex> g(candado);
        hecho = true;
    }
    aviso.notify_one();
    vigia.join();
    EXPECT_FALSE(liberada) << "the list waited on the FIFO until a writer came";

    const std::string log = lee_logs_diarios(home.Home());
    for (size_t i = 0; i < std::size(casos); i++) {
        SCOPED_TRACE(casos[i].nombre);
        EXPECT_EQ(cuenta_apariciones(log, casos[i].linea + fotos[std::to_string(600000000 + i)]), 1u) << log;
    }
    EXPECT_EQ(log.find(buena), std::string::npos) << log;

    // The good photo is drawn in its row, the newest, at the top.
    lector->Hide();
    muestra(marco);
    const wxImage imagen = captura(html);
    ASSERT_TRUE(imagen.IsOk());
    size_t rojos = 0;
    const unsigned char* p = imagen.GetData();
    for (int i = 0; i < imagen.GetWidth() * imagen.GetHeight(); i++, p += 3)
        if (p[0] > 200 && p[1] < 60 && p[2] < 60)
            rojos++;
    EXPECT_GE(rojos, 30u * 30u / 2) << "the good photo is not shown";
    pon_nombre_base_log("");
}

TEST(CopiaTexto, CortaEnUnCaracter)
{
    char b[8];
    lay_copia_texto(b, sizeof b, "abcdefghij");
    EXPECT_STREQ(b, "abcdefg");
    lay_copia_texto(b, sizeof b, "abcdeññ");
    EXPECT_STREQ(b, "abcdeñ");
    lay_copia_texto(b, sizeof b, "");
    EXPECT_STREQ(b, "");
    char uno[1] = {'x'};
    lay_copia_texto(uno, sizeof uno, "abc");
    EXPECT_EQ(uno[0], '\0');
}

// The fixture replies read and listed as the pages show them; the pictures
// go beside the test results.
TEST_F(Listas, RespuestasEnPantalla)
{
    TRespuestaHistorial h;
    ASSERT_TRUE(historial_lee_fichero(std::string(PRALIX_DATOS_WEB) + "historial_orden.xml", "600111111", 1, h));
    for (const TLlamadaHistorial& l : h.llamadas) {
        html->RegistrarLlamada(l);
        plano->RegistrarLlamada(l);
    }
    html->Refresca();
    TRespuestaBuzon b;
    ASSERT_TRUE(buzon_lee_fichero(std::string(PRALIX_DATOS_WEB) + "buzon.xml", 1, b));
    for (const TEntradaBuzon& e : b.entradas) {
        buzon->AgregarEntrada(e);
        buzon_plano->AgregarEntrada(e);
    }
    buzon->Refresca();
    lector->Hide();
    muestra(marco);
    wxFileName::Mkdir(PRALIX_ARTEFACTOS, 0700, wxPATH_MKDIR_FULL);
    const struct {
        wxWindow* w;
        const char* fichero;
    } vistas[] = {{html, "listas_historial.png"}, {plano, "listas_historial_acc.png"}, {buzon, "listas_buzon.png"},
                  {buzon_plano, "listas_buzon_acc.png"}};
    for (const auto& v : vistas) {
        const wxImage imagen = captura(v.w);
        ASSERT_TRUE(imagen.IsOk()) << v.fichero;
        imagen.SaveFile(wxString(PRALIX_ARTEFACTOS) + v.fichero, wxBITMAP_TYPE_PNG);
        EXPECT_GT(colores(imagen), 1u) << v.fichero;
    }
}
