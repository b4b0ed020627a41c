/*
 * Compares TRijndael with OpenSSL's AES and with published vectors, in ECB, CBC and one-bit CFB,
 * for keys of 16, 24 and 32 bytes. preparado builds an initialised object, the bloque_ helpers run
 * its unpadded calls, and evp computes the expected bytes from the same input. Block calls count
 * in bits and padded calls in bytes, both for the length passed and for the result. The later
 * tests fix the result codes, which check wins when several fail, and that calls leave no state
 * behind, which is what lets threads share one object.
 */
#include "base/rijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two digits make one byte, so "68b3" gives 0x68 and 0xb3; an odd digit at the end is dropped by
// the loop condition.
Bytes hex(const std::string& h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Bytes that count up from desde and wrap after 255, for data that is the same in every run.
Bytes secuencia(size_t n, uint8_t desde = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(desde + i);
    return b;
}

// Any mode other than ECB and CBC is taken as CFB1, and any length other than 16 and 24 as a
// 32-byte key, so callers must pass only supported values.
const EVP_CIPHER* cifrador_evp(int modo, size_t clave)
{
    switch (modo) {
    case RIJNDAEL_ECB:
        return clave == 16 ? EVP_aes_128_ecb() : clave == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    case RIJNDAEL_CBC:
        return clave == 16 ? EVP_aes_128_cbc() : clave == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
    default:
        return clave == 16 ? EVP_aes_128_cfb1() : clave == 24 ? EVP_aes_192_cfb1() : EVP_aes_256_cfb1();
    }
}

// The oracle: OpenSSL's AES over the same key, vector and data.
Bytes evp(int modo, bool cifrar, const Bytes& clave, const Bytes& vector, const Bytes& datos, bool relleno)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EXPECT_EQ(EVP_CipherInit_ex(ctx, cifrador_evp(modo, clave.size()), nullptr, clave.data(),
                                vector.empty() ? nullptr : vector.data(), cifrar ? 1 : 0),
              1);
    // Without padding, ECB and CBC need whole blocks, or the EVP_CipherFinal_ex check below fails.
    EVP_CIPHER_CTX_set_padding(ctx, relleno ? 1 : 0);
    // Leaves room for the extra block that padding adds when the data already ends on a block
    // boundary.
    Bytes out(datos.size() + 32);
    int n = 0, fin = 0;
    EXPECT_EQ(EVP_CipherUpdate(ctx, out.data(), &n, datos.data(), static_cast<int>(datos.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(ctx, out.data() + n, &fin), 1);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + fin));
    return out;
}

// Maps the length in bytes to the constant that init expects; anything but 16 or 24 gives the
// 32-byte one.
int tipo_clave(size_t bytes)
{
    return bytes == 16 ? RIJNDAEL_CLAVE_16 : bytes == 24 ? RIJNDAEL_CLAVE_24 : RIJNDAEL_CLAVE_32;
}

// An empty vector is passed as a null pointer, which init accepts; the CBC tests that do so expect
// the same result as with sixteen zero bytes.
TRijndael preparado(int modo, int direccion, const Bytes& clave, const Bytes& vector = {})
{
    TRijndael r;
    EXPECT_EQ(r.init(modo, direccion, clave.data(), tipo_clave(clave.size()), vector.empty() ? nullptr : vector.data()),
              0);
    return r;
}

// The length is in bits, so 16 bytes are passed as 128 and 128 must come back. The input has to be
// whole blocks, as a partial one is not processed and the result would fall short.
Bytes bloque_cifrado(const TRijndael& r, const Bytes& in)
{
    Bytes out(in.size());
    EXPECT_EQ(r.blockEncrypt(in.data(), static_cast<int>(in.size() * 8), out.data()), static_cast<int>(in.size() * 8));
    return out;
}

Bytes bloque_descifrado(const TRijndael& r, const Bytes& in)
{
    Bytes out(in.size());
    EXPECT_EQ(r.blockDecrypt(in.data(), static_cast<int>(in.size() * 8), out.data()), static_cast<int>(in.size() * 8));
    return out;
}

