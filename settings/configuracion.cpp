/*
 * Keeps the user's settings and runs the dialog that edits them. The constructor loads the
 * settings files into valores without creating a window, and the getters answer from there.
 * Mostrar creates the controls on first use, fills them from valores and shows them; accepting
 * copies them back and writes the files, while cancelling restores the copy taken before the
 * showing. Audio devices are read only when first needed, and a chosen entry goes through a table
 * of positions to become an engine index. A text made of all the controls, taken at opening and at
 * closing, tells whether anything changed.
 */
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

// The one shared object: DameInstancia creates it and the destructor sets this back to null, so a
// later request builds a new one instead of using a dead pointer.
TConfiguracion* TConfiguracion::instancia = nullptr;

namespace {

// The device entry for the system's default device.
constexpr int kDispositivoPorDefecto = -100;
// Entries from this one on are served as the default device.
constexpr int kPrimeraEntradaSinDispositivo = 1024;

// Part of the visible entry only. DameServidor cuts it off again, so the settings file and the
// callers get the bare host.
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

// Gives the choice the entries, when it lacks them, and selects one.
void elige(wxChoice* c, const wxArrayString& entradas, int indice)
{
    if (c->GetStrings() != entradas)
        c->Set(entradas);
    elige(c, indice);
}

// The text of an entry; empty for none.
wxString texto_de(const wxArrayString& entradas, int indice)
{
    return indice >= 0 && indice < static_cast<int>(entradas.size()) ? entradas[indice] : wxString();
}

// This text is how the test server is recognised in the list, so adding, finding and removing it
// must all go through here.
wxString entrada_pruebas()
{
    return wxString::FromUTF8(servicio().servidor_sip_pruebas) + kSufijoPruebas;
}

// The default entry, then one entry per stored device name, as UTF-8 or else
// as Latin-1; an empty name gets none, and posiciones keeps each entry's place
// in the engine's list.
void llena_dispositivos(wxArrayString& lista, const char* por_defecto, const std::vector<std::string>& nombres,
                        std::vector<int>& posiciones)
{
    lista.clear();
    lista.Add(U8(por_defecto));
    // Both lists grow together, so posiciones[k] always belongs to lista[k], and entry 0 is the
    // default device.
    posiciones.assign(1, kDispositivoPorDefecto);
    for (int i = 0; i < std::min(static_cast<int>(nombres.size()), AUDIO_MAX_DEVS); i++) {
        const wxString nombre = texto_a_wx(nombres[i].c_str(), nombres[i].size());
        // Skipping a name makes entries and engine positions drift apart. Names "A", "" and "B"
        // give the entries default, A, B and the positions -100, 0, 2, so choosing entry 2 reaches
        // engine device 2 and not 1.
        if (nombre.empty())
            continue;
        lista.Add(nombre);
        posiciones.push_back(i);
    }
}

// Turns a chosen entry into the engine's index. Entry 0, no selection (-1) and anything past the
// table give the default device.
int dispositivo(int k, const std::vector<int>& posiciones)
{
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
    // A pointer to member, so one constant table serves whichever dialog object OnAceptar runs on.
    wxCheckBox* VConfiguracion::*caja;
    const char* marca;
    // False for the "no" markers, whose file means the box is unticked, so a missing file leaves
    // the setting on. True for usar_hd, which is off until its file exists.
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
    // The row number doubles as the selection of the dialog's choice: LeeFicheros stores a row
    // found by value, and DameJitter turns the selection back into a value. Reordering the rows
    // means reordering the choice too.
    int valor;
} kJitter[] = {
    {"Usar buffer máximo", 960},
    {"Usar buffer medio (recomendado)", 480},
    {"No usar", 0},
};

// The items of "Módulos", their markers and flags.
const struct {
    // The row number is also the item number in the dialog's list. The file's presence switches
    // the module off, so with no files at all the four modules are on.
    const char* marca;
    bool TConfiguracion::*modulo;
} kModulos[] = {
    {kMarcaNoContactos, &TConfiguracion::modulo_contactos},
    {kMarcaNoHistorial, &TConfiguracion::modulo_historial},
    {kMarcaNoBuzon, &TConfiguracion::modulo_buzon},
    {kMarcaNoExtensiones, &TConfiguracion::modulo_extensiones},
};

} // namespace

