// The settings dialog driven inside its modal loop: accepting writes exactly
// the files of the controls, cancelling really cancels, and the controls
// react as they should. Nested boxes are answered through the modal hook.
#include "tests/settings/configuracion_prueba.h"
#include "tests/settings/sin_privilegios.h"

#include <wx/uiaction.h>

namespace {

// Exercises the settings dialog end to end, checking the controls, the live values, the files on
// disk and the log against one another. A test seeds files with Pon, builds the dialog with Nueva
// and then shows it through Muestra or Acepta. Seeding has to come first because the values are
// read from the files when the object is built. Each showing refills the controls from those
// values, so changes to be accepted are made inside the running modal loop. The result is the
// dialog's return code, or kSigueAbierto when the callback finishes with the dialog still open.
class Dialogo : public TPruebaConfiguracion {
protected:
    // Accepts inside the modal loop, answering each box that comes with OK.
    int Acepta(const std::function<void(TConfiguracion&)>& cambia, std::vector<TCajaVista>* cajas = nullptr)
    {
        std::vector<TCajaVista> propias;
        // A caller that cares about the boxes passes its own vector and checks its size. Otherwise
        // they are recorded in the local one, which outlives the modal loop because Muestra
        // returns first.
        std::vector<TCajaVista>* vistas = cajas ? cajas : &propias;
        return Muestra([&] {
            // The changes must run here and not before Muestra, since opening the dialog reloads
            // the controls and would overwrite them.
            cambia(*config);
            // All three expectations are optional, so an accept that raises no box passes as well
            // as one that warns. The vector, not the hook, tells the two apart.
            wxTEST_DIALOG(Click(config->aceptar), TCaja(wxID_OK, vistas).Optional(),
                          TCaja(wxID_OK, vistas).Optional(), TCaja(wxID_OK, vistas).Optional());
        });
    }
};

TEST_F(Dialogo, AceptarSinCambiosNoEscribeNada)
{
    // Ten minutes is also what a missing tasa.txt means, and an accepted change at that value
    // would remove this file. A save that ran without need would therefore show in the comparison.
    Pon("tasa.txt", "10\n");
    Pon("usar_hd.dat", "1\n");
    Nueva();
    // Taken after Nueva, so that whatever building the dialog does to the folder is not counted
    // against the accept.
    const auto antes = Marcas();
    EXPECT_EQ(Acepta([](TConfiguracion&) {}), wxID_OK);
    EXPECT_EQ(Marcas(), antes);
    // The log line shows that the accept left early, which unchanged files alone would not prove.
    EXPECT_TRUE(EnLog("la config no ha cambiado, salimos"));

    // A change undone before accepting is no change either.
    EXPECT_EQ(Acepta([](TConfiguracion& c) {
                  c.usarHD->SetValue(false);
                  c.volumen->SetSelection(0);
                  c.nombreUsuario1->ChangeValue("x");
                  c.usarHD->SetValue(true);
                  // Entry 2 is the volume of 20 used when there is no volumen.dat, so this returns
                  // to the starting selection. The comparison is between the first and last state
                  // of the controls, not a record of what was touched.
                  c.volumen->SetSelection(2);
                  c.nombreUsuario1->ChangeValue("");
              }),
              wxID_OK);
    EXPECT_EQ(Marcas(), antes);
}

TEST_F(Dialogo, AceptarEscribeCadaFichero)
{
    TConfiguracion& conf = Nueva();
    std::vector<TCajaVista> cajas;
    EXPECT_EQ(Acepta(
                  [](TConfiguracion& c) {
                      c.sonidoTeclado->SetValue(false);
                      c.reduccionRuido->SetValue(false);
                      c.usarHD->SetValue(true);
                      c.calidadAudio->SetSelection(0);
                      c.jitterBuffer->SetSelection(0);
                      // The volume list runs 30, 25, 20, 15, 10, so entry 1 is saved as 25. The
                      // file holds the volume and not the index.
                      c.volumen->SetSelection(1);
                      // Entry 0 is the default device, which needs no file. Any other choice is
                      // saved by its name, here "Micro interno".
                      c.dispositivoEntrada->SetSelection(2);
                      c.servidor->SetSelection(1);
                      c.fijarPuertos->SetValue(true);
                      c.puertoInicial->ChangeValue("40000");
                      // The entries go in steps of five minutes from 0, so entry 3 is 15.
                      c.tasaRefresco->SetSelection(3);
                      c.accederOutlook->SetValue(true);
                      c.preferirOutlook->SetValue(true);
                      c.origenNombres->SetSelection(1);
                      c.nombreUsuario1->ChangeValue("Casa");
                      // A non-ASCII name checks that tags.dat is written as UTF-8.
                      c.nombreUsuario2->ChangeValue(wxString::FromUTF8("Peña"));
                      c.usarNotificaciones->SetValue(true);
                      // Modules are on by default, and switching one off creates its "no..." file:
                      // entry 0 gives nocontactos.dat and entry 3 noextensiones.dat.
                      c.modulos->Check(0, false);
                      c.modulos->Check(3, false);
                  },
                  &cajas),
              wxID_OK);
    EXPECT_TRUE(cajas.empty());
    // The whole folder is compared with this map, so an unexpected file fails the test just as a
    // missing one does. Final line ends matter too: numbers and markers have one, while the device
    // and server names do not. The third name is empty but still gets its own line in tags.dat.
    const std::map<std::string, std::string> esperados = {
        {"puerto.txt", "40000\n"},
        {"tasa.txt", "15\n"},
        {"no_sonido_teclado.dat", "1\n"},
        {"no_reduccion_ruido.dat", "1\n"},
        {"usar_hd.dat", "1\n"},
        {"q_sonido.dat", "0\n"},
        {"volumen.dat", "25\n"},
        {"jitter_buffer.dat", "960\n"},
        {"dev_in.dat", "Micro interno"},
        {"servidor.txt", "sip2.prueba.example"},
        {"opciones.dat", "acceder outlook = 1\npreferir outlook = 1\nauto outlook = 0\n"},
        {"tags.dat", "Casa\nPeña\n\n"},
        {"usar_notificaciones.dat", "1\n"},
        {"nocontactos.dat", "1\n"},
        {"noextensiones.dat", "1\n"},
    };
    EXPECT_EQ(Ficheros(), esperados);
    // The accepted values must also be live in the same object, without building it again.
    EXPECT_EQ(conf.primer_puerto, 40000);
    EXPECT_EQ(conf.tasa_refresco, 15);
    EXPECT_FALSE(conf.modulo_contactos);
    EXPECT_TRUE(conf.modulo_historial);
    for (const char* linea : {"[TConfiguracion::OnAceptar] sonido_teclado=0", "Pongo nosonidotecladoname",
                              "[TConfiguracion::OnAceptar] g722=1", "Pongo usar_hd",
                              "[TConfiguracion::OnAceptar] calidad_audio=0", "[TConfiguracion::OnAceptar] volumen=1",
                              "jitter_buffer = Usar buffer m", "escribimos 960 en ", "servidor = sip2.prueba.example"})
        EXPECT_TRUE(EnLog(linea)) << linea;

    // Back to the defaults: the files go, the always-written ones stay.
    EXPECT_EQ(Acepta([](TConfiguracion& c) {
                  c.sonidoTeclado->SetValue(true);
                  c.reduccionRuido->SetValue(true);
                  c.usarHD->SetValue(false);
                  c.calidadAudio->SetSelection(1);
                  // Entry 2 is saved as 0, and the file has to stay to hold it, because a missing
                  // jitter_buffer.dat reads as 480.
                  c.jitterBuffer->SetSelection(2);
                  c.volumen->SetSelection(2);
                  c.dispositivoEntrada->SetSelection(0);
                  c.servidor->SetSelection(0);
                  c.fijarPuertos->SetValue(false);
                  c.tasaRefresco->SetSelection(2);
                  c.accederOutlook->SetValue(false);
                  c.preferirOutlook->SetValue(false);
                  // The names themselves are not cleared here. Moving the source back to entry 0
                  // is enough for tags.dat to go.
                  c.origenNombres->SetSelection(0);
                  c.usarNotificaciones->SetValue(false);
                  c.modulos->Check(0, true);
                  c.modulos->Check(3, true);
              }),
              wxID_OK);
    const std::map<std::string, std::string> quedan = {
        {"jitter_buffer.dat", "0\n"},
        {"opciones.dat", "acceder outlook = 0\npreferir outlook = 0\nauto outlook = 0\n"},
    };
    EXPECT_EQ(Ficheros(), quedan);
    EXPECT_TRUE(EnLog("Quito usar_hd"));
    EXPECT_TRUE(EnLog("Quito nosonidotecladoname"));

    // At 10 minutes each accepted change writes or removes "tasa.txt" in turn.
    EXPECT_EQ(Acepta([](TConfiguracion& c) { c.borrarRegistro->SetValue(true); }), wxID_OK);
    // The previous accept removed tasa.txt, so this one writes "10\n" and the next removes it
    // again. Both forms read as 10, which is why tasa_refresco does not move.
    EXPECT_EQ(lee_fichero(Ruta("tasa.txt")), "10\n");
    EXPECT_EQ(lee_fichero(Ruta("borrar_registro_al_salir.dat")), "1\n");
    EXPECT_EQ(Acepta([](TConfiguracion& c) { c.borrarRegistro->SetValue(false); }), wxID_OK);
    EXPECT_FALSE(Existe("tasa.txt"));
    EXPECT_EQ(conf.tasa_refresco, 10);
}

TEST_F(Dialogo, NombresPegadosEnUnaLinea)
{
    Nueva();
    EXPECT_EQ(Acepta([](TConfiguracion& c) {
                  c.origenNombres->SetSelection(1);
                  // A maximum of 0 means no limit in wxWidgets, so the field's length limit plays
                  // no part in the result.
                  c.nombreUsuario1->SetMaxLength(0);
                  c.nombreUsuario1->ChangeValue("a\nb");
                  c.nombreUsuario3->ChangeValue("c\r\n");
              }),
              wxID_OK);
    // tags.dat keeps one name per line, so a line break inside a name would push the later names
    // down. The breaks are dropped: "a\nb" becomes "ab" and "c\r\n" becomes "c". The empty second
    // name keeps its line, so "c" is still read as the third.
    EXPECT_EQ(lee_fichero(Ruta("tags.dat")), "ab\n\nc\n");
}

TEST_F(Dialogo, ServidorDePruebasAvisaYSeGuardaSinSufijo)
{
    TConfiguracion& c = Nueva();
    // Adds a fifth entry, index 4, to the four regular servers.
    c.PonerServidorPruebas();
    ASSERT_EQ(Acepta([](TConfiguracion& d) { d.servidor->SetSelection(0); }), wxID_OK);
    // Adding the test server writes servidor.txt by itself. With the file removed, the one found
    // further down can only come from the accept.
    std::filesystem::remove(Ruta("servidor.txt"));
    std::vector<TCajaVista> cajas;
    EXPECT_EQ(Acepta(
                  [&](TConfiguracion& d) {
                      d.servidor->SetSelection(4);
                      // SetSelection raises no event, so the choice event is sent by hand to run
                      // the handler that warns. The same vector goes to Acepta, so a size of one
                      // also proves that accepting asked nothing more.
                      wxTEST_DIALOG(Click(d.servidor, wxEVT_CHOICE), TCaja(wxID_OK, &cajas));
                  },
                  &cajas),
              wxID_OK);
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(cajas[0].titulo, "ATENCION");
    EXPECT_EQ(cajas[0].mensaje, "El servidor sip-pruebas.prueba.example es de pruebas. No lo use a no ser que se lo "
                                "pida el equipo tecnico.");
    // The log shows the entry with its " (pruebas)" suffix, but the file must hold the bare host
    // name, since that is the text read back as the server.
    EXPECT_EQ(lee_fichero(Ruta("servidor.txt")), "sip-pruebas.prueba.example");
    EXPECT_TRUE(EnLog("serv = sip-pruebas.prueba.example (pruebas)"));

    EXPECT_EQ(Acepta([](TConfiguracion& d) { d.servidor->SetSelection(0); }), wxID_OK);
    EXPECT_FALSE(Existe("servidor.txt"));
}

TEST_F(Dialogo, PuertosRechazadosYAceptados)
{
    TConfiguracion& c = Nueva();
    // 1023 and 65526 lie just outside the range of 1024 to 65525 that config_lee_puerto takes from
    // the file. An empty field is refused as well when the fixed ports are on.
    for (const char* malo : {"1023", "", "65526", "9x"}) {
        SCOPED_TRACE(malo);
        std::vector<TCajaVista> cajas;
        const auto antes = Marcas();
        EXPECT_EQ(Acepta(
                      [&](TConfiguracion& d) {
                          d.fijarPuertos->SetValue(true);
                          d.puertoInicial->ChangeValue(malo);
                          // A valid change goes along with the bad port, so that the unchanged
                          // files below show that the port is checked before anything is written.
                          d.usarHD->SetValue(true);
                      },
                      &cajas),
                  kSigueAbierto);
        ASSERT_EQ(cajas.size(), 1u);
        EXPECT_EQ(cajas[0].mensaje, U8("Puerto inválido"));
        EXPECT_EQ(cajas[0].titulo, "ERROR");
        EXPECT_EQ(Marcas(), antes);
        // Zero is the value for ports that are not fixed, and a refused port must not replace it.
        EXPECT_EQ(c.primer_puerto, 0);
    }
    // Each showing starts from the values: the refused ones are gone.
    EXPECT_EQ(Acepta([](TConfiguracion& d) {
                  EXPECT_FALSE(d.fijarPuertos->GetValue());
                  d.fijarPuertos->SetValue(true);
                  // The highest first port accepted. The second one is nine above it, 65534, still
                  // within the port range.
                  d.puertoInicial->ChangeValue("65525");
              }),
              wxID_OK);
    EXPECT_EQ(lee_fichero(Ruta("puerto.txt")), "65525\n");
    EXPECT_EQ(c.primer_puerto, 65525);
}

TEST_F(Dialogo, ElSegundoPuertoSigueAlPrimero)
{
    TConfiguracion& c = Nueva();
    // Fills the controls without showing the dialog, which is enough here because the handlers are
    // called through Click.
    c.PreparaDialogo();
    c.fijarPuertos->SetValue(true);
    // SetValue on a check box changes it silently, so the event is sent separately to make the
    // handler enable the fields.
    EXPECT_TRUE(Click(c.fijarPuertos, wxEVT_CHECKBOX));
    EXPECT_TRUE(c.puertoInicial->IsEnabled() && c.puertoFinal->IsEnabled());
    const struct {
        const char* tecleado;
        const char* final;
    } casos[] = {{"20000", "20009"}, {"2x", "11"}, {"abc", "9"}, {"", ""}};
    // The second port is the leading number of the text plus 9: "20000" gives 20009 and "2x" gives
    // 2 + 9 = 11. Text without a number counts as 0 and gives 9, but an empty field leaves the
    // second one empty.
    for (const auto& caso : casos) {
        c.puertoInicial->SetValue(caso.tecleado); // raises the text event, as typing does
        EXPECT_EQ(c.puertoFinal->GetValue(), caso.final) << caso.tecleado;
    }
    c.puertoInicial->SetValue("30000");
    c.fijarPuertos->SetValue(false);
    EXPECT_TRUE(Click(c.fijarPuertos, wxEVT_CHECKBOX));
    EXPECT_FALSE(c.puertoInicial->IsEnabled() || c.puertoFinal->IsEnabled());
    // Unticking the box only disables the fields. Their text stays, with the second port still at
    // 30000 + 9.
    EXPECT_EQ(c.puertoFinal->GetValue(), "30009");
}

// Every value, and the change-detection text of the controls.
std::vector<std::string> valores(TConfiguracion& c)
{
    std::vector<std::string> r = valores_de(c);
    // valores_de gives the accepted values and LeerConfig the state of the controls, so comparing
    // both tells whether a cancel restored the two sides.
    r.push_back(std::string(c.LeerConfig().utf8_str()));
    return r;
}

void cambia_todo(TConfiguracion& c)
{
    c.usarHD->SetValue(true);
    c.cancelarEco->SetValue(false);
    c.calidadAudio->SetSelection(0);
    c.jitterBuffer->SetSelection(2);
    c.volumen->SetSelection(4);
    c.dispositivoSalida->SetSelection(1);
    c.servidor->SetSelection(3);
    // This changes the server list itself and writes servidor.txt, so a cancel has more to undo
    // here than a selection.
    c.PonerServidorPruebas();
    c.fijarPuertos->SetValue(true);
    c.puertoInicial->SetValue("30000");
    c.tasaRefresco->SetSelection(0);
    c.origenNombres->SetSelection(1);
    c.nombreUsuario2->ChangeValue("Otro");
    c.accederOutlook->SetValue(false);
    // Enabled directly, against what the Outlook handler would do with access off. Together with
    // textoNombre1 below, it makes the enabled states part of what a cancel has to restore.
    c.preferirOutlook->Enable();
    c.autoOutlook->SetValue(true);
    c.borrarRegistro->SetValue(true);
    c.modulos->Check(2, false);
    c.textoNombre1->Enable();
}

// What is accepted is what the getters give, what the files keep for the
// next start, and what the next showing opens with; a showing left without
// accepting changes none of them.
TEST_F(Dialogo, LoAceptadoEsLoQueSeVeDespues)
{
    TConfiguracion& c = Nueva();
    // Kept to prove further down that the accepted values differ from the starting ones. Otherwise
    // the later equalities could hold with nothing saved.
    const auto de_fabrica = valores_de(c);
    wxString aceptado;
    EXPECT_EQ(Acepta([&](TConfiguracion& d) {
                  d.usarHD->SetValue(true);
                  d.cancelarEco->SetValue(false);
                  d.calidadAudio->SetSelection(0);
                  d.jitterBuffer->SetSelection(2);
                  d.volumen->SetSelection(4);
                  // Entry 0 is the default device, so entry 2 is device number 1, as the getter
                  // confirms below.
                  d.dispositivoSalida->SetSelection(2);
                  d.servidor->SetSelection(3);
                  d.fijarPuertos->SetValue(true);
                  d.puertoInicial->SetValue("30000");
                  d.tasaRefresco->SetSelection(0);
                  d.accederOutlook->SetValue(true);
                  // The click runs the handler that enables the two dependent Outlook boxes. It
                  // goes before preferirOutlook is set, in the order a user would follow.
                  EXPECT_TRUE(Click(d.accederOutlook, wxEVT_CHECKBOX));
                  d.preferirOutlook->SetValue(true);
                  d.origenNombres->SetSelection(1);
                  d.nombreUsuario2->ChangeValue("Otro");
                  d.borrarRegistro->SetValue(true);
                  d.usarNotificaciones->SetValue(true);
                  d.modulos->Check(2, false);
                  // Read last, once every control has its final state, because the next showings
                  // must produce this same text.
                  aceptado = d.LeerConfig();
              }),
              wxID_OK);
    EXPECT_TRUE(c.DameG722());
    EXPECT_FALSE(c.DameCancelarEco());
    EXPECT_EQ(c.DameCalidadAudio(), 0);
    EXPECT_EQ(c.DameJitter(), 0);
    EXPECT_EQ(c.DameVolumen(), 10);
    EXPECT_EQ(c.DameDispositivoSalida(), 1);
    EXPECT_EQ(c.DameServidor(), "192.0.2.11");
    EXPECT_EQ(c.primer_puerto, 30000);
    EXPECT_EQ(c.tasa_refresco, 0);
    EXPECT_TRUE(c.DameAccederOutlook() && c.DamePreferirOutlook());
    EXPECT_EQ(c.DameNombreUsuario(2), "Otro");
    EXPECT_TRUE(c.DameBorrarRegistro() && c.DameNotificaciones());
    EXPECT_FALSE(c.modulo_buzon);
    const auto aceptados = valores_de(c);
    EXPECT_NE(aceptados, de_fabrica);

    // The next showing opens on them; a change left unaccepted is not seen,
    // and the showing after it opens on the accepted values again.
    for (int vez = 0; vez < 2; vez++) {
        EXPECT_EQ(Muestra([&] {
                      // Checked before the changes below, so in the second round it shows that
                      // those of the first round were dropped.
                      EXPECT_EQ(c.LeerConfig(), aceptado);
                      // The enabled states are not stored. They have to be worked out again from
                      // Outlook access, the fixed ports and the name source.
                      EXPECT_TRUE(c.preferirOutlook->IsEnabled());
                      EXPECT_TRUE(c.puertoInicial->IsEnabled());
                      EXPECT_TRUE(c.nombreUsuario2->IsEnabled());
                      c.volumen->SetSelection(0);
                      c.modulos->Check(2, true);
                  }),
                  kSigueAbierto);
        EXPECT_EQ(valores_de(c), aceptados);
    }

    // The next start reads the same values from the files.
    TConfiguracion otra(nullptr);
    // This object shares nothing with the first but the folder, so equal values mean that each of
    // them reached a file.
    EXPECT_EQ(valores_de(otra), aceptados);
}

TEST_F(Dialogo, CancelarPreguntaYDeshaceLosCambios)
{
    // Outlook access starts on, which is why preferirOutlook must be enabled again after the
    // cancel even though cambia_todo turns access off.
    Pon("opciones.dat", "acceder outlook = 1\npreferir outlook = 0\nauto outlook = 0\n");
    TConfiguracion& c = Nueva();
    // The controls have to be filled before the snapshot, as it includes their text.
    c.PreparaDialogo();
    const auto antes = valores(c);
    const auto ficheros = Ficheros();

    // Without changes nothing is asked.
    EXPECT_EQ(Muestra([&] { Click(c.cancelar); }), wxID_CANCEL);

    // "No" keeps the dialog open with the change.
    std::vector<TCajaVista> cajas;
    EXPECT_EQ(Muestra([&] {
                  c.usarHD->SetValue(true);
                  wxTEST_DIALOG(Click(c.cancelar), TCaja(wxID_NO, &cajas));
                  EXPECT_TRUE(c.IsModal());
                  EXPECT_TRUE(c.usarHD->GetValue());
              }),
              kSigueAbierto);
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(cajas[0].mensaje, U8("¿Está seguro de que desea cancelar los cambios?"));
    EXPECT_EQ(cajas[0].titulo, U8("Atención"));
    EXPECT_TRUE(cajas[0].estilo & wxYES_NO);
    // With "No" as the default button, a stray Enter keeps the dialog and its changes.
    EXPECT_TRUE(cajas[0].estilo & wxNO_DEFAULT);
    c.usarHD->SetValue(false);

    // "Yes" ends it, and every value is the one from before the showing.
    cajas.clear();
    EXPECT_EQ(Muestra([&] {
                  cambia_todo(c);
                  wxTEST_DIALOG(Click(c.cancelar), TCaja(wxID_YES, &cajas));
              }),
              wxID_CANCEL);
    EXPECT_EQ(cajas.size(), 1u);
    EXPECT_EQ(valores(c), antes);
    EXPECT_FALSE(c.HayServidorPruebas());
    // cambia_todo had added the test server as a fifth entry, so the cancel must take it out of
    // the list and not just move the selection.
    EXPECT_EQ(c.servidor->GetCount(), 4u);
    EXPECT_FALSE(c.puertoInicial->IsEnabled());
    EXPECT_TRUE(c.preferirOutlook->IsEnabled());
    EXPECT_FALSE(c.textoNombre1->IsEnabled());
    EXPECT_TRUE(c.modulos->IsChecked(2));
    // The files are as they were, but for the test server's, which its own operation writes.
    auto despues = Ficheros();
    despues.erase("servidor.txt");
    EXPECT_EQ(despues, ficheros);
}

TEST_F(Dialogo, EscapeYCierrePreguntanLoMismo)
{
    TConfiguracion& c = Nueva();
    c.PreparaDialogo();
    const auto antes = valores(c);
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "cierre");
        std::vector<TCajaVista> cajas;
        bool cerrado_a_mano = false;
        const int r = Muestra([&] {
            // A simulated key goes to whichever window has the keyboard focus, so the dialog must
            // be on screen, raised and focused before it is sent.
            espera_hasta([&] { return c.IsShownOnScreen(); }, 3000);
            Pump(200);
            // Without a pending change the dialog would close at once and there would be no
            // question to answer.
            c.volumen->SetSelection(0);
            c.Raise();
            c.aceptar->SetFocus();
            Pump(100);
            // Escape goes through the keyboard, the close box through the close event.
            auto cierra = [&](std::function<bool()> hecho) {
                if (escape) {
                    wxUIActionSimulator().Char(WXK_ESCAPE);
                    espera_hasta(hecho, 5000);
                    return false;
                }
                return c.Close();
            };
            // The first attempt is answered "No" and waits for the box to be recorded. The second
            // is answered "Yes" and waits for the modal loop to end, so each has its own
            // condition.
            wxTEST_DIALOG(cerrado_a_mano = cierra([&] { return !cajas.empty(); }), TCaja(wxID_NO, &cajas));
            EXPECT_TRUE(c.IsModal());
            EXPECT_EQ(c.volumen->GetSelection(), 0);
            wxTEST_DIALOG(cierra([&] { return !c.IsModal(); }), TCaja(wxID_YES, &cajas));
        });
        EXPECT_EQ(r, wxID_CANCEL);
        // One box per attempt: a single key or close event must not ask twice.
        EXPECT_EQ(cajas.size(), 2u);
        EXPECT_FALSE(cerrado_a_mano);
        EXPECT_EQ(valores(c), antes);
        if (!cajas.empty()) {
            EXPECT_EQ(cajas[0].mensaje, U8("¿Está seguro de que desea cancelar los cambios?"));
        }
    }
    // Hidden, the close box changes nothing.
    EXPECT_TRUE(c.Close());
}

