// Who opens an address with the desktop's program for it (a web page, a
// "mailto:" address, a downloaded voice message). It lives here so that the
// contacts windows, below the main window, reach the same opener.
#pragma once
#include <functional>
#include <string>

class INavegador {
public:
    virtual ~INavegador() = default;
    // Starts the opener and returns without waiting; false when it could not
    // start. si_falla, when given, runs later on the GUI thread if the opener
    // ends in failure (no program for the file, say), which is only known then.
    virtual bool Abrir(const std::string& direccion, std::function<void()> si_falla = {}) = 0;
};
