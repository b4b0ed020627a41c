#include "settings/configuracion.h"

#include "audio/audio.h"
#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"
#include "base/texto_wx.h"
#include "layouts/caja_mensaje.h"
#include "layouts/recursos.h"
#include "settings/ficheros_config.h"
#include "settings/mascaras.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

TConfiguracion* TConfiguracion::instancia = nullptr;

namespace {

// The device entry for the system's default device.
constexpr int kDispositivoPorDefecto = -100;
// Entries from this one on are served as the default device.
constexpr int kPrimeraEntradaSinDispositivo = 1024;

const char* const kSufijoPruebas = " (pruebas)";

std::string u8s(const wxString& s)
{
    return std::string(s.utf8_str());
}

wxString carpeta()
{
    return GetPreferencesPath();
}

// Selects an entry, or nothing when the index is not one of the choice's.
void elige(wxChoice* c, int indice)
{
    c->SetSelection(indice >= 0 && indice < static_cast<int>(c->GetCount()) ? indice : wxNOT_FOUND);
}

wxString entrada_pruebas()
{
    return wxString::FromUTF8(servicio().servidor_sip_pruebas) + kSufijoPruebas;
}

// One entry per stored device name, as UTF-8 or else as Latin-1; an empty
// name gets none, and posiciones keeps each entry's place in the engine's list.
void llena_dispositivos(wxChoice* c, const char* por_defecto, const char (*nombres)[AUDIO_TAM_DEV], int cuantos,
                        std::vector<int>& posiciones)
{
    c->Clear();
    c->Append(U8(por_defecto));
    c->SetSelection(0);
    posiciones.assign(1, kDispositivoPorDefecto);
    wxArrayString lista;
    for (int i = 0; i < std::clamp(cuantos, 0, AUDIO_MAX_DEVS); i++) {
        const wxString nombre = texto_a_wx(nombres[i], AUDIO_TAM_DEV);
        if (nombre.empty())
            continue;
        lista.Add(nombre);
        posiciones.push_back(i);
    }
    c->Append(lista);
}

int dispositivo(wxChoice* c, const std::vector<int>& posiciones)
{
    const int k = c->GetSelection();
    if (k >= 1 && k < kPrimeraEntradaSinDispositivo && k < static_cast<int>(posiciones.size()))
        return posiciones[k];
    return kDispositivoPorDefecto;
}

void aviso(wxWindow* padre, const char* texto, const char* titulo)
{
    TCajaMensaje(padre, U8(texto), U8(titulo), wxOK).ShowModal();
}

// The audio markers of OnAceptar: the box, its marker, whether the marker
// stands for the ticked state, and the log texts.
struct TMarcaAudio {
    wxCheckBox* VConfiguracion::*caja;
    const char* marca;
    bool marca_si_marcada;
    const char* log_valor;
    const char* log_quito;
    const char* log_pongo;
};
const TMarcaAudio kMarcasAudio[] = {
    {&VConfiguracion::sonidoTeclado, kMarcaNoSonidoTeclado, false, "\n[TConfiguracion::OnAceptar] sonido_teclado=%d",
     "Quito nosonidotecladoname\n", "Pongo nosonidotecladoname\n"},
    {&VConfiguracion::cancelarEco, kMarcaNoCancelarEco, false, "\n[TConfiguracion::OnAceptar] cancelar_eco=%d",
     "Quito nocancelareconame\n", "Pongo nocancelareconame\n"},
    {&VConfiguracion::reduccionRuido, kMarcaNoReduccionRuido, false,
     "\n[TConfiguracion::OnAceptar] reduccion_ruido=%d", "Quito noreduccionruidoname\n",
     "Pongo noreduccionruidoname\n"},
    {&VConfiguracion::usarHD, kMarcaUsarHD, true, "\n[TConfiguracion::OnAceptar] g722=%d", "Quito usar_hd\n",
     "Pongo usar_hd\n"},
};

// The jitter entries and the value each one stores.
const struct {
    const char* texto;
    int valor;
} kJitter[] = {
    {"Usar buffer máximo", 960},
    {"Usar buffer medio (recomendado)", 480},
    {"No usar", 0},
};

// The items of "Módulos", their markers and flags.
const struct {
    const char* marca;
    bool TConfiguracion::*modulo;
} kModulos[] = {
    {kMarcaNoContactos, &TConfiguracion::modulo_contactos},
    {kMarcaNoHistorial, &TConfiguracion::modulo_historial},
    {kMarcaNoBuzon, &TConfiguracion::modulo_buzon},
    {kMarcaNoExtensiones, &TConfiguracion::modulo_extensiones},
};

} // namespace

