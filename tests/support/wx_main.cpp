// main() of the GUI test binaries: one wxApp for the whole binary, and a
// failed wxWidgets assertion fails the running test instead of opening a
// modal dialog.
#include "tests/support/aserto_wx.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {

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
    pon_aserto_wx_que_falla();
    // Log messages go to stderr: a wxLogGui box would wait for a click forever.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    wxLog::SetLogLevel(wxLOG_Info);
    wxInitAllImageHandlers();
    // As the program's start does, before any worker thread parses: libxml2
    // sets up its globals unguarded, and two workers doing it at once leak
    // one of them.
    xmlInitParser();
    wxTheApp->CallOnInit();
    int r = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    xmlCleanupParser();
    curl_global_cleanup();
    return r;
}