TEST_F(Dialogo, AccesoAOutlookManda)
{
    Pon("opciones.dat", "acceder outlook = 1\npreferir outlook = 1\nauto outlook = 1\n");
    TConfiguracion& c = Nueva();
    c.PreparaDialogo();
    c.accederOutlook->SetValue(false);
    EXPECT_TRUE(Click(c.accederOutlook, wxEVT_CHECKBOX));
    // Switching access off both clears and disables the dependent boxes. Switching it on again
    // only enables them, and the earlier ticks do not come back.
    EXPECT_FALSE(c.preferirOutlook->GetValue() || c.preferirOutlook->IsEnabled());
    EXPECT_FALSE(c.autoOutlook->GetValue() || c.autoOutlook->IsEnabled());
    c.accederOutlook->SetValue(true);
    EXPECT_TRUE(Click(c.accederOutlook, wxEVT_CHECKBOX));
    EXPECT_TRUE(c.preferirOutlook->IsEnabled() && c.autoOutlook->IsEnabled());
    EXPECT_FALSE(c.preferirOutlook->GetValue() || c.autoOutlook->GetValue());
    // The notifications box raises the same handler.
    c.accederOutlook->SetValue(false);
    // The handler looks at the state of the controls and not at which one raised the event. Access
    // was turned off silently just above, so this click is what applies it.
    EXPECT_TRUE(Click(c.usarNotificaciones, wxEVT_CHECKBOX));
    EXPECT_FALSE(c.preferirOutlook->IsEnabled());

    c.origenNombres->SetSelection(1);
    EXPECT_TRUE(Click(c.origenNombres, wxEVT_RADIOBOX));
    EXPECT_TRUE(c.textoNombre2->IsEnabled() && c.nombreUsuario2->IsEnabled());
    c.nombreUsuario2->ChangeValue("queda");
    c.origenNombres->SetSelection(0);
    EXPECT_TRUE(Click(c.origenNombres, wxEVT_RADIOBOX));
    EXPECT_FALSE(c.textoNombre2->IsEnabled() || c.nombreUsuario2->IsEnabled());
    // Unlike the Outlook boxes, the names keep their text while disabled, so switching the source
    // back and forth loses nothing.
    EXPECT_EQ(c.nombreUsuario2->GetValue(), "queda");
}

