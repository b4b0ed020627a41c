/*
 * Tests the voice processor alone, with no call or device. Both tests create it for a rate, switch
 * on the effects they need, and feed it 10 ms blocks that it changes in place; 0 means success
 * throughout.
 */
#include "audio/eco.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TEST(ProcesadorVoz, CadaFrecuenciaConSusBloques)
{
    for (int hz : {16000, 8000}) {
        SCOPED_TRACE(hz);
        auto p = TProcesadorVoz::crea(hz);
        ASSERT_TRUE(p);
        // Both effects are off until activated.
        EXPECT_FALSE(p->eco() || p->ruido());
        ASSERT_EQ(p->activa_eco(), 0);
        ASSERT_EQ(p->activa_ruido(), 0);
        EXPECT_EQ(p->pon_nivel_ruido(), 0);
        EXPECT_TRUE(p->eco() && p->ruido());
        EXPECT_EQ(p->hz(), hz);
        ASSERT_EQ(p->muestras_bloque(), hz / 100);
        std::vector<int16_t> bloque(hz / 100);
        for (int b = 0; b < 20; b++) {
            // Counting samples across blocks keeps the tone continuous from one to the next.
            for (size_t i = 0; i < bloque.size(); i++)
                bloque[i] = static_cast<int16_t>(5000 * sin(2 * M_PI * 440 * (b * bloque.size() + i) / hz));
            // The far-end block goes in before the captured one of the same cycle.
            ASSERT_EQ(p->lejano(bloque.data()), 0);
            ASSERT_EQ(p->procesa(bloque.data(), 10), 0);
        }
    }
}

TEST(ProcesadorVoz, ElSupresorBajaElRuido)
{
    auto p = TProcesadorVoz::crea(16000);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->activa_ruido(), 0);
    ASSERT_EQ(p->pon_nivel_ruido(), 0);
    // A fixed seed gives the same noise on each run.
    std::mt19937 azar(7);
    std::normal_distribution<double> ruido(0, 800);
    double antes = 0, despues = 0;
    for (int b = 0; b < 300; b++) { // 3 s
        int16_t bloque[160];
        for (auto& s : bloque)
            s = static_cast<int16_t>(ruido(azar));
        double e0 = 0, e1 = 0;
        for (auto s : bloque)
            e0 += s * s;
        ASSERT_EQ(p->procesa(bloque, 10), 0);
        for (auto s : bloque)
            e1 += s * s;
        // The first second is left out to let the suppressor adapt; over the other two it must
        // remove at least 30% of the energy.
        if (b >= 100) {
            antes += e0;
            despues += e1;
        }
    }
    EXPECT_LT(despues, antes * 0.7);
}

} // namespace
