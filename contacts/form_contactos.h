// The contact editor of one contacts panel: one window, hidden between uses,
// filled field by field by the panel and asking the panel for the web
// service's actions.
#pragma once
#include "layouts/vformcontactos.h"

#include <cstdint>

class IPanelContactos;
class INavegador;

class TFormContactos : public VFormContactos {
public:
    TFormContactos(IPanelContactos* panel, wxWindow* padre);

    void limpiarFormulario(bool nuevo);
    void ponerModoVer();
    void ponerModoEditar();
    void setId(int32_t id);
    void setRestriccionGrupos(bool valor);
    void setPuedeCambiar(bool valor);
    void setSoloLectura(bool valor);
    void setNombre(const wxString& texto);
    void setApellidos(const wxString& texto);
    void setDireccion(const wxString& texto);
    void setCodigoPostal(const wxString& texto);
    void setPoblacion(const wxString& texto);
    void setProvincia(const wxString& texto);
    void setPais(const wxString& texto);
    void setPuesto(const wxString& texto);
    void setOrganizacion(const wxString& texto);
    void setNotas(const wxString& texto);
    void mostrarSecciones();
    void anadirTelefono(const wxString& numero, const wxString& etiqueta);
    void anadirEmail(const wxString& direccion, const wxString& etiqueta);
    void anadirExtra(const wxString& primero, const wxString& segundo);
    void setFoto(const wxString& ruta);
    void setFotoPosterior(const wxString& ruta, const wxString& id);
    void ponerNavegador(INavegador* navegador);
};
