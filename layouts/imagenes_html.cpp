#include "layouts/imagenes_html.h"

#include "layouts/recursos.h"

#include <sys/stat.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/mstream.h>

#include <map>
#include <mutex>
#include <string>

namespace {

const char kEsquema[] = "imagen:";
const char kEsquemaFichero[] = "file:";
// Pictures kept read: a list names a few dozen at most.
constexpr size_t kImagenesGuardadas = 64;

// A file as it was when read: read again only once it changes, so that a
// bad one is logged once however often its rows are drawn.
struct TImagenLeida {
    TEstadoFichero estado;
    bool bien = false;
    std::string bytes;
};

class TLectorImagenesHtml final : public wxFileSystemHandler {
public:
    bool CanOpen(const wxString& donde) override { return GetProtocol(donde) + ":" == kEsquema; }

    wxFSFile* OpenFile(wxFileSystem&, const wxString& donde) override
    {
        const wxString ruta = wxFileSystem::URLToFileName(kEsquemaFichero + GetRightLocation(donde)).GetFullPath();
        std::string bytes;
        if (!Lee(ruta, bytes))
            return nullptr; // the toolkit's missing-image symbol, as for a missing file
        wxMemoryOutputStream copia;
        copia.Write(bytes.data(), bytes.size());
        return new wxFSFile(new wxMemoryInputStream(copia), donde, GetMimeTypeFromExt(ruta), GetAnchor(donde),
                            wxDateTime::Now());
    }

private:
    // Only the window's thread draws the views; the lock keeps a stray
    // reader on another thread safe too.
    bool Lee(const wxString& ruta, std::string& bytes)
    {
        const std::string clave(ruta.utf8_str());
        struct stat st;
        if (stat(clave.c_str(), &st) != 0)
            return false; // missing: nothing to tell, as for the toolkit's own file: URLs
        std::lock_guard<std::mutex> cerrojo(mutex);
        auto i = leidas.find(clave);
        const TEstadoFichero estado(st);
        if (i == leidas.end() || !(i->second.estado == estado)) {
            if (leidas.size() >= kImagenesGuardadas)
                leidas.clear();
            TImagenLeida l;
            l.estado = estado;
            // Read, bounded and checked to decode, with the log line of a bad one.
            wxImage imagen;
            l.bien = lay_lee_imagen(ruta, imagen, kImagenHtmlMaxima, wxBITMAP_TYPE_ANY, &l.bytes);
            if (!l.bien)
                l.bytes.clear();
            i = leidas.insert_or_assign(clave, std::move(l)).first;
        }
        bytes = i->second.bytes;
        return i->second.bien;
    }

    std::mutex mutex;
    std::map<std::string, TImagenLeida> leidas;
};

} // namespace

wxString lay_url_imagen(const wxString& ruta)
{
    if (ruta.empty())
        return wxString();
    const wxString url = wxFileSystem::FileNameToURL(wxFileName(ruta));
    return url.StartsWith(kEsquemaFichero) ? kEsquema + url.Mid(strlen(kEsquemaFichero)) : wxString();
}

void lay_instala_imagenes_html()
{
    static std::once_flag una;
    std::call_once(una, [] { wxFileSystem::AddHandler(new TLectorImagenesHtml); });
}
