// The shared layout pattern on a miniature layout VMini and its window TMini.
#include "layouts/layout_base.h"
#include "tests/support/wx_prueba.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include <memory>
#include <vector>

namespace {

// Wires miniature windows through TConexiones and counts which events reach which handler. VMini
// connects its widgets to virtual handlers, TMini overrides two of them and writes into a
// TRecuento, and the PatronLayout fixture owns that record so that it can still be read after the
// window is gone. Tests send events with Click or HandleWindowEvent and then compare the counts.
// The later tests use a handler object that dies before its window, compare lay_flags with a table
// of flag sets, and check that U8 keeps accented text.
class VMini : public wxFrame {
public:
    VMini() : wxFrame(nullptr, wxID_ANY, "mini")
    {
        // Destroyed first of the children: its destroy event fires while the frame is half gone.
        primero = new wxPanel(this);
        // Created after primero, so it still exists when that panel's destroy event fires. The
        // three buttons are its children, so a button event that a handler skips travels up to it.
        panel = new wxPanel(this);
        boton1 = new wxButton(panel, wxID_ANY, "1");
        boton2 = new wxButton(panel, wxID_ANY, "2");
        otro = new wxButton(panel, wxID_ANY, "3");
        // The rows name VMini's members, but a call through a pointer to a virtual member picks
        // the override of the finished object, so TMini's versions run although the wiring is done
        // in the base constructor.
        conexiones.Conecta<VMini>(this, {
                                            {this, wxEVT_SIZE, &VMini::OnSize},
                                            {panel, wxEVT_SIZE, &VMini::OnSize},
                                            {boton1, wxEVT_BUTTON, &VMini::OnPulsa},
                                            {boton2, wxEVT_BUTTON, &VMini::OnPulsa},
                                            {otro, wxEVT_BUTTON, &VMini::OnOtro},
                                        });
    }
    wxPanel* primero;
    wxPanel* panel;
    wxButton* boton1;
    wxButton* boton2;
    wxButton* otro;

protected:
    // Skipping leaves the event unhandled, so it goes on to the next handler and, for a button, to
    // the parent window.
    virtual void OnSize(wxSizeEvent& event) { event.Skip(); }
    virtual void OnPulsa(wxCommandEvent& event) { event.Skip(); }
    virtual void OnOtro(wxCommandEvent& event) { event.Skip(); }

    // Destroyed after the body of ~TMini and before the wxFrame destructor deletes the children.
    // Its links are therefore already cut when the children send their last events.
    TConexiones conexiones;
};

// Counts what reached the overrides, beyond the life of the window.
struct TRecuento {
    std::vector<wxObject*> pulsaciones;
    int tamanos = 0;
    // Set by ~TMini, before the base destructors start.
    bool destruyendose = false;
    int tamanos_en_destruccion = 0;
};

class TMini : public VMini {
public:
    explicit TMini(TRecuento& r) : recuento(r) {}
    ~TMini() override { recuento.destruyendose = true; }
    size_t Conexiones() const { return conexiones.Cuantas(); }

protected:
    // Does not skip, so the event ends here and the button's parent never gets it.
    void OnPulsa(wxCommandEvent& event) override { recuento.pulsaciones.push_back(event.GetEventObject()); }
    void OnSize(wxSizeEvent& event) override
    {
        recuento.tamanos++;
        if (recuento.destruyendose)
            recuento.tamanos_en_destruccion++;
        // Skipped after counting so that the window's own size handling still takes place.
        event.Skip();
    }

private:
    // A reference to the fixture's record: the record must outlive the window.
    TRecuento& recuento;
};

class PatronLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        mini = new TMini(recuento);
        // A second listener on the buttons' parent. It sees only the button events that the
        // connected handlers skipped, and skips them in turn.
        mini->panel->Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
            vistos_por_el_padre.push_back(e.GetEventObject());
            e.Skip();
        });
    }
    void TearDown() override
    {
        // Null when the test has already deleted the window itself.
        if (mini)
            mini->Destroy();
        // Destroy on a top-level window only queues the deletion, so the event loop has to run
        // while recuento still exists.
        Pump(20);
    }
    TRecuento recuento;
    TMini* mini = nullptr;
    std::vector<wxObject*> vistos_por_el_padre;
};

