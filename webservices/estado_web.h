// What the main window keeps per account about its web fetches: for each
// kind the reading flag, the time of the last read, the reply file, the
// failure of the last request and the running worker; the history
// timestamp, the request counters and the voicemail page. One closing flag
// ends every running request, and the object joins every worker before it
// goes, so that nothing is ever posted to a window that is gone.
#pragma once
#include "webservices/trabajadores_web.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reads less than this many seconds apart, of the same account, are refused.
constexpr int64_t kLecturaReciente = 59;

// The recent-read rule: the slot still holds the same account (byte for
// byte) and now - ultima (signed, reloj_ahora()) is below kLecturaReciente.
bool web_leido_hace_poco(const std::string& registrado, const std::string& usuario, int64_t ultima);

enum class TPermisoLectura { Si, YaLeyendo, HacePoco };

// Removes the reply files a killed phone left in the private temporary
// folder (this user's regular files only). Called once at start by the
// running instance, before any fetch. How many were removed.
int web_quita_restos();

// One kind of fetch for users 1 to 3 (element 0 unused).
class TLecturasWeb {
public:
    // prefijo: of the reply files ("historial", "buzones", ...).
    explicit TLecturasWeb(const char* prefijo);
    ~TLecturasWeb();
    TLecturasWeb(const TLecturasWeb&) = delete;
    TLecturasWeb& operator=(const TLecturasWeb&) = delete;

    // Whether a fetch of user nuser's account usuario may start now;
    // registrado: the account the slot held before the latest sign-in.
    TPermisoLectura Permitida(int nuser, const std::string& registrado, const std::string& usuario) const;
    // Makes the reply file into fichero[nuser] and sets the flag: the open
    // descriptor for the worker, or -1 (flag clear, reason logged).
    int Prepara(int nuser);
    // Runs the worker made with that descriptor and owns it. False when it
    // does not start: the flag is cleared and the file removed. A worker of
    // the same user still running (its flag was cleared by a new sign-in) is
    // set aside: its completion will be ignored.
    bool Arranca(int nuser, std::unique_ptr<TTrabajadorWeb> hilo);
    // On a completion event (its client data is the worker): joins and frees
    // the worker, notes whether the request failed (the event's extra long)
    // and takes what the worker read into lectura. False when the event is
    // of a worker set aside, whose reply is then dropped: no reader runs for it.
    bool Termina(int nuser, bool fallo, const void* hilo);
    bool Termina(const wxCommandEvent& evento);
    // The reader's end: flag cleared, reply file and what was read of it
    // gone, read time now.
    void Leido(int nuser);
    // Joins every running worker (the owner has set the closing flag first).
    void Espera();

    const char* const prefijo;
    bool leyendo[4] = {};
    int64_t ultima_lectura[4] = {};
    std::string fichero[4];
    bool fallo[4] = {}; // the last request had no good reply
    std::string motivo[4]; // and why, briefly (UTF-8)
    TLecturaWeb lectura[4]; // what its worker read of the last good reply

private:
    std::unique_ptr<TTrabajadorWeb> hilos[4];
    std::vector<std::unique_ptr<TTrabajadorWeb>> apartados;
};

class TEstadoWeb {
public:
    TEstadoWeb() = default;
    ~TEstadoWeb();
    TEstadoWeb(const TEstadoWeb&) = delete;
    TEstadoWeb& operator=(const TEstadoWeb&) = delete;

    // Ends every running request and joins its worker; later fetches end at
    // once. Within about a second: the client asks the flag at each progress
    // check.
    void Cierra();
    // The kind a completion event (15480 to 15484) belongs to; null for others.
    TLecturasWeb* DeEvento(int id);
    // "Actualizar contactos, buzón e historial": the account's reads forgotten
    // (history, voicemail, extensions, contacts) and its counters back to 0.
    void Olvida(int nuser);
    static bool UsuarioValido(int nuser) { return nuser >= 1 && nuser <= 3; }

    std::atomic<bool> cerrando{false};
    TLecturasWeb historial{"historial"};
    TLecturasWeb buzones{"buzones"};
    TLecturasWeb extensiones{"extensiones"};
    TLecturasWeb nombre_voip{"nombre_voip"};
    // Listening to or deleting voicemail: one at a time per account.
    TLecturasWeb acciones_buzon{"buzones"};
    struct TAccionBuzon {
        bool escuchar = false; // else a deletion
        bool releer = false;   // the list is read again afterwards
        std::string estado;    // the status text before it, put back after
    };
    TAccionBuzon accion_buzon[4];
    int64_t ultima_lectura_contactos[4] = {};
    int64_t timestamp_historial[4] = {}; // 0: no history read yet
    int contador_historial[4] = {};
    int contador_buzones[4] = {};
    int pagina_buzon[4] = {1, 1, 1, 1};
    int mensajes_por_pagina = 15;
    int total_buzon[4] = {};
    int no_escuchados[4] = {};
};
