#include "app/aplicacion.h"

#include <wx/init.h>

int main(int argc, char** argv)
{
    // The command line is not read; the toolkit takes it as it is.
    wxApp::SetInitializerFunction(CrearAplicacion);
    return wxEntry(argc, argv);
}
