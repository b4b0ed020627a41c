// AES (FIPS-197) with keys of 16, 24 or 32 bytes, in ECB, CBC and CFB1
// (one-bit cipher feedback) modes. Block functions take whole 16-byte blocks
// and count in bits; padded functions take any number of bytes and add or
// remove a PKCS#7 pad. An object is set up once with init and then serves any
// number of calls, from several threads at once: nothing changes after init,
// and every call starts again from the stored vector.
#pragma once
#include <cstdint>

// Modes, directions and key-length codes of init.
enum { RIJNDAEL_ECB = 0, RIJNDAEL_CBC = 1, RIJNDAEL_CFB1 = 2 };
enum { RIJNDAEL_CIFRAR = 0, RIJNDAEL_DESCIFRAR = 1 };
enum { RIJNDAEL_CLAVE_16 = 0, RIJNDAEL_CLAVE_24 = 1, RIJNDAEL_CLAVE_32 = 2 };

// Results shared by every operation.
enum {
    RIJNDAEL_BIEN = 0,
    RIJNDAEL_MODO_NO_VALIDO = -1, // also: a padded function in CFB1
    RIJNDAEL_DIRECCION_NO_VALIDA = -2,
    RIJNDAEL_LONGITUD_CLAVE_NO_VALIDA = -3,
    RIJNDAEL_SIN_CLAVE = -4,
    RIJNDAEL_NO_INICIADO = -5, // also: the padded encipher on a decipher object
    RIJNDAEL_DIRECCION_ERRONEA = -6,
    RIJNDAEL_DATOS_CORRUPTOS = -7, // padded input not whole blocks, or a bad pad
};

// The cipher's whole state, plain data, for the procedural form.
struct TRijndaelEstado {
    int32_t estado = 1; // 0 set up, 1 not valid
    int32_t modo = RIJNDAEL_ECB;
    int32_t direccion = RIJNDAEL_CIFRAR;
    uint8_t vector[16] = {};
    int32_t rondas = 0;
    // 15 round keys as big-endian words; for ECB and CBC deciphering, those of
    // the equivalent inverse cipher, last round first.
    uint32_t clave_expandida[15 * 4] = {};
};

// Procedural form: the record first, then the arguments and results of
// TRijndael::init and TRijndael::padEncrypt.
int rijndael_init(TRijndaelEstado* r, int modo, int direccion, const uint8_t* clave, int tipo_clave,
                  const uint8_t* vector);
int rijndael_padEncrypt(const TRijndaelEstado* r, const uint8_t* entrada, int octetos, uint8_t* salida);

class TRijndael {
public:
    // A missing vector means all zeros. A failed init leaves the object not valid.
    int init(int modo, int direccion, const uint8_t* clave, int tipo_clave, const uint8_t* vector = nullptr);

    // Whole 16-byte blocks; lengths in bits, extra bits ignored. Return the
    // bits processed. CFB1 deciphers with the forward cipher, so a CFB1
    // object of either direction deciphers.
    int blockEncrypt(const uint8_t* entrada, int bits, uint8_t* salida) const;
    int blockDecrypt(const uint8_t* entrada, int bits, uint8_t* salida) const;

    // ECB and CBC only; lengths in bytes. padEncrypt writes 16 * (octetos / 16 + 1)
    // bytes and returns that; padDecrypt returns the plain bytes written.
    int padEncrypt(const uint8_t* entrada, int octetos, uint8_t* salida) const;
    int padDecrypt(const uint8_t* entrada, int octetos, uint8_t* salida) const;

private:
    TRijndaelEstado e;
};
