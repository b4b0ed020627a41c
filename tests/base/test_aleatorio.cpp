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