TEST_F(PatronLayout, DosOrigenesLleganAlMismoOverrideYElPadreNoLosVe)
{
    EXPECT_TRUE(Click(mini->boton1));
    EXPECT_TRUE(Click(mini->boton2));
    // Compares the sources as pointers and in order: one override served both buttons and can tell
    // them apart by the event object.
    EXPECT_EQ(recuento.pulsaciones, (std::vector<wxObject*>{mini->boton1, mini->boton2}));
    EXPECT_TRUE(vistos_por_el_padre.empty());
}

TEST_F(PatronLayout, UnManejadorSinOverrideDejaPasarElEvento)
{
    // VMini::OnOtro skips and so does the fixture's listener, so nobody has handled the click and
    // Click reports false.
    EXPECT_FALSE(Click(mini->otro));
    EXPECT_EQ(vistos_por_el_padre, (std::vector<wxObject*>{mini->otro}));
    EXPECT_TRUE(recuento.pulsaciones.empty());
}

TEST_F(PatronLayout, CuentaLasConexionesHechas)
{
    // One connection for each row of VMini's table: five rows, although they share three handlers.
    EXPECT_EQ(mini->Conexiones(), 5u);
}

TEST_F(PatronLayout, UnTamanoDuranteLaDestruccionNoLlegaAlOverride)
{
    wxSizeEvent tamano(wxSize(10, 10));
    tamano.SetEventObject(mini->panel);
    // Shows first that the link works while the window lives; without this, the zero at the end
    // could come from missing wiring.
    mini->panel->HandleWindowEvent(tamano);
    EXPECT_EQ(recuento.tamanos, 1);

    // While the frame destroys its children, the first child's destroy event
    // sends a size event to a panel that is still there.
    bool enviado = false;
    // Copied out because the lambda runs when mini is already partly destroyed.
    wxPanel* panel = mini->panel;
    mini->primero->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& e) {
        wxSizeEvent tarde(wxSize(20, 20));
        tarde.SetEventObject(panel);
        panel->HandleWindowEvent(tarde);
        enviado = true;
        e.Skip();
    });
    // A plain delete runs the whole destruction inside this statement, so the locals the lambda
    // captured by reference are still alive.
    delete mini;
    // Keeps TearDown from destroying the window a second time.
    mini = nullptr;
    // Proves that the late event was really sent, so the zero below is not an empty result.
    EXPECT_TRUE(enviado);
    EXPECT_EQ(recuento.tamanos_en_destruccion, 0);
}

// A handler object that wires a window which outlives it.
class VManejador : public wxEvtHandler {
public:
    VManejador(wxButton* boton, int& llamadas) : llamadas(llamadas)
    {
        // The object that handles the event is not a window here, so the button does not own it
        // and can outlive it.
        conexiones.Conecta<VManejador>(this, {{boton, wxEVT_BUTTON, &VManejador::OnPulsa}});
    }
    TConexiones conexiones;

private:
    virtual void OnPulsa(wxCommandEvent&) { llamadas++; }
    // Refers to the test's own counter, which stays readable after the handler is freed.
    int& llamadas;
};

TEST(Conexiones, AlDestruirseNoQuedaNingunaEnLaVentanaQueSobrevive)
{
    auto* marco = new wxFrame(nullptr, wxID_ANY, "sobrevive");
    auto* boton = new wxButton(marco, wxID_ANY, "b");
    int llamadas = 0;
    auto manejador = std::make_unique<VManejador>(boton, llamadas);
    EXPECT_EQ(manejador->conexiones.Cuantas(), 1u);
    Click(boton);
    EXPECT_EQ(llamadas, 1);

    manejador->conexiones.Desconecta();
    EXPECT_EQ(manejador->conexiones.Cuantas(), 0u);
    // With the link cut the click finds no handler, and the count stays at 1.
    Click(boton);
    EXPECT_EQ(llamadas, 1);

    // The destructor does the same; the freed handler object is never called.
    manejador = std::make_unique<VManejador>(boton, llamadas);
    // This handler is destroyed with its connection still in place, unlike the first one, which
    // had been disconnected by hand.
    manejador.reset();
    EXPECT_FALSE(Click(boton));
    EXPECT_EQ(llamadas, 1);
    marco->Destroy();
    Pump(20);
}

