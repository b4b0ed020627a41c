// Converts a PNG into a JPEG with wxImage, for the pictures the phone loads as
// JPEG (the artwork generator writes PNG only). Transparent pixels become
// white. Built and run by hand:
//
//   g++ -std=c++17 -o /tmp/png_a_jpg tools/artwork/png_a_jpg.cpp $(wx-config --cxxflags --libs core,base)
//   python3 tools/artwork/generar_artwork.py --png-a-jpg /tmp/png_a_jpg
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "uso: %s origen.png destino.jpg\n", argv[0]);
        return 2;
    }
    wxInitializer inicio;
    if (!inicio.IsOk()) {
        fprintf(stderr, "png_a_jpg: wxWidgets no arranca\n");
        return 1;
    }
    wxLog::SetActiveTarget(new wxLogStderr);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);

    wxImage imagen;
    if (!imagen.LoadFile(wxString::FromUTF8(argv[1]), wxBITMAP_TYPE_PNG)) {
        fprintf(stderr, "png_a_jpg: no se puede leer %s\n", argv[1]);
        return 1;
    }
    if (imagen.HasAlpha()) {
        unsigned char* rgb = imagen.GetData();
        const unsigned char* alfa = imagen.GetAlpha();
        const long n = static_cast<long>(imagen.GetWidth()) * imagen.GetHeight();
        for (long i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
                rgb[i * 3 + c] = static_cast<unsigned char>((rgb[i * 3 + c] * alfa[i] + 255 * (255 - alfa[i])) / 255);
        imagen.ClearAlpha();
    }
    imagen.SetOption(wxIMAGE_OPTION_QUALITY, 92);
    if (!imagen.SaveFile(wxString::FromUTF8(argv[2]), wxBITMAP_TYPE_JPEG)) {
        fprintf(stderr, "png_a_jpg: no se puede escribir %s\n", argv[2]);
        return 1;
    }
    return 0;
}
