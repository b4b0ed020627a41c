// The contact editor: one window per contacts panel, hidden between uses,
// that shows a contact (view page), edits or creates one (edit page),
// deletes it, puts it into groups and gives it a photo. It keeps no record
// of its own: the panel fills it field by field, and every change goes back
// to the panel as one contacts action (CT_*), whose reply reloads the editor.
// GUI thread only. The rows are in filas_contacto.cpp, the photo in
// foto_contacto.cpp.
#pragma once
#include "contacts/filas_contacto.h"
#include "layouts/vformcontactos.h"

#include <wx/arrstr.h>

#include <cstdint>
#include <vector>

class IPanelContactos;
class INavegador;
class TEditarGrupos;
class wxWindow;

// The view page's location and organisation summaries, built one field at a
// time in the loading order (a step reads the fields set before it).
struct TResumenesContacto {
    wxString localizacion, organizacion;

    void direccion(const wxString& t) { localizacion = t; }
    void codigoPostal(const wxString& t, bool hay_direccion);
    void poblacion(const wxString& t, bool hay_codigo_postal, bool hay_direccion);
    // Only for a province found among the choice's entries.
    void provincia(const wxString& t);
    void pais(const wxString& t);
    void puesto(const wxString& t) { organizacion = t; }
    void organizacionDe(const wxString& t);
};

// The entry of entradas that equals t without regard to case (accented
// capitals included); -1 when none does.
int buscarEntradaSinCaso(const wxArrayString& entradas, const wxString& t);

class TFormContactos : public VFormContactos {
public:
    TFormContactos(IPanelContactos* panel, wxWindow* padre);
    ~TFormContactos() override;

    // Hidden (closed, its contact deleted), it hides its groups editor too:
    // the editor would act for a contact no longer shown.
    bool Show(bool mostrar = true) override;

    void limpiarFormulario(bool nuevo);
    void ponerModoVer();
    void ponerModoEditar();
    void setId(int32_t n);
    void setRestriccionGrupos(bool v) { restriccionGrupos = v; }
    void setPuedeCambiar(bool v);
    void setSoloLectura(bool v);
    void setNombre(const wxString& t);
    void setApellidos(const wxString& t);
    void setDireccion(const wxString& t);
    void setCodigoPostal(const wxString& t);
    void setPoblacion(const wxString& t);
    void setProvincia(const wxString& t);
    void setPais(const wxString& t);
    void setPuesto(const wxString& t);
    void setOrganizacion(const wxString& t);
    void setNotas(const wxString& t);
    void mostrarSecciones();

    // Rows.
    void anadirTelefono(const wxString& numero, const wxString& etiqueta);
    void anadirEmail(const wxString& direccion, const wxString& etiqueta);
    void anadirExtra(const wxString& primero, const wxString& segundo);
    // Removes the row whose key field is clave; unless forzado, the only
    // row of a list is emptied instead.
    void quitarTelefono(wxTextCtrl* clave, bool forzado);
    void quitarEmail(wxTextCtrl* clave, bool forzado);
    void quitarExtra(wxTextCtrl* clave, bool forzado);
    // The type code of a label: 0 to 20, "Trabajo" 0 and "Casa" 1, any other text 21.
    static int dameTipoEtiqueta(const wxString& etiqueta);
    static bool esEtiquetaPersonalizada(const wxString& etiqueta, bool telefono);

    // Photo.
    void setFoto(const wxString& ruta);
    // A finished download: shown only when id is the contact shown.
    void setFotoPosterior(const wxString& ruta, const wxString& id);

    // The form's content as the contact query string; empty (after telling
    // the user) when the first name is empty.
    wxString dameQueryString();

    // Who opens "mailto:" addresses; not owned, may be null.
    void ponerNavegador(INavegador* n) { navegador = n; }

    // What the panel and the tests read.
    const wxString& dameId() const { return id; }
    const wxString& dameRutaFoto() const { return rutaFoto; }
    bool esNuevo() const { return nuevo; }
    TEditarGrupos* dameEditarGrupos() const { return editarGrupos; }
    static wxString rutaFotoPorDefecto();

    std::vector<FilaExtra> filasExtra;
    std::vector<FilaTelefono> filasTelefono;
    std::vector<FilaEmail> filasEmail;

protected:
    void OnClose(wxCloseEvent& event) override;
    void editarOnButtonClick(wxCommandEvent& event) override;
    void gruposOnButtonClick(wxCommandEvent& event) override;
    void eliminarOnButtonClick(wxCommandEvent& event) override;
    void fotoOnEnterWindow(wxMouseEvent& event) override;
    void fotoOnMotion(wxMouseEvent& event) override;
    void modFotoOnButtonClick(wxCommandEvent& event) override;
    void modFotoOnLeaveWindow(wxMouseEvent& event) override;
    void modFotoOnMotion(wxMouseEvent& event) override;
    void nombreOnText(wxCommandEvent& event) override;
    void apellidosOnText(wxCommandEvent& event) override;
    void mismoNombreOnHyperlink(wxHyperlinkEvent& event) override;
    void mismoTelefonoOnHyperlink(wxHyperlinkEvent& event) override;
    void mismoEmailOnHyperlink(wxHyperlinkEvent& event) override;
    void guardarOnButtonClick(wxCommandEvent& event) override;
    void cancelarOnButtonClick(wxCommandEvent& event) override;

private:
    // Row handlers, bound per row.
    void anadirTelefonoOnButtonClick(wxCommandEvent& event);
    void anadirEmailOnButtonClick(wxCommandEvent& event);
    void anadirExtraOnButtonClick(wxCommandEvent& event);
    void quitarTelefonoOnButtonClick(wxTextCtrl* clave);
    void quitarEmailOnButtonClick(wxTextCtrl* clave);
    void quitarExtraOnButtonClick(wxTextCtrl* clave);
    void telefonoOnText(wxCommandEvent& event);
    void emailOnText(wxCommandEvent& event);
    void telefonoNoEditableOnClick(wxMouseEvent& event);
    void emailNoEditableOnClick(wxMouseEvent& event);
    void ponerCursorMano(wxMouseEvent& event);
    void ponerCursorFlecha(wxMouseEvent& event);
    void conectaCursor(wxWindow* w);

    void comprobarMismoNombre();
    void comprobarMismoTelefono(wxTextCtrl* campo);
    void comprobarMismoEmail(wxTextCtrl* campo);
    // One duplicate warning: shown with its text when n >= 1, hidden otherwise.
    void ponerAviso(wxHyperlinkCtrl* enlace, const wxString& t, const char* formato, wxString* repetido);
    void buscarEnPanel(const wxString& texto);

    // One of the two pages in place of the other, the focus kept in the window.
    void muestraPagina(wxWindow* mostrar, wxWindow* ocultar);
    void elegirFoto();
    void ocultarBotonFoto();
    int32_t idNumero() const;

    IPanelContactos* panel;
    TEditarGrupos* editarGrupos = nullptr;
    INavegador* navegador = nullptr;
    wxString id;
    wxString rutaFoto;
    bool restriccionGrupos = false;
    bool soloLectura = false;
    bool nuevo = false;
    bool puedeCambiar = false;
    wxString telefonoRepetido, emailRepetido;
    TResumenesContacto resumenes;
    wxBitmap iconoMas, iconoCruz;
};
