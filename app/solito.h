// Single-instance guard: the running instance listens on a loopback port and
// keeps its number in a port file; a second start sends it "Despierta" and
// ends. "Termina hilo" on the same port ends the listener.
#pragma once
#include <sys/types.h>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <map>

// The wake-up target that every guard of the process posts through. Guards
// may outlive the main window (and each other), so they hold it shared and
// the application calls Quitar before it deletes the window. At exit, after
// terminar_hilo has sent "Termina hilo" to port P, EsperarFin(P, ~2000) lets
// the guard's thread finish before the process tears the toolkit down.
class TDestinoSolito {
public:
    // The window that receives the wake-up events; nullptr as Quitar.
    void Poner(wxEvtHandler* destino);
    // From now on nothing is posted.
    void Quitar();
    // Posts wxEVT_COMMAND_ENTER with this id and int 1 to the window, if any.
    // Returns whether it was posted.
    bool Publicar(int id);

    // Set by a guard's own thread once it listens on puerto, and when it has gone.
    void AnotarEscucha(int puerto);
    void AnotarFin(int puerto);
    // Waits at most ms for the guard listening on puerto, and then its
    // thread, to be gone; true when no guard of this process listens there
    // (any more).
    bool EsperarFin(int puerto, int ms);

private:
    std::mutex cerrojo;
    std::condition_variable fin;
    wxEvtHandler* destino = nullptr;
    // Port → kernel id of the guard thread listening there, and of those
    // that have reported their end but may still be running.
    std::map<int, pid_t> escuchando, terminando;
};

// Detached: once started it deletes itself when its thread ends; a guard
// that was never started is deleted by its owner.
class TSolito : public wxThread {
public:
    TSolito(int id, const wxString& mi_nombre_app);
    ~TSolito() override;

    wxString dame_nombre_fichero() const;

    // 1: nobody there; 0: another instance was there and has been sent
    // "Despierta"; -1: the port file holds no port, or no socket could be made.
    int comprobar();

    // Sends "Termina hilo" to the port in the file fichero. 1: no file, no
    // port in it, or nothing listens there; 0: sent (its port in *puerto when
    // given); -1: no socket. Needs no guard object: the guard may be gone.
    static int terminar_hilo(const wxString& fichero, int* puerto = nullptr);

    // Both before Run.
    void PonerPrincipal(std::shared_ptr<TDestinoSolito> destino);
    // First port tried instead of a random one.
    void PonerPuertoInicial(int puerto_inicial);

protected:
    ExitCode Entry() override;

private:
    int puerto_aleatorio();
    void borra_fichero_si_es_mio();

    std::shared_ptr<TDestinoSolito> principal;
    wxString nombre_fichero;
    int puerto = 0;
    int id;
    int socket_escucha = -1;

    int puerto_inicial = 0;
    // What this guard did to the port file, so that its end removes only
    // what is still its own.
    bool fichero_vaciado = false;
    int puerto_escrito = -1;
    bool anotado = false;
    // Of its own: the SIP stack's rand() sequence is not to be reseeded here.
    std::minstd_rand aleatorio;
};
