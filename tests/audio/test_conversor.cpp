/*
 * Tests the conversion between 8 and 16 kHz that a line applies to its frames in place. The
 * converters remember past samples, so the tests look at what that memory does: it must not cross
 * between lines, and it makes a line's first output shorter. The tests hold the engine's lock
 * around the conversions, which don't take it themselves.
 */
#include "tests/audio/motor_prueba.h"

#include <cmath>
#include <cstring>

namespace {

class Conversor : public TPruebaMotor {
protected:
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        ola_pon_fabrica(&falsa);
    }
};

// The 0.7 phase offset keeps the tone from starting on a zero sample.
void tono(int16_t* frame, int n, int hz_muestreo, double amplitud = 30000)
{
    for (int i = 0; i < n; i++)
        frame[i] = static_cast<int16_t>(amplitud * sin(2 * M_PI * 1117 * i / hz_muestreo + 0.7));
}

TEST_F(Conversor, CadaLineaTieneLosSuyos)
{
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 2);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    int16_t frame[480];
    for (int vuelta = 0; vuelta < 3; vuelta++) {
        tono(frame, 480, 16000);
        // The last argument is the output's size in bytes: 480 for 240 samples at 8 kHz, 960 for
        // 480 samples at 16 kHz.
        ASSERT_EQ(convierte_16_a_8(1, frame, 480), 1);
        tono(frame, 240, 8000);
        ASSERT_EQ(convierte_8_a_16(1, frame, 960), 1);
    }
    // Line 2's converters carry none of line 1's loud history.
    int16_t silencio[480] = {};
    ASSERT_EQ(convierte_16_a_8(2, silencio, 480), 1);
    for (int i = 0; i < 240; i++)
        ASSERT_EQ(silencio[i], 0) << i;
    int16_t silencio8[480] = {};
    ASSERT_EQ(convierte_8_a_16(2, silencio8, 960), 1);
    for (int i = 0; i < 480; i++)
        ASSERT_EQ(silencio8[i], 0) << i;
}

TEST_F(Conversor, LaPrimeraConversionDeUnaLineaDejaLaColaACero)
{
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    const struct {
        int (*f)(int, int16_t*, int);
        // The missing samples are left as zeros at the end: 480 - 440 = 40 going up and 240 - 221
        // = 19 going down. The second case is short again after the first has run twice, so each
        // direction has a converter of its own.
        int entrada, salida, generadas; // samples; the first call gives fewer
        int hz;
    } casos[] = {{convierte_8_a_16, 240, 480, 440, 8000}, {convierte_16_a_8, 480, 240, 221, 16000}};
    for (const auto& c : casos) {
        for (int vuelta = 0; vuelta < 2; vuelta++) {
            SCOPED_TRACE(testing::Message() << c.salida << " vuelta " << vuelta);
            int16_t frame[480];
            tono(frame, c.entrada, c.hz, 10000);
            ASSERT_EQ(c.f(1, frame, c.salida * 2), 1);
            int ceros_al_final = 0;
            while (ceros_al_final < c.salida && frame[c.salida - 1 - ceros_al_final] == 0)
                ceros_al_final++;
            if (vuelta == 0)
                EXPECT_EQ(ceros_al_final, c.salida - c.generadas);
            else
                EXPECT_LT(ceros_al_final, 3);
        }
    }
}

TEST_F(Conversor, A8KHzNoSeConvierte)
{
    pasa_a_8KHz();
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    int16_t frame[480];
    tono(frame, 480, 8000);
    int16_t copia[480];
    memcpy(copia, frame, sizeof frame);
    // With the engine at 8 kHz both functions return 0 and must leave the frame untouched.
    EXPECT_EQ(convierte_16_a_8(1, frame, 480), 0);
    EXPECT_EQ(convierte_8_a_16(1, frame, 960), 0);
    EXPECT_EQ(memcmp(frame, copia, sizeof frame), 0);
    EXPECT_EQ(inicializa_conversor_frec(0), -1);
}

} // namespace