// The three published cases share one plain text and use the key 00 01 02 and so on, which
// secuencia builds at each length.
TEST(Rijndael, VectoresFips197)
{
    const Bytes claro = hex("00112233445566778899aabbccddeeff");
    const struct {
        size_t clave;
        const char* cifrado;
    } casos[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.clave);
        const Bytes clave = secuencia(c.clave);
        EXPECT_EQ(bloque_cifrado(preparado(RIJNDAEL_ECB, RIJNDAEL_CIFRAR, clave), claro), hex(c.cifrado));
        EXPECT_EQ(bloque_descifrado(preparado(RIJNDAEL_ECB, RIJNDAEL_DESCIFRAR, clave), hex(c.cifrado)), claro);
    }
}

// ECB and CBC, block and padded functions, both directions, against OpenSSL
// over random keys, vectors and lengths.
TEST(Rijndael, EcbYCbcComoOpenSsl)
{
    // A fixed seed repeats the same keys and data in every run, so a failure can be reproduced.
    std::mt19937 azar(20261214);
    auto aleatorios = [&](size_t n) {
        Bytes b(n);
        for (auto& x : b)
            x = static_cast<uint8_t>(azar());
        return b;
    };
    // The lengths lie around block boundaries, such as 15, 16 and 17, where the pad goes from one
    // byte to a whole block and back to fifteen.
    for (int modo : {RIJNDAEL_ECB, RIJNDAEL_CBC})
        for (size_t tam_clave : {16u, 24u, 32u})
            for (size_t largo : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 255u, 256u, 1000u}) {
                SCOPED_TRACE("modo " + std::to_string(modo) + " clave " + std::to_string(tam_clave) + " largo " +
                             std::to_string(largo));
                const Bytes clave = aleatorios(tam_clave);
                // ECB uses no vector, so it gets an empty one, which the helpers turn into a null
                // pointer.
                const Bytes vector = modo == RIJNDAEL_CBC ? aleatorios(16) : Bytes();
                const Bytes claro = aleatorios(largo);
                const TRijndael cifra = preparado(modo, RIJNDAEL_CIFRAR, clave, vector);
                const TRijndael descifra = preparado(modo, RIJNDAEL_DESCIFRAR, clave, vector);

                const Bytes esperado = evp(modo, true, clave, vector, claro, true);
                Bytes cifrado(largo + 16);
                // Padding is added even to whole blocks: 15 bytes give 16, 16 give 32 and 100 give
                // 112.
                ASSERT_EQ(cifra.padEncrypt(claro.data(), static_cast<int>(largo), cifrado.data()),
                          static_cast<int>(16 * (largo / 16 + 1)));
                // The buffer was sized for the longest pad, so it is cut to the real length before
                // comparing: for 15 bytes, from 31 to 16.
                cifrado.resize(esperado.size());
                EXPECT_EQ(cifrado, esperado);

                // As long as the cipher text, because the pad length is not known until the last
                // block is deciphered.
                Bytes vuelta(cifrado.size());
                ASSERT_EQ(descifra.padDecrypt(cifrado.data(), static_cast<int>(cifrado.size()), vuelta.data()),
                          static_cast<int>(largo));
                vuelta.resize(largo);
                EXPECT_EQ(vuelta, claro);

                // Whole blocks only, without a pad; deciphered in place.
                const Bytes enteros(claro.begin(), claro.begin() + static_cast<long>(largo / 16 * 16));
                // Lengths 1 and 15 contain no whole block, so there is nothing to try without a
                // pad.
                if (enteros.empty())
                    continue;
                const Bytes crudo = bloque_cifrado(cifra, enteros);
                EXPECT_EQ(crudo, evp(modo, true, clave, vector, enteros, false));
                // Input and output are the same buffer. In CBC each block needs the previous
                // cipher block, which has already been overwritten by then, so the decipher must
                // keep its own copy.
                Bytes en_sitio = crudo;
                ASSERT_EQ(descifra.blockDecrypt(en_sitio.data(), static_cast<int>(en_sitio.size() * 8), en_sitio.data()),
                          static_cast<int>(enteros.size() * 8));
                EXPECT_EQ(en_sitio, enteros);
            }
}

