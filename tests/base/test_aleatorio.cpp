#include "base/aleatorio.h"
#include "base/reloj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>

#include <sys/wait.h>
#include <unistd.h>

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

// Two phones started in the same second, or two tests on one fixed clock, must
// not draw the same dialog tags and RTP port range. The test runs itself twice
// more as fresh processes on one fixed clock, each writing what it draws to the
// pipe named in the environment.
TEST(Aleatorio, DosProcesosEnElMismoSegundoSacanValoresDistintos)
{
    if (const char* fd = getenv("ALEATORIO_TUBO")) {
        reloj_pon_fuente([]() -> int64_t { return 1700000000000; });
        fs_aleatorio_siembra();
        int valores[8];
        for (int& v : valores)
            v = fs_aleatorio(1000000);
        ASSERT_EQ(write(atoi(fd), valores, sizeof valores), static_cast<ssize_t>(sizeof valores));
        return;
    }
    int leidos[2][8];
    for (auto& valores : leidos) {
        int t[2];
        ASSERT_EQ(pipe(t), 0);
        pid_t hijo = fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) {
            close(t[0]);
            setenv("ALEATORIO_TUBO", std::to_string(t[1]).c_str(), 1);
            int nulo = open("/dev/null", O_WRONLY);
            dup2(nulo, STDOUT_FILENO);
            execl("/proc/self/exe", "test_aleatorio",
                  "--gtest_filter=Aleatorio.DosProcesosEnElMismoSegundoSacanValoresDistintos", nullptr);
            _exit(127);
        }
        close(t[1]);
        ASSERT_EQ(read(t[0], valores, sizeof valores), static_cast<ssize_t>(sizeof valores));
        close(t[0]);
        int estado = 0;
        ASSERT_EQ(waitpid(hijo, &estado, 0), hijo);
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
    }
    EXPECT_NE(memcmp(leidos[0], leidos[1], sizeof leidos[0]), 0);
}
