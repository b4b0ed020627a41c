// The settings object as built from a preferences folder: getter values
// before the dialog's window exists, the controls that window is loaded
// with, the device lists from the audio layer, and the instance.
#include "tests/settings/configuracion_prueba.h"

#include "audio/audio.h"
#include "audio/motor.h"
#include "settings/ficheros_config.h"
#include "tests/support/proceso.h"

#include <functional>

namespace {

// Each test fills a preferences folder with Pon, builds the settings object from it with Nueva and
// checks what its getters and controls give. The object works without a window until
// PreparaDialogo is called, so ConVentana takes the getter values on both sides of that call and
// requires them to be equal. Changes made in the controls go through Acepta, because the getters
// give what was accepted. The tests on devices change the lists in fabrica, and the order of that
// change and of the first reading decides which names are seen.
class Configuracion : public TPruebaConfiguracion {
protected:
    // The dialog's window built and loaded; the values are the same before
    // and after, and no window existed before.
    TConfiguracion& ConVentana(TConfiguracion& c)
    {
        EXPECT_EQ(c.notebook, nullptr);
        EXPECT_FALSE(c.GetHandle());
        // Taken while no control exists, so the comparison below shows that the getters give the
        // same from the stored files as they do once the controls are loaded.
        const auto sin_ventana = valores_de(c);
        c.PreparaDialogo();
        EXPECT_NE(c.notebook, nullptr);
        EXPECT_EQ(valores_de(c), sin_ventana);
        return c;
    }
    // Accepts the dialog with the change.
    void Acepta(const std::function<void()>& cambia)
    {
        // The change and the click both run inside the callback given to Muestra, and wxID_OK
        // shows that the dialog was closed by accepting. The click goes to the fixture's config,
        // so the callback has to change the controls of that same object.
        EXPECT_EQ(Muestra([&] {
                      cambia();
                      Click(config->aceptar);
                  }),
                  wxID_OK);
    }
};

TEST_F(Configuracion, SinFicherosLosValoresPorDefecto)
{
    // Nothing has been put in the folder, so each value below is the one used when its file is
    // missing.
    TConfiguracion& c = ConVentana(Nueva());
    EXPECT_TRUE(c.DameSonidoTeclado());
    EXPECT_TRUE(c.DameCancelarEco());
    EXPECT_TRUE(c.DameReduccionRuido());
    EXPECT_FALSE(c.DameG722());
    EXPECT_EQ(c.DameCalidadAudio(), 1);
    EXPECT_EQ(c.calidadAudio->GetStringSelection(), U8("Normal (recomendada)"));
    EXPECT_EQ(c.DameJitter(), 480);
    EXPECT_EQ(c.DameVolumen(), 20);
    // -100 stands for the default device. It can't be confused with a real one, since those are
    // numbered from 0.
    EXPECT_EQ(c.DameDispositivoEntrada(), -100);
    EXPECT_EQ(c.DameDispositivoSalida(), -100);
    EXPECT_EQ(c.DameServidor(), "sip.prueba.example");
    // 0 means that no ports are fixed, which is why the box is clear and the first port can't be
    // edited.
    EXPECT_EQ(c.primer_puerto, 0);
    EXPECT_FALSE(c.fijarPuertos->GetValue());
    EXPECT_FALSE(c.puertoInicial->IsEnabled());
    EXPECT_EQ(c.tasa_refresco, 10);
    // The control holds a position and not the rate itself: 10 is at position 2 and, as a row of
    // the next test shows, 30 is at position 6.
    EXPECT_EQ(c.tasaRefresco->GetSelection(), 2);
    EXPECT_FALSE(c.accederOutlook->GetValue());
    // Both options depend on access to Outlook: with that box clear they are clear and disabled
    // too.
    EXPECT_FALSE(c.preferirOutlook->GetValue() || c.preferirOutlook->IsEnabled());
    EXPECT_FALSE(c.autoOutlook->GetValue() || c.autoOutlook->IsEnabled());
    EXPECT_FALSE(c.DameAbrirContactoOutlook());
    EXPECT_EQ(c.origenNombres->GetSelection(), 0);
    EXPECT_FALSE(c.nombreUsuario1->IsEnabled());
    EXPECT_FALSE(c.textoNombre3->IsEnabled());
    EXPECT_EQ(c.DameNombreUsuario(1), "");
    EXPECT_FALSE(c.DameNotificaciones());
    EXPECT_FALSE(c.DameBorrarRegistro());
    EXPECT_TRUE(c.modulo_teclado && c.modulo_contactos && c.modulo_historial && c.modulo_buzon &&
                c.modulo_extensiones);
    // Four boxes for five modules: positions 0 to 3 are contactos, historial, buzon and
    // extensiones. For modulo_teclado only the field is checked.
    for (unsigned i = 0; i < 4; i++)
        EXPECT_TRUE(c.modulos->IsChecked(i)) << i;
    // The mask lists are numbered from 1, so that choices_mascaras[1] is mascara1. Building the
    // window leaves them empty.
    for (int n = 1; n <= 3; n++) {
        EXPECT_FALSE(c.leyendo_mascaras[n]);
        EXPECT_EQ(c.choices_mascaras[n]->GetCount(), 0u);
    }
    EXPECT_EQ(c.choices_mascaras[1], c.mascara1);
    EXPECT_EQ(c.choices_mascaras[3], c.mascara3);
    // Reading writes nothing.
    EXPECT_TRUE(Ficheros().empty());
    EXPECT_EQ(c.GetTitle(), U8("Configuración avanzada"));
    // Enter activates the default button of a dialog, so pressing it does not accept changes by
    // accident.
    EXPECT_EQ(c.GetDefaultItem(), c.cancelar);
}

// One preferences folder per row, and what the built object shows for it.
TEST_F(Configuracion, CadaFicheroEnSusBordes)
{
    // Each check receives the object with its window already built, so a row can look at getters,
    // fields and controls alike. The folder is compared after the check.
    const struct {
        const char* nombre;
        std::map<std::string, std::string> ficheros;
        std::function<void(TConfiguracion&)> comprueba;
        bool se_borran; // the files are gone afterwards; otherwise they are as they were
    } casos[] = {
        {"puerto 1024",
         {{"puerto.txt", "1024\n"}},
         [](TConfiguracion& c) {
             // The lowest port tried that is accepted. The range has ten ports, both ends
             // included: 1024 + 9 = 1033.
             EXPECT_EQ(c.primer_puerto, 1024);
             EXPECT_TRUE(c.fijarPuertos->GetValue());
             EXPECT_TRUE(c.puertoInicial->IsEnabled() && c.puertoFinal->IsEnabled());
             EXPECT_EQ(c.puertoInicial->GetValue(), "1024");
             EXPECT_EQ(c.puertoFinal->GetValue(), "1033");
         },
         false},
        {"puerto 65525",
         {{"puerto.txt", "65525"}},
         [](TConfiguracion& c) {
             // Near the top of the port numbers the whole range still fits: 65525 + 9 = 65534,
             // below the limit of 65535.
             EXPECT_EQ(c.primer_puerto, 65525);
             EXPECT_EQ(c.puertoFinal->GetValue(), "65534");
         },
         false},
        {"puerto 1023 se borra",
         {{"puerto.txt", "1023\n"}},
         [](TConfiguracion& c) {
             // One below the lowest accepted port counts as no fixed ports at all, not as 1024.
             // This is the only row whose file is deleted by the reading.
             EXPECT_EQ(c.primer_puerto, 0);
             EXPECT_FALSE(c.fijarPuertos->GetValue());
             EXPECT_FALSE(c.puertoInicial->IsEnabled() || c.puertoFinal->IsEnabled());
             EXPECT_EQ(c.puertoInicial->GetValue(), "");
         },
         true},
        {"tasa 7",
         {{"tasa.txt", "7\n"}},
         [](TConfiguracion& c) {
             // 7 is not one of the rates offered, so 10 is used. The correction stays in memory:
             // the file must still hold 7 afterwards.
             EXPECT_EQ(c.tasa_refresco, 10);
             EXPECT_EQ(c.tasaRefresco->GetSelection(), 2);
         },
         false},
        {"tasa 31",
         {{"tasa.txt", "31\n"}},
         [](TConfiguracion& c) {
             // A rate above the last entry comes down to it, 31 to 30, and a negative one, in the
             // next row, goes to the first entry.
             EXPECT_EQ(c.tasa_refresco, 30);
             EXPECT_EQ(c.tasaRefresco->GetSelection(), 6);
         },
         false},
        {"tasa -4",
         {{"tasa.txt", "-4\n"}},
         [](TConfiguracion& c) { EXPECT_EQ(c.tasaRefresco->GetSelection(), 0); },
         false},
        {"marcas de audio",
         {{"no_sonido_teclado.dat", ""}, {"no_cancelar_eco.dat", "x"}, {"no_reduccion_ruido.dat", "1\n"},
          {"usar_hd.dat", "1\n"}},
         [](TConfiguracion& c) {
             // What counts is that the file exists, not what it holds: an empty one, an "x" and a
             // "1" all work. The three names with "no_" switch an option off, while usar_hd.dat
             // switches one on.
             EXPECT_FALSE(c.DameSonidoTeclado());
             EXPECT_FALSE(c.DameCancelarEco());
             EXPECT_FALSE(c.DameReduccionRuido());
             EXPECT_TRUE(c.DameG722());
         },
         false},
        {"calidad reducida",
         {{"q_sonido.dat", "0\n"}},
         [](TConfiguracion& c) { EXPECT_EQ(c.DameCalidadAudio(), 0); },
         false},
        {"calidad 5 sin entrada",
         {{"q_sonido.dat", "5\n"}},
         [](TConfiguracion& c) {
             // A quality without an entry leaves the control with no selection, and the getter
             // must then fall back to 1 and not pass on wxNOT_FOUND.
             EXPECT_EQ(c.calidadAudio->GetSelection(), wxNOT_FOUND);
             EXPECT_EQ(c.DameCalidadAudio(), 1);
         },
         false},
        {"jitter 1", {{"jitter_buffer.dat", "1\n"}}, [](TConfiguracion& c) { EXPECT_EQ(c.DameJitter(), 960); }, false},
        {"jitter 0",
         {{"jitter_buffer.dat", "0\n"}},
         [](TConfiguracion& c) {
             // A stored 0 is a real choice, "No usar", and differs from a missing file, which
             // gives 480. The number in the file is not the getter's value: a stored 1 gives 960.
             EXPECT_EQ(c.DameJitter(), 0);
             EXPECT_EQ(c.jitterBuffer->GetStringSelection(), "No usar");
         },
         false},
        {"volumen 10", {{"volumen.dat", "10\n"}}, [](TConfiguracion& c) { EXPECT_EQ(c.DameVolumen(), 10); }, false},
        {"volumen 22",
         {{"volumen.dat", "22\n"}},
         [](TConfiguracion& c) {
             // 22 has no entry and becomes 20, at position 2. The file keeps its 22.
             EXPECT_EQ(c.DameVolumen(), 20);
             EXPECT_EQ(c.volumen->GetSelection(), 2);
         },
         false},
        {"dispositivos por nombre, sin mayusculas",
         {{"dev_in.dat", "micro interno"}, {"dev_out.dat", "Altavoz USB"}},
         [](TConfiguracion& c) {
             // The devices are stored by name and found without regard to case. The result is the
             // index in the audio layer's list, one less than the position in the control, where
             // the default entry comes first.
             EXPECT_EQ(c.DameDispositivoEntrada(), 1);
             EXPECT_EQ(c.DameDispositivoSalida(), 0);
         },
         false},
        {"dispositivo que ya no existe",
         {{"dev_in.dat", "Micro de ayer"}},
         [](TConfiguracion& c) {
             // A stored name that is not in the list selects the default entry. The file is left
             // alone, so the choice is not lost while the device is away.
             EXPECT_EQ(c.DameDispositivoEntrada(), -100);
             EXPECT_EQ(c.dispositivoEntrada->GetSelection(), 0);
         },
         false},
        {"otro servidor",
         {{"servidor.txt", "SIP2.prueba.example"}},
         [](TConfiguracion& c) { EXPECT_EQ(c.DameServidor(), "sip2.prueba.example"); },
         false},
        {"servidor de pruebas",
         {{"servidor.txt", "sip-pruebas.prueba.example"}},
         [](TConfiguracion& c) {
             EXPECT_TRUE(c.HayServidorPruebas());
             // The four usual servers plus the test one. Its entry carries the suffix "(pruebas)",
             // which the getter must leave out because callers need the bare name.
             EXPECT_EQ(c.servidor->GetCount(), 5u);
             EXPECT_EQ(c.servidor->GetStringSelection(), "sip-pruebas.prueba.example (pruebas)");
             EXPECT_EQ(c.DameServidor(), "sip-pruebas.prueba.example");
         },
         false},
        {"servidor de pruebas en otras letras",
         {{"servidor.txt", "SIP-pruebas.prueba.example"}},
         [](TConfiguracion& c) {
             // The test server is recognised only in its exact letters, unlike the usual ones,
             // which the row "otro servidor" finds in any case. Otherwise the first entry is
             // selected.
             EXPECT_FALSE(c.HayServidorPruebas());
             EXPECT_EQ(c.servidor->GetSelection(), 0);
         },
         false},
        {"outlook completo",
         {{"opciones.dat", "acceder outlook = 1\npreferir outlook = 1\nauto outlook = 1\n"}},
         [](TConfiguracion& c) {
             EXPECT_TRUE(c.accederOutlook->GetValue());
             EXPECT_TRUE(c.preferirOutlook->GetValue() && c.preferirOutlook->IsEnabled());
             EXPECT_TRUE(c.DameAbrirContactoOutlook() && c.autoOutlook->IsEnabled());
         },
         false},
        {"outlook sin acceso",
         {{"opciones.dat", "acceder outlook = 0\npreferir outlook = 1\nauto outlook = 1\n"}},
         [](TConfiguracion& c) {
             // The two stored options are ignored while access is 0, but they stay in the file.
             EXPECT_FALSE(c.preferirOutlook->GetValue() || c.preferirOutlook->IsEnabled());
             EXPECT_FALSE(c.DameAbrirContactoOutlook());
         },
         false},
        {"tags con dos lineas",
         {{"tags.dat", "Ana\nLuis\n"}},
         [](TConfiguracion& c) {
             // The presence of tags.dat selects the second origin and enables the name fields. Its
             // lines fill the names in order, and the missing third one is empty.
             EXPECT_EQ(c.origenNombres->GetSelection(), 1);
             EXPECT_TRUE(c.nombreUsuario3->IsEnabled() && c.textoNombre1->IsEnabled());
             EXPECT_EQ(c.DameNombreUsuario(1), "Ana");
             EXPECT_EQ(c.DameNombreUsuario(2), "Luis");
             EXPECT_EQ(c.DameNombreUsuario(3), "");
             // Numbers outside 1 to 3 must give an empty string, not read past the names.
             EXPECT_EQ(c.DameNombreUsuario(0), "");
             EXPECT_EQ(c.DameNombreUsuario(4), "");
         },
         false},
        {"notificaciones, registro y modulos",
         {{"usar_notificaciones.dat", "1\n"},
          {"borrar_registro_al_salir.dat", "1\n"},
          {"noteclado.dat", ""},
          {"nohistorial.dat", "1\n"},
          {"noextensiones.dat", "1\n"}},
         [](TConfiguracion& c) {
             EXPECT_TRUE(c.DameNotificaciones());
             EXPECT_TRUE(c.DameBorrarRegistro());
             // Here too the mere presence of a file switches its module off, even when it is
             // empty, and the modules without a file stay on.
             EXPECT_FALSE(c.modulo_teclado);
             EXPECT_TRUE(c.modulo_contactos && c.modulos->IsChecked(0));
             EXPECT_FALSE(c.modulo_historial || c.modulos->IsChecked(1));
             EXPECT_TRUE(c.modulo_buzon && c.modulos->IsChecked(2));
             EXPECT_FALSE(c.modulo_extensiones || c.modulos->IsChecked(3));
         },
         false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The folder is emptied for each row, or the files of earlier rows would add their
        // settings to this one.
        std::filesystem::remove_all(preferencias);
        std::filesystem::create_directories(preferencias);
        for (const auto& [nombre, contenido] : caso.ficheros)
            Pon(nombre, contenido);
        caso.comprueba(ConVentana(Nueva()));
        const std::map<std::string, std::string> ninguno;
        // Compares names and contents together, so a file that was rewritten, added or removed by
        // the reading fails the row.
        EXPECT_EQ(Ficheros(), caso.se_borran ? ninguno : caso.ficheros);
    }
}

TEST_F(Configuracion, ServidorDeServicioConf)
{
    Pon("servicio.conf", "servidor_sip = sip.otro.example\n"
                         "servidores_alternativos = sip3.otro.example, 198.51.100.1, 198.51.100.2\n");
    // The defaults are loaded first and the file is read over them. The result has to be in force
    // before Nueva, as the object takes its server list from it.
    TServicio s = servicio_por_defecto();
    ASSERT_TRUE(servicio_lee_fichero(Ruta("servicio.conf"), s));
    servicio_prueba_pon(s);
    TConfiguracion& c = ConVentana(Nueva());
    // One main server and three alternatives make four entries, with the main one first and
    // selected, as no servidor.txt exists.
    ASSERT_EQ(c.servidor->GetCount(), 4u);
    EXPECT_EQ(c.servidor->GetString(0), "sip.otro.example");
    EXPECT_EQ(c.servidor->GetString(3), "198.51.100.2");
    EXPECT_EQ(c.DameServidor(), "sip.otro.example");
}

TEST_F(Configuracion, LineasDelLog)
{
    Pon("tasa.txt", "7\n");
    Pon("jitter_buffer.dat", "0\n");
    Pon("dev_out.dat", "Auriculares");
    TConfiguracion& c = Nueva();
    // The rate is logged twice, as read and as corrected, so the log shows what the file held. The
    // jitter line gives the text of the choice and not the stored 0.
    for (const char* linea : {"Config, tasa_refresco = 7", "Config, arreglamos tasa_refresco = 10",
                              "Config, jitter_buffer=No usar", "Config, servidor=sip.prueba.example"})
        EXPECT_TRUE(EnLog(linea)) << linea;
    // The devices' lines come with their reading.
    EXPECT_FALSE(EnLog("Config, dev_"));
    // With no dev_in.dat the line for the input names the default entry, while the output shows
    // the stored name.
    c.LeeDispositivos();
    for (const char* linea : {"Config, dev_in=Dispositivo de entrada por defecto", "Config, dev_out=Auriculares"})
        EXPECT_TRUE(EnLog(linea)) << linea;
}

// The device lists are read once, apart from the other files: by the first
// that needs them, with the stored choices found in them.
TEST_F(Configuracion, LosDispositivosSeLeenAlPedirlosUnaVez)
{
    Pon("dev_in.dat", "Micro interno");
    Pon("dev_out.dat", "Auriculares");
    const struct {
        const char* nombre;
        std::function<void(TConfiguracion&)> pide;
    } casos[] = {
        {"entrada para el motor", [](TConfiguracion& c) { c.DameDispositivoEntrada(); }},
        {"salida para el motor", [](TConfiguracion& c) { c.DameDispositivoSalida(); }},
        {"el diálogo", [](TConfiguracion& c) { c.PreparaDialogo(); }},
        {"la ventana tras su primer dibujo", [](TConfiguracion& c) { c.LeeDispositivos(); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Reset before the object is built, so the 0 below also proves that building it asks for
        // no list.
        fabrica.listas_pedidas = 0;
        TConfiguracion& c = Nueva();
        EXPECT_FALSE(c.DispositivosLeidos());
        EXPECT_EQ(fabrica.listas_pedidas, 0);
        caso.pide(c);
        EXPECT_TRUE(c.DispositivosLeidos());
        // One request for inputs and one for outputs: asking for either device reads both lists.
        EXPECT_EQ(fabrica.listas_pedidas, 2);
        EXPECT_EQ(c.DameDispositivoEntrada(), 1);
        EXPECT_EQ(c.DameDispositivoSalida(), 1);
        // By now the lists have been read in every row, so building the window must use them
        // again. In the dialog's own row this is a second call, and the count below must still be
        // 2.
        c.PreparaDialogo();
        EXPECT_EQ(c.dispositivoEntrada->GetStringSelection(), "Micro interno");
        EXPECT_EQ(c.dispositivoSalida->GetStringSelection(), "Auriculares");
        EXPECT_EQ(fabrica.listas_pedidas, 2);
    }
}

// A phone started before the sound server: ALSA's entries first; once the
// server answers, the lists the engine reads again give the entries, and the
// device kept in "dev_out.dat" is found in them by its text, for the engine
// and in the dialog.
TEST_F(Configuracion, LosDispositivosDelServidorQueContestaDespues)
{
    Pon("dev_out.dat", "Auriculares USB");
    fabrica.salidas = {"Discard all samples (playback) or generate zero samples (capture)", "PulseAudio Sound Server",
                       "Default ALSA Output"};
    TConfiguracion& c = Nueva();
    // This call makes the first reading. The stored name is not among the ALSA entries, hence the
    // default device.
    EXPECT_EQ(c.DameDispositivoSalida(), -100);
    EXPECT_FALSE(c.DispositivosReleidos());
    // The new names are in place before the server is said to answer, so a reading that finds it
    // answering also finds them.
    fabrica.salidas = {"Altavoces internos", "Auriculares USB"};
    fabrica.contesta = true;
    // The lists are not read again within a single call, so audio_vigila_dispositivos is called on
    // each attempt until the object has taken them or the wait runs out.
    EXPECT_TRUE(espera_que(
        [&] {
            audio_vigila_dispositivos();
            return c.DispositivosReleidos();
        },
        10000));
    EXPECT_TRUE(EnLog("info_out.szPname = Auriculares USB"));
    EXPECT_EQ(c.DameDispositivoSalida(), 1);
    c.PreparaDialogo();
    // The default entry plus the two new outputs: the ALSA entries are replaced, not added to.
    ASSERT_EQ(c.dispositivoSalida->GetCount(), 3u);
    EXPECT_EQ(c.dispositivoSalida->GetStringSelection(), "Auriculares USB");
    EXPECT_EQ(c.dispositivoEntrada->GetStringSelection(), "Dispositivo de entrada por defecto");
}

// A headset plugged in while the phone runs, its server there all along:
// the page lists it at its next opening.
TEST_F(Configuracion, LaPaginaLeeDeNuevoLosDispositivosAlAbrirse)
{
    fabrica.contesta = true;
    TConfiguracion& c = Nueva();
    // Forces the first reading before the headset is added, so that its name can only come from a
    // later one.
    EXPECT_EQ(c.DameDispositivoSalida(), -100);
    fabrica.salidas.push_back("Casco enchufado");
    // The wait a busy machine may need; the window's is a few milliseconds.
    audio_pon_espera_dispositivos_ms(60000);
    wxArrayString vistas;
    // The names are copied while the dialog is open and checked afterwards. The callback closes
    // nothing, hence kSigueAbierto. EXPECT does not leave the test on failure, so the normal wait
    // is still put back below.
    EXPECT_EQ(Muestra([&] { vistas = c.dispositivoSalida->GetStrings(); }), kSigueAbierto);
    audio_pon_espera_dispositivos_ms(AUDIO_MS_ESPERA_DISPOSITIVOS);
    EXPECT_NE(vistas.Index("Casco enchufado"), wxNOT_FOUND);
    EXPECT_TRUE(EnLog("info_out.szPname = Casco enchufado"));
}

TEST_F(Configuracion, ListaDeDispositivosLimitada)
{
    fabrica.entradas.clear();
    for (int i = 0; i < 1100; i++)
        fabrica.entradas.push_back("Dispositivo " + std::to_string(i));
    TConfiguracion& c = ConVentana(Nueva());
    // Of the 1100 devices only the first 1024 are listed, and the default entry makes 1025. The
    // last one shown is therefore number 1023.
    ASSERT_EQ(c.dispositivoEntrada->GetCount(), 1025u);
    EXPECT_EQ(c.dispositivoEntrada->GetString(0), "Dispositivo de entrada por defecto");
    EXPECT_EQ(c.dispositivoEntrada->GetString(1024), "Dispositivo 1023");
    // The getters give what was accepted.
    for (const auto& [entrada, dispositivo] : {std::pair{1023, 1022}, {1024, -100}, {0, -100}, {wxNOT_FOUND, -100}}) {
        // Position 1023 gives device 1022, as the default entry takes position 0. Position 0,
        // position 1024 and no selection all give -100. The capture is written as entrada =
        // entrada because C++17 lambdas can't capture a structured binding directly.
        Acepta([&, entrada = entrada] { c.dispositivoEntrada->SetSelection(entrada); });
        EXPECT_EQ(c.DameDispositivoEntrada(), dispositivo) << entrada;
    }
}

TEST_F(Configuracion, NombresDeDispositivoEnLatin1YVacios)
{
    // The first name is Latin-1, as a lone \xE9 is not valid UTF-8, and the last is UTF-8. Its
    // literal is split because "f" is a hexadecimal digit and would be taken as part of the escape
    // \xB3.
    fabrica.salidas = {"Altavoz \xE9xtra", "", "Micr\xC3\xB3" "fono"};
    TConfiguracion& c = ConVentana(Nueva());
    ASSERT_EQ(c.dispositivoSalida->GetCount(), 3u);
    EXPECT_EQ(c.dispositivoSalida->GetString(1), wxString::FromUTF8("Altavoz éxtra"));
    EXPECT_EQ(c.dispositivoSalida->GetString(2), wxString::FromUTF8("Micrófono"));
    // The skipped name does not shift the devices after it.
    Acepta([&c] { c.dispositivoSalida->SetSelection(2); });
    // Device 1 has an empty name and gets no entry, so position 2 belongs to device 2. Subtracting
    // one from the position would give the wrong device here.
    EXPECT_EQ(c.DameDispositivoSalida(), 2);
}

TEST_F(Configuracion, UnaSolaInstancia)
{
    wxDialog otro(nullptr, wxID_ANY, "otro");
    TConfiguracion* a = TConfiguracion::DameInstancia(nullptr);
    ASSERT_NE(a, nullptr);
    // While an instance exists it is returned whatever parent is passed, and the parent of the
    // first call is the one that counts.
    EXPECT_EQ(TConfiguracion::DameInstancia(&otro), a);
    a->PreparaDialogo();
    EXPECT_EQ(a->GetParent(), nullptr);
    delete a;
    // Once it is gone a new one may be built; its window is the parent's child.
    TConfiguracion* b = TConfiguracion::DameInstancia(&otro);
    // The parent gets no child until PreparaDialogo builds the window.
    EXPECT_TRUE(otro.GetChildren().empty());
    b->PreparaDialogo();
    EXPECT_EQ(b->GetParent(), &otro);
    // Deleted before otro goes out of scope: a wxWidgets parent destroys its remaining children,
    // and the window would then be destroyed twice.
    delete b;
}

TEST_F(Configuracion, IconosDeLosDispositivos)
{
    TConfiguracion& c = ConVentana(Nueva());
    EXPECT_TRUE(c.iconoEntrada->GetBitmap().IsOk());
    EXPECT_TRUE(c.iconoSalida->GetBitmap().IsOk());
}

TEST_F(Configuracion, ServidorDePruebasPonerYQuitar)
{
    TConfiguracion& c = ConVentana(Nueva());
    EXPECT_FALSE(c.HayServidorPruebas());
    // Adds the entry, selects it and writes servidor.txt at once, without the dialog being
    // accepted.
    c.PonerServidorPruebas();
    EXPECT_TRUE(c.HayServidorPruebas());
    EXPECT_EQ(c.DameServidor(), "sip-pruebas.prueba.example");
    EXPECT_EQ(lee_fichero(Ruta("servidor.txt")), "sip-pruebas.prueba.example");
    // Callers check first: a second call adds a second entry.
    c.PonerServidorPruebas();
    EXPECT_EQ(c.servidor->GetCount(), 6u);
    // Two calls undo the two additions. The removed server was the selected one, so the choice
    // goes back to the default server, but the file is not rewritten and still names the test
    // server.
    c.QuitarServidorPruebas();
    c.QuitarServidorPruebas();
    EXPECT_FALSE(c.HayServidorPruebas());
    EXPECT_EQ(c.servidor->GetCount(), 4u);
    EXPECT_EQ(c.DameServidor(), "sip.prueba.example");
    EXPECT_EQ(lee_fichero(Ruta("servidor.txt")), "sip-pruebas.prueba.example");
    Acepta([&c] { c.servidor->SetSelection(2); });
    c.PonerServidorPruebas();
    // PonerServidorPruebas has moved the selection to the test server, so the third entry is
    // chosen and accepted again. The removal now concerns an entry that is not selected, and it
    // must leave the accepted choice as it is.
    Acepta([&c] { c.servidor->SetSelection(2); });
    c.QuitarServidorPruebas();
    EXPECT_EQ(c.DameServidor(), "192.0.2.10");
    EXPECT_EQ(c.servidor->GetStringSelection(), "192.0.2.10");
}

} // namespace
