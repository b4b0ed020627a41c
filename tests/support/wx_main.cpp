// main() of the GUI test binaries: one wxApp for the whole binary, and a
// failed wxWidgets assertion fails the running test instead of opening a
// modal dialog.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>


namespace {

void falla_la_prueba(const wxString& fichero, int linea, const wxString& funcion, const wxString& condicion,
                     const wxString& mensaje)
{
    ADD_FAILURE_AT(static_cast<const char*>(fichero.utf8_str()), linea)
        << "wxWidgets assertion " << condicion.utf8_str() << " in " << funcion.utf8_str() << ": "
        << mensaje.utf8_str();
}

class TAppPrueba : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no toolkit (InitGoogleTest has already taken the flag out of argv).
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    wxApp::SetInstance(new TAppPrueba);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "wx_main: the toolkit did not start (is DISPLAY set?)\n");
        return 2;
    }
    wxSetAssertHandler(falla_la_prueba);
    // Log messages go to stderr: a wxLogGui box would wait for a click forever.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Info);
    wxInitAllImageHandlers();
    wxTheApp->CallOnInit();
    int r = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return r;
}
