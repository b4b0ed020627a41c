// The main window's small dialogs: the about box, each account's extension
// chooser, the do-not-disturb duration and the headset advice.
#pragma once
#include "layouts/vdialogos.h"
#include "webservices/extensiones.h"

#include <vector>

class IMotorTelefonia;

// The close box of the small dialogs: a modal one ends with wxID_CANCEL.
void CerrarDialogoConCancelar(wxDialog* dialogo);

// Built for one showing.
class TAbout : public VAbout {
public:
    explicit TAbout(wxWindow* padre);

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnOkClick(wxCommandEvent& event) override;
};

// One per account, owned by the main window.
class TDialogExtensiones : public VDialogOpciones {
public:
    explicit TDialogExtensiones(wxWindow* padre);

    void Vaciar();
    // Appends "Ext. <numero> - <etiqueta>" for each, in one step: the list's
    // cost grows with each append the toolkit is given on its own.
    void InsertarExtensiones(const std::vector<TExtensionWeb>& extensiones);
    // The chosen extension: -1 for an empty text, 0 for text without digits.
    int DameExtension();

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnOkClick(wxCommandEvent& event) override;

private:
    // Enter takes the text as OK does, wherever the focus is (the entry, or
    // the list's button after a pick with the mouse); Down in an empty field
    // starts at the first entry.
    void OnTecla(wxKeyEvent& event);
    TConexiones conexiones_propias;
};

// One for the process, parented to the main window; it forgets itself when
// destroyed with it.
class TDialogNoMol : public VDialogNoMol {
public:
    static TDialogNoMol* DameInstancia(wxWindow* padre);
    ~TDialogNoMol() override;

    // Set by the button that closed it: 0 no end, 360, 60, 30, 15; -1 cancelled.
    int minutos = -1;

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnPermanenteClick(wxCommandEvent& event) override;
    void On6HorasClick(wxCommandEvent& event) override;
    void On1HoraClick(wxCommandEvent& event) override;
    void On30MinutosClick(wxCommandEvent& event) override;
    void On15MinutosClick(wxCommandEvent& event) override;
    void OnCancelarClick(wxCommandEvent& event) override;

private:
    explicit TDialogNoMol(wxWindow* padre);
    void Termina(int m);

    static TDialogNoMol* instancia;
};

// The headset advice; one for the process, parented to the main window.
class TAuriculares : public VAuriculares {
public:
    // motor: where the accounts' brands are asked for the wiki link (none:
    // the web-office brand's site).
    static TAuriculares* DameInstancia(wxWindow* padre, IMotorTelefonia* motor = nullptr);
    ~TAuriculares() override;

    // Shows it modally unless siempre is false and its marker exists; the
    // dialog's result, or wxID_NONE when it was not shown.
    int Mostrar(bool siempre);
    // What the close box and "Cerrar" do: the marker follows the check box,
    // then the dialog ends with wxID_OK.
    void Cerrar();

protected:
    void OnClose(wxCloseEvent& event) override;
    void OnCerrarClick(wxCommandEvent& event) override;

private:
    TAuriculares(wxWindow* padre, IMotorTelefonia* motor);
    // The layout leaves the text on one line per paragraph, wider than the
    // dialog: it is wrapped to the width the frame gives it.
    void AjustaTexto();

    IMotorTelefonia* motor;
    static TAuriculares* instancia;
};
