// Message boxes of the main window's tests: what a box showed, answered
// with a given button from inside its modal loop.
#pragma once
#include <wx/msgdlg.h>
// After wx/msgdlg.h, which it builds on.
#include <wx/generic/msgdlgg.h>
#include <wx/testing.h>

#include <string>
#include <vector>

struct TCajaVista {
    std::string titulo, texto;
    long estilo = 0;
};

// A modal message box of class D (the window's wxGenericMessageDialog, or a
// wxMessageDialog) answered with respuesta; what it showed goes to vistas.
template <class D>
class Responde : public wxExpectModalBase<D, Responde<D>> {
public:
    Responde(int respuesta, std::vector<TCajaVista>* vistas) : respuesta(respuesta), vistas(vistas) {}

protected:
    int OnInvoked(D* d) const override
    {
        vistas->push_back({std::string(d->GetTitle().utf8_str()), std::string(d->GetMessage().utf8_str()),
                           d->GetMessageDialogStyle()});
        return respuesta;
    }

private:
    int respuesta;
    std::vector<TCajaVista>* vistas;
};

using RespondeCaja = Responde<wxGenericMessageDialog>;

// Any modal dialog of class D, ended at once with id.
template <class D>
class DevuelveId : public wxExpectModalBase<D, DevuelveId<D>> {
public:
    explicit DevuelveId(int id) : id(id) {}

protected:
    int OnInvoked(D*) const override { return id; }

private:
    int id;
};