// The parent only counts in the call that creates the object; later calls ignore it. The window
// itself comes later, in PreparaDialogo.
TConfiguracion* TConfiguracion::DameInstancia(wxWindow* padre)
{
    if (!instancia)
        instancia = new TConfiguracion(padre);
    return instancia;
}

// The base is built in two steps, so settings can be read without creating any control. Until
// PreparaDialogo calls Crea, notebook is null, and that is the test used here for whether the
// controls exist.
TConfiguracion::TConfiguracion(wxWindow* padre) : VConfiguracion(TDosPasos{}), padre_dialogo(padre)
{
    primer_puerto = 0;
    tasa_refresco = 10;
    for (int n = 0; n < 4; n++) {
        leyendo_mascaras[n] = false;
        choices_mascaras[n] = nullptr;
    }
    // Needed before LeeFicheros, which looks the stored server up in this list.
    valores.servidores = Servidores();

    LeeFicheros();

    Bind(wxEVT_COMMAND_ENTER, &TConfiguracion::OnThreadCompletion, this, kEventoMascaras);
}

// Run at each showing: the first one creates the controls and binds the handlers, later ones only
// refill them. The devices are read first because Rellena puts their entries into the choices.
void TConfiguracion::PreparaDialogo()
{
    LeeDispositivos();
    if (!notebook) {
        Crea(padre_dialogo, wxID_ANY, U8("Configuración avanzada"), wxDefaultPosition, wxSize(611, 422),
             wxDEFAULT_DIALOG_STYLE);
        // Rows are numbered from 1, so element 0 stays null; the other three are null until this
        // point and must not be used before it.
        choices_mascaras[1] = mascara1;
        choices_mascaras[2] = mascara2;
        choices_mascaras[3] = mascara3;
        iconoSalida->SetBitmap(lay_carga_imagen(lay_recurso("icons/ajustes_altavoz.png"), wxBITMAP_TYPE_PNG));
        iconoEntrada->SetBitmap(lay_carga_imagen(lay_recurso("icons/ajustes_microfono.png"), wxBITMAP_TYPE_PNG));
        Rellena();
        // Sized first, then centred, at every showing.
        Fit();
        lay_centra_al_mostrar(this);
        // Escape and the close box ask the same question as "Cancelar".
        SetEscapeId(wxID_NONE);
        Bind(wxEVT_CHAR_HOOK, &TConfiguracion::OnTecla, this);
        Bind(wxEVT_CLOSE_WINDOW, &TConfiguracion::OnCerrar, this);
        return;
    }
    Rellena();
}

