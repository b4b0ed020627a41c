// The package check as a pure function: one signed package, then each way
// it can be wrong; and the signing tool's packages under the key this
// build trusts.
#include "tests/wx_actualizador/paquete_prueba.h"
#include "wx_actualizador/verificacion.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

// The explicit lengths keep the zero byte near the end, where a plain C string would stop: 4 +
// 1000 + 2 makes 1006 bytes. Code that treated the package as text would get both its size and its
// digest wrong.
const std::string kZip = std::string("PK\x03\x04", 4) + std::string(1000, 'z') + std::string("\x00\xff", 2);

// The defaults describe a package that is acceptable over a running 2.2.0. Each case changes as
// little as it can, so the expected result can be traced to that one change.
struct TCasoFirma {
    const char* nombre = "";
    std::string paquete;
    std::string producto = kProductoActualizacion;
    std::string version = "2.3.0";
    // Digest of kZip, not of paquete: a case that alters the package still carries the manifest of
    // the unaltered one.
    std::string sha256 = sha256_hex(kZip);
    // Added to the size of kZip in the manifest, so 1 declares 1007 bytes for a package of 1006.
    long long delta_tamano = 0;
    // Signs with the second key pair while the check still gets the public key of the first.
    bool otra_clave = false;
    bool sin_clave = false;
    // Applied to the signature file's text after signing.
    std::function<std::string(const std::string&)> despues = nullptr;
    TVerificacion esperado = TVerificacion::Aceptado;
};

TEST(Verificacion, CadaFormaDeUnPaqueteMaloSeRechaza)
{
    TClavePrueba clave = clave_nueva(), otra = clave_nueva();
    ASSERT_TRUE(clave && otra);
    std::string volteado = kZip;
    // Byte 500 lies in the run of 'z', so the length stays at 1006 and only the digest can show
    // the change.
    volteado[500] ^= 0x01;
    // The returned function holds its own copies of both texts because it runs long after this
    // call, in the loop below. If the text to replace is missing, find gives npos and replace
    // throws, so a case can't pass without having made its change.
    auto cambia = [](const std::string& de, const std::string& a) {
        return [de, a](const std::string& t) {
            std::string r = t;
            r.replace(r.find(de), de.size(), a);
            return r;
        };
    };
    std::vector<TCasoFirma> casos;
    // The reference returned, like casos.back(), holds only until the next case is added, since
    // the vector may then move its elements. Each case is therefore completed before the next one
    // starts.
    auto caso = [&casos](const char* nombre, const std::string& paquete) -> TCasoFirma& {
        casos.emplace_back();
        casos.back().nombre = nombre;
        casos.back().paquete = paquete;
        return casos.back();
    };
    caso("bueno", kZip);
    casos.back().esperado = TVerificacion::Aceptado;
    caso("un byte volteado en el zip", volteado);
    casos.back().esperado = TVerificacion::ResumenDistinto;
    caso("manifiesto cambiado tras firmar", kZip);
    // The new text is as long as the old one and 2.4.0 is also newer than 2.2.0, so the signature
    // is the only thing wrong.
    casos.back().despues = cambia("version=2.3.0", "version=2.4.0");
    casos.back().esperado = TVerificacion::FirmaIncorrecta;
    caso("firmado con otra clave", kZip);
    casos.back().otra_clave = true;
    casos.back().esperado = TVerificacion::FirmaIncorrecta;
    caso("la version que corre", kZip);
    // Equal to the running version that the loop passes, 2.2.0: an update must be strictly newer.
    casos.back().version = "2.2.0";
    casos.back().esperado = TVerificacion::VersionNoNueva;
    caso("una version anterior", kZip);
    // The last component is larger (9 against 0), but the second one already decides: 1 is less
    // than 2.
    casos.back().version = "2.1.9";
    casos.back().esperado = TVerificacion::VersionNoNueva;
    caso("otro producto", kZip);
    casos.back().producto = "otro_producto";
    casos.back().esperado = TVerificacion::OtroProducto;
    caso("un tamano que no es el del zip", kZip);
    casos.back().delta_tamano = 1;
    casos.back().esperado = TVerificacion::TamanoDistinto;
    caso("sin clave en el programa", kZip);
    casos.back().sin_clave = true;
    casos.back().esperado = TVerificacion::SinClave;
    caso("firma truncada", kZip);
    // The last three characters go and a line end comes back, so the text still closes like a
    // signature line but its value is too short. That counts as unreadable, not as a signature
    // that fails to match.
    casos.back().despues = [](const std::string& t) { return t.substr(0, t.size() - 3) + "\n"; };
    casos.back().esperado = TVerificacion::FirmaIlegible;
    caso("una linea anadida tras la firma", kZip);
    // The added line is outside the signed bytes, so the whole text must be refused before its
    // version can count.
    casos.back().despues = [](const std::string& t) { return t + "version=9.0.0\n"; };
    casos.back().esperado = TVerificacion::FirmaIlegible;
    caso("version numerica 2.10.0 sobre 2.2.0", kZip);
    // Compared as text, "2.10.0" would sort before "2.2.0"; as numbers, 10 is greater than 2.
    casos.back().version = "2.10.0";
    casos.back().esperado = TVerificacion::Aceptado;
    caso("version 2.2.0.1", kZip);
    casos.back().version = "2.2.0.1";
    casos.back().esperado = TVerificacion::Aceptado;
    caso("version que no son digitos", kZip);
    // This manifest is correctly signed, so the refusal comes from the version, which does not
    // count as newer when it is malformed.
    casos.back().version = "2.3.x";
    casos.back().esperado = TVerificacion::VersionNoNueva;

    for (const TCasoFirma& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string m =
            manifiesto(c.producto, c.version, c.sha256, static_cast<unsigned long long>(kZip.size() + c.delta_tamano));
        // The signature covers exactly the bytes of m. Cases that alter the product, version or
        // size do so before this point and keep a valid signature; only despues changes the text
        // afterwards.
        std::string firma = m + linea_firma(c.otra_clave ? otra.get() : clave.get(), m);
        if (c.despues)
            firma = c.despues(firma);
        const std::string clave_hex = c.sin_clave ? "" : publica_hex(clave.get());
        // Comparing the texts instead of the enum values makes a failure readable next to the case
        // name.
        EXPECT_EQ(verificacion_texto(verifica_paquete(c.paquete, firma, clave_hex, "2.2.0")),
                  std::string(verificacion_texto(c.esperado)));
    }
}

