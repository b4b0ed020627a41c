// The call-history and voicemail lists that the main window's pages hold, in
// their HTML form and in the plain form of accessibility mode, and the plain
// records they list. Every outside text (names, numbers, dates, the service's
// file names) reaches the HTML markup escaped, so that it shows as text and
// never becomes a link or a tag.
#pragma once
#include <wx/htmllbox.h>
#include <wx/listbox.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Copies texto into a buffer of tam bytes, cut to tam - 1 bytes without
// splitting a UTF-8 character, always zero-terminated.
void lay_copia_texto(char* destino, size_t tam, const std::string& texto);

// One call of the history.
struct TLlamadaHistorial {
    // kCargando and kError are rows of text, not calls; kError's text is in quien.
    enum { kEntrante = 0, kSaliente = 1, kPerdida = 2, kCargando = 3, kError = 4 };

    int64_t inicio = 0; // seconds since 1970 (answer time for local calls)
    int duracion = 0;   // seconds
    char numero[32] = {};
    char quien[128] = {};
    int tipo = kEntrante;
    int nuser = 0; // 1 to 3
    char ref[32] = {};  // the service's call reference; "" when none
    char dnis[256] = {};
    char ext[256] = {};
};

// One voice message.
struct TEntradaBuzon {
    char fecha[16] = {};
    char hora[16] = {};
    char duracion[16] = {};
    int32_t bytes = 0;
    char llamante[32] = {};
    char nombre_llamante[128] = {};
    char llamado[32] = {};
    char fichero[128] = {}; // the service's name of the message: the key to listen and delete
    bool escuchado = false;
    int32_t nuser = 0;
};

// The picture of a number's contact, as a file path; empty when it has none.
using TBuscaFoto = std::function<wxString(const std::string& numero)>;

// The history of one account, newest at the top, at most kMaximo entries.
class THtmlHistorial : public wxHtmlListBox {
public:
    static constexpr size_t kMaximo = 50;

    THtmlHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);

    // A call with a listed, non-empty ref replaces that entry in place;
    // another goes to the top, pushing out the oldest past kMaximo.
    void RegistrarLlamada(const TLlamadaHistorial& llamada);
    // The "loading" row.
    void PonerCargando();
    // A row that says the history could not be read, and why (UTF-8).
    void PonerError(const std::string& texto);
    bool DameLlamada(size_t n, TLlamadaHistorial& llamada) const;
    // The picture path of a number: the contact's, else the default one.
    wxString DameFoto(const std::string& numero) const;
    // Entries and cached pictures go; the item count becomes 0.
    void Vaciar();
    size_t DameNumero() const { return llamadas.size(); }
    // Item count = entries, no selection, top row shown, redrawn.
    void Refresca();

    // Who answers DameFoto for this list's account; unset: the default picture.
    void PonBuscaFoto(TBuscaFoto busca);

protected:
    wxString OnGetItem(size_t n) const override;

private:
    std::vector<TLlamadaHistorial> llamadas; // front is row 0
    mutable std::map<std::string, wxString> fotos; // by number
    TBuscaFoto busca_foto;
    wxString foto_defecto, foto_entrante, foto_saliente, foto_perdida, foto_reloj;
};

// The same history as plain rows, without a limit.
class TListHistorial : public wxListBox {
public:
    TListHistorial(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);

    // A call with a listed, non-empty ref replaces the stored entry and keeps
    // its row's text; another goes to the top with its own row.
    void RegistrarLlamada(const TLlamadaHistorial& llamada);
    // The "loading" row at the top, with no entry behind it.
    void PonerCargando();
    // The same for the row that says the history could not be read.
    void PonerError(const std::string& texto);
    bool DameLlamada(size_t n, TLlamadaHistorial& llamada) const;
    void Vaciar();
    size_t DameNumero() const { return llamadas.size(); }

    // The row text of a call.
    static wxString TextoFila(const TLlamadaHistorial& llamada);

private:
    std::vector<TLlamadaHistorial> llamadas; // front is row 0
};

// One page of an account's voicemail; the first kMaximo messages are listed.
class THtmlBuzon : public wxHtmlListBox {
public:
    static constexpr size_t kMaximo = 50;

    THtmlBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);

    void AgregarEntrada(const TEntradaBuzon& entrada);
    // In place of the messages, one row that says the page could not be
    // read, and why (UTF-8); Vaciar takes it away.
    void PonerError(const std::string& texto);
    bool DameEntrada(size_t n, TEntradaBuzon& entrada) const;
    void Vaciar();
    size_t DameNumero() const { return entradas.size(); }
    // Item count = entries (or the error row), no selection, top row shown, redrawn.
    void Refresca();

    // The listen and delete links of the markup: "escuchar?fichero=" or
    // "eliminar?fichero=" and the percent-encoded name. LeeEnlace gives back
    // the action ("escuchar", "eliminar") and the name; false for any other
    // link.
    static std::string Enlace(const char* accion, const std::string& fichero);
    static bool LeeEnlace(const std::string& enlace, std::string& accion, std::string& fichero);

protected:
    wxString OnGetItem(size_t n) const override;

private:
    std::vector<TEntradaBuzon> entradas; // front is row 0
    wxString error; // the row shown instead of them; empty: none
    wxString foto_llamante, foto_reloj, foto_escuchar, foto_eliminar;
};

// The same page as plain rows, all of them.
class TListBuzon : public wxListBox {
public:
    TListBuzon(wxWindow* padre, wxWindowID id, const wxPoint& posicion, const wxSize& tamano);

    void AgregarEntrada(const TEntradaBuzon& entrada);
    // The same row, with no entry behind it.
    void PonerError(const std::string& texto);
    bool DameEntrada(size_t n, TEntradaBuzon& entrada) const;
    void Vaciar();
    size_t DameNumero() const { return entradas.size(); }

    static wxString TextoFila(const TEntradaBuzon& entrada);

private:
    std::vector<TEntradaBuzon> entradas;
};