// What the controls held when the dialog was shown; the mask choices are
// left out, since they are fetched again at every showing.
struct TConfiguracion::TFoto {
    struct TCasilla {
        wxCheckBox* control;
        bool valor, activa;
    };
    struct TEleccion {
        wxChoice* control;
        wxArrayString entradas;
        int seleccion;
        bool activa;
    };
    struct TTexto {
        wxTextCtrl* control;
        wxString valor;
        bool activo;
    };
    std::vector<TCasilla> casillas;
    std::vector<TEleccion> elecciones;
    std::vector<TTexto> textos;
    std::vector<std::pair<wxWindow*, bool>> etiquetas;
    wxCheckListBox* lista_modulos;
    std::vector<bool> modulos;
    wxRadioBox* origen_control;
    int origen;

    explicit TFoto(TConfiguracion& c)
    {
        for (wxCheckBox* x : {c.sonidoTeclado, c.cancelarEco, c.reduccionRuido, c.usarHD, c.fijarPuertos,
                              c.borrarRegistro, c.usarNotificaciones, c.accederOutlook, c.preferirOutlook,
                              c.autoOutlook})
            casillas.push_back({x, x->GetValue(), x->IsEnabled()});
        for (wxChoice* x : {c.calidadAudio, c.jitterBuffer, c.volumen, c.dispositivoEntrada, c.dispositivoSalida,
                            c.servidor, c.tasaRefresco})
            elecciones.push_back({x, x->GetStrings(), x->GetSelection(), x->IsEnabled()});
        for (wxTextCtrl* x : {c.puertoInicial, c.puertoFinal, c.nombreUsuario1, c.nombreUsuario2, c.nombreUsuario3})
            textos.push_back({x, x->GetValue(), x->IsEnabled()});
        for (wxWindow* x : {static_cast<wxWindow*>(c.textoNombre1), static_cast<wxWindow*>(c.textoNombre2),
                            static_cast<wxWindow*>(c.textoNombre3), static_cast<wxWindow*>(c.modulos)})
            etiquetas.push_back({x, x->IsEnabled()});
        lista_modulos = c.modulos;
        for (unsigned i = 0; i < c.modulos->GetCount(); i++)
            modulos.push_back(c.modulos->IsChecked(i));
        origen_control = c.origenNombres;
        origen = c.origenNombres->GetSelection();
    }

    void Restaura() const
    {
        for (const TCasilla& x : casillas) {
            x.control->SetValue(x.valor);
            x.control->Enable(x.activa);
        }
        for (const TEleccion& x : elecciones) {
            if (x.control->GetStrings() != x.entradas)
                x.control->Set(x.entradas);
            x.control->SetSelection(x.seleccion);
            x.control->Enable(x.activa);
        }
        for (const TTexto& x : textos) {
            x.control->ChangeValue(x.valor);
            x.control->Enable(x.activo);
        }
        for (const auto& [ventana, activa] : etiquetas)
            ventana->Enable(activa);
        for (unsigned i = 0; i < modulos.size() && i < lista_modulos->GetCount(); i++)
            lista_modulos->Check(i, modulos[i]);
        if (origen >= 0 && origen < static_cast<int>(origen_control->GetCount()))
            origen_control->SetSelection(origen);
    }
};