// Carries valores to the controls. Mostrar also uses it after a cancel, to put the controls back
// to the restored values.
void TConfiguracion::Rellena()
{
    const TValores& v = valores;
    sonidoTeclado->SetValue(v.sonido_teclado);
    cancelarEco->SetValue(v.cancelar_eco);
    reduccionRuido->SetValue(v.reduccion_ruido);
    usarHD->SetValue(v.usar_hd);
    elige(calidadAudio, v.calidad);
    elige(jitterBuffer, v.jitter);
    elige(volumen, v.volumen);
    elige(dispositivoEntrada, v.entradas_in, v.dispositivo_in);
    elige(dispositivoSalida, v.entradas_out, v.dispositivo_out);
    elige(servidor, v.servidores, v.servidor);

    fijarPuertos->SetValue(v.fijar_puertos);
    // ChangeValue sends no text event, while SetValue would send one as if the user had typed the
    // port.
    puertoInicial->ChangeValue(v.puerto_inicial);
    puertoFinal->ChangeValue(v.puerto_final);
    // Setting a control from code does not raise the event of a click, so the handlers that enable
    // or disable the dependent controls are called by hand, each after the values it reads are in
    // place.
    wxCommandEvent sin_evento;
    OnFijarPuertos(sin_evento);

    elige(tasaRefresco, v.tasa);

    accederOutlook->SetValue(v.acceder_outlook);
    preferirOutlook->SetValue(v.preferir_outlook);
    autoOutlook->SetValue(v.auto_outlook);
    OnAccederOutlook(sin_evento);

    origenNombres->SetSelection(v.origen_nombres);
    wxTextCtrl* campos[3] = {nombreUsuario1, nombreUsuario2, nombreUsuario3};
    for (int i = 0; i < 3; i++)
        campos[i]->ChangeValue(v.nombres[i]);
    OnCambiaEtiquetas(sin_evento);

    usarNotificaciones->SetValue(v.notificaciones);
    borrarRegistro->SetValue(v.borrar_registro);
    // Modules are filled from the flags, not from valores. OnAceptar alone changes those flags
    // once they are loaded, so a cancelled showing leaves them as they were.
    for (size_t i = 0; i < std::size(kModulos); i++)
        modulos->Check(static_cast<unsigned>(i), this->*(kModulos[i].modulo));
}

// The reverse of Rellena, except for the modules, which OnAceptar handles itself. A choice with
// nothing selected is stored as wxNOT_FOUND, and DameCalidadAudio and DameJitter turn that into a
// usable value. A new setting in valores needs its line both here and in Rellena.
void TConfiguracion::TomaValores()
{
    TValores& v = valores;
    v.sonido_teclado = sonidoTeclado->GetValue();
    v.cancelar_eco = cancelarEco->GetValue();
    v.reduccion_ruido = reduccionRuido->GetValue();
    v.usar_hd = usarHD->GetValue();
    v.calidad = calidadAudio->GetSelection();
    v.jitter = jitterBuffer->GetSelection();
    v.volumen = volumen->GetSelection();
    v.dispositivo_in = dispositivoEntrada->GetSelection();
    v.dispositivo_out = dispositivoSalida->GetSelection();
    v.servidor = servidor->GetSelection();
    v.fijar_puertos = fijarPuertos->GetValue();
    v.puerto_inicial = puertoInicial->GetValue();
    v.puerto_final = puertoFinal->GetValue();
    v.tasa = tasaRefresco->GetSelection();
    v.acceder_outlook = accederOutlook->GetValue();
    v.preferir_outlook = preferirOutlook->GetValue();
    v.auto_outlook = autoOutlook->GetValue();
    v.origen_nombres = origenNombres->GetSelection();
    v.nombres[0] = nombreUsuario1->GetValue();
    v.nombres[1] = nombreUsuario2->GetValue();
    v.nombres[2] = nombreUsuario3->GetValue();
    v.notificaciones = usarNotificaciones->GetValue();
    v.borrar_registro = borrarRegistro->GetValue();
}

TConfiguracion::~TConfiguracion()
{
    // No fetch may outlive the members it reports to.
    cerrando = true;
    for (int n = 1; n <= 3; n++) {
        TerminaHilo(n);
        // Only a row still marked as being read, and with a file name, has a file to remove; this
        // comes after its thread has been dealt with.
        if (leyendo_mascaras[n] && !ficheros_mascaras[n].empty())
            unlink(ficheros_mascaras[n].c_str());
    }
    // These two handlers are bound only when the controls are created, so a dialog that was not
    // shown has nothing to unbind.
    if (notebook) {
        Unbind(wxEVT_CLOSE_WINDOW, &TConfiguracion::OnCerrar, this);
        Unbind(wxEVT_CHAR_HOOK, &TConfiguracion::OnTecla, this);
    }
    Unbind(wxEVT_COMMAND_ENTER, &TConfiguracion::OnThreadCompletion, this, kEventoMascaras);
    if (instancia == this)
        instancia = nullptr;
}

