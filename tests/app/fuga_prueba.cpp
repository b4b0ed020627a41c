// Starts the real application object with one leak made on purpose inside
// the main window's construction, then ends it: the leak check at exit must
// report that leak (tests/app/fuga_vista.sh reads its report), which shows
// that nothing made under TAplicacion::OnInit is hidden from it.
#include "app/aplicacion.h"
#include "principal/principal.h"

#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

// The linker sends the application's call of the window's constructor here
// (-Wl,--wrap).
extern "C" void __real__ZN10TPrincipalC1EP8wxWindow(TPrincipal* yo, wxWindow* padre);

__attribute__((noinline)) void* fuga_a_proposito()
{
    return malloc(4242);
}

void* volatile fugado;

extern "C" void __wrap__ZN10TPrincipalC1EP8wxWindow(TPrincipal* yo, wxWindow* padre)
{
    fugado = fuga_a_proposito();
    fugado = nullptr;
    __real__ZN10TPrincipalC1EP8wxWindow(yo, padre);
}

int main(int argc, char** argv)
{
    wxApp::SetInitializerFunction(CrearAplicacion);
    if (!wxEntryStart(argc, argv))
        return 1;
    if (!wxTheApp->CallOnInit()) {
        fprintf(stderr, "the application did not start\n");
        return 1;
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