TConfiguracion* TConfiguracion::DameInstancia(wxWindow* padre)
{
    if (!instancia)
        instancia = new TConfiguracion(padre);
    return instancia;
}

TConfiguracion::TConfiguracion(wxWindow* padre)
    : VConfiguracion(padre, wxID_ANY, U8("Configuración avanzada"), wxDefaultPosition, wxSize(611, 422),
                     wxDEFAULT_DIALOG_STYLE)
{
    primer_puerto = 0;
    tasa_refresco = 10;
    for (int n = 0; n < 4; n++)
        leyendo_mascaras[n] = false;
    choices_mascaras[0] = nullptr;
    choices_mascaras[1] = mascara1;
    choices_mascaras[2] = mascara2;
    choices_mascaras[3] = mascara3;

    iconoSalida->SetBitmap(lay_carga_imagen(lay_recurso("icons/ajustes_altavoz.png"), wxBITMAP_TYPE_PNG));
    iconoEntrada->SetBitmap(lay_carga_imagen(lay_recurso("icons/ajustes_microfono.png"), wxBITMAP_TYPE_PNG));

    LeeFicheros();
    Fit();

    Bind(wxEVT_COMMAND_ENTER, &TConfiguracion::OnThreadCompletion, this, kEventoMascaras);
    // Escape and the close box ask the same question as "Cancelar".
    SetEscapeId(wxID_NONE);
    Bind(wxEVT_CHAR_HOOK, &TConfiguracion::OnTecla, this);
    Bind(wxEVT_CLOSE_WINDOW, &TConfiguracion::OnCerrar, this);
}

TConfiguracion::~TConfiguracion()
{
    // No fetch may outlive the members it reports to.
    cerrando = true;
    for (int n = 1; n <= 3; n++) {
        TerminaHilo(n);
        if (leyendo_mascaras[n] && !ficheros_mascaras[n].empty())
            unlink(ficheros_mascaras[n].c_str());
    }
    Unbind(wxEVT_CLOSE_WINDOW, &TConfiguracion::OnCerrar, this);
    Unbind(wxEVT_CHAR_HOOK, &TConfiguracion::OnTecla, this);
    Unbind(wxEVT_COMMAND_ENTER, &TConfiguracion::OnThreadCompletion, this, kEventoMascaras);
    if (instancia == this)
        instancia = nullptr;
}

