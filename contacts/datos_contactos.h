// The data side of one account's contacts panel, without windows: the
// collections of contact and group records, the enciphered XML cache that
// keeps them between runs and its in-place edits, the phone-number index
// that names callers, and the account's lock. TPanelContactos owns one and
// forwards its methods of the same names. GUI thread only.
//
// Log lines carry the panel's method names, "%s:%d " first.
#pragma once
#include "contacts/contacto.h"
#include "contacts/escritor_cache.h"

#include <libxml/tree.h>
#include <wx/string.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TDatosContactos {
public:
    // Group 0 "Todos los contactos" is in GruposActuales from the start.
    TDatosContactos();
    // Waits for the cache writes, then gives the lock up (liberarLock).
    ~TDatosContactos();
    TDatosContactos(const TDatosContactos&) = delete;
    TDatosContactos& operator=(const TDatosContactos&) = delete;

    // The account (user name). Changing it gives up the lock of the old one
    // and counts as not holding any until comprobarLock.
    void ponerPrincipal(const wxString& cuenta);
    const wxString& principal() const { return cuenta; }
    // The account's cache file; empty for an account refused for file names.
    std::string ficheroCache() const;

    // ---- Records and groups ----
    TMapaContactos ContactosActuales;
    TMapaContactos ContactosCambios;
    TMapaGrupos GruposActuales;
    TMapaGrupos GruposCambios;
    TCacheTelefonos cache_telefonos;

    static wxString dameEtiquetaTipo(int codigo, bool telefono) { return ::dameEtiquetaTipo(codigo, telefono); }
    // Merges GruposCambios into GruposActuales when the last changes reply
    // carried a root "grupos_id"; false when it did not (nothing changes).
    bool fusionarGruposRAM();
    // The group filter's rows; the counts of GruposActuales are set.
    TListaGrupos rehacerListaGrupos(int32_t seleccionado);

    // ---- Root values of the document ----
    wxString bd;
    bool puede_cambiar = false;
    bool restriccion_grupos = false;
    int64_t ult_modificado_timestamp = 0;
    int64_t ult_eliminado_timestamp = 0;
    // Whether the last changes reply read had a root "grupos_id".
    bool cambios_con_grupos = false;
    // The cache is on disk but its last read failed for a passing reason
    // (no key just then, too many open files): memory is not the cache, so
    // MapToXML leaves the file alone until a read succeeds.
    bool cache_sin_leer = false;

    // ---- The XML document ----
    // sonActuales: the account's cache into ContactosActuales, GruposActuales
    // and the index (nombreFichero is only logged); otherwise the file
    // nombreFichero (a changes reply) into ContactosCambios and GruposCambios.
    // False when the file gives no document: the contact maps are then empty.
    bool XMLToMap(bool sonActuales, const wxString& nombreFichero);
    // The same from deciphered bytes.
    bool XMLToMapBytes(bool sonActuales, const std::string& claro);
    // What XMLToMapBytes read on another store (a worker's, of the reply
    // that became the cache when sonActuales) taken as XMLToMap would have
    // read it here: its contacts, and the index with them, replace these;
    // its groups and the root values it carried are added. leido is left
    // spent.
    void tomarLectura(bool sonActuales, TDatosContactos& leido);
    // The document of memory, serialised (indented, UTF-8).
    std::string documentoXML() const;
    // Stores documentoXML as the account's cache file. aparte: a copy of
    // memory is handed to the writer thread, which serialises and stores it;
    // true once handed over.
    bool MapToXML(bool aparte = false);

    // In-place edits of the cache file: each reads it, changes the tree and
    // stores it again. A cache that gives no document stays as it is.
    // Inside a lote they are gathered and made later, off this thread, in
    // one rewrite; they then give true.
    bool insertarContactoXML(const TContacto& c);
    bool quitarContactoXML(int32_t id);           // whether one was removed
    bool quitarFotoXML(int32_t id);
    bool quitarEliminadosXML();                   // ids ContactosActuales marks eliminado
    bool quitarCambiadosXML();                    // ids of ContactosCambios
    bool insertarCambiadosXML();                  // ContactosCambios not marked eliminado
    bool insertarGrupoXML(const TGrupo& g);
    bool quitarGrupoXML(int32_t gid);             // whether memory had it; handed to the writer
    bool actualizarNombreGrupoXML(const TGrupo& g);
    bool asignarGrupoIdXML(int32_t id_contacto, int32_t id_grupo);  // whether it was appended
    bool quitarGrupoIdXML(int32_t id_contacto, int32_t id_grupo);   // whether one was removed
    bool actualizarTimestampsXML();

    // The lote of one reply's handling: the edits made between abreLote and
    // the matching cierraLote are handed to the writer thread together, so
    // that the change and its time stamps are one rewrite and the window
    // never waits for it. Reading the cache, writing it from memory, an
    // edit outside a lote and the change of account wait for the writer
    // first (esperaEscrituras), so the cache read is always the one written.
    void abreLote();
    void cierraLote();
    void esperaEscrituras();
    // Edits gathered or handed over and not yet on disk.
    bool escrituraPendiente();

    // ---- Query string ----
    static TContacto queryStringToContacto(const wxString& query);

    // ---- Phone-number index ----
    void rehacerCacheTelefonos();
    // The id of the contact that owns the number (compared by digits), or -1.
    int32_t dameIdTelefono(const std::string& numero);
    // The owner's photo file, or empty when there is none on disk.
    wxString dameFotoTelefono(const std::string& numero);
    // "nombre apellidos" of the owner (the blank always there), or empty.
    wxString dameNombreTelefono(const wxString& numero);

    // ---- Lock ----
    // True while another instance holds the account's lock.
    bool bloqueado = true;
    // Checks, takes or refreshes the lock and sets bloqueado.
    void comprobarLock();
    // Deletes the lock file when this store holds it and the file still
    // holds the stamp it wrote last.
    void liberarLock();

private:
    // Deciphered bytes (null: none) into the maps; the elements read under
    // the root. bien: they were a well-formed document (else nothing is read
    // but group 0).
    int cargar(bool sonActuales, const std::string* claro, bool& bien);
    // Reads the cache, applies edita and stores the result when edita says
    // it changed something; gives whether it did. Inside a lote: gathered.
    // edita owns what it reads: it may run on the writer thread.
    bool editaCache(const char* metodo, std::function<bool(xmlNode*)> edita);
    // The same made now, after what was handed over and with the lote's.
    bool editaCacheAhora(const char* metodo, std::function<bool(xmlNode*)> edita);
    // The contact whose digits match, scanning ContactosActuales; -1 none.
    int32_t buscaPorDigitos(const std::string& numero) const;
    bool escribeSello(const std::string& ruta, bool crear, long long sello);

    wxString cuenta;
    unsigned raiz_leida = 0;   // the root values the last document read carried
    std::string sello_escrito; // the lock text this store wrote last
    int lote = 0;              // open lotes (they nest)
    std::vector<TEdicionCache> pendientes;
    TEscritorCache escritor;
};
