// The five call-progress sounds: dial tone, ring-back, busy, ringing and the
// call-waiting beep. One sounds at a time; a started sound keeps its flag
// until PararRings, so a sound played once is not started again until
// something stopped the sounds.
#include "base/log.h"
#include "principal/control_llamadas.h"
#include "principal/lineas.h"

namespace {

// Engine rate at which PararRings loads a tone's 16k file; at any other rate it loads the 8k one.
constexpr int kTasaHD = 16000;

} // namespace

// Only tones with their flag set are touched, so a call with nothing sounding just writes its two
// log lines. The flag is cleared even when the tone has no sound object, so that its next start
// gets past the check on the flag.
void TControlLlamadas::PararRings()
{
    escribe_log("\n.. PararRings()");
    const struct {
        TTonoLlamada* tono;
        const char* nombre;
    } tonos[] = {
        {&sonido_180, "sonido_180"},   {&sonido_busy, "sonido_busy"},         {&sonido_tono, "sonido_tono"},
        {&sonido_ring, "sonido_ring"}, {&sonido_beepbeep, "sonido_beepbeep"},
    };
    for (const auto& t : tonos) {
        if (!t.tono->sonando)
            continue;
        escribe_log("\n%s->Stop()", t.nombre);
        if (t.tono->sonido)
            t.tono->sonido->DetenerTodos();
        t.tono->sonando = false;
        // Reloaded at the engine's rate now: the rate may have changed since
        // the sound was loaded.
        escribe_log("\n%s->Create()", t.nombre);
        if (t.tono->sonido)
            t.tono->sonido->Cargar(motor.audio_frecuencia() == kTasaHD ? t.tono->fichero_16k : t.tono->fichero_8k);
    }
    escribe_log("\n.. Fin PararRings()");
}

// PararRings has to run before the flag is set: in the other order it would find the new tone's
// flag up, stop it and clear it. The flag goes up even without a sound object, so the tone counts
// as started either way.
void TControlLlamadas::EmpezarTono(TTonoLlamada& tono, const char* nombre, bool bucle)
{
    PararRings();
    tono.sonando = true;
    escribe_log(bucle ? "\n%s->Play(wxSOUND_ASYNC | wxSOUND_LOOP)" : "\n%s->Play(wxSOUND_ASYNC)", nombre);
    if (tono.sonido)
        tono.sonido->Reproducir(bucle);
}

void TControlLlamadas::EmpezarTonos180()
{
    escribe_log("\n.. EmpezarTonos180()");
    if (sonido_180.sonando) {
        escribe_log("\nYa estan sonando los tonos del 180, salimos.");
        return;
    }
    EmpezarTono(sonido_180, "sonido_180", true);
}

void TControlLlamadas::EmpezarTonosBusy()
{
    escribe_log("\n.. EmpezarTonosBusy()");
    if (sonido_busy.sonando) {
        escribe_log("\nYa estan sonando los tonos de ocupado, salimos.");
        return;
    }
    EmpezarTono(sonido_busy, "sonido_busy", false);
}

void TControlLlamadas::EmpezarTonosDial()
{
    escribe_log("\n.. EmpezarTonosDial()");
    if (sonido_tono.sonando) {
        escribe_log("\nYa estan sonando los tonos de marcar, salimos.");
        return;
    }
    EmpezarTono(sonido_tono, "sonido_tono", true);
}

// The state of the active line picks the sound: a single beep over an established call, a looping
// ring otherwise. The line n itself only feeds the log.
void TControlLlamadas::EmpezarRings(int n)
{
    const char* numero = n >= 1 && n <= NUM_LINEAS ? lineas[n].numero : "";
    escribe_log("\n.. EmpezarRings(%d), con telefono = %s", n, numero);
    // The range is tested first, so lineas is not indexed when no valid line is active.
    const bool hablando = linea_activa >= 1 && linea_activa <= NUM_LINEAS &&
                          (lineas[linea_activa].estado == TEL_ESTABLECIDA_ENTRANTE ||
                           lineas[linea_activa].estado == TEL_ESTABLECIDA_SALIENTE);
    if (hablando) {
        if (sonido_beepbeep.sonando) {
            escribe_log("\nYa estan sonando los beep beep, salimos.");
            return;
        }
        EmpezarTono(sonido_beepbeep, "sonido_beepbeep", false);
        return;
    }
    if (sonido_ring.sonando) {
        escribe_log("\nYa estan sonando los rings, salimos.");
        return;
    }
    EmpezarTono(sonido_ring, "sonido_ring", true);
}

bool TControlLlamadas::SeguirRings()
{
    for (int n = 1; n <= NUM_LINEAS; n++)
        if (lineas[n].estado == TEL_LLAMADA_ENTRANTE) {
            EmpezarRings(n);
            return true;
        }
    return false;
}