void TConfiguracion::LeeFicheros()
{
    const wxString c = carpeta();

    TPuertoLeido puerto = config_lee_puerto(c);
    if (puerto.valido) {
        primer_puerto = puerto.puerto;
        fijarPuertos->SetValue(true);
        puertoInicial->Enable();
        puertoFinal->Enable();
        puertoInicial->ChangeValue(wxString::Format("%i", puerto.puerto));
        puertoFinal->ChangeValue(wxString::Format("%i", puerto.puerto + 9));
    } else if (puerto.presente) {
        primer_puerto = 0;
        fijarPuertos->SetValue(false);
        puertoInicial->ChangeValue("");
        puertoFinal->ChangeValue("");
        puertoInicial->Disable();
        puertoFinal->Disable();
    }

    TTasaLeida tasa = config_lee_tasa(c);
    if (tasa.presente) {
        escribe_log("\nConfig, tasa_refresco = %ld", tasa.leida);
        if (tasa.arreglada)
            escribe_log("\nConfig, arreglamos tasa_refresco = %d", tasa.tasa);
    }
    tasa_refresco = tasa.tasa;
    elige(tasaRefresco, tasa_refresco / 5);

    sonidoTeclado->SetValue(!config_existe(c, kMarcaNoSonidoTeclado));
    cancelarEco->SetValue(!config_existe(c, kMarcaNoCancelarEco));
    reduccionRuido->SetValue(!config_existe(c, kMarcaNoReduccionRuido));
    usarHD->SetValue(config_existe(c, kMarcaUsarHD));

    elige(calidadAudio, config_lee_calidad(c));

    const int jitter = config_lee_jitter(c);
    for (size_t i = 0; i < std::size(kJitter); i++)
        if (kJitter[i].valor == jitter)
            elige(jitterBuffer, static_cast<int>(i));
    escribe_log("\nConfig, jitter_buffer=%s", u8s(jitterBuffer->GetStringSelection()).c_str());

    leer_audio_devs();
    llena_dispositivos(dispositivoEntrada, "Dispositivo de entrada por defecto", audio_devs_in, num_audio_devs_in,
                       posiciones_entrada);
    llena_dispositivos(dispositivoSalida, "Dispositivo de salida por defecto", audio_devs_out, num_audio_devs_out,
                       posiciones_salida);

    wxString texto;
    if (config_lee_texto(c, kFicheroDevIn, texto))
        elige(dispositivoEntrada, std::max(0, dispositivoEntrada->FindString(texto, false)));
    escribe_log("\nConfig, dev_in=%s", u8s(dispositivoEntrada->GetStringSelection()).c_str());
    if (config_lee_texto(c, kFicheroDevOut, texto))
        elige(dispositivoSalida, std::max(0, dispositivoSalida->FindString(texto, false)));
    escribe_log("\nConfig, dev_out=%s", u8s(dispositivoSalida->GetStringSelection()).c_str());

    elige(volumen, IndiceDeVolumen(config_lee_volumen(c)));

    if (config_lee_texto(c, kFicheroServidor, texto)) {
        if (texto == wxString::FromUTF8(servicio().servidor_sip_pruebas)) {
            if (!HayServidorPruebas())
                PonerServidorPruebas();
            else
                elige(servidor, servidor->FindString(entrada_pruebas(), false));
        } else {
            const int i = servidor->FindString(texto, false);
            if (i != wxNOT_FOUND)
                elige(servidor, i);
        }
    }
    escribe_log("\nConfig, servidor=%s", u8s(servidor->GetStringSelection()).c_str());

    const TOpcionesOutlook outlook = config_lee_opciones(c);
    accederOutlook->SetValue(outlook.acceder);
    preferirOutlook->SetValue(outlook.preferir);
    autoOutlook->SetValue(outlook.automatico);
    wxCommandEvent sin_evento;
    OnAccederOutlook(sin_evento);

    wxString nombres[3];
    const bool tags = config_lee_tags(c, nombres);
    origenNombres->SetSelection(tags ? 1 : 0);
    wxTextCtrl* campos[3] = {nombreUsuario1, nombreUsuario2, nombreUsuario3};
    for (int i = 0; i < 3; i++)
        if (tags)
            campos[i]->ChangeValue(nombres[i]);
    OnCambiaEtiquetas(sin_evento);

    usarNotificaciones->SetValue(config_existe(c, kMarcaNotificaciones));
    borrarRegistro->SetValue(config_existe(c, kMarcaBorrarRegistro));

    modulo_teclado = !config_existe(c, kMarcaNoTeclado);
    for (size_t i = 0; i < std::size(kModulos); i++) {
        const bool activo = !config_existe(c, kModulos[i].marca);
        modulos->Check(static_cast<unsigned>(i), activo);
        this->*(kModulos[i].modulo) = activo;
    }
}

