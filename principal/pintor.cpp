// The line display and the call information panel on the window's widgets:
// what the call handling decided (principal/pantalla.h, info_llamada.h) is
// put on the buttons, the soft keys, the panel and the title.
#include "base/log.h"
#include "base/texto_wx.h"
#include "layouts/recursos.h"
#include "principal/lineas.h"
#include "principal/pantalla.h"
#include "principal/principal.h"
#include "principal/systray.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include <algorithm>

namespace {

// The room a soft key's frame and padding take beside its label (GTK's
// theme: 8 px of padding and a 1 px border each side), and the
// smallest font the keys are shrunk to where the row is too narrow.
constexpr int kMargenTeclaSK = 18;
constexpr int kFuenteMinimaSK = 6;

// A label set again, even the same, lays out and paints its control anew.
bool pon_etiqueta(wxWindow* control, const wxString& etiqueta)
{
    if (control->GetLabel() == etiqueta)
        return false;
    control->SetLabel(etiqueta);
    return true;
}

} // namespace

bool TPrincipal::HabilitarConFoco(wxWindow* control, bool habilitado)
{
    const bool antes = control->IsEnabled();
    // A disabled control takes no keys and gives the focus to nobody: the
    // keypad page takes it first, so that digits, Enter and Escape still
    // reach the phone.
    if (!habilitado && antes && wxWindow::FindFocus() == control)
        FocoAlTeclado();
    control->Enable(habilitado);
    return antes != habilitado;
}

void TPrincipal::FocoAlTeclado()
{
    wxWindow* teclado = modo_accesibilidad ? paginaTecladoAcc : paginaTeclado;
    // A page not shown cannot hold the focus; the notebook takes the keys then.
    if (notebookPrincipal->GetCurrentPage() == teclado && teclado->IsEnabled())
        teclado->SetFocus();
    else
        notebookPrincipal->SetFocus();
}

bool TPrincipal::AplicarTecla(wxWindow* control, const TTeclaPantalla& t)
{
    if (!t.tocar)
        return false;
    bool cambio = HabilitarConFoco(control, t.habilitada);
    if (!t.etiqueta.empty())
        cambio = pon_etiqueta(control, wxString::FromUTF8(t.etiqueta)) || cambio;
    return cambio;
}

wxBitmapButton* TPrincipal::ImagenLinea(int n)
{
    wxBitmapButton* b[] = {nullptr, imagenLinea1, imagenLinea2, imagenLinea3};
    return n >= 1 && n <= NUM_LINEAS ? b[n] : nullptr;
}

wxButton* TPrincipal::BotonTextoLinea(int n)
{
    wxButton* b[] = {nullptr, botonL1, botonL2, botonL3};
    return n >= 1 && n <= NUM_LINEAS ? b[n] : nullptr;
}

wxStaticText* TPrincipal::TextoLinea(int n)
{
    wxStaticText* t[] = {nullptr, textoLinea1, textoLinea2, textoLinea3};
    return n >= 1 && n <= NUM_LINEAS ? t[n] : nullptr;
}

wxButton* TPrincipal::TeclaSK(int k)
{
    wxButton* b[] = {nullptr, botonSK1, botonSK2, botonSK3, botonSK4, botonSK5};
    return k >= 1 && k <= 5 ? b[k] : nullptr;
}

const wxBitmap& TPrincipal::BitmapLinea(int n, TImagenLinea imagen) const
{
    switch (imagen) {
    case TImagenLinea::libre:
        return bitmap_libre[n];
    case TImagenLinea::en_llamada:
        return bitmap_en_llamada[n];
    case TImagenLinea::hd:
        return bitmap_hd;
    case TImagenLinea::no_registrado:
        break;
    }
    return bitmap_no_registrado[n];
}

// ----------------------------------------------------------- line display

void TPrincipal::RefrescarInterfaz()
{
    control->RefrescarInterfaz();
}

