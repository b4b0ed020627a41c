// A sound device lost during a call: each tick asks the engine to open it
// again, the status bar says it is gone while it is, and shows again what it
// showed before once the sound is back, unless something else was shown since.
#include "tests/principal/control_prueba.h"

namespace {

const std::string kSalida = "Error de audio: se ha perdido el dispositivo de salida \"default\" (Input/output error)";
const std::string kEntrada = "Error de audio: se ha perdido el dispositivo de entrada \"Casco\" (No such device)";

class AvisoDispositivos : public TControlPrueba {
protected:
    void SetUp() override { Registradas({"600111111"}); }
};

TEST_F(AvisoDispositivos, LaBarraDiceLaPerdidaMientrasDuraYVuelveASuTextoCuandoVuelveElSonido)
{
    enum Suceso { PierdeSalida, PierdeEntrada, VuelveTodo, OtroTexto };
    const struct {
        const char* nombre;
        std::vector<std::pair<Suceso, std::string>> pasos; // each, then the bar after a tick
    } casos[] = {
        {"vuelve", {{PierdeSalida, kSalida}, {VuelveTodo, "Conectada"}}},
        {"otro texto entre medias se queda",
         {{PierdeSalida, kSalida}, {OtroTexto, "Otra cosa"}, {VuelveTodo, "Otra cosa"}}},
        {"las dos y vuelven juntas",
         {{PierdeSalida, kSalida}, {PierdeEntrada, kEntrada}, {VuelveTodo, "Conectada"}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        motor.RecuperaDispositivos();
        Tick(TickVacio());
        vista.PonerEstado("Conectada");
        for (const auto& [suceso, barra] : c.pasos) {
            switch (suceso) {
            case PierdeSalida:
                motor.PierdeDispositivo(false, "default", "Input/output error");
                break;
            case PierdeEntrada:
                motor.PierdeDispositivo(true, "Casco", "No such device");
                break;
            case VuelveTodo:
                motor.RecuperaDispositivos();
                break;
            case OtroTexto:
                vista.PonerEstado("Otra cosa");
                break;
            }
            const int revisiones = motor.revisiones;
            for (int k = 0; k < 3; k++) {
                Tick(TickVacio());
                EXPECT_EQ(U(vista.estado), barra) << k;
            }
            EXPECT_EQ(motor.revisiones, revisiones + 3) << "every tick asks for the lost devices again";
        }
    }
}

// A call's devices that fail to open once its start has returned (the
// engine's thread opened them late): the tick shows the box a failed start
// shows, once for each such start.
TEST_F(AvisoDispositivos, UnArranqueQueFallaTardeMuestraSuCaja)
{
    const struct {
        int error;
        const char* caja;
    } casos[] = {{-7, "No se pudo iniciar el dispositivo de entrada de audio (micrófono)"},
                 {-8, "No se pudo iniciar el dispositivo de salida de audio"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.error);
        vista.mensajes.clear();
        motor.dispositivos.arranques_fallidos++;
        motor.dispositivos.error_arranque = c.error;
        for (int k = 0; k < 3; k++) {
            Tick(TickVacio());
            vista.EjecutarPendientes();
        }
        ASSERT_EQ(vista.mensajes.size(), 1u);
        EXPECT_EQ(vista.mensajes[0].titulo, "Error");
        EXPECT_EQ(vista.mensajes[0].texto, c.caja);
    }
    // Two calls on the devices that failed: a box for each, as two failed starts.
    vista.mensajes.clear();
    motor.dispositivos.arranques_fallidos += 2;
    for (int k = 0; k < 3; k++) {
        Tick(TickVacio());
        vista.EjecutarPendientes();
    }
    EXPECT_EQ(vista.mensajes.size(), 2u);
}

} // namespace
