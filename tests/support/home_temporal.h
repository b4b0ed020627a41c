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
    // Writes a file; returns its path. A "servicio.conf" of the preferences
    // folder gets the lines of VersionCerrada after its contents.
    std::string Escribe(const std::string& ruta, const std::string& contenido) const;

    // For tests that start the main window: its version check is pointed at
    // a loopback port where nothing listens (kServicioVersionCerrado), so a
    // start is refused at once and never waits on a name lookup. Written
    // into "servicio.conf" now and after whatever a test writes there later,
    // so line numbers of the test's own lines stay as they are.
    void VersionCerrada();
    // The same with the version check pointed at host.
    void VersionEn(const std::string& host);

private:
    // Written after whatever a test writes into "servicio.conf".
    void PonLineasServicio(const std::string& lineas);

    std::string home;
    std::string lineas_servicio;
    std::string home_anterior, tmpdir_anterior;
    bool habia_home = false, habia_tmpdir = false;
};

// "servicio.conf" lines pointing servidor_version at 127.0.0.1, port 1: a
// privileged port nothing here serves.
extern const char kServicioVersionCerrado[];

// Test fixture with its own HOME.
class TPruebaConHome : public ::testing::Test {
protected:
    THomeTemporal home;
};

// Reads a whole file ("" when it does not open).
std::string lee_fichero(const std::string& ruta);

// Every day's log the program wrote in carpeta (its "DEBUG_log." files), oldest first.
std::string lee_logs_diarios(const std::string& carpeta);