// Runs from the constructor, before any control exists, so it may only touch members. A missing
// port, or a server that is not in the list, leaves the value valores already had.
void TConfiguracion::LeeFicheros()
{
    const wxString c = carpeta();
    TValores& v = valores;

    TPuertoLeido puerto = config_lee_puerto(c);
    if (puerto.valido) {
        primer_puerto = puerto.puerto;
        v.fijar_puertos = true;
        v.puerto_inicial = wxString::Format("%i", puerto.puerto);
        // The range spans ten ports, both ends included: a first port of 5060 gives 5060 to 5069.
        v.puerto_final = wxString::Format("%i", puerto.puerto + 9);
    }

    TTasaLeida tasa = config_lee_tasa(c);
    if (tasa.presente) {
        escribe_log("\nConfig, tasa_refresco = %ld", tasa.leida);
        if (tasa.arreglada)
            escribe_log("\nConfig, arreglamos tasa_refresco = %d", tasa.tasa);
    }
    tasa_refresco = tasa.tasa;
    // The choice goes in steps of five minutes, so 10 minutes is entry 2. OnAceptar and LeerConfig
    // multiply by 5 to come back.
    v.tasa = tasa_refresco / 5;

    v.sonido_teclado = !config_existe(c, kMarcaNoSonidoTeclado);
    v.cancelar_eco = !config_existe(c, kMarcaNoCancelarEco);
    v.reduccion_ruido = !config_existe(c, kMarcaNoReduccionRuido);
    v.usar_hd = config_existe(c, kMarcaUsarHD);

    v.calidad = config_lee_calidad(c);

    const int jitter = config_lee_jitter(c);
    // Finds the row by its value: 480 selects row 1. A value that is in no row keeps the selection
    // valores started with.
    for (size_t i = 0; i < std::size(kJitter); i++)
        if (kJitter[i].valor == jitter)
            v.jitter = static_cast<int>(i);
    escribe_log("\nConfig, jitter_buffer=%s", kJitter[v.jitter].texto);

    v.volumen = IndiceDeVolumen(config_lee_volumen(c));

    wxString texto;
    if (config_lee_texto(c, kFicheroServidor, texto)) {
        // The file holds the bare host, but the list shows it with a suffix, so a plain search for
        // this text would not find the test entry.
        if (texto == wxString::FromUTF8(servicio().servidor_sip_pruebas)) {
            // Adding the entry also selects it. During construction notebook is null, so only the
            // list changes, and the file is rewritten with the host just read from it.
            if (!HayServidorPruebas())
                PonerServidorPruebas();
            else
                v.servidor = v.servidores.Index(entrada_pruebas(), false);
        } else {
            const int i = v.servidores.Index(texto, false);
            if (i != wxNOT_FOUND)
                v.servidor = i;
        }
    }
    escribe_log("\nConfig, servidor=%s", u8s(texto_de(v.servidores, v.servidor)).c_str());

    const TOpcionesOutlook outlook = config_lee_opciones(c);
    v.acceder_outlook = outlook.acceder;
    // Without access to Outlook the two boxes below it stay unticked.
    v.preferir_outlook = outlook.acceder && outlook.preferir;
    v.auto_outlook = outlook.acceder && outlook.automatico;

    wxString nombres[3];
    const bool tags = config_lee_tags(c, nombres);
    v.origen_nombres = tags ? 1 : 0;
    for (int i = 0; i < 3; i++)
        if (tags)
            v.nombres[i] = nombres[i];

    v.notificaciones = config_existe(c, kMarcaNotificaciones);
    v.borrar_registro = config_existe(c, kMarcaBorrarRegistro);

    // Not among kModulos, so OnAceptar neither changes this flag nor writes its marker.
    modulo_teclado = !config_existe(c, kMarcaNoTeclado);
    for (const auto& m : kModulos)
        this->*(m.modulo) = !config_existe(c, m.marca);
}

