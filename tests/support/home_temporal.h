// A private HOME for one test: the preferences, contacts and temporary
// folders all point into it, and it is removed afterwards.
#pragma once
#include <gtest/gtest.h>

#include <string>

class THomeTemporal {
public:
    THomeTemporal();
    ~THomeTemporal();
    THomeTemporal(const THomeTemporal&) = delete;
    THomeTemporal& operator=(const THomeTemporal&) = delete;

    const std::string& Home() const { return home; }
    // The preferences folder, made (and kept) now.
    std::string Preferencias() const;
    // Writes a file; returns its path.
    std::string Escribe(const std::string& ruta, const std::string& contenido) const;

private:
    std::string home;
    std::string home_anterior, tmpdir_anterior;
    bool habia_home = false, habia_tmpdir = false;
};

// Test fixture with its own HOME.
class TPruebaConHome : public ::testing::Test {
protected:
    THomeTemporal home;
};

// Reads a whole file ("" when it does not open).
std::string lee_fichero(const std::string& ruta);