// Every flag set of the layouts goes through lay_flags; what it drops, wx
// ignores there (and asserts on), so the layout is the same.
TEST(LayFlags, QuitaLoQueElSizerIgnora)
{
    // Each row gives the sizer's orientation, the flags passed in and the flags expected back. In
    // a horizontal sizer wxALIGN_RIGHT goes, since it lies along the sizer's own direction, while
    // wxALIGN_CENTER_VERTICAL stays. With wxEXPAND the alignments go too, except in the last row,
    // where wxSHAPED keeps them.
    struct {
        int orientacion;
        int entrada;
        int salida;
    } casos[] = {
        {wxHORIZONTAL, wxALL | wxALIGN_CENTER_HORIZONTAL, wxALL},
        {wxHORIZONTAL, wxLEFT | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, wxLEFT | wxALIGN_CENTER_VERTICAL},
        {wxHORIZONTAL, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL, wxEXPAND},
        {wxHORIZONTAL, wxALL | wxALIGN_BOTTOM, wxALL | wxALIGN_BOTTOM},
        {wxVERTICAL, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, wxEXPAND},
        {wxVERTICAL, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL},
        {wxVERTICAL, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM, wxALL},
        {wxVERTICAL, wxLEFT | wxRIGHT | wxEXPAND | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL,
         wxLEFT | wxRIGHT | wxEXPAND},
        {wxVERTICAL, wxEXPAND | wxSHAPED | wxALIGN_RIGHT, wxEXPAND | wxSHAPED | wxALIGN_RIGHT},
    };
    auto* marco = new wxFrame(nullptr, wxID_ANY, "flags");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.entrada);
        auto* sizer = new wxBoxSizer(c.orientacion);
        EXPECT_EQ(lay_flags(sizer, c.entrada), c.salida);
        // No wx assertion (each would fail the test).
        sizer->Add(new wxPanel(marco), 0, lay_flags(sizer, c.entrada), 1);
        // The sizer was never set on the frame, so nothing else frees it. Deleting it leaves the
        // panel alone, which belongs to the frame.
        delete sizer;
    }
    // A grid cell can align its content in both directions, so nothing is dropped here.
    wxGridSizer rejilla(2, 2, 0, 0);
    EXPECT_EQ(lay_flags(&rejilla, wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL),
              wxALL | wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL);
    marco->Destroy();
    Pump(10);
}

// Global because the toolkit takes a plain function as its assert handler, which cannot carry a
// counter of its own.
int asserts_vistos = 0;

void cuenta_assert(const wxString&, int, const wxString&, const wxString&, const wxString&)
{
    asserts_vistos++;
}

// The toolkit's check is live here, so a flag that slips past lay_flags shows.
TEST(LayFlags, SinEllaElToolkitAvisa)
{
    auto* marco = new wxFrame(nullptr, wxID_ANY, "flags");
    wxAssertHandler_t anterior = wxSetAssertHandler(cuenta_assert);
    asserts_vistos = 0;
    wxBoxSizer sizer(wxHORIZONTAL);
    sizer.Add(new wxPanel(marco), 0, wxALL | wxALIGN_RIGHT, 1);
    // Put back straight after the one call that should assert, so that later assertions reach the
    // usual handler again.
    wxSetAssertHandler(anterior);
    EXPECT_GT(asserts_vistos, 0);
    marco->Destroy();
    Pump(10);
}

TEST(U8, ConservaLosTextosNoAscii)
{
    // Counts characters and not bytes: the text has 5 characters but takes 6 bytes in UTF-8,
    // because the accented letter needs two.
    EXPECT_EQ(U8("Buzón").length(), 5u);
    EXPECT_EQ(U8("¿Olvidó su contraseña?").length(), 22u);
    EXPECT_EQ(U8("Buzón").utf8_string(), "Buzón");
}

} // namespace
