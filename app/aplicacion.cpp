#include "app/aplicacion.h"

#include "base/log.h"
#include "base/rutas.h"
#include "base/servicio.h"

#include <wx/frame.h>

bool TAplicacion::OnInit()
{
    servicio();
    pon_mac_log(dame_mac());
    auto* principal = new wxFrame(nullptr, wxID_ANY, "voip_pralix");
    principal->Show();
    return true;
}
