// What a contacts panel does with each reply, without windows: whether the
// reply counts, what it changes in memory and in the cache file, and what
// the list must show afterwards. The panel adds the timers, the events and
// the list; the tests drive this layer against the local service.
//
// A reply counts only when the transfer succeeded with status 200 and the
// reply file reads as an XML document: anything else is an error for every
// action and leaves memory and the cache file as they were.
#pragma once
#include "contacts/datos_contactos.h"
#include "contacts/servicio_web_contactos.h"

#include <cstdint>
#include <string>
#include <vector>

// The status of a reply.
struct TEstadoRespuesta {
    bool legible = false;  // transfer good and the file an XML document
    bool error = true;     // an unreadable reply, or an "error" of "1"
    wxString msgerr;
    bool sin_permisos = false; // its "msgerr" says "No tiene permisos"
    int32_t id = -1;           // its "id" or "gid"; -1 when none
    wxString gnombre;
};

// What a changes merge did, for the list and the photo queue.
struct TCambiosContactos {
    std::vector<int32_t> eliminados;   // removed from memory (their photo files deleted)
    std::vector<int32_t> nuevos;       // inserted
    std::vector<int32_t> modificados;  // replaced
    std::vector<int32_t> fotos;        // changed digest: to download again
    bool escrito = false;              // the cache's rewrite from memory was handed to the writer
    bool recargado = false;            // memory was read again from the cache instead
};

class TSincronizacionContactos {
public:
    explicit TSincronizacionContactos(TDatosContactos& datos) : datos(datos) {}

    // The status parse. sincronizando is the sync timer's state, updated in
    // the order the reply's elements say: an "error" other than "1" starts it,
    // a "msgerr" with "No tiene permisos" stops it. The time stamps a good
    // reply carries go into memory, and into the cache file when
    // escribir_sellos. A reply that is an error is deleted. The reply of a
    // listing (lista) must be a contacts document: another root makes it
    // unreadable.
    TEstadoRespuesta leerEstado(const TResultadoContactos& r, bool& sincronizando, bool escribir_sellos = true,
                                bool lista = false);
    // The upload's status: the contact's new digest into memory.
    TEstadoRespuesta leerEstadoSubirFoto(const TResultadoContactos& r, int32_t id);

    // CT_LISTAR: a good reply becomes the cache (atomic rename), unless
    // another instance holds the lock; then the existing cache is read.
    // Returns whether memory was (re)loaded from the cache.
    bool aplicarListar(const TResultadoContactos& r, bool& sincronizando);
    // CT_LISTAR_CAMBIOS: merged into memory and written with the time stamps
    // in one store; under another holder's lock the cache is only reloaded
    // (and not written, not even its time stamps).
    // False when the reply was an error (nothing changed).
    bool aplicarCambios(const TResultadoContactos& r, bool& sincronizando, TCambiosContactos& cambios);
    // Merges ContactosCambios into memory only.
    void CompararMapsContactos(TCambiosContactos& cambios);
    // CT_INSERTAR: the new contact (the reply's id) into memory and, with
    // the reply's time stamps, into the cache in one rewrite. Its id, or -1
    // when the reply was an error or the contact could not be made.
    int32_t aplicarInsertar(const TResultadoContactos& r, bool& sincronizando);
    // CT_ACTUALIZAR of the event's id: memory, then the cache's element
    // replaced together with the time stamps in one rewrite. False when
    // nothing changed.
    bool aplicarActualizar(const TResultadoContactos& r, bool& sincronizando);
    // CT_ELIMINAR of the event's id: from the cache file and memory.
    bool aplicarEliminar(const TResultadoContactos& r, bool& sincronizando);
    // CT_VACIAR: memory emptied, photo files deleted and the cache written
    // from memory (when this instance holds the lock).
    bool aplicarVaciar(const TResultadoContactos& r, bool& sincronizando);
    // CT_BAJAR_FOTO: the picture placed as "foto_<id>.jpg" (0600, atomically)
    // only when the download was good and is not an XML status; otherwise
    // the reply is deleted so that a later listing asks again. The photo's
    // path, or empty.
    std::string aplicarBajarFoto(const TResultadoContactos& r);

    // Memory edits after a good reply.
    bool insertarContactoRAM(int32_t id, const wxString& query);
    bool modificarContactoRAM(int32_t id, const wxString& query);
    bool insertarGrupoRAM(int32_t gid, const wxString& nombre);
    bool actualizarNombreGrupoRAM(int32_t gid, const wxString& nombre);

    // Set by a reply whose "msgerr" says "No tiene permisos"; the panel clears it.
    bool sin_permisos = false;

private:
    TDatosContactos& datos;
};

// Deletes a file when it exists; logs a failure.
void borrarFicheroContactos(const std::string& ruta);
