// The four workers that fetch an account's web data (history, one voicemail
// page, display name, extensions), each one request into the reply file its
// owner has made and read there on the worker's own thread, and the one that
// listens to or deletes voicemail. Each always posts its completion event, joinable threads
// owned and joined by whoever starts them, ended early through the owner's
// closing flag.
#pragma once
#include "base/cliente_http.h"
#include "webservices/buzon.h"
#include "webservices/extensiones.h"
#include "webservices/historial.h"

#include <wx/event.h>
#include <wx/thread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Identifier and integer of each completion event (wxEVT_COMMAND_ENTER). Its
// text is the user's number ("%i"), its extra long 1 when the request failed
// (no reply, or a status other than 200), its client data the worker.
enum {
    ID_HILO_BUZONES = 15480,
    ID_HILO_HISTORIAL = 15481,
    ID_HILO_NOMBRE_VOIP = 15482,
    ID_HILO_EXTENSIONES = 15483,
    ID_HILO_ACCION_BUZON = 15484
};

// User names and passwords are cut to this many bytes.
constexpr size_t kCuentaWebMaxima = 511;

// What a worker read from its good reply, on its own thread: plain data for
// the window, which only fills its lists with it. Only its kind's part is set.
struct TLecturaWeb {
    bool legible = false; // the reply was read (the XML kinds: it was XML)
    TRespuestaHistorial historial;
    TRespuestaBuzon buzon;
    std::string nombre; // the display name; empty: the reply names nobody
    std::vector<TExtensionWeb> extensiones;
};

// Called with the completion event's id on a worker's thread once its
// request had a good reply, just before the worker reads it (the voicemail
// actions read nothing); empty: nothing. Tests hold a reading there.
using TAlLeerWeb = std::function<void(int evento)>;
void web_pon_al_leer(TAlLeerWeb al_leer);

class TTrabajadorWeb : public wxThread {
public:
    ~TTrabajadorWeb() override;

    int Evento() const { return evento; }
    int Usuario() const { return nuser; }
    const std::string& Fichero() const { return fichero; }
    // Why the request failed (UTF-8, brief); empty when it did not. Read
    // once the worker has been joined, as is what it read.
    const std::string& Motivo() const { return motivo; }
    TLecturaWeb& Lectura() { return lectura; }

protected:
    // The texts that tell the workers apart in the log.
    struct TTextos {
        const char* clase;    // "CurlHistorialThread"
        const char* creado;   // "Hilo creado"
        const char* entrada;  // "CurlHistorialThread::Entry()"
        const char* fichero;  // "guardaremos el historial en "
        bool log_hecho;       // logs "curl_easy_perform() hecho"
    };

    // fd: the open reply file, which the worker closes. cancelado, when not
    // null, is read at each progress check of the transfer.
    TTrabajadorWeb(const TTextos& textos, int evento, wxEvtHandler* destino, int nuser, const std::string& usuario,
                   const std::string& password, int fd, const std::string& fichero,
                   const std::atomic<bool>* cancelado);

    ExitCode Entry() override;
    // The worker's work on its thread; true when it failed. By default the
    // request of Peticion into the reply file.
    virtual bool Trabaja(unsigned long id);
    // Reads the good reply in the closed reply file into lectura; by
    // default nothing is read.
    virtual void Lee() {}
    // The request, built on the worker's thread.
    virtual THttpPeticion Peticion() const = 0;
    // The parameters line of the log.
    virtual void LogParametros(unsigned long id) const = 0;

    const TTextos textos;
    const int evento;
    wxEvtHandler* const destino;
    const int nuser;
    const std::string usuario;
    const std::string password;
    int fd;
    const std::string fichero;
    const std::atomic<bool>* const cancelado;
    std::string motivo;
    TLecturaWeb lectura;
};

class CurlHistorialThread : public TTrabajadorWeb {
public:
    // timestamp 0 or below: the last seven days. bd 10: the alternative host.
    CurlHistorialThread(wxEvtHandler* destino, int nuser, const std::string& usuario, const std::string& password,
                        int64_t timestamp, int bd, int fd, const std::string& fichero, int contador,
                        const std::atomic<bool>* cancelado);

protected:
    void Lee() override;
    THttpPeticion Peticion() const override;
    void LogParametros(unsigned long id) const override;

private:
    int64_t timestamp;
    int bd;
    int contador;
};

class CurlBuzonesThread : public TTrabajadorWeb {
public:
    CurlBuzonesThread(wxEvtHandler* destino, int nuser, const std::string& usuario, const std::string& password,
                      int pagina, int mpp, int fd, const std::string& fichero, int contador,
                      const std::atomic<bool>* cancelado);

protected:
    // At most the mpp entries asked for; the total as the page can hold it.
    void Lee() override;
    THttpPeticion Peticion() const override;
    void LogParametros(unsigned long id) const override;

private:
    int pagina;
    int mpp;
    int contador;
};

class CurlNombreVoipThread : public TTrabajadorWeb {
public:
    CurlNombreVoipThread(wxEvtHandler* destino, int nuser, const std::string& usuario, const std::string& password,
                         int fd, const std::string& fichero, const std::atomic<bool>* cancelado);

protected:
    void Lee() override;
    THttpPeticion Peticion() const override;
    void LogParametros(unsigned long id) const override;
};

class CurlExtensionesThread : public TTrabajadorWeb {
public:
    CurlExtensionesThread(wxEvtHandler* destino, int nuser, const std::string& usuario, const std::string& password,
                          int fd, const std::string& fichero, const std::atomic<bool>* cancelado);

protected:
    void Lee() override;
    THttpPeticion Peticion() const override;
    void LogParametros(unsigned long id) const override;
};

// Listens to one message (downloaded into buzon_ruta_descarga(); the reply
// file stays empty) or deletes one or several (the reply, not read, goes
// into the reply file). Its completion fails when the message is not there
// or the deletion was not accepted.
class CurlAccionBuzonThread : public TTrabajadorWeb {
public:
    enum class TAccion { escuchar, eliminar };
    CurlAccionBuzonThread(wxEvtHandler* destino, int nuser, const std::string& usuario, const std::string& password,
                          TAccion accion, std::vector<std::string> ficheros, int fd, const std::string& fichero,
                          const std::atomic<bool>* cancelado);

protected:
    bool Trabaja(unsigned long id) override;
    THttpPeticion Peticion() const override;
    void LogParametros(unsigned long id) const override;

private:
    TAccion accion;
    std::vector<std::string> ficheros;
};