void TPrincipal::AplicarPantalla(const TPantalla& p)
{
    if (p.poner_info_nomol)
        PonerInfoNoMol(wxString::FromUTF8(p.info_nomol));
    for (int n = 1; n <= NUM_LINEAS; n++)
        PonerBotonLinea(n, p.botones[n]);
    bool cambio = AplicarTecla(imagenLlamar, p.llamar);
    cambio = AplicarTecla(imagenColgar, p.colgar) || cambio;
    cambio = AplicarTecla(botonLlamar, p.llamar_texto) || cambio;
    cambio = AplicarTecla(botonColgar, p.colgar_texto) || cambio;
    for (int k = 1; k <= 5; k++) {
        const TTeclaPantalla& t = p.sk[k];
        if (!t.tocar)
            continue;
        cambio = HabilitarConFoco(TeclaSK(k), t.habilitada) || cambio;
        if (!t.etiqueta.empty())
            PonerEtiquetaSK(k, wxString::FromUTF8(t.etiqueta));
    }
    if (cambio)
        dibujo_pendiente = true;

    const TPanelPantalla& panel = p.panel;
    if (panel.tocar) {
        // The fields below are set one by one: the page is made once, from all of them.
        pintura_info_retenida = true;
        switch (panel.foto) {
        case TFotoPanel::defecto:
            PonerFoto(panel.nuser, foto_defecto);
            break;
        case TFotoPanel::conferencia:
            PonerFoto(panel.nuser, foto_conferencia);
            break;
        case TFotoPanel::contacto:
            PonerFotoContacto(panel.nuser, panel.numero_linea.c_str());
            break;
        case TFotoPanel::ninguna:
            break;
        }
        PonerInfoLlamada(texto_a_wx(panel.estado.c_str()), texto_a_wx(panel.quien.c_str()));
        PonerInfoAdicionalLlamada(wxString::FromUTF8(panel.dnis), wxString::FromUTF8(panel.ext));
        if (panel.poner_numero)
            PonerNumero(texto_a_wx(panel.numero.c_str()));
        pintura_info_retenida = false;
        PintarInfoLlamada();
    }
    titulo = wxString::FromUTF8(p.titulo);
    if (GetTitle() != titulo) {
        SetTitle(titulo);
        dibujo_pendiente = true;
    }
}

void TPrincipal::PonerBotonLinea(int n, const TBotonLinea& boton)
{
    wxBitmapButton* imagen = ImagenLinea(n);
    if (!imagen)
        return;
    // The picture decides: an unchanged one leaves both buttons alone.
    if (imagen_puesta[n] && imagen_linea[n] == boton.imagen)
        return;
    const wxBitmap& bitmap = BitmapLinea(n, boton.imagen);
    if (bitmap.IsOk())
        lay_pon_imagen_boton(imagen, bitmap);
    BotonTextoLinea(n)->SetLabelText(texto_a_wx(boton.etiqueta.c_str()));
    imagen_puesta[n] = true;
    imagen_linea[n] = boton.imagen;
    cambios_botones_linea++;
    dibujo_pendiente = true;
}

void TPrincipal::ParpadearBotonLinea(int n)
{
    if (n < 1 || n > NUM_LINEAS)
        return;
    TBotonLinea boton;
    if (::ParpadearBotonLinea(n, control->parpadeo, usuario_voip[linea_a_usuario[n]], boton))
        PonerBotonLinea(n, boton);
}

void TPrincipal::PonerTitulo()
{
    titulo = wxString::FromUTF8(TituloVentana(usuario_voip, registrado_ok));
    SetTitle(titulo);
}

void TPrincipal::HabilitarLinea(int n, bool habilitada)
{
    if (wxBitmapButton* imagen = ImagenLinea(n)) {
        imagen->Enable(habilitada);
        BotonTextoLinea(n)->Enable(habilitada);
    }
}

wxString TPrincipal::DameEtiquetaSK(int k)
{
    wxButton* b = TeclaSK(k);
    return b ? b->GetLabel() : wxString();
}

void TPrincipal::RepartirTeclasSK()
{
    // Equal shares cut the long labels ("Dar comunicando", "Dejar sonando")
    // while the short ones leave room: each key gets at least what its
    // longest label needs and the row's rest in the same proportion, every
    // key in the window's font; a row too narrow even for that takes one
    // smaller font for all five.
    wxButton* const teclas[] = {botonSK1, botonSK2, botonSK3, botonSK4, botonSK5};
    wxSizer* fila = botonSK1->GetContainingSizer();
    const int ancho_fila = fila ? fila->GetSize().GetWidth() : 0;
    if (ancho_fila <= 0)
        return;
    wxFont fuente = GetFont();
    int necesita[5] = {};
    for (;;) {
        int total = 0;
        for (int k = 1; k <= 5; k++) {
            necesita[k - 1] = 0;
            for (const std::string& etiqueta : EtiquetasTeclaSK(k)) {
                int w = 0, h = 0;
                GetTextExtent(wxString::FromUTF8(etiqueta), &w, &h, nullptr, nullptr, &fuente);
                necesita[k - 1] = std::max(necesita[k - 1], w + kMargenTeclaSK);
            }
            total += necesita[k - 1];
        }
        if (total <= ancho_fila || fuente.GetPointSize() <= kFuenteMinimaSK)
            break;
        fuente.SetPointSize(fuente.GetPointSize() - 1);
    }
    for (int k = 0; k < 5; k++) {
        teclas[k]->SetFont(fuente);
        teclas[k]->SetMinSize(wxSize(necesita[k], teclas[k]->GetMinSize().GetHeight()));
        if (wxSizerItem* item = fila->GetItem(teclas[k]))
            item->SetProportion(necesita[k]);
    }
    fila->Layout();
    teclas_sk_repartidas = true;
}