// The first call reads the devices and the stored names; later ones only check whether the engine
// has newer lists. The constructor does not call this, so creating the settings object does not
// wait for the audio devices.
void TConfiguracion::LeeDispositivos()
{
    if (dispositivos_leidos) {
        DispositivosReleidos();
        return;
    }
    dispositivos_leidos = true;
    const wxString c = carpeta();
    TValores& v = valores;
    leer_audio_devs();
    // Both texts must be read before LlenaDispositivos, which looks them up in the new lists.
    config_lee_texto(c, kFicheroDevIn, texto_dev_in);
    config_lee_texto(c, kFicheroDevOut, texto_dev_out);
    LlenaDispositivos();
    escribe_log("\nConfig, dev_in=%s", u8s(texto_de(v.entradas_in, v.dispositivo_in)).c_str());
    escribe_log("\nConfig, dev_out=%s", u8s(texto_de(v.entradas_out, v.dispositivo_out)).c_str());
}

// Returns true only when the entries were rebuilt. It does nothing before the first reading, while
// the dialog is shown, or when the engine's lists are still those copied last.
bool TConfiguracion::DispositivosReleidos()
{
    // The dialog's entries stay those it shows until it closes.
    if (!dispositivos_leidos || IsShown() || audio_listas_leidas() == listas_leidas)
        return false;
    LlenaDispositivos();
    return true;
}

void TConfiguracion::LlenaDispositivos()
{
    TValores& v = valores;
    std::vector<std::string> entradas, salidas;
    // The mark is returned with the copy itself, so the later comparison refers to the lists
    // really held here.
    listas_leidas = audio_copia_listas(entradas, salidas);
    llena_dispositivos(v.entradas_in, "Dispositivo de entrada por defecto", entradas, posiciones_entrada);
    llena_dispositivos(v.entradas_out, "Dispositivo de salida por defecto", salidas, posiciones_salida);
    // The stored choice, by its text, wherever the lists have it now.
    if (!texto_dev_in.empty())
        v.dispositivo_in = std::max(0, v.entradas_in.Index(texto_dev_in, false));
    // For both directions, a stored device that is not in the list gives -1, raised to 0, the
    // default entry. Its text is kept, so the device is selected again if a later list has it.
    if (!texto_dev_out.empty())
        v.dispositivo_out = std::max(0, v.entradas_out.Index(texto_dev_out, false));
}

int TConfiguracion::Mostrar(const char* usuario1, const char* password1, const char* usuario2, const char* password2,
                            const char* usuario3, const char* password3)
{
    const char* usuarios[4] = {nullptr, usuario1, usuario2, usuario3};
    const char* passwords[4] = {nullptr, password1, password2, password3};
    for (int n = 1; n <= 3; n++) {
        // A null argument becomes an empty string, as std::string may not be built from null.
        usuarios_voip[n] = usuarios[n] ? usuarios[n] : "";
        passwords_voip[n] = passwords[n] ? passwords[n] : "";
    }
    escribe_log("\nTConfiguracion::Mostrar(usuarios_voip[1]=%s, usuarios_voip[2]=%s, usuarios_voip[3]=%s)",
                usuarios_voip[1].c_str(), usuarios_voip[2].c_str(), usuarios_voip[3].c_str());

    // Read again at each opening, a device plugged in since among them: by the
    // engine's thread, waited for only a few milliseconds.
    if (dispositivos_leidos)
        audio_relee_listas();
    PreparaDialogo();
    // Copied after PreparaDialogo, which may rebuild the device lists: a copy from before it could
    // bring back entries that no longer match the position tables.
    const TValores antes = valores;
    // The starting point that OnAceptar and OnCancelar compare with, so it has to be taken once
    // the controls are filled.
    config_inicial = LeerConfig();

    wxString h[4];
    for (int n = 1; n <= 3; n++) {
        h[n] = wxString::FromUTF8(usuarios_voip[n]);
        // A name of 13 characters is kept whole; one of 14 or more is cut to its first 12.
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
    if (r == wxID_CANCEL) {
        valores = antes;
        Rellena();
    }
    return r;
}

// Joins the controls in a fixed order, each field closed by "|", so two texts are equal when the
// settings shown are. A control left out here would have its change missed: OnAceptar would take
// the value for this run but write no file, and OnCancelar would close without asking.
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
    // A disabled mask counts as empty, so whatever it displays is not taken for a choice of the
    // user.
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
    // Four fields are added even if the list has fewer items, which keeps the length of the text
    // constant.
    for (unsigned i = 0; i < 4; i++)
        campo(i < modulos->GetCount() && modulos->IsChecked(i) ? "1" : "0");

    escribe_log("\nLeerConfig() = %s", u8s(r).c_str());
    return r;
}

