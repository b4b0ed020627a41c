#include "app/solito.h"

#include "tests/support/cliente_tcp.h"
#include "tests/support/proceso.h"
#include "tests/support/home_temporal.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace prueba_tcp;

namespace {

// The toolkit's base (threads), without a display.
class TEntornoWxBase : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_TRUE(wxInitialize()); }
    void TearDown() override { wxUninitialize(); }
};
const auto* const entorno_wx = ::testing::AddGlobalTestEnvironment(new TEntornoWxBase);

bool espera(const std::function<bool()>& condicion, int ms = 5000)
{
    auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct TEvento {
    wxEventType tipo;
    int id;
    int entero;
};

// Stands for the main window: records what the guard posts.
class TRegistro : public wxEvtHandler {
public:
    void QueueEvent(wxEvent* e) override
    {
        std::lock_guard<std::mutex> g(cerrojo);
        auto* c = dynamic_cast<wxCommandEvent*>(e);
        eventos.push_back({e->GetEventType(), e->GetId(), c ? c->GetInt() : -1});
        delete e;
    }
    std::vector<TEvento> Eventos()
    {
        std::lock_guard<std::mutex> g(cerrojo);
        return eventos;
    }
    size_t Cuantos() { return Eventos().size(); }

private:
    std::mutex cerrojo;
    std::vector<TEvento> eventos;
};

// The port in the port file, 0 when there is none (yet).
int puerto_en(const std::string& fichero)
{
    return atoi(lee_fichero(fichero).c_str());
}

class Solito : public TPruebaConHome {
protected:
    void SetUp() override
    {
        hilos_antes = hilos();
        fichero = home.Preferencias() + "voip_pralix.puerto";
        destino->Poner(&registro);
    }
    void TearDown() override
    {
        destino->Quitar();
        EXPECT_TRUE(espera([&] { return hilos() == hilos_antes; })) << "a guard thread is still running";
    }

    TSolito* Crea(int puerto_inicial = 0)
    {
        auto* s = new TSolito(15485, "voip_pralix");
        s->PonerPrincipal(destino);
        if (puerto_inicial)
            s->PonerPuertoInicial(puerto_inicial);
        return s;
    }
    // Starts a guard; returns the port it wrote (other than anterior).
    int Arranca(int anterior = 0, int puerto_inicial = 0)
    {
        TSolito* s = Crea(puerto_inicial);
        EXPECT_EQ(s->Run(), wxTHREAD_NO_ERROR);
        int p = 0;
        EXPECT_TRUE(espera([&] { return (p = puerto_en(fichero)) > 0 && p != anterior; }));
        return p;
    }
    void Termina(int puerto)
    {
        ASSERT_TRUE(envia(puerto, "Termina hilo"));
        ASSERT_TRUE(destino->EsperarFin(puerto, 15000));
    }
    // Sends datos, then "Despierta" as a marker: the guard serves one client
    // at a time, so once the marker's event is there datos has been handled.
    // Returns the events datos caused.
    int EventosDe(int puerto, const std::function<void()>& datos)
    {
        size_t antes = registro.Cuantos();
        datos();
        EXPECT_TRUE(envia(puerto, "Despierta"));
        EXPECT_TRUE(espera([&] { return registro.Cuantos() > antes; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return static_cast<int>(registro.Cuantos() - antes) - 1;
    }

    int hilos_antes = 0;
    std::string fichero;
    std::shared_ptr<TDestinoSolito> destino = std::make_shared<TDestinoSolito>();
    TRegistro registro;
};

// What a listener of the test got from one client.
std::string recibe_todo(int escucha)
{
    int c = accept(escucha, nullptr, nullptr);
    std::string r;
    char b[512];
    ssize_t n;
    while (c >= 0 && (n = recv(c, b, sizeof b, 0)) > 0)
        r.append(b, static_cast<size_t>(n));
    if (c >= 0)
        close(c);
    return r;
}

} // namespace

TEST_F(Solito, ComprobarYTerminarSegunElFichero)
{
    enum Contenido { kSinFichero, kTexto, kNadieEscucha, kEscucha };
    struct Caso {
        Contenido contenido;
        const char* texto;
        int comprobar;
        int terminar;
    } casos[] = {
        {kSinFichero, "", 1, 1},
        {kTexto, "abc", -1, 1},
        {kTexto, "", -1, 1}, // between the guard emptying the file and writing its port
        {kTexto, "0", -1, 1},
        {kTexto, "-5", -1, 1},
        {kTexto, "70000", -1, 1}, // htons would cut it to an unrelated port
        {kTexto, "99999999999999999999", -1, 1},
        {kNadieEscucha, "", 1, 1},
        {kEscucha, "", 0, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string("case ") + std::to_string(c.contenido) + " '" + c.texto + "'");
        std::filesystem::remove(fichero);
        int escucha = -1, puerto = 0;
        if (c.contenido == kTexto)
            home.Escribe(fichero, c.texto);
        if (c.contenido == kNadieEscucha)
            home.Escribe(fichero, std::to_string(puerto_libre()));
        if (c.contenido == kEscucha) {
            escucha = liga(&puerto, true);
            ASSERT_GE(escucha, 0);
            home.Escribe(fichero, std::to_string(puerto) + "\n");
        }
        TSolito* s = Crea();
        EXPECT_EQ(s->dame_nombre_fichero(), wxString::FromUTF8(fichero.c_str()));
        EXPECT_EQ(s->comprobar(), c.comprobar);
        delete s; // never started
        if (escucha >= 0) {
            EXPECT_EQ(recibe_todo(escucha), "Despierta");
        }

        int enviado = -7;
        EXPECT_EQ(TSolito::terminar_hilo(wxString::FromUTF8(fichero.c_str()), &enviado), c.terminar);
        EXPECT_EQ(enviado, c.terminar == 0 ? puerto : -7);
        if (escucha >= 0) {
            EXPECT_EQ(recibe_todo(escucha), "Termina hilo");
            close(escucha);
        }
        // Neither check touches the file.
        EXPECT_EQ(std::filesystem::exists(fichero), c.contenido != kSinFichero);
    }
}

TEST_F(Solito, EscribeElPuertoQueLigoEnUnFicheroPrivado)
{
    // A port file left by a crash, readable by everyone.
    home.Escribe(fichero, "123");
    chmod(fichero.c_str(), 0644);
    // A first port that is taken, and a free one after it.
    int ocupado = -1, p = 0;
    for (int i = 0; i < 50 && ocupado < 0; i++) {
        p = 0;
        ocupado = liga(&p, true);
        int siguiente = p + 1;
        int prueba = p < 65535 ? liga(&siguiente, false) : -1;
        if (prueba >= 0)
            close(prueba);
        else if (ocupado >= 0) {
            close(ocupado);
            ocupado = -1;
        }
    }
    ASSERT_GE(ocupado, 0);

    int puerto = Arranca(123, p);
    EXPECT_EQ(puerto, p + 1);
    EXPECT_EQ(lee_fichero(fichero), std::to_string(p + 1)); // "%d": no newline
    struct stat st;
    ASSERT_EQ(stat(fichero.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(rechaza(puerto));
    close(ocupado);
    Termina(puerto);
}

TEST_F(Solito, OrdenesAUnaGuardiaEnMarcha)
{
    int puerto = Arranca();
    int silencioso = -1;
    struct Caso {
        const char* nombre;
        std::function<void()> cliente;
        int eventos;
    } casos[] = {
        {"Despierta and more", [&] { EXPECT_TRUE(envia(puerto, "Despierta y algo mas")); }, 1},
        {"exactly Despierta", [&] { EXPECT_TRUE(envia(puerto, "Despierta")); }, 1},
        {"lower case", [&] { EXPECT_TRUE(envia(puerto, "despierta")); }, 0},
        {"too short", [&] { EXPECT_TRUE(envia(puerto, "Despiert")); }, 0},
        {"nothing sent", [&] { EXPECT_TRUE(envia(puerto, "")); }, 0},
        {"reset", [&] { EXPECT_TRUE(resetea(puerto)); }, 0},
        {"stale bytes do not complete a command",
         [&] {
             EXPECT_TRUE(envia(puerto, "xxxxxxxxxxlo"));
             EXPECT_TRUE(envia(puerto, "Termina hi"));
             EXPECT_TRUE(envia(puerto, "xxxxxxxxa"));
             EXPECT_TRUE(envia(puerto, "Despiert"));
         },
         0},
        // Still connected while the next client waits behind it.
        {"a client that stays silent is let go", [&] { EXPECT_GE(silencioso = conecta(puerto), 0); }, 0},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(EventosDe(puerto, c.cliente), c.eventos);
    }
    close(silencioso);
    for (const TEvento& e : registro.Eventos()) {
        EXPECT_EQ(e.tipo, wxEVT_COMMAND_ENTER);
        EXPECT_EQ(e.id, 15485);
        EXPECT_EQ(e.entero, 1);
    }
    EXPECT_EQ(puerto_en(fichero), puerto);

    Termina(puerto);
    EXPECT_FALSE(std::filesystem::exists(fichero));
    EXPECT_TRUE(rechaza(puerto));
}

TEST_F(Solito, LaPrimeraGuardiaNoBorraElFicheroDeLaSegunda)
{
    int primero = Arranca();
    // The file was deleted by hand and the application started another guard.
    std::filesystem::remove(fichero);
    int segundo = Arranca(primero);
    ASSERT_NE(primero, segundo);

    Termina(primero);
    EXPECT_EQ(puerto_en(fichero), segundo);
    EXPECT_TRUE(rechaza(primero));

    int enviado = 0;
    EXPECT_EQ(TSolito::terminar_hilo(wxString::FromUTF8(fichero.c_str()), &enviado), 0);
    EXPECT_EQ(enviado, segundo);
    ASSERT_TRUE(destino->EsperarFin(segundo, 15000));
    EXPECT_FALSE(std::filesystem::exists(fichero));
    EXPECT_EQ(TSolito::terminar_hilo(wxString::FromUTF8(fichero.c_str())), 1);
}

TEST_F(Solito, TrasQuitarNoSePublicaNada)
{
    auto* ventana = new TRegistro;
    TDestinoSolito suelto;
    EXPECT_FALSE(suelto.Publicar(15485));
    suelto.Poner(ventana);
    EXPECT_TRUE(suelto.Publicar(15485));
    EXPECT_EQ(ventana->Cuantos(), 1u);
    suelto.Quitar();
    EXPECT_FALSE(suelto.Publicar(15485));

    // The application takes the window out and deletes it; a guard still
    // running must not reach it.
    int puerto = Arranca();
    destino->Poner(ventana);
    destino->Quitar();
    delete ventana;
    ASSERT_TRUE(envia(puerto, "Despierta"));
    Termina(puerto);
    EXPECT_EQ(registro.Cuantos(), 0u);
}

TEST_F(Solito, UnHijoNoHeredaElPuerto)
{
    int puerto = Arranca();
    TProceso hijo({"/bin/sleep", "30"});
    ASSERT_TRUE(hijo.Vivo());
    Termina(puerto);
    EXPECT_TRUE(hijo.Vivo());
    EXPECT_TRUE(rechaza(puerto));
}

namespace {
std::atomic<int> senales{0};
std::atomic<bool> senal_en_otro_hilo{false};
pthread_t hilo_principal;
void al_recibir_senal(int)
{
    senales++;
    if (!pthread_equal(pthread_self(), hilo_principal))
        senal_en_otro_hilo = true;
}
} // namespace

// Whether a thread of this process is blocked in accept4 (the guard's wait),
// as the kernel tells in /proc/self/task/<tid>/syscall.
bool hilo_en_accept()
{
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        const std::string s = lee_fichero(t.path().string() + "/syscall");
        if (!s.empty() && atol(s.c_str()) == SYS_accept4 && s.find(' ') != std::string::npos)
            return true;
    }
    return false;
}

TEST_F(Solito, UnaSenalNoTerminaLaGuardia)
{
    // Each run of the test counts from zero (--gtest_repeat).
    senales = 0;
    senal_en_otro_hilo = false;
    hilo_principal = pthread_self();
    struct sigaction nueva {}, anterior{};
    nueva.sa_handler = al_recibir_senal;
    sigemptyset(&nueva.sa_mask);
    nueva.sa_flags = 0; // no SA_RESTART: accept returns EINTR
    ASSERT_EQ(sigaction(SIGUSR1, &nueva, &anterior), 0);

    TSolito* s = Crea();
    ASSERT_EQ(s->Run(), wxTHREAD_NO_ERROR);
    auto hilo = static_cast<pthread_t>(s->GetId());
    int puerto = 0;
    ASSERT_TRUE(espera([&] { return (puerto = puerto_en(fichero)) > 0; }));
    // The signals must reach the guard while it waits in accept.
    ASSERT_TRUE(espera(hilo_en_accept, 30000)) << "the guard never waited in accept";
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(pthread_kill(hilo, SIGUSR1), 0);
        ASSERT_TRUE(espera([&] { return senales == i + 1; }));
    }
    EXPECT_TRUE(senal_en_otro_hilo);

    EXPECT_EQ(EventosDe(puerto, [] {}), 0);
    EXPECT_EQ(registro.Cuantos(), 1u);
    Termina(puerto);
    sigaction(SIGUSR1, &anterior, nullptr);
}

TEST_F(Solito, SinFicheroEscribibleLaGuardiaTermina)
{
    // Something that is not a file stands where the port file goes.
    std::filesystem::create_directory(fichero);
    TSolito* s = Crea();
    ASSERT_EQ(s->Run(), wxTHREAD_NO_ERROR);
    ASSERT_TRUE(espera([&] { return hilos() == hilos_antes; }));
    EXPECT_TRUE(std::filesystem::is_directory(fichero));
    std::filesystem::remove(fichero);
    EXPECT_EQ(TSolito::terminar_hilo(wxString::FromUTF8(fichero.c_str())), 1);
}