TEST_F(Dialogo, PistasDeLosNombres)
{
    TConfiguracion& c = Nueva();
    EXPECT_EQ(Muestra([] {}, "12345678901234", "p", "1234567890123", "q", "", ""), kSigueAbierto);
    // The hint of a 14-character user is cut to the first 12, while one of 13 is shown whole.
    // usuarios_voip keeps the full text in both cases.
    EXPECT_EQ(c.nombreUsuario1->GetHint(), "123456789012");
    EXPECT_EQ(c.nombreUsuario2->GetHint(), "1234567890123");
    EXPECT_EQ(c.nombreUsuario3->GetHint(), "");
    EXPECT_EQ(c.usuarios_voip[1], "12345678901234");
    EXPECT_EQ(c.passwords_voip[2], "q");
    // The line end right after "h3 =" is part of the search, so it matches only when the third
    // hint is empty.
    EXPECT_TRUE(EnLog("h1 = 123456789012, h2 = 1234567890123, h3 =\n"));
    EXPECT_TRUE(EnLog("[AUDIO IN 2] Micro interno"));
    EXPECT_TRUE(EnLog("[AUDIO OUT 0] Dispositivo de salida por defecto"));
    // Long texts are kept whole.
    const std::string largo(300, 'u');
    EXPECT_EQ(Muestra([] {}, largo.c_str(), largo.c_str(), nullptr, nullptr, nullptr, nullptr), kSigueAbierto);
    EXPECT_EQ(c.usuarios_voip[1], largo);
    EXPECT_EQ(c.passwords_voip[1], largo);
    EXPECT_EQ(c.usuarios_voip[2], "");
}

