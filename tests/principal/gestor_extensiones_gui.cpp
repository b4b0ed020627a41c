// The extension chooser of "Desviar" under a window manager, with real key
// presses and clicks: an entry picked with the mouse goes with Enter, and
// Down from the empty field starts at the first entry.
#include "principal/dialogos.h"
#include "principal/lineas.h"
#include "tests/principal/ventana_prueba.h"

#include <dlfcn.h>
#include <wx/combobox.h>
#include <wx/timer.h>

#include <functional>
#include <string>

namespace {

// Whether the chooser's list is open (GTK's "popup-shown" of the combo box).
bool ListaAbierta(wxComboBox* c)
{
    using TLee = void (*)(void* objeto, const char* propiedad, ...);
    static const auto lee = reinterpret_cast<TLee>(dlsym(RTLD_DEFAULT, "g_object_get"));
    int abierta = 0;
    if (lee && c->GetHandle())
        lee(c->GetHandle(), "popup-shown", &abierta, nullptr);
    return abierta != 0;
}

class ExtensionesGestor : public TPruebaVentanaLimpia {
protected:
    // Account 1 an extension of a PBX with a call ringing on line 1, its
    // chooser filled: "Desviar" is on.
    void Prepara()
    {
        Construye();
        CopiarCampo(usuario_voip[1], "600111111.100");
        registrado_ok[1] = 1;
        for (int n = 1; n <= NUM_LINEAS; n++) {
            LimpiarLinea(n);
            linea_a_usuario[n] = 1;
        }
        principal->HabilitarPaginas();
        principal->notebookPrincipal->SetSelection(0);
        lineas[1].estado = TEL_LLAMADA_ENTRANTE;
        lineas[1].rio = 1;
        CopiarCampo(lineas[1].callid, "callid-1");
        CopiarCampo(lineas[1].numero, "611222333");
        linea_activa = 1;
        dialogo_extensiones[1]->Vaciar();
        dialogo_extensiones[1]->InsertarExtensiones({{"101", "Recepción"}, {"102", "Ventas"}});
        principal->RefrescarInterfaz();
        muestra(principal);
        ASSERT_TRUE(principal->botonSK2->IsEnabled());
    }

    // Clicks "Desviar" and runs en_dialogo once the chooser is shown, inside
    // its modal loop; then waits for the loop to end.
    void Desvia(const std::function<void(TDialogExtensiones*)>& en_dialogo)
    {
        TDialogExtensiones* d = dialogo_extensiones[1];
        bool hecho = false;
        wxTimer reloj;
        reloj.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (hecho || !d->IsShownOnScreen() || !d->IsActive())
                return;
            hecho = true;
            reloj.Stop();
            Pump(100);
            en_dialogo(d);
            // Anything left open ends here, as the user's Escape would.
            if (d->IsModal()) {
                espera_hasta([d] { return !d->IsModal(); }, 3000);
                if (d->IsModal())
                    d->EndModal(wxID_CANCEL);
            }
        });
        reloj.Start(50);
        ClicDeRaton(principal->botonSK2);
        ASSERT_TRUE(espera_hasta([&] { return hecho && !d->IsModal(); }, 20000)) << "the chooser never showed";
        reloj.Stop();
    }
};

} // namespace

TEST_F(ExtensionesGestor, EnterTomaLaEntradaElegidaYAbajoEmpiezaPorLaPrimera)
{
    Prepara();
    ASSERT_FALSE(HasFatalFailure());
    wxUIActionSimulator simulador;
    // Down pressed veces in the emptied field: the entry it leaves there.
    auto abajo = [&](int veces, const char* entrada) {
        return [&simulador, veces, entrada](TDialogExtensiones* d) {
            d->opciones->SetValue("");
            d->opciones->SetFocus();
            espera_hasta([d] { return wxWindow::FindFocus() && wxGetTopLevelParent(wxWindow::FindFocus()) == d; });
            for (int k = 0; k < veces; k++) {
                const wxString antes = d->opciones->GetValue();
                simulador.Char(WXK_DOWN);
                espera_hasta([d, &antes] { return d->opciones->GetValue() != antes; }, 3000);
            }
            EXPECT_EQ(d->opciones->GetValue(), wxString::FromUTF8(entrada));
        };
    };
    const struct {
        const char* nombre;
        std::function<void(TDialogExtensiones*)> elige; // leaves the entry in the field
        int extension;
    } casos[] = {
        {"a pick with the mouse, then Enter",
         [&](TDialogExtensiones* d) {
             // The list opens below the field from its button at the right.
             const wxRect campo = d->opciones->GetScreenRect();
             ClicEn(wxPoint(campo.GetRight() - 8, campo.y + campo.height / 2));
             ASSERT_TRUE(espera_hasta([d] { return ListaAbierta(d->opciones); }, 3000)) << "the list did not open";
             ClicEn(wxPoint(campo.x + 40, campo.GetBottom() + 14));
             ASSERT_TRUE(espera_hasta(
                 [d] { return d->opciones->GetValue() == wxString::FromUTF8("Ext. 101 - Recepción"); }, 3000))
                 << d->opciones->GetValue();
         },
         101},
        {"Down from the empty field, then Enter", abajo(1, "Ext. 101 - Recepción"), 101},
        {"Down twice from the empty field, then Enter", abajo(2, "Ext. 102 - Ventas"), 102},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const size_t antes = motor->desvios.size();
        Desvia([&](TDialogExtensiones* d) {
            c.elige(d);
            simulador.Char(WXK_RETURN);
            ASSERT_TRUE(espera_hasta([d] { return !d->IsModal(); }, 3000)) << "Enter did not close the chooser";
        });
        ASSERT_EQ(motor->desvios.size(), antes + 1) << "no divert order was sent";
        EXPECT_EQ(motor->desvios.back(), c.extension);
    }
}
