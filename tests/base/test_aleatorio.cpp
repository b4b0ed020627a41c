#include "base/aleatorio.h"

#include <gtest/gtest.h>

TEST(Aleatorio, SiempreDentroDelRango)
{
    for (int n : {1, 2, 10, 100, 32768, 1000000}) {
        for (int i = 0; i < 2000; i++) {
            int v = fs_aleatorio(n);
            ASSERT_GE(v, 0);
            ASSERT_LT(v, n);
        }
    }
    EXPECT_EQ(fs_aleatorio(0), 0);
    EXPECT_EQ(fs_aleatorio(-3), 0);
}

TEST(Aleatorio, LaSiembraSoloOcurreUnaVez)
{
    fs_aleatorio_siembra();
    srand(12345);
    int esperado[8];
    for (int& v : esperado)
        v = rand();
    srand(12345);
    fs_aleatorio_siembra(); // a later call must leave the sequence alone
    for (int v : esperado)
        EXPECT_EQ(rand(), v);
}
