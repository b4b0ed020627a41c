// main() of the GUI test binaries: one wxApp for the whole binary, and a
// failed wxWidgets assertion fails the running test instead of opening a
// modal dialog.
#include "tests/support/aserto_wx.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstring>

namespace {

class TAppPrueba : public wxApp {
public:
    bool OnInit() override { return true; }
};

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; i++)
        if (strcmp(argv[i], "--gtest_list_tests") == 0)
            return RUN_ALL_TESTS();

    wxApp::SetInstance(new TAppPrueba);
    if (!wxEntryStart(argc, argv)) {
        fprintf(stderr, "wx_main: the toolkit did not start (is DISPLAY set?)\n");
        return 1;
    }
    pon_aserto_wx_que_falla();
    wxLog::SetActiveTarget(new wxLogStderr);
    wxTheApp->CallOnInit();
    int r = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return r;
}
