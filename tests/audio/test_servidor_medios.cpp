// A line without a peer address names the media host: one written as an
// address is taken at the start, a name is looked up on a thread of its own
// and the line's cycle takes its address once it has come. No start waits
// for a resolver.
#include "tests/audio/ciclo_prueba.h"
#include "tests/support/resolutor_mudo.h"

namespace {

class ServidorMedios : public TPruebaCiclo {
protected:
    static void PonServidorMedios(const char* nombre)
    {
        TServicio s = servicio_por_defecto();
        s.servidor_medios = nombre;
        servicio_prueba_pon(s);
    }
    static bool Buscando(int l)
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        return cl[l].busqueda_medios != nullptr;
    }
};

TEST_F(ServidorMedios, UnNombreSeBuscaFueraYElCicloTomaSuDireccion)
{
    PonServidorMedios("localhost");
    ASSERT_EQ(audio_comienza(0, 4000, 0, 8, 0), 1);
    {
        std::lock_guard<std::mutex> lk(audio_cerrojo());
        EXPECT_GT(puerto_local(1), 0) << "the line receives from its start";
        EXPECT_EQ(cl[1].version_ip, AF_INET);
    }
    EXPECT_TRUE(espera_que(
        [&] {
            ciclo();
            return !Buscando(1);
        },
        10000));
    std::lock_guard<std::mutex> lk(audio_cerrojo());
    const auto* r = reinterpret_cast<const sockaddr_in*>(&cl[1].direccion_remota);
    EXPECT_EQ(cl[1].version_ip, AF_INET);
    EXPECT_EQ(r->sin_addr.s_addr, inet_addr("127.0.0.1"));
    EXPECT_EQ(ntohs(r->sin_port), 4000);
    EXPECT_EQ(cl[1].ip, 0u) << "a line without a peer address still sends nothing";
}

// Under a resolver that never answers the start returns with the look-up
// still under way (it would end only at the resolver's time-out), the line
// up and receiving; closing it leaves the look-up behind.
TEST_F(ServidorMedios, UnResolutorMudoNoDetieneElComienzo)
{
    const int r = en_resolutor_mudo(20, [&](int mudo) {
        PonServidorMedios("media.pralix.invalid");
        if (audio_comienza(0, 4000, 0, 8, 0) != 1)
            return 1;
        {
            std::lock_guard<std::mutex> lk(audio_cerrojo());
            if (!cl[1].busqueda_medios)
                return 2;
            int error = 0;
            addrinfo* lista = nullptr;
            if (cl[1].busqueda_medios->Toma(&error, &lista))
                return 3;
            if (puerto_local(1) <= 0)
                return 4;
        }
        if (!llega_consulta(mudo, 10000))
            return 5;
        if (!ciclo() || !Buscando(1))
            return 6;
        if (audio_cierra(1) != 0 || Buscando(1))
            return 7;
        return 0;
    });
    if (sin_resolutor_mudo(r))
        GTEST_SKIP() << kSinResolutorMudo << r << ")";
    EXPECT_EQ(r, 0);
}

} // namespace
