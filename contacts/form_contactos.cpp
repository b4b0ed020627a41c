// Placeholder of the contact editor: the window without its behaviour.
#include "contacts/form_contactos.h"

TFormContactos::TFormContactos(IPanelContactos*, wxWindow* padre) : VFormContactos(padre) {}

void TFormContactos::limpiarFormulario(bool) {}
void TFormContactos::ponerModoVer() {}
void TFormContactos::ponerModoEditar() {}
void TFormContactos::setId(int32_t) {}
void TFormContactos::setRestriccionGrupos(bool) {}
void TFormContactos::setPuedeCambiar(bool) {}
void TFormContactos::setSoloLectura(bool) {}
void TFormContactos::setNombre(const wxString&) {}
void TFormContactos::setApellidos(const wxString&) {}
void TFormContactos::setDireccion(const wxString&) {}
void TFormContactos::setCodigoPostal(const wxString&) {}
void TFormContactos::setPoblacion(const wxString&) {}
void TFormContactos::setProvincia(const wxString&) {}
void TFormContactos::setPais(const wxString&) {}
void TFormContactos::setPuesto(const wxString&) {}
void TFormContactos::setOrganizacion(const wxString&) {}
void TFormContactos::setNotas(const wxString&) {}
void TFormContactos::mostrarSecciones() {}
void TFormContactos::anadirTelefono(const wxString&, const wxString&) {}
void TFormContactos::anadirEmail(const wxString&, const wxString&) {}
void TFormContactos::anadirExtra(const wxString&, const wxString&) {}
void TFormContactos::setFoto(const wxString&) {}
void TFormContactos::setFotoPosterior(const wxString&, const wxString&) {}
void TFormContactos::ponerNavegador(INavegador*) {}