int TConfiguracion::Mostrar(const char* usuario1, const char* password1, const char* usuario2, const char* password2,
                            const char* usuario3, const char* password3)
{
    const char* usuarios[4] = {nullptr, usuario1, usuario2, usuario3};
    const char* passwords[4] = {nullptr, password1, password2, password3};
    for (int n = 1; n <= 3; n++) {
        usuarios_voip[n] = usuarios[n] ? usuarios[n] : "";
        passwords_voip[n] = passwords[n] ? passwords[n] : "";
    }
    escribe_log("\nTConfiguracion::Mostrar(usuarios_voip[1]=%s, usuarios_voip[2]=%s, usuarios_voip[3]=%s)",
                usuarios_voip[1].c_str(), usuarios_voip[2].c_str(), usuarios_voip[3].c_str());

    config_inicial = LeerConfig();
    foto = std::make_unique<TFoto>(*this);

    wxString h[4];
    for (int n = 1; n <= 3; n++) {
        h[n] = wxString::FromUTF8(usuarios_voip[n]);
        if (h[n].length() > 13)
            h[n] = h[n].Left(12);
    }
    escribe_log("\nh1 = %s, h2 = %s, h3 = %s", u8s(h[1]).c_str(), u8s(h[2]).c_str(), u8s(h[3]).c_str());
    nombreUsuario1->SetHint(h[1]);
    nombreUsuario2->SetHint(h[2]);
    nombreUsuario3->SetHint(h[3]);

    LeerMascaras();

    for (unsigned i = 0; i < dispositivoEntrada->GetCount(); i++)
        escribe_log("\n[AUDIO IN %d] %s", static_cast<int>(i), u8s(dispositivoEntrada->GetString(i)).c_str());
    for (unsigned i = 0; i < dispositivoSalida->GetCount(); i++)
        escribe_log("\n[AUDIO OUT %d] %s", static_cast<int>(i), u8s(dispositivoSalida->GetString(i)).c_str());

    const int r = ShowModal();
    // "Cancel the changes" means exactly that: the run goes on with the values
    // from before the showing, as the files do.
    if (r == wxID_CANCEL)
        foto->Restaura();
    foto.reset();
    return r;
}

wxString TConfiguracion::LeerConfig()
{
    wxString r;
    auto campo = [&r](const wxString& valor) {
        r += valor;
        r += "|";
    };
    auto casilla = [&campo](const wxCheckBox* c) { campo(c->GetValue() ? "1" : "0"); };

    for (const wxCheckBox* c : {sonidoTeclado, cancelarEco, reduccionRuido, usarHD})
        casilla(c);
    for (const wxChoice* c : {calidadAudio, jitterBuffer, volumen, dispositivoEntrada, dispositivoSalida, servidor})
        campo(c->GetStringSelection());
    casilla(fijarPuertos);
    campo(puertoInicial->GetValue());
    campo(puertoFinal->GetValue());
    for (int n = 1; n <= 3; n++)
        campo(choices_mascaras[n]->IsEnabled() ? choices_mascaras[n]->GetStringSelection() : wxString());
    campo(wxString::Format("%i", tasaRefresco->GetSelection() * 5));
    for (const wxCheckBox* c : {accederOutlook, preferirOutlook, autoOutlook})
        casilla(c);
    campo(wxString::Format("%i", origenNombres->GetSelection()));
    for (const wxTextCtrl* t : {nombreUsuario1, nombreUsuario2, nombreUsuario3})
        campo(t->GetValue());
    casilla(usarNotificaciones);
    casilla(borrarRegistro);
    for (unsigned i = 0; i < 4; i++)
        campo(i < modulos->GetCount() && modulos->IsChecked(i) ? "1" : "0");

    escribe_log("\nLeerConfig() = %s", u8s(r).c_str());
    return r;
}

int TConfiguracion::DameCalidadAudio()
{
    const int s = calidadAudio->GetSelection();
    return s == wxNOT_FOUND ? 1 : s;
}

int TConfiguracion::DameJitter()
{
    const wxString t = jitterBuffer->GetStringSelection();
    if (t == U8("No usar"))
        return 0;
    if (t == U8("Usar buffer medio (recomendado)"))
        return 480;
    return 960;
}

int TConfiguracion::DameVolumen()
{
    return VolumenDeIndice(volumen->GetSelection());
}

