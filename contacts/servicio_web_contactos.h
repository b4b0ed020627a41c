// One action of the contacts web service ("apicontactos2") in a worker
// thread: the request built from the action's arguments and the panel's
// account data, the reply stored in a reply file of the contacts folder
// (enciphered like the cache, a photo as received), and a completion event
// back to the panel, which handles it on the GUI thread.
//
// The worker is joinable and owned by its panel: the panel joins and frees
// it at its completion, and on destruction sets the cancel flag every
// request reads and joins the running ones, so no completion ever reaches a
// destroyed panel.
#pragma once
#include "base/cliente_http.h"
#include "contacts/datos_contactos.h"

#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum : int {
    CT_LISTAR = 12001,
    CT_LISTAR_CAMBIOS = 12002,
    CT_INSERTAR = 12003,
    CT_ELIMINAR = 12004,
    CT_ACTUALIZAR = 12005,
    CT_BAJAR_FOTO = 12006,
    CT_INSERTAR_GRUPO = 12007,
    CT_ELIMINAR_GRUPO = 12008,
    CT_ASIGNAR_GRUPO_ID = 12009,
    CT_SUBIR_FOTO_ID = 12010,
    CT_ELIMINAR_FOTO_ID = 12011,
    CT_VACIAR = 12012,
    CT_ACTUALIZAR_NOMBRE_GRUPO = 12013,
    CT_QUITAR_GRUPO_ID = 12014,
};

// Identifier of the completion event (type wxEVT_COMMAND_ENTER).
constexpr int kEventoContactos = 12345;

extern const char* const kRutaApiContactos; // "/cgi-bin/brisanter2/apicontactos2"

// The "accion" text of an action code; empty for any other code.
const char* nombreAccionContactos(int accion);

// What the worker read of a listing's reply, so that the window parses
// nothing of it: the status elements of its root and its contacts.
struct TLecturaRespuesta {
    bool documento = false; // the reply is an XML document
    std::string raiz;       // its root element's name
    // The root's status elements in order ("error", "msgerr", "id", "gid",
    // "gnombre" and the time stamps) with their texts.
    std::vector<std::pair<std::string, std::string>> estado;
    // A CT_LISTAR read as the cache it becomes, a CT_LISTAR_CAMBIOS as a
    // changes reply; bien: they were a well-formed document.
    TDatosContactos contactos;
    bool bien = false;
};

// The status of a document (null: none) into l.
void leerEstadoDocumento(const xmlDoc* doc, TLecturaRespuesta& l);

// What a completion carries besides the action code (the event's integer),
// the id (its long value) and the text (its string).
struct TResultadoContactos {
    int accion = 0;
    long id = 0;
    wxString texto;
    // CT_INSERTAR: the picture to upload after the insertion, or empty. A
    // field of its own, so that no contact text can name a file.
    wxString foto;
    std::string fichero;     // the reply file's full path; empty when none was made
    bool fichero_escrito = false; // the reply body is whole in the file
    THttpResultado http;     // the transfer's result; Ok() false: an error for every action
    wxString cuenta;         // the account and the panel's generation the
    uint64_t generacion = 0; // request was made for
    uint64_t peticion = 0;   // the owner's number of this request
    // A listing's reply as the worker read it; null for the other actions.
    std::shared_ptr<TLecturaRespuesta> lectura;
};

// The completion event: a command event whose payload travels with it (also
// through the clone of a queued event) and is freed with the last copy.
class TEventoContactos : public wxCommandEvent {
public:
    explicit TEventoContactos(std::shared_ptr<TResultadoContactos> r);
    wxEvent* Clone() const override { return new TEventoContactos(*this); }
    const std::shared_ptr<TResultadoContactos>& Resultado() const { return resultado; }

private:
    std::shared_ptr<TResultadoContactos> resultado;
};

// The transfer limits of every contacts request (10 s to connect, 120 s in
// all by default); tests shorten them.
void contactos_pon_limites(long conexion_s, long total_s);

class TServicioWebContactos : public wxThread {
public:
    // destino: receiver of the completion. semaforo_fotos, when given, is
    // waited on around a picture download. cancelado, when given, ends the
    // request (and the wait) early once it reads true. cuenta/generacion of
    // the payload are principal and generacion.
    TServicioWebContactos(wxEvtHandler* destino, const wxString& principal, const wxString& password,
                          const wxString& bd, bool modo_grupos, const wxString& remitente, bool es_voip, int accion,
                          const wxString& primero, const wxString& segundo, int64_t ult_modificado_timestamp,
                          int64_t ult_eliminado_timestamp, wxSemaphore* semaforo_fotos, const std::string& mac,
                          const std::string& from, const std::string& version, int contador,
                          uint64_t generacion = 0, const std::atomic<bool>* cancelado = nullptr);
    ~TServicioWebContactos() override;

    // The request of this action, fields in order; the panel's data only.
    THttpPeticion Peticion();
    const char* DevolverNombreAccion() const { return nombreAccionContactos(accion); }
    // The owner's number of this request, given back in the completion.
    uint64_t numero_peticion = 0;

protected:
    ExitCode Entry() override;

private:
    // Makes the reply file (O_EXCL, 0600) and gives its descriptor, -1 on failure.
    int DevolverNombreFichero(std::string& ruta);
    void AnadirCampo(THttpCampos& campos, const std::string& clave, const wxString& valor);
    void AnadirCampo(THttpCampos& campos, const std::string& clave, const std::string& valor);
    void AnadirFoto(THttpCampos& campos, const wxString& ruta);
    void Envia(std::shared_ptr<TResultadoContactos> r);
    std::shared_ptr<TLecturaRespuesta> leeLista(const std::string& cuerpo) const;
    bool EsperaSemaforo();

    wxEvtHandler* destino;
    wxSemaphore* semaforo_fotos;
    const std::atomic<bool>* cancelado;
    wxString principal, password, bd, remitente, primero, segundo;
    bool es_voip, modo_grupos, multipart = false;
    int accion, contador;
    int64_t ult_modificado_timestamp, ult_eliminado_timestamp;
    std::string mac, from, version;
    uint64_t generacion;
};