int TConfiguracion::DameCalidadAudio()
{
    // No selection counts as 1, in line with OnAceptar, where only a selection of 0 gets a file.
    return valores.calidad == wxNOT_FOUND ? 1 : valores.calidad;
}

int TConfiguracion::DameJitter()
{
    // Anything but the two named entries is the maximum buffer.
    const int j = valores.jitter;
    return j >= 0 && j < static_cast<int>(std::size(kJitter)) ? kJitter[j].valor : 960;
}

int TConfiguracion::DameVolumen()
{
    return VolumenDeIndice(valores.volumen);
}

// Gives an engine index, or -100 for the default device. The first call may have to read the
// devices, which the plain getters below do not do.
int TConfiguracion::DameDispositivoEntrada()
{
    LeeDispositivos();
    return dispositivo(valores.dispositivo_in, posiciones_entrada);
}

int TConfiguracion::DameDispositivoSalida()
{
    LeeDispositivos();
    return dispositivo(valores.dispositivo_out, posiciones_salida);
}

bool TConfiguracion::DameSonidoTeclado() { return valores.sonido_teclado; }
bool TConfiguracion::DameCancelarEco() { return valores.cancelar_eco; }
bool TConfiguracion::DameReduccionRuido() { return valores.reduccion_ruido; }
bool TConfiguracion::DameG722() { return valores.usar_hd; }
bool TConfiguracion::DameNotificaciones() { return valores.notificaciones; }
bool TConfiguracion::DameBorrarRegistro() { return valores.borrar_registro; }
bool TConfiguracion::DameAbrirContactoOutlook() { return valores.auto_outlook; }
bool TConfiguracion::DameAccederOutlook() { return valores.acceder_outlook; }
bool TConfiguracion::DamePreferirOutlook() { return valores.preferir_outlook; }

wxString TConfiguracion::DameServidor()
{
    // EndsWith fills host with what precedes the suffix only when it matches; other entries are
    // already bare hosts and are returned as they are.
    const wxString s = texto_de(valores.servidores, valores.servidor);
    wxString host;
    return s.EndsWith(kSufijoPruebas, &host) ? host : s;
}

// Empty unless the user's own names are selected, even when names are still stored. Rows 1 to 3
// map to positions 0 to 2, and any other row is also empty.
wxString TConfiguracion::DameNombreUsuario(int n)
{
    if (valores.origen_nombres != 1 || n < 1 || n > 3)
        return wxString();
    return valores.nombres[n - 1];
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
    return valores.servidores.Index(entrada_pruebas(), false) != wxNOT_FOUND;
}