// Covers one block and several, since in CFB1 each cipher bit feeds the next step and an error in
// the shift register would spread into later blocks.
TEST(Rijndael, Cfb1ComoOpenSsl)
{
    std::mt19937 azar(1);
    for (size_t tam_clave : {16u, 24u, 32u})
        for (size_t bloques : {1u, 3u}) {
            SCOPED_TRACE("clave " + std::to_string(tam_clave) + " bloques " + std::to_string(bloques));
            Bytes clave(tam_clave), vector(16), claro(16 * bloques);
            for (Bytes* b : {&clave, &vector, &claro})
                for (auto& x : *b)
                    x = static_cast<uint8_t>(azar());
            const Bytes cifrado = evp(RIJNDAEL_CFB1, true, clave, vector, claro, false);
            const TRijndael cifra = preparado(RIJNDAEL_CFB1, RIJNDAEL_CIFRAR, clave, vector);
            const TRijndael descifra = preparado(RIJNDAEL_CFB1, RIJNDAEL_DESCIFRAR, clave, vector);

            EXPECT_EQ(bloque_cifrado(cifra, claro), cifrado);
            EXPECT_EQ(bloque_descifrado(descifra, cifrado), claro);
            // CFB1 deciphers with the forward cipher: an enciphering object deciphers too.
            EXPECT_EQ(bloque_descifrado(cifra, cifrado), claro);
        }
}

// SP 800-38A F.3.1: 16 bits of CFB1-AES128. Later bits depend only on earlier
// ones, so the first two bytes of a block that starts with the plaintext.
TEST(Rijndael, Cfb1VectorSp800_38a)
{
    const Bytes clave = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes vector = hex("000102030405060708090a0b0c0d0e0f");
    const Bytes claro = hex("6bc1bee22e409f96e93d7e117393172a");
    // blockEncrypt works on whole blocks, so 128 bits are enciphered to check the 16 published
    // ones.
    const Bytes cifrado = bloque_cifrado(preparado(RIJNDAEL_CFB1, RIJNDAEL_CIFRAR, clave, vector), claro);
    EXPECT_EQ(Bytes(cifrado.begin(), cifrado.begin() + 2), hex("68b3"));
    const Bytes vuelta = bloque_descifrado(preparado(RIJNDAEL_CFB1, RIJNDAEL_DESCIFRAR, clave, vector), cifrado);
    EXPECT_EQ(vuelta, claro);
}