// With the folder read-only every old file stays whole, each failure is
// logged with its path, and one box says so; the accepted values are live.
TEST_F(Dialogo, CarpetaDeSoloLectura)
{
    // The seeds make the accept try each kind of change. The volume goes back to its default and
    // the echo marker goes away, so two files should be removed. The rate is to be replaced, and
    // the HD marker is to be created.
    Pon("volumen.dat", "30\n");
    Pon("tasa.txt", "5\n");
    Pon("no_cancelar_eco.dat", "1\n");
    TConfiguracion& c = Nueva();
    const auto ficheros = Ficheros();
    // Read and execute still allow listing and opening, but creating, renaming or removing an
    // entry needs write permission on the folder.
    std::filesystem::permissions(preferencias,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::vector<TCajaVista> cajas;
    int r;
    {
        // Permission bits do not hold root back, so the accept runs within the scope of this
        // object.
        TSinPrivilegios sin;
        r = Acepta(
            [](TConfiguracion& d) {
                d.volumen->SetSelection(2);
                d.cancelarEco->SetValue(true);
                d.usarHD->SetValue(true);
                d.tasaRefresco->SetSelection(4);
            },
            &cajas);
    }
    // Restored before the first ASSERT, which could leave the test early with a folder that cannot
    // be emptied.
    std::filesystem::permissions(preferencias, std::filesystem::perms::owner_all);
    EXPECT_EQ(r, wxID_OK);
    // Five files fail but the user gets a single box. The paths are left to the log.
    ASSERT_EQ(cajas.size(), 1u);
    EXPECT_EQ(cajas[0].mensaje, "No se pudieron guardar algunos ajustes");
    EXPECT_EQ(Ficheros(), ficheros);
    for (const char* f : {"volumen.dat", "tasa.txt", "no_cancelar_eco.dat", "usar_hd.dat", "opciones.dat"})
        EXPECT_TRUE(EnLog(Ruta(f) + ": Permission denied")) << f;
    EXPECT_EQ(c.DameVolumen(), 20);
    EXPECT_EQ(c.tasa_refresco, 20);
    EXPECT_TRUE(c.DameG722());
}

} // namespace