int TConfiguracion::DameDispositivoEntrada()
{
    return dispositivo(dispositivoEntrada, posiciones_entrada);
}

int TConfiguracion::DameDispositivoSalida()
{
    return dispositivo(dispositivoSalida, posiciones_salida);
}

bool TConfiguracion::DameSonidoTeclado() { return sonidoTeclado->GetValue(); }
bool TConfiguracion::DameCancelarEco() { return cancelarEco->GetValue(); }
bool TConfiguracion::DameReduccionRuido() { return reduccionRuido->GetValue(); }
bool TConfiguracion::DameG722() { return usarHD->GetValue(); }
bool TConfiguracion::DameNotificaciones() { return usarNotificaciones->GetValue(); }
bool TConfiguracion::DameBorrarRegistro() { return borrarRegistro->GetValue(); }
bool TConfiguracion::DameAbrirContactoOutlook() { return autoOutlook->GetValue(); }

wxString TConfiguracion::DameServidor()
{
    const wxString s = servidor->GetStringSelection();
    wxString host;
    return s.EndsWith(kSufijoPruebas, &host) ? host : s;
}

wxString TConfiguracion::DameNombreUsuario(int n)
{
    if (origenNombres->GetSelection() != 1)
        return wxString();
    switch (n) {
    case 1:
        return nombreUsuario1->GetValue();
    case 2:
        return nombreUsuario2->GetValue();
    case 3:
        return nombreUsuario3->GetValue();
    default:
        return wxString();
    }
}

int TConfiguracion::VolumenDeIndice(int indice)
{
    return config_volumen_de_indice(indice);
}

int TConfiguracion::IndiceDeVolumen(int valor)
{
    return config_indice_de_volumen(valor);
}

bool TConfiguracion::HayServidorPruebas()
{
    return servidor->FindString(entrada_pruebas(), false) != wxNOT_FOUND;
}

void TConfiguracion::PonerServidorPruebas()
{
    elige(servidor, servidor->Append(entrada_pruebas()));
    config_escribe(carpeta(), kFicheroServidor, servicio().servidor_sip_pruebas);
}

void TConfiguracion::QuitarServidorPruebas()
{
    const int i = servidor->FindString(entrada_pruebas(), false);
    if (i == wxNOT_FOUND)
        return;
    const wxString elegido = servidor->GetStringSelection();
    servidor->Delete(i);
    // The entry chosen before stays chosen; without it, the production server.
    elige(servidor, std::max(0, servidor->FindString(elegido, true)));
}

void TConfiguracion::OnChoiceServ(wxCommandEvent&)
{
    escribe_log("\nTConfiguracion::OnChoiceServ");
    const wxString s = servidor->GetStringSelection();
    escribe_log("\nserv = %s", u8s(s).c_str());
    if (s.IsSameAs(entrada_pruebas(), false))
        TCajaMensaje(this,
                     "El servidor " + wxString::FromUTF8(servicio().servidor_sip_pruebas) +
                         " es de pruebas. No lo use a no ser que se lo pida el equipo tecnico.",
                     "ATENCION", wxOK)
            .ShowModal();
}

void TConfiguracion::OnFijarPuertos(wxCommandEvent&)
{
    const bool fijar = fijarPuertos->GetValue();
    puertoInicial->Enable(fijar);
    puertoFinal->Enable(fijar);
}

void TConfiguracion::OnCambiaPuerto(wxCommandEvent&)
{
    const wxString t = puertoInicial->GetValue();
    if (t.empty()) {
        puertoFinal->ChangeValue("");
        return;
    }
    long n;
    config_numero(t, n);
    puertoFinal->ChangeValue(wxString::Format("%ld", n < LONG_MAX - 9 ? n + 9 : LONG_MAX));
}

