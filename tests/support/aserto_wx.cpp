/*
 * Installs a process-wide wxWidgets assertion handler that reports a non-fatal GoogleTest failure
 * at the asserting file and line, so the test carries on after it.
 */
#include "tests/support/aserto_wx.h"

#include <gtest/gtest.h>
#include <wx/debug.h>
#include <wx/string.h>

namespace {

void falla_la_prueba(const wxString& fichero, int linea, const wxString& funcion, const wxString& condicion,
                     const wxString& mensaje)
{
    ADD_FAILURE_AT(static_cast<const char*>(fichero.utf8_str()), linea)
        << "wxWidgets assertion " << condicion.utf8_str() << " in " << funcion.utf8_str() << ": "
        << mensaje.utf8_str();
}

} // namespace

void pon_aserto_wx_que_falla()
{
    wxSetAssertHandler(falla_la_prueba);
}