TEST(Verificacion, UnaClaveQueNoSonTreintaYDosBytesNoConfiaEnNada)
{
    TClavePrueba clave = clave_nueva();
    const std::string m = manifiesto(kProductoActualizacion, "2.3.0", sha256_hex(kZip), kZip.size());
    const std::string firma = m + linea_firma(clave.get(), m);
    const std::string buena = publica_hex(clave.get());
    // The same package passes with the right key first, so each refusal below can only come from
    // the key.
    ASSERT_EQ(verifica_paquete(kZip, firma, buena, "2.2.0"), TVerificacion::Aceptado);
    // In turn: no key, 31 bytes, 33 bytes, and 64 characters of which the first two are not hex
    // digits.
    for (const std::string& k : {std::string(), buena.substr(2), buena + "00", "zz" + buena.substr(2)})
        EXPECT_EQ(verifica_paquete(kZip, firma, k, "2.2.0"), TVerificacion::SinClave) << k;
}

TEST(Verificacion, LasVersionesSeComparanPorComponentes)
{
    // True only when a is strictly greater than b. Missing components count as zero, so "2.2"
    // equals "2.2.0"; an empty component or a sign makes the answer false, while a leading zero is
    // accepted, as in "02.3.0".
    struct {
        const char *a, *b;
        bool mayor;
    } casos[] = {
        {"2.2.1", "2.2.0", true},  {"2.10.0", "2.9.9", true}, {"3", "2.9.9", true},   {"2.2.0.1", "2.2.0", true},
        {"2.2.0", "2.2.0", false}, {"2.2", "2.2.0", false},   {"2.1.9", "2.2.0", false}, {"", "2.2.0", false},
        {"2..3", "2.2.0", false},  {"2.3.", "2.2.0", false},  {"-3", "2.2.0", false},  {"02.3.0", "2.2.0", true},
    };
    for (const auto& c : casos)
        EXPECT_EQ(version_mayor(c.a, c.b), c.mayor) << c.a << " > " << c.b;
}

class FirmaPaquete : public TPruebaConHome {};