// Adds without looking for an existing entry, so callers check HayServidorPruebas first. The
// choice is stored on file at once and does not wait for the dialog to be accepted.
void TConfiguracion::PonerServidorPruebas()
{
    valores.servidores.Add(entrada_pruebas());
    valores.servidor = static_cast<int>(valores.servidores.size()) - 1;
    if (notebook)
        elige(servidor, valores.servidores, valores.servidor);
    config_escribe(carpeta(), kFicheroServidor, servicio().servidor_sip_pruebas);
}

void TConfiguracion::QuitarServidorPruebas()
{
    wxArrayString& lista = valores.servidores;
    const int i = lista.Index(entrada_pruebas(), false);
    if (i == wxNOT_FOUND)
        return;
    // Kept as text, because removing an entry shifts those after it: with entry 2 chosen and entry
    // 1 removed, the same server is now entry 1. If the test entry was the chosen one, the search
    // gives -1 and the selection goes to 0.
    const wxString elegido = texto_de(lista, valores.servidor);
    lista.RemoveAt(i);
    // The entry chosen before stays chosen; without it, the production server.
    valores.servidor = std::max(0, lista.Index(elegido, true));
    if (notebook)
        elige(servidor, lista, valores.servidor);
}

// Only a warning: the selection stays as the user left it.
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

// Each change of the first port rewrites the last one, 5060 giving 5069, and an empty first port
// empties it too.
void TConfiguracion::OnCambiaPuerto(wxCommandEvent&)
{
    const wxString t = puertoInicial->GetValue();
    if (t.empty()) {
        puertoFinal->ChangeValue("");
        return;
    }
    long n;
    config_numero(t, n);
    // Adding 9 to a number near the top of long would overflow, so from LONG_MAX - 9 on the field
    // shows LONG_MAX.
    puertoFinal->ChangeValue(wxString::Format("%ld", n < LONG_MAX - 9 ? n + 9 : LONG_MAX));
}

void TConfiguracion::OnAccederOutlook(wxCommandEvent&)
{
    const bool acceder = accederOutlook->GetValue();
    preferirOutlook->Enable(acceder);
    autoOutlook->Enable(acceder);
    // The two dependent boxes are unticked as well as disabled, so TomaValores stores them as off
    // instead of keeping a choice that cannot be seen to apply.
    if (!acceder) {
        preferirOutlook->SetValue(false);
        autoOutlook->SetValue(false);
    }
}

// Only enables or disables: names already typed stay in the fields and are kept by TomaValores,
// while DameNombreUsuario ignores them until own names are selected.
void TConfiguracion::OnCambiaEtiquetas(wxCommandEvent&)
{
    const bool propios = origenNombres->GetSelection() == 1;
    for (wxWindow* w : {static_cast<wxWindow*>(textoNombre1), static_cast<wxWindow*>(textoNombre2),
                        static_cast<wxWindow*>(textoNombre3), static_cast<wxWindow*>(nombreUsuario1),
                        static_cast<wxWindow*>(nombreUsuario2), static_cast<wxWindow*>(nombreUsuario3)})
        w->Enable(propios);
}

// Counts a failed write instead of stopping, so one bad file does not keep the others from being
// saved, and OnAceptar can give a single notice at the end.
void TConfiguracion::Guarda(bool hecho)
{
    if (!hecho)
        fallos_guardando++;
}

