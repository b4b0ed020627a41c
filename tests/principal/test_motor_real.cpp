/*
 * Fills a slot of the engine's global rios table directly and reads it back through
 * IMotorTelefonia, then changes the audio rate through the interface and compares it with the
 * engine's own function.
 */
#include "principal/interfaces.h"

#include "audio/audio.h"
#include "sip/extern_cliente_sip.h"
#include "sip/rio.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// The seam reaches the engine's own state, not a copy of it.
TEST(MotorReal, LlegaAlMotor)
{
    TMotorReal real;
    IMotorTelefonia& motor = real;
    fs_limpia_rios();
    rios[4].nuser = 2;
    snprintf(rios[4].callid, sizeof rios[4].callid, "c4@10.0.0.9");
    snprintf(rios[4].ref, sizeof rios[4].ref, "5001");
    EXPECT_EQ(motor.dame_nuser_rio(4), 2);
    EXPECT_STREQ(motor.dame_callid_rio(4), "c4@10.0.0.9");
    EXPECT_STREQ(motor.dame_ref_rio(4), "5001");
    EXPECT_EQ(motor.corta(11, ""), -32);
    EXPECT_EQ(motor.orden_albuzon(0), -1);

    EXPECT_EQ(motor.pasa_a_8KHz(), 8000);
    EXPECT_EQ(audio_frecuencia(), 8000);
    EXPECT_EQ(motor.audio_frecuencia(), 8000);
    EXPECT_EQ(motor.pasa_a_16KHz(), 16000);
    EXPECT_EQ(motor.audio_cierra(4), -2);
    // The table is global, so slot 4 is emptied again before any other test in this process.
    fs_limpia_rios();
}

} // namespace