void TPrincipal::PonerEtiquetaSK(int k, const wxString& etiqueta)
{
    wxButton* b = TeclaSK(k);
    if (!b)
        return;
    if (!teclas_sk_repartidas)
        RepartirTeclasSK();
    // The label stays while its text does.
    if (etiqueta_sk_puesta[k] == etiqueta && b->GetLabel() == etiqueta)
        return;
    b->SetLabel(etiqueta);
    etiqueta_sk_puesta[k] = etiqueta;
    etiquetas_sk_puestas++;
    dibujo_pendiente = true;
}

void TPrincipal::PonerEtiquetaNoMolestar(const wxString& etiqueta)
{
    LlenarPaginasOcultas();
    botonNoMolestar->SetLabel(etiqueta);
}

void TPrincipal::HabilitarCapturar(bool habilitado)
{
    // Both keys take this state when their pages are filled.
    capturar_habilitado = habilitado;
    if (botonCapturar) {
        botonCapturar->Enable(habilitado);
        botonCapturarAcc->Enable(habilitado);
    }
}

// ------------------------------------------------------------ call panel

void TPrincipal::PonerNumero(const wxString& n)
{
    numero = n;
    PintarInfoLlamada();
}

void TPrincipal::PonerFoto(int, const wxString& ruta)
{
    foto = ruta;
    PintarInfoLlamada();
}

void TPrincipal::PonerFotoContacto(int nuser, const char* n)
{
    wxString ruta;
    if (!FotoContacto(nuser, n, ruta))
        return;
    PonerFoto(nuser, ruta.empty() ? foto_defecto : ruta);
}

void TPrincipal::PonerInfoLlamada(const wxString& e, const wxString& q)
{
    contadores_info.InfoLlamada(e.utf8_string(), q.utf8_string());
    estado = e;
    quien = q;
    PintarInfoLlamada();
}

void TPrincipal::PonerInfoAdicionalLlamada(const wxString& d, const wxString& x)
{
    contadores_info.InfoAdicional(d.utf8_string(), x.utf8_string());
    dnis = d;
    ext = x;
    PintarInfoLlamada();
}

void TPrincipal::PonerInfoNoMol(const wxString& i)
{
    escribe_log("\nTPrincipal::PonerInfoNoMol(info=%s)", static_cast<const char*>(i.utf8_str()));
    info = i;
    PintarInfoLlamada();
}

void TPrincipal::OlvidarNombreNumero()
{
    if (quien.empty() && dnis.empty() && ext.empty() && foto == foto_defecto)
        return;
    pintura_info_retenida = true;
    PonerFoto(0, foto_defecto);
    PonerInfoLlamada(estado, wxString());
    PonerInfoAdicionalLlamada(wxString(), wxString());
    pintura_info_retenida = false;
    PintarInfoLlamada();
}

void TPrincipal::PintarInfoLlamada()
{
    if (pintura_info_retenida)
        return;
    TCamposInfoLlamada campos;
    campos.numero = numero.utf8_string();
    campos.foto = foto.utf8_string();
    campos.estado = estado.utf8_string();
    campos.quien = quien.utf8_string();
    campos.info = info.utf8_string();
    campos.dnis = dnis.utf8_string();
    campos.ext = ext.utf8_string();
    const int activa = linea_activa >= 1 && linea_activa <= NUM_LINEAS ? lineas[linea_activa].estado
                                                                        : SIN_LINEA_ACTIVA;
    const TInfoLlamada pagina = ConstruirInfoLlamada(campos, activa, rutas_info);
    // A page set again is parsed and laid out again: only a new text is set,
    // its pictures are the ones read before, and a new state alone (once a
    // second while a call's duration counts) changes the state line's words.
    const wxString html = wxString::FromUTF8(pagina.html);
    if (html != pagina_info_puesta) {
        if (!imagenes_info) {
            imagenes_info = TImagenesInfoLlamada::Instala(info_llamada);
            TLineaEstadoInfoLlamada::Instala(info_llamada);
        }
        TCamposInfoLlamada antes = campos;
        antes.estado = estado_info_puesto;
        const bool solo_estado =
            wxString::FromUTF8(ConstruirInfoLlamada(antes, activa, rutas_info).html) == pagina_info_puesta;
        if (!solo_estado || !TLineaEstadoInfoLlamada::Cambia(info_llamada, campos.estado)) {
            info_llamada->SetPage(html);
            imagenes_info->PaginaPuesta();
            paginas_info_puestas++;
        }
        pagina_info_puesta = html;
        estado_info_puesto = campos.estado;
        dibujo_pendiente = true;
    }
    const wxString texto = wxString::FromUTF8(pagina.texto);
    if (info_llamada_acc->GetLabelText() != texto) {
        info_llamada_acc->SetLabelText(texto);
        dibujo_pendiente = true;
    }
}
