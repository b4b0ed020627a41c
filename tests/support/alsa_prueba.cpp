/*
 * Builds a temporary ALSA home for the whole test run and puts the process's environment back
 * afterwards. alsa_prueba_instala registers the GoogleTest environment; its SetUp makes the
 * folder, writes the configuration and a silent microphone file, redirects the variables and then
 * triggers ALSA's first read, in that order. The path helpers and the microphone writer share the
 * folder name SetUp stores, so they are meaningful once it has run.
 */
#include "tests/support/alsa_prueba.h"

#include "platform/ola.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

std::string carpeta;

std::string configuracion(const std::string& dir)
{
    return "pcm.tap_out { type file; slave.pcm \"null\"; file \"" + dir +
           "/played.raw\"; format \"raw\"; perm 0600 }\n"
           "pcm.tap_in { type file; slave.pcm \"null\"; file \"/dev/null\"; infile \"" +
           dir +
           "/mic.raw\"; format \"raw\" }\n"
           "pcm.phone_test { type asym; playback.pcm \"plug:tap_out\"; capture.pcm \"plug:tap_in\" }\n"
           "pcm.!default \"phone_test\"\n"
           "pcm.no_card { type hw; card 9 }\n"
           "pcm.mic_missing { type asym; playback.pcm \"plug:tap_out\"; capture.pcm \"no_card\" }\n"
           "pcm.speaker_missing { type asym; playback.pcm \"no_card\"; capture.pcm \"plug:tap_in\" }\n"
           "pcm.tres_lineas { type null; hint { description \"Uno\nDos\nTres\" } }\n"
           "pcm.largo { type null; hint { description \"" +
           [] {
               std::string s;
               // 600 rounds of two bytes make 1,200 bytes but 600 characters, so a cut at an odd
               // byte count splits a letter.
               for (int i = 0; i < 600; i++)
                   s += "\xC3\xB1"; // n with tilde, two bytes
               return s;
           }() +
           "\" } }\n";
}

class TEntornoAlsa : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string plantilla = (std::filesystem::temp_directory_path() / "pralix-alsa-XXXXXX").string();
        // mkdtemp replaces the X's in place, so plantilla holds the real path afterwards.
        if (!mkdtemp(plantilla.data()))
            throw std::runtime_error("mkdtemp");
        carpeta = plantilla;
        alsa_prueba_escribe_configuracion(carpeta);
        // Needs carpeta set, as the path comes from it. An empty vector gives 16000 * 20 = 320,000
        // zero samples, a file of 640,000 bytes.
        alsa_prueba_pon_microfono({});
        // Saved before the first setenv. habia tells an unset variable from an empty one, and
        // anterior copies the text because getenv's pointer may not outlive a later setenv.
        for (auto& v : variables) {
            if (const char* valor = getenv(v.nombre)) {
                v.habia = true;
                v.anterior = valor;
            }
        }
        setenv("HOME", carpeta.c_str(), 1);
        // Nothing of the developer's own: no other configuration path, and no
        // user file read after ours.
        unsetenv("ALSA_CONFIG_PATH");
        setenv("XDG_CONFIG_HOME", (carpeta + "/.config").c_str(), 1);
        // No sound server of the machine's: the devices stay ALSA's (and those
        // of the children, which inherit it).
        setenv("PULSE_SERVER", ("unix:" + carpeta + "/sin-servidor").c_str(), 1);
        // ALSA's first call reads the configuration, from this HOME.
        ola_lista_dispositivos(true);
    }
    void TearDown() override
    {
        for (const auto& v : variables) {
            if (v.habia)
                setenv(v.nombre, v.anterior.c_str(), 1);
            else
                unsetenv(v.nombre);
        }
        std::error_code ec;
        std::filesystem::remove_all(carpeta, ec);
    }

private:
    struct TVariable {
        const char* nombre;
        bool habia = false;
        std::string anterior;
    } variables[4] = {
        {"HOME", false, ""}, {"ALSA_CONFIG_PATH", false, ""}, {"XDG_CONFIG_HOME", false, ""}, {"PULSE_SERVER", false, ""}};
};

} // namespace

bool alsa_prueba_instala()
{
    // The static initialiser runs once, so repeated calls register one environment. GoogleTest
    // takes ownership of the pointer and deletes it.
    static const bool instalado = [] {
        ::testing::AddGlobalTestEnvironment(new TEntornoAlsa);
        return true;
    }();
    return instalado;
}

void alsa_prueba_escribe_configuracion(const std::string& dir)
{
    std::ofstream(dir + "/.asoundrc") << configuracion(dir);
}

const std::string& alsa_prueba_carpeta() { return carpeta; }
std::string alsa_prueba_reproducido() { return carpeta + "/played.raw"; }
std::string alsa_prueba_microfono() { return carpeta + "/mic.raw"; }

void alsa_prueba_pon_microfono(const std::vector<int16_t>& muestras, size_t minimo)
{
    std::vector<int16_t> todo = muestras;
    // Pads but does not cut: with minimo 8, 3 samples gain 5 zeros and 10 samples stay 10.
    if (todo.size() < minimo)
        todo.resize(minimo, 0);
    std::ofstream f(alsa_prueba_microfono(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(todo.data()), static_cast<std::streamsize>(todo.size() * 2));
}
