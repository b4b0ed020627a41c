/*
 * Checks the capture and playback recording files as lines start, fail to start and close on the
 * fake devices. Each test gives the paths to the two setters, starts a line, and then looks at the
 * files from outside: the descriptors this process holds on them, their contents and their
 * permission bits. The handles f_in and f_out belong to the shared motor_audio, not to a line, so
 * a second start or the close of another line acts on the same pair.
 */
#include "tests/audio/motor_prueba.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>

namespace {

class Grabacion : public TPruebaMotor {
protected:
    std::string in, out;
    void SetUp() override
    {
        TPruebaMotor::SetUp();
        ola_pon_fabrica(&falsa);
        in = carpeta + "/in.dat";
        out = carpeta + "/out.dat";
    }

    // Descriptors of this process open on the file.
    static int abiertos(const std::string& ruta)
    {
        char real[PATH_MAX];
        // The links under /proc/self/fd hold resolved absolute paths, so the path is resolved
        // before comparing. A file that does not exist counts as 0.
        if (!realpath(ruta.c_str(), real))
            return 0;
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            // With an error code a link that cannot be read gives an empty path instead of
            // throwing, and is not counted.
            std::error_code ec;
            if (std::filesystem::read_symlink(e.path(), ec).string() == real)
                n++;
        }
        return n;
    }
    static int modo(const std::string& ruta)
    {
        struct stat st {};
        stat(ruta.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(Grabacion, CadaComienzoVaciaLosFicherosSinDejarDescriptores)
{
    // A file left from before, readable by others, becomes private.
    std::ofstream(in) << "de una llamada anterior";
    chmod(in.c_str(), 0644);
    ASSERT_EQ(grabar_en_fichero_in(in.c_str()), static_cast<int>(in.size()));
    ASSERT_EQ(grabar_en_fichero_out(out.c_str()), static_cast<int>(out.size()));

    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    for (const auto* f : {&in, &out}) {
        EXPECT_EQ(abiertos(*f), 1) << *f;
        EXPECT_EQ(lee_fichero(*f), "") << *f;
        EXPECT_EQ(modo(*f), 0600) << *f;
    }
    {
        // What the cycle would have written so far.
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        fputs("voz", motor_audio.f_in);
        fputs("mezcla", motor_audio.f_out);
        // Without the flush the text could stay in the stdio buffer, and lee_fichero, which reads
        // the file separately, would not see it.
        fflush(motor_audio.f_in);
        fflush(motor_audio.f_out);
    }
    EXPECT_EQ(lee_fichero(in), "voz");

    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 2);
    for (const auto* f : {&in, &out}) {
        EXPECT_EQ(abiertos(*f), 1) << *f; // the earlier handle was closed, not leaked
        EXPECT_EQ(lee_fichero(*f), "") << *f;
    }

    // The close of any line closes both.
    EXPECT_EQ(audio_cierra(2), 0);
    EXPECT_EQ(abiertos(in), 0);
    EXPECT_EQ(abiertos(out), 0);
    EXPECT_EQ(motor_audio.f_in, nullptr);
    EXPECT_EQ(motor_audio.f_out, nullptr);
    EXPECT_EQ(audio_cierra(1), 0);
}

TEST_F(Grabacion, UnComienzoFallidoDejaLosFicherosAbiertosHastaUnCierre)
{
    ASSERT_EQ(grabar_en_fichero_in(in.c_str()), static_cast<int>(in.size()));
    falsa.falla_salida = true;
    EXPECT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), ERROR_AUDIO_SALIDA);
    EXPECT_EQ(abiertos(in), 1);
    falsa.falla_salida = false;
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    // Still 1, not 2: the second start must not add a handle to the one the failed start left.
    EXPECT_EQ(abiertos(in), 1);
    EXPECT_EQ(audio_cierra(1), 0);
    EXPECT_EQ(abiertos(in), 0);
}

TEST_F(Grabacion, UnaRutaQueNoSeAbreSoloSeRegistra)
{
    const std::string mala = carpeta + "/no/existe/in.dat";
    grabar_en_fichero_in(mala.c_str());
    ASSERT_EQ(audio_comienza(ip_local(), 4000, 0, 0, 0), 1);
    EXPECT_EQ(motor_audio.f_in, nullptr);
    EXPECT_NE(log().find("[AUDIO] no se puede abrir " + mala), std::string::npos);
}

} // namespace