// Checks the pad from both sides: the bytes that padEncrypt adds, and which endings padDecrypt
// accepts or refuses.
TEST(Rijndael, Relleno)
{
    const Bytes clave = secuencia(16, 0x40);
    const Bytes vector = secuencia(16, 0x90);
    for (int modo : {RIJNDAEL_ECB, RIJNDAEL_CBC}) {
        SCOPED_TRACE(modo);
        const TRijndael cifra = preparado(modo, RIJNDAEL_CIFRAR, clave, vector);
        const TRijndael descifra = preparado(modo, RIJNDAEL_DESCIFRAR, clave, vector);
        uint8_t salida[80];

        // 15 bytes give one block; 32 bytes give three, the last one sixteen 16s.
        const struct {
            size_t largo, cifrado;
        } largos[] = {{15, 16}, {16, 32}, {32, 48}};
        for (const auto& l : largos) {
            const Bytes claro = secuencia(l.largo, 1);
            Bytes c(l.cifrado);
            ASSERT_EQ(cifra.padEncrypt(claro.data(), static_cast<int>(l.largo), c.data()),
                      static_cast<int>(l.cifrado));
            // Deciphering without removing the pad leaves it visible: one byte of value 1 after 15
            // bytes of text, sixteen of value 16 after 32.
            const Bytes crudo = bloque_descifrado(descifra, c);
            EXPECT_TRUE(std::equal(claro.begin(), claro.end(), crudo.begin()));
            for (size_t i = l.largo; i < l.cifrado; i++)
                EXPECT_EQ(crudo[i], l.cifrado - l.largo) << i;
            EXPECT_EQ(descifra.padDecrypt(c.data(), static_cast<int>(c.size()), salida), static_cast<int>(l.largo));
            EXPECT_TRUE(std::equal(claro.begin(), claro.end(), salida));
        }

        // 47 is not a multiple of 16, so it is refused for its length, whatever the bytes are.
        EXPECT_EQ(descifra.padDecrypt(secuencia(47).data(), 47, salida), RIJNDAEL_DATOS_CORRUPTOS);

        // Last blocks whose plain text ends in a pad that cannot be.
        const struct {
            const char* nombre;
            Bytes ultimo;
            int resultado;
        } pads[] = {
            {"byte final 0", Bytes(16, 0), RIJNDAEL_DATOS_CORRUPTOS},
            {"byte final 17", Bytes(16, 17), RIJNDAEL_DATOS_CORRUPTOS},
            {"pad desigual", hex("000102030405060708090a0b0c030203"), RIJNDAEL_DATOS_CORRUPTOS},
            {"pad de 16", Bytes(16, 16), 16},
            {"pad de 1", hex("000102030405060708090a0b0c0d0e01"), 31},
        };
        for (const auto& p : pads) {
            SCOPED_TRACE(p.nombre);
            Bytes claro = secuencia(16, 0x30);
            claro.insert(claro.end(), p.ultimo.begin(), p.ultimo.end());
            // Enciphered with the unpadded call, so that padDecrypt meets exactly the ending
            // written above and not a correct pad added after it.
            const Bytes c = bloque_cifrado(cifra, claro);
            EXPECT_EQ(descifra.padDecrypt(c.data(), 32, salida), p.resultado);
        }
    }
}

