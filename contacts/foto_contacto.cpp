// The contact editor's photo: shown on both pages, chosen, changed or
// deleted through the panel's photo actions. The editor neither scales nor
// stores pictures; the panel keeps the local copy "foto_<id>.jpg".
#include "base/log.h"
#include "base/rutas.h"
#include "contacts/ficheros_contactos.h"
#include "contacts/form_contactos.h"
#include "contacts/ipanel_contactos.h"
#include "contacts/servicio_web_contactos.h"
#include "layouts/caja_mensaje.h"
#include "layouts/recursos.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/image.h>

#include <unistd.h>

namespace {

// Prefix of this file's log lines, which name the class and then the line.
const char* const kClase = "TFormContactos";

std::string u8(const wxString& s)
{
    return std::string(s.utf8_str());
}

bool legible(const wxString& ruta)
{
    return access(u8(ruta).c_str(), R_OK) == 0;
}

} // namespace

void TFormContactos::setFoto(const wxString& ruta)
{
    escribe_log("%s:%d ruta = %s\n", kClase, __LINE__, u8(ruta).c_str());
    // Any format the toolkit decodes, told by its content, at its own size.
    wxBitmap bitmap;
    wxImage imagen;
    // When the read fails, bitmap stays invalid and both pages are given an empty picture, not the
    // one shown before.
    if (lay_lee_imagen(ruta, imagen, kFotoContactoMaxima))
        bitmap = wxBitmap(imagen);
    escribe_log("%s:%d foto legible = %d\n", kClase, __LINE__, bitmap.IsOk() ? 1 : 0);
    fotoVer->SetBitmap(bitmap);
    foto->SetBitmap(bitmap);
    if (ruta != rutaFotoPorDefecto())
        rutaFoto = ruta;
    modFoto->SetLabel(U8("Modificar"));
    Layout();
}

// The user may have opened another contact while the download ran. Both ids are compared as text:
// the panel formats its number with "%d", so contact 12 arrives as "12".
void TFormContactos::setFotoPosterior(const wxString& ruta, const wxString& id_contacto)
{
    escribe_log("%s:%d id=%s\n", kClase, __LINE__, u8(id_contacto).c_str());
    if (id_contacto == id)
        setFoto(ruta);
}

// The button replaces the picture under the pointer, and ocultarBotonFoto swaps them back. Each
// swap needs a new layout, since Show and Hide alone do not rearrange the page.
void TFormContactos::fotoOnEnterWindow(wxMouseEvent&)
{
    foto->Hide();
    modFoto->Show();
    scrollEditar->Layout();
}

// Does the same as an entry for a pointer already over the picture; a drag with a button held
// changes nothing.
void TFormContactos::fotoOnMotion(wxMouseEvent& event)
{
    if (event.ButtonIsDown(wxMOUSE_BTN_ANY))
        return;
    foto->Hide();
    modFoto->Show();
    scrollEditar->Layout();
}

void TFormContactos::modFotoOnLeaveWindow(wxMouseEvent&)
{
    ocultarBotonFoto();
}

void TFormContactos::modFotoOnMotion(wxMouseEvent& event)
{
    escribe_log("%s:%d Hay evento del raton id=%d\n", kClase, __LINE__, event.GetId());
}

void TFormContactos::ocultarBotonFoto()
{
    foto->Show();
    modFoto->Hide();
    scrollEditar->Layout();
}

// The chosen file is shown at once, before the service has it. After a successful upload the panel
// downloads the photo and hands it back through setFotoPosterior.
void TFormContactos::elegirFoto()
{
    wxFileDialog dialogo(this, U8("Seleccione foto"), wxEmptyString, wxEmptyString,
                         U8("Archivos de imagen|*.bmp;*.gif;*.png;*.jpg;*.jpeg"), wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                         wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialogo.ShowModal() != wxID_OK)
        return;
    const wxString elegida = dialogo.GetPath();
    setFoto(elegida);
    // A new contact keeps the path for its insertion; a stored one uploads
    // the file now, as it is.
    if (!id.empty() && panel)
        panel->CrearHiloServicioWebContactos(CT_SUBIR_FOTO_ID, id, elegida);
}

void TFormContactos::modFotoOnButtonClick(wxCommandEvent&)
{
    escribe_log("%s:%d modFotoOnButtonClick\n", kClase, __LINE__);
    const wxString guardada = GetContactosPath() + "foto_" + id + ".jpg";
    // Deletion is offered only when there is a readable local copy; otherwise the click goes
    // straight to the file dialog.
    if (wxFileName::FileExists(guardada) && legible(guardada)) {
        TCajaMensaje pregunta(this, U8("¿Desea cambiar la foto o eliminarla?"), U8("Cambiar/Eliminar Foto"),
                              wxYES_NO | wxCANCEL | wxICON_QUESTION);
        // With these labels wxID_YES means change and wxID_NO means delete; another answer leaves
        // the photo alone.
        pregunta.SetYesNoCancelLabels(U8("&Cambiar"), U8("&Eliminar"), U8("&Cancelar"));
        const int r = pregunta.ShowModal();
        if (r == wxID_YES) {
            elegirFoto();
        } else if (r == wxID_NO) {
            TCajaMensaje seguro(this, U8("¿Está seguro de eliminar la foto?"), U8("Eliminar Foto"),
                                wxOK | wxCANCEL | wxICON_QUESTION);
            if (seguro.ShowModal() == wxID_OK) {
                setFoto(rutaFotoPorDefecto());
                if (!id.empty() && panel)
                    panel->CrearHiloServicioWebContactos(CT_ELIMINAR_FOTO_ID, id, wxEmptyString);
            }
        }
    } else {
        elegirFoto();
    }
    // A modal dialog can take the pointer away without a leave event reaching the button, so the
    // picture is put back whatever the answer.
    ocultarBotonFoto();
}