// The order matters: the port is checked while nothing has changed yet, then TomaValores makes the
// values current, and only then are the files written, since several of those steps read valores
// back through the getters.
void TConfiguracion::OnAceptar(wxCommandEvent&)
{
    escribe_log("\nTConfiguracion::OnAceptar(event)");
    config_final = LeerConfig();
    if (config_final == config_inicial) {
        escribe_log("\n[TConfiguracion::OnAceptar]: la config no ha cambiado, salimos");
        TomaValores();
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
            // Returns without EndModal, so the dialog stays open for the port to be corrected.
            return;
        }
    }
    // From here on the accepted values are the run's, whatever the files say.
    TomaValores();
    fallos_guardando = 0;
    // Without a fixed range puerto is still 0, the same value the constructor gives to mean that
    // no port is set.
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
        // With echo cancelling unticked, false equals its false and the marker is written; ticked,
        // the marker is removed if it exists. For usar_hd it is the ticked box that writes the
        // file.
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
    // Entry 2 and no selection are both stored as the absence of a file.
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
        // The map turns the visible text into the value compared with the current mask; a text it
        // lacks, or one with an empty value, is passed over.
        if (it == mascaras_por_texto[n].end() || it->second.empty() || it->second == mascara_actual[n])
            continue;
        // A failure is only noted, so the remaining rows and files are still handled before the
        // user is told.
        if (!EstablecerMascara(n))
            fallo_mascara = true;
    }

    const wxString jitter = jitterBuffer->GetStringSelection();
    escribe_log("\njitter_buffer = %s", u8s(jitter).c_str());
    // Matched by text, so with nothing selected no row fits and the stored file stays as it was.
    for (const auto& j : kJitter)
        if (jitter == U8(j.texto)) {
            Guarda(config_escribe(c, kFicheroJitter, config_texto_numero(j.valor)));
            escribe_log("\nescribimos %d en %s", j.valor, u8s(config_ruta(c, kFicheroJitter)).c_str());
        }

    // The getter works on the selection TomaValores has just stored. The dialog is still shown, so
    // DispositivosReleidos does not rebuild the lists and the position still belongs to the entry
    // on screen.
    const bool defecto_in = DameDispositivoEntrada() == kDispositivoPorDefecto;
    texto_dev_in = defecto_in ? wxString() : dispositivoEntrada->GetStringSelection();
    if (defecto_in)
        Guarda(config_borra(c, kFicheroDevIn));
    else
        Guarda(config_escribe(c, kFicheroDevIn, u8s(texto_dev_in)));
    // As for the input: the default device is stored as no file and an empty text, any other by
    // its visible name, since its index may change between runs.
    const bool defecto_out = DameDispositivoSalida() == kDispositivoPorDefecto;
    texto_dev_out = defecto_out ? wxString() : dispositivoSalida->GetStringSelection();
    if (defecto_out)
        Guarda(config_borra(c, kFicheroDevOut));
    else
        Guarda(config_escribe(c, kFicheroDevOut, u8s(texto_dev_out)));

    const std::string serv = u8s(DameServidor());
    escribe_log("\nservidor = %s", u8s(servidor->GetStringSelection()).c_str());
    // The production server is stored as no file, so the next start keeps the list's initial
    // selection.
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
        // Negated because these markers switch a module off: an active module must have no file.
        Guarda(config_pon_marca(c, kModulos[i].marca, !activo));
    }

    // The accepted values are live for this run either way.
    if (fallo_mascara)
        aviso(this, "No se pudo cambiar la máscara en el servicio", "Error");
    if (fallos_guardando > 0)
        aviso(this, "No se pudieron guardar algunos ajustes", "Error");
    EndModal(wxID_OK);
}

// Closes at once when nothing differs from the opening; otherwise asks, with No as the default.
// Putting the old values back is left to Mostrar, which acts on the wxID_CANCEL returned.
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
        // Every key reaches this hook before the control that has the focus; without Skip the
        // fields would not receive what is typed.
        event.Skip();
        return;
    }
    wxCommandEvent cancelar;
    OnCancelar(cancelar);
}

void TConfiguracion::OnCerrar(wxCloseEvent& event)
{
    // A close that cannot be refused, or one outside the modal loop, goes on to the default
    // handling without a question.
    if (!IsModal() || !event.CanVeto()) {
        event.Skip();
        return;
    }
    wxCommandEvent cancelar;
    OnCancelar(cancelar);
    // Still modal means the user chose to stay, so the close is refused. After a yes, EndModal has
    // already ended the loop and there is nothing to veto.
    if (IsModal())
        event.Veto();
}