TEST(Rijndael, CodigosDeResultado)
{
    const Bytes clave = secuencia(32);
    const Bytes datos = secuencia(64);
    uint8_t salida[96];

    // Where several arguments are wrong, the expected code shows which check comes first: the mode
    // before everything else, and the key length before the missing key.
    const struct {
        const char* nombre;
        int modo, direccion, tipo;
        bool con_clave;
        int resultado;
    } inits[] = {
        {"modo 3", 3, 0, 0, true, RIJNDAEL_MODO_NO_VALIDO},
        {"modo -1", -1, 0, 0, true, RIJNDAEL_MODO_NO_VALIDO},
        {"direccion 2", 0, 2, 0, true, RIJNDAEL_DIRECCION_NO_VALIDA},
        {"modo antes que direccion", 7, 7, 7, false, RIJNDAEL_MODO_NO_VALIDO},
        {"longitud 3", 1, 0, 3, true, RIJNDAEL_LONGITUD_CLAVE_NO_VALIDA},
        {"longitud antes que clave", 1, 0, -1, false, RIJNDAEL_LONGITUD_CLAVE_NO_VALIDA},
        {"sin clave", 1, 1, 2, false, RIJNDAEL_SIN_CLAVE},
    };
    for (const auto& c : inits) {
        SCOPED_TRACE(c.nombre);
        // Starts from an object that works, so the checks below show that a failed init disables
        // it and does not leave the old key in use.
        TRijndael r = preparado(RIJNDAEL_CBC, RIJNDAEL_CIFRAR, secuencia(16));
        EXPECT_EQ(r.init(c.modo, c.direccion, c.con_clave ? clave.data() : nullptr, c.tipo, nullptr), c.resultado);
        // Not valid afterwards, whatever it was before.
        EXPECT_EQ(r.blockEncrypt(datos.data(), 128, salida), RIJNDAEL_NO_INICIADO);
        EXPECT_EQ(r.blockDecrypt(datos.data(), 128, salida), RIJNDAEL_NO_INICIADO);
        EXPECT_EQ(r.padEncrypt(datos.data(), 16, salida), RIJNDAEL_NO_INICIADO);
        EXPECT_EQ(r.padDecrypt(datos.data(), 16, salida), RIJNDAEL_NO_INICIADO);
    }
    // A default-constructed object, never initialised, answers in the same way as one whose init
    // failed.
    const TRijndael nuevo;
    EXPECT_EQ(nuevo.padEncrypt(datos.data(), 16, salida), RIJNDAEL_NO_INICIADO);

    const TRijndael descifra = preparado(RIJNDAEL_CBC, RIJNDAEL_DESCIFRAR, secuencia(16));
    // The wrong direction is not reported alike everywhere: padEncrypt answers
    // RIJNDAEL_NO_INICIADO, while the other three calls answer RIJNDAEL_DIRECCION_ERRONEA. Callers
    // that tell the codes apart rely on this.
    EXPECT_EQ(descifra.padEncrypt(datos.data(), 16, salida), RIJNDAEL_NO_INICIADO);
    EXPECT_EQ(descifra.blockEncrypt(datos.data(), 128, salida), RIJNDAEL_DIRECCION_ERRONEA);
    const TRijndael cifra = preparado(RIJNDAEL_CBC, RIJNDAEL_CIFRAR, secuencia(16));
    EXPECT_EQ(cifra.padDecrypt(datos.data(), 16, salida), RIJNDAEL_DIRECCION_ERRONEA);
    EXPECT_EQ(cifra.blockDecrypt(datos.data(), 128, salida), RIJNDAEL_DIRECCION_ERRONEA);
    // A CFB1 object made to decipher may not encipher, although the reverse is allowed in
    // Cfb1ComoOpenSsl.
    EXPECT_EQ(preparado(RIJNDAEL_CFB1, RIJNDAEL_DESCIFRAR, secuencia(16)).blockEncrypt(datos.data(), 128, salida),
              RIJNDAEL_DIRECCION_ERRONEA);

    // Lengths: whole blocks only; nothing to do is 0.
    const struct {
        // The result is the number of bits processed, rounded down to whole blocks: 200 gives 128,
        // and 127 gives 0. Negative lengths also give 0.
        int bits, resultado;
    } largos[] = {{200, 128}, {256, 256}, {127, 0}, {0, 0}, {-128, 0}};
    for (const auto& l : largos)
        EXPECT_EQ(cifra.blockEncrypt(datos.data(), l.bits, salida), l.resultado) << l.bits;
    // Null input and lengths of zero or less return 0 and not an error code, so 0 means that
    // nothing was written.
    EXPECT_EQ(cifra.blockEncrypt(nullptr, 128, salida), 0);
    EXPECT_EQ(cifra.padEncrypt(nullptr, 16, salida), 0);
    EXPECT_EQ(cifra.padEncrypt(datos.data(), 0, salida), 0);
    EXPECT_EQ(descifra.padDecrypt(datos.data(), -16, salida), 0);

    // No padding in CFB1; the length check comes first in the padded decipher.
    const TRijndael cfb_cifra = preparado(RIJNDAEL_CFB1, RIJNDAEL_CIFRAR, secuencia(16));
    const TRijndael cfb_descifra = preparado(RIJNDAEL_CFB1, RIJNDAEL_DESCIFRAR, secuencia(16));
    EXPECT_EQ(cfb_cifra.padEncrypt(datos.data(), 16, salida), RIJNDAEL_MODO_NO_VALIDO);
    EXPECT_EQ(cfb_descifra.padDecrypt(datos.data(), 16, salida), RIJNDAEL_MODO_NO_VALIDO);
    EXPECT_EQ(cfb_descifra.padDecrypt(datos.data(), 15, salida), RIJNDAEL_DATOS_CORRUPTOS);

    // Every call starts again from the stored vector.
    uint8_t primera[48], segunda[48];
    // Were the last cipher block carried over as the next vector, as a chained stream would do,
    // the second result would differ from the first.
    ASSERT_EQ(cifra.padEncrypt(datos.data(), 32, primera), 48);
    ASSERT_EQ(cifra.padEncrypt(datos.data(), 32, segunda), 48);
    EXPECT_EQ(Bytes(primera, primera + 48), Bytes(segunda, segunda + 48));
}