TEST_F(FirmaPaquete, FirmaLoQueElProgramaAceptaYNoPisaUnaClave)
{
    const std::string privada = home.Home() + "/clave.pem", publica = home.Home() + "/clave.pub";
    ASSERT_EQ(firma_paquete({"genera", privada, publica}), 0);
    struct stat st;
    ASSERT_EQ(stat(privada.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may read or
    // write the private key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string clave_hex = lee_fichero(publica);
    // 64 hex digits and the line end, which is removed next because the check takes the digits
    // alone.
    ASSERT_EQ(clave_hex.size(), 65u);
    clave_hex.pop_back();
    // A second run never replaces the key the maker keeps.
    const std::string pem = lee_fichero(privada);
    // The public path is a new one, so the refusal must come from the private key that already
    // exists.
    EXPECT_NE(firma_paquete({"genera", privada, home.Home() + "/otra.pub"}), 0);
    EXPECT_EQ(lee_fichero(privada), pem);

    const std::string zip = home.Escribe(home.Home() + "/voip_pralix.zip", kZip);
    ASSERT_EQ(firma_paquete({"firma", privada, zip, kProductoActualizacion, "2.3.0"}), 0);
    const std::string firma = lee_fichero(zip + ".sig");
    EXPECT_EQ(verifica_paquete(kZip, firma, clave_hex, "2.2.0"), TVerificacion::Aceptado) << firma;
    TManifiesto m;
    ASSERT_TRUE(manifiesto_lee(firma, m));
    EXPECT_EQ(m.version, "2.3.0");
    EXPECT_EQ(m.tamano, kZip.size());

    // What it will not sign.
    EXPECT_NE(firma_paquete({"firma", privada, zip, kProductoActualizacion, "2.3\n9"}), 0);
    // An "=" in the product or a line break in the version, as above, would disturb the
    // "name=value" lines of the manifest.
    EXPECT_NE(firma_paquete({"firma", privada, zip, "voip=pralix", "2.3.0"}), 0);
    // The public key file holds hex digits, not a PEM private key, so it can't be loaded for
    // signing.
    EXPECT_NE(firma_paquete({"firma", publica, zip, kProductoActualizacion, "2.3.0"}), 0);
    EXPECT_NE(firma_paquete({"firma", privada}), 0);
}

TEST_F(FirmaPaquete, ElProgramaConfiaSoloEnLaClaveConLaQueSeConstruyo)
{
    const std::string zip = home.Escribe(home.Home() + "/voip_pralix.zip", kZip);
    const std::string privada = clave_privada_de_prueba();
    // What can be tested depends on the build: with a test key, both acceptance and refusal; with
    // no key at all, only refusal; with some other key, neither, because its private half is not
    // at hand.
    if (privada.empty()) {
        // A build without a test key embeds the cache value; empty, it
        // refuses every package.
        if (std::string(clave_actualizacion()).empty()) {
            const std::string otra = home.Home() + "/clave.pem";
            ASSERT_EQ(firma_paquete({"genera", otra, home.Home() + "/clave.pub"}), 0);
            ASSERT_EQ(firma_paquete({"firma", otra, zip, kProductoActualizacion, "2.3.0"}), 0);
            EXPECT_EQ(verifica_paquete(kZip, lee_fichero(zip + ".sig"), clave_actualizacion(), "2.2.0"),
                      TVerificacion::SinClave);
            return;
        }
        GTEST_SKIP() << "built with a release key and no test key";
    }
    ASSERT_EQ(firma_paquete({"firma", privada, zip, kProductoActualizacion, "2.3.0"}), 0);
    EXPECT_EQ(verifica_paquete(kZip, lee_fichero(zip + ".sig"), clave_actualizacion(), "2.2.0"),
              TVerificacion::Aceptado);
    // Another key's package is refused by this build.
    const std::string otra = home.Home() + "/clave.pem";
    ASSERT_EQ(firma_paquete({"genera", otra, home.Home() + "/clave.pub"}), 0);
    // Signing again replaces the .sig of the same zip, so the next check reads the signature made
    // with the other key.
    ASSERT_EQ(firma_paquete({"firma", otra, zip, kProductoActualizacion, "2.3.0"}), 0);
    EXPECT_EQ(verifica_paquete(kZip, lee_fichero(zip + ".sig"), clave_actualizacion(), "2.2.0"),
              TVerificacion::FirmaIncorrecta);
}

} // namespace
