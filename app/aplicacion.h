// The application object.
#pragma once
#include <wx/app.h>

class TAplicacion : public wxApp {
public:
    bool OnInit() override;
};

wxDECLARE_APP(TAplicacion);