void TConfiguracion::OnAccederOutlook(wxCommandEvent&)
{
    const bool acceder = accederOutlook->GetValue();
    preferirOutlook->Enable(acceder);
    autoOutlook->Enable(acceder);
    if (!acceder) {
        preferirOutlook->SetValue(false);
        autoOutlook->SetValue(false);
    }
}

void TConfiguracion::OnCambiaEtiquetas(wxCommandEvent&)
{
    const bool propios = origenNombres->GetSelection() == 1;
    for (wxWindow* w : {static_cast<wxWindow*>(textoNombre1), static_cast<wxWindow*>(textoNombre2),
                        static_cast<wxWindow*>(textoNombre3), static_cast<wxWindow*>(nombreUsuario1),
                        static_cast<wxWindow*>(nombreUsuario2), static_cast<wxWindow*>(nombreUsuario3)})
        w->Enable(propios);
}

void TConfiguracion::Guarda(bool hecho)
{
    if (!hecho)
        fallos_guardando++;
}

void TConfiguracion::OnAceptar(wxCommandEvent&)
{
    escribe_log("\nTConfiguracion::OnAceptar(event)");
    config_final = LeerConfig();
    if (config_final == config_inicial) {
        escribe_log("\n[TConfiguracion::OnAceptar]: la config no ha cambiado, salimos");
        EndModal(wxID_OK);
        return;
    }
    const wxString c = carpeta();

    // Port range: a refused port changes nothing at all.
    const bool fijar = fijarPuertos->GetValue();
    long puerto = 0;
    if (fijar) {
        config_numero(puertoInicial->GetValue(), puerto);
        if (!config_puerto_valido(puerto)) {
            aviso(this, "Puerto inválido", "ERROR");
            return;
        }
    }
    fallos_guardando = 0;
    primer_puerto = static_cast<int>(puerto);
    Guarda(fijar ? config_escribe(c, kFicheroPuerto, config_texto_numero(puerto)) : config_borra(c, kFicheroPuerto));

    tasa_refresco = tasaRefresco->GetSelection() * 5;
    escribe_log("\n[TConfiguracion::OnAceptar] tasa_refresco=%d", tasa_refresco);
    if (tasa_refresco == 10 && config_existe(c, kFicheroTasa))
        Guarda(config_borra(c, kFicheroTasa));
    else
        Guarda(config_escribe(c, kFicheroTasa, config_texto_numero(tasa_refresco)));

    for (const TMarcaAudio& m : kMarcasAudio) {
        const bool marcada = (this->*(m.caja))->GetValue();
        escribe_log(m.log_valor, marcada ? 1 : 0);
        if (marcada == m.marca_si_marcada) {
            escribe_log("%s", m.log_pongo);
            Guarda(config_escribe(c, m.marca, kContenidoMarca));
        } else if (config_existe(c, m.marca)) {
            escribe_log("%s", m.log_quito);
            Guarda(config_borra(c, m.marca));
        }
    }

    const int calidad = calidadAudio->GetSelection();
    escribe_log("\n[TConfiguracion::OnAceptar] calidad_audio=%d", calidad);
    Guarda(calidad == 0 ? config_escribe(c, kFicheroCalidad, "0\n") : config_borra(c, kFicheroCalidad));

    const int vol = volumen->GetSelection();
    escribe_log("\n[TConfiguracion::OnAceptar] volumen=%d", vol);
    if (vol == 2 || vol == wxNOT_FOUND)
        Guarda(config_borra(c, kFicheroVolumen));
    else
        Guarda(config_escribe(c, kFicheroVolumen, config_texto_numero(VolumenDeIndice(vol))));

    // Only a mask really chosen, and other than the one set, goes to the service.
    bool fallo_mascara = false;
    for (int n = 1; n <= 3; n++) {
        wxChoice* m = choices_mascaras[n];
        if (!m->IsEnabled() || m->GetSelection() == wxNOT_FOUND)
            continue;
        const auto it = mascaras_por_texto[n].find(m->GetStringSelection());
        if (it == mascaras_por_texto[n].end() || it->second.empty() || it->second == mascara_actual[n])
            continue;
        if (!EstablecerMascara(n))
            fallo_mascara = true;
    }

    const wxString jitter = jitterBuffer->GetStringSelection();
    escribe_log("\njitter_buffer = %s", u8s(jitter).c_str());
    for (const auto& j : kJitter)
        if (jitter == U8(j.texto)) {
            Guarda(config_escribe(c, kFicheroJitter, config_texto_numero(j.valor)));
            escribe_log("\nescribimos %d en %s", j.valor, u8s(config_ruta(c, kFicheroJitter)).c_str());
        }

    if (DameDispositivoEntrada() == kDispositivoPorDefecto)
        Guarda(config_borra(c, kFicheroDevIn));
    else
        Guarda(config_escribe(c, kFicheroDevIn, u8s(dispositivoEntrada->GetStringSelection())));
    if (DameDispositivoSalida() == kDispositivoPorDefecto)
        Guarda(config_borra(c, kFicheroDevOut));
    else
        Guarda(config_escribe(c, kFicheroDevOut, u8s(dispositivoSalida->GetStringSelection())));

    const std::string serv = u8s(DameServidor());
    escribe_log("\nservidor = %s", u8s(servidor->GetStringSelection()).c_str());
    if (serv == servicio().servidor_sip)
        Guarda(config_borra(c, kFicheroServidor));
    else
        Guarda(config_escribe(c, kFicheroServidor, serv));

    Guarda(config_escribe(c, kFicheroOpciones,
                          config_texto_opciones({accederOutlook->GetValue(), preferirOutlook->GetValue(),
                                                 autoOutlook->GetValue()})));

    if (origenNombres->GetSelection() == 1) {
        const wxString nombres[3] = {nombreUsuario1->GetValue(), nombreUsuario2->GetValue(),
                                     nombreUsuario3->GetValue()};
        Guarda(config_escribe(c, kFicheroTags, config_texto_tags(nombres)));
    } else {
        Guarda(config_borra(c, kFicheroTags));
    }

    Guarda(config_pon_marca(c, kMarcaNotificaciones, usarNotificaciones->GetValue()));
    Guarda(config_pon_marca(c, kMarcaBorrarRegistro, borrarRegistro->GetValue()));

    for (size_t i = 0; i < std::size(kModulos); i++) {
        const bool activo = modulos->IsChecked(static_cast<unsigned>(i));
        this->*(kModulos[i].modulo) = activo;
        Guarda(config_pon_marca(c, kModulos[i].marca, !activo));
    }

    // The accepted values are live for this run either way.
    if (fallo_mascara)
        aviso(this, "No se pudo cambiar la máscara en el servicio", "Error");
    if (fallos_guardando > 0)
        aviso(this, "No se pudieron guardar algunos ajustes", "Error");
    EndModal(wxID_OK);
}

void TConfiguracion::OnCancelar(wxCommandEvent&)
{
    config_final = LeerConfig();
    if (config_final == config_inicial) {
        EndModal(wxID_CANCEL);
        return;
    }
    TCajaMensaje pregunta(this, U8("¿Está seguro de que desea cancelar los cambios?"), U8("Atención"),
                          wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
    if (pregunta.ShowModal() == wxID_YES)
        EndModal(wxID_CANCEL);
}

void TConfiguracion::OnTecla(wxKeyEvent& event)
{
    if (event.GetKeyCode() != WXK_ESCAPE || !IsModal()) {
        event.Skip();
        return;
    }
    wxCommandEvent cancelar;
    OnCancelar(cancelar);
}

void TConfiguracion::OnCerrar(wxCloseEvent& event)
{
    if (!IsModal() || !event.CanVeto()) {
        event.Skip();
        return;
    }
    wxCommandEvent cancelar;
    OnCancelar(cancelar);
    if (IsModal())
        event.Veto();
}