// Runs the plain functions over a TRijndaelEstado through its life in order: refused before init,
// still refused after an init that fails, and working after a good one.
TEST(Rijndael, FormaProcedimental)
{
    const Bytes clave = secuencia(24, 7);
    const Bytes linea = secuencia(40, 'a');
    TRijndaelEstado r;
    uint8_t salida[64];
    EXPECT_EQ(rijndael_padEncrypt(&r, linea.data(), 40, salida), RIJNDAEL_NO_INICIADO);
    // Key type 5 matches no length; the next call shows that the state remains unusable.
    EXPECT_EQ(rijndael_init(&r, RIJNDAEL_CBC, RIJNDAEL_CIFRAR, clave.data(), 5, nullptr),
              RIJNDAEL_LONGITUD_CLAVE_NO_VALIDA);
    EXPECT_EQ(rijndael_padEncrypt(&r, linea.data(), 40, salida), RIJNDAEL_NO_INICIADO);
    ASSERT_EQ(rijndael_init(&r, RIJNDAEL_CBC, RIJNDAEL_CIFRAR, clave.data(), RIJNDAEL_CLAVE_24, nullptr), 0);
    ASSERT_EQ(rijndael_padEncrypt(&r, linea.data(), 40, salida), 48);
    // The null vector given to init stands for sixteen zeros, which are passed here to OpenSSL
    // explicitly.
    EXPECT_EQ(Bytes(salida, salida + 48), evp(RIJNDAEL_CBC, true, clave, Bytes(16, 0), linea, true));
    // A null state is answered with a code and not dereferenced.
    EXPECT_EQ(rijndael_init(nullptr, RIJNDAEL_CBC, RIJNDAEL_CIFRAR, clave.data(), RIJNDAEL_CLAVE_24, nullptr),
              RIJNDAEL_NO_INICIADO);
}

// Nothing changes after init, so one object serves several threads at once.
TEST(Rijndael, VariosHilosUnObjeto)
{
    const Bytes clave = secuencia(16, 3);
    const TRijndael cifra = preparado(RIJNDAEL_CBC, RIJNDAEL_CIFRAR, clave);
    const TRijndael descifra = preparado(RIJNDAEL_CBC, RIJNDAEL_DESCIFRAR, clave);
    std::vector<std::thread> hilos;
    // One counter per thread, so no two threads write to the same element and no lock is needed.
    std::vector<int> fallos(4, 0);
    for (int h = 0; h < 4; h++)
        hilos.emplace_back([&, h] {
            // Each thread has its own text, starting at 0, 50, 100 or 150, so data leaking from
            // one to another through the shared object would show as a mismatch.
            const Bytes claro = secuencia(100, static_cast<uint8_t>(h * 50));
            const Bytes esperado = evp(RIJNDAEL_CBC, true, clave, Bytes(16, 0), claro, true);
            for (int i = 0; i < 300; i++) {
                uint8_t c[112], p[112];
                // The shared objects are called here with buffers local to the thread; 100 bytes
                // are padded to 112.
                cifra.padEncrypt(claro.data(), 100, c);
                if (Bytes(c, c + 112) != esperado || descifra.padDecrypt(c, 112, p) != 100 ||
                    Bytes(p, p + 100) != claro)
                    fallos[h]++;
            }
        });
    // Joined before fallos is read, and before the locals that the threads use by reference go out
    // of scope.
    for (auto& t : hilos)
        t.join();
    EXPECT_EQ(fallos, std::vector<int>(4, 0));
}

} // namespace
