/*
 * Enciphers and deciphers 16-byte blocks through lookup tables computed at compile time.
 * rijndael_init checks its arguments, expands the key into round keys and marks the state usable
 * only at the very end; the block and padded functions test that mark before they touch data. They
 * then copy the stored vector into a local chaining block or register and pass whole blocks to the
 * ECB/CBC or CFB1 loops, which call the single-block routines. Deciphering in ECB and CBC has its
 * own tables and a reversed, transformed key schedule.
 */
#include "base/rijndael.h"

#include <climits>
#include <cstring>

namespace {

// ---- Tables, built at compile time from the field arithmetic ----

constexpr uint8_t por_x(uint8_t a)
{
    // Doubling in GF(2^8): a bit pushed out at the top is folded back as 0x1b, so 0x40 becomes
    // 0x80 and 0x80 becomes 0x1b.
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add product: each set bit of b adds the matching doubling of a. With a = 2 and b = 3,
// r goes from 2 to 2 ^ 4 = 6.
constexpr uint8_t multiplica(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = por_x(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t gira8(uint8_t a, int n)
{
    return static_cast<uint8_t>((a << n) | (a >> (8 - n)));
}

constexpr uint32_t gira_derecha(uint32_t w, int n)
{
    // Zero is handled apart, because shifting a 32-bit word by 32 is undefined.
    return n == 0 ? w : (w >> n) | (w << (32 - n));
}

constexpr uint32_t palabra(uint8_t a, uint8_t b, uint8_t c, uint8_t d)
{
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(c) << 8) | d;
}

struct TTablas {
    uint8_t s[256];       // S-box
    uint8_t si[256];      // inverse S-box
    uint32_t te[4][256];  // SubBytes and MixColumns of one byte, per row
    uint32_t td[4][256];  // InvSubBytes and InvMixColumns of one byte, per row
    uint32_t rcon[10];
};

constexpr TTablas calcula_tablas()
{
    TTablas t{};
    // Powers and logarithms of the generator 3 give the multiplicative inverse.
    uint8_t potencia[255] = {};
    uint8_t logaritmo[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; i++) {
        potencia[i] = x;
        logaritmo[x] = static_cast<uint8_t>(i);
        // Times 3 is the value plus its double, giving 1, 3, 5, 15 and so on. The 255 powers are
        // all different, so each nonzero byte gets its logarithm once.
        x = static_cast<uint8_t>(x ^ por_x(x));
    }
    for (int a = 0; a < 256; a++) {
        // The inverse of 3^n is 3^(255 - n). The remainder brings a = 1, whose logarithm is 0,
        // from index 255 back to 0; zero has no inverse and stays 0.
        uint8_t inv = a ? potencia[(255 - logaritmo[a]) % 255] : 0;
        uint8_t s = static_cast<uint8_t>(inv ^ gira8(inv, 1) ^ gira8(inv, 2) ^ gira8(inv, 3) ^ gira8(inv, 4) ^ 0x63);
        t.s[a] = s;
        t.si[s] = static_cast<uint8_t>(a);
    }
    // This needs a pass of its own: si is filled in the order of the S-box values, so it is
    // complete only after the loop above.
    for (int a = 0; a < 256; a++) {
        uint8_t s = t.s[a], si = t.si[a];
        uint32_t e = palabra(multiplica(s, 2), s, s, multiplica(s, 3));
        uint32_t d = palabra(multiplica(si, 14), multiplica(si, 9), multiplica(si, 13), multiplica(si, 11));
        // The rows of the MixColumns matrix are rotations of one another, so each further table is
        // the first one turned by a byte. For a = 0 the S-box gives 0x63, te[0] holds 0xc66363a5
        // and te[1] holds 0xa5c66363.
        for (int k = 0; k < 4; k++) {
            t.te[k][a] = gira_derecha(e, 8 * k);
            t.td[k][a] = gira_derecha(d, 8 * k);
        }
    }
    // The constants are repeated doublings kept in the top byte: 0x01 up to 0x80, then 0x1b and
    // 0x36.
    uint8_t r = 1;
    for (int i = 0; i < 10; i++) {
        t.rcon[i] = static_cast<uint32_t>(r) << 24;
        r = por_x(r);
    }
    return t;
}

// Being constexpr, the tables are ready before the constructor of any static object runs, and
// threads share them without a lock.
constexpr TTablas T = calcula_tablas();

inline uint8_t b0(uint32_t w) { return static_cast<uint8_t>(w >> 24); }
inline uint8_t b1(uint32_t w) { return static_cast<uint8_t>(w >> 16); }
inline uint8_t b2(uint32_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t b3(uint32_t w) { return static_cast<uint8_t>(w); }

uint32_t lee32(const uint8_t* p)
{
    return palabra(p[0], p[1], p[2], p[3]);
}

void escribe32(uint8_t* p, uint32_t w)
{
    p[0] = b0(w);
    p[1] = b1(w);
    p[2] = b2(w);
    p[3] = b3(w);
}

uint32_t sustituye(uint32_t w)
{
    return palabra(T.s[b0(w)], T.s[b1(w)], T.s[b2(w)], T.s[b3(w)]);
}

// ---- One block ----

void cifra_bloque(const TRijndaelEstado& r, const uint8_t* entrada, uint8_t* salida)
{
    const uint32_t* k = r.clave_expandida;
    uint32_t s0 = lee32(entrada) ^ k[0], s1 = lee32(entrada + 4) ^ k[1];
    uint32_t s2 = lee32(entrada + 8) ^ k[2], s3 = lee32(entrada + 12) ^ k[3];
    for (int ronda = 1; ronda < r.rondas; ronda++) {
        k += 4;
        // Each new column takes its four bytes from four different old columns, which is
        // ShiftRows; the tables cover SubBytes and MixColumns, and the round key comes last.
        uint32_t t0 = T.te[0][b0(s0)] ^ T.te[1][b1(s1)] ^ T.te[2][b2(s2)] ^ T.te[3][b3(s3)] ^ k[0];
        uint32_t t1 = T.te[0][b0(s1)] ^ T.te[1][b1(s2)] ^ T.te[2][b2(s3)] ^ T.te[3][b3(s0)] ^ k[1];
        uint32_t t2 = T.te[0][b0(s2)] ^ T.te[1][b1(s3)] ^ T.te[2][b2(s0)] ^ T.te[3][b3(s1)] ^ k[2];
        uint32_t t3 = T.te[0][b0(s3)] ^ T.te[1][b1(s0)] ^ T.te[2][b2(s1)] ^ T.te[3][b3(s2)] ^ k[3];
        // Each new word depends on all four old ones, so they are replaced together, after the
        // last has been computed.
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    k += 4;
    // The last round has no MixColumns, so it reads the plain S-box instead of the combined
    // tables.
    escribe32(salida, palabra(T.s[b0(s0)], T.s[b1(s1)], T.s[b2(s2)], T.s[b3(s3)]) ^ k[0]);
    escribe32(salida + 4, palabra(T.s[b0(s1)], T.s[b1(s2)], T.s[b2(s3)], T.s[b3(s0)]) ^ k[1]);
    escribe32(salida + 8, palabra(T.s[b0(s2)], T.s[b1(s3)], T.s[b2(s0)], T.s[b3(s1)]) ^ k[2]);
    escribe32(salida + 12, palabra(T.s[b0(s3)], T.s[b1(s0)], T.s[b2(s1)], T.s[b3(s2)]) ^ k[3]);
}

// The equivalent inverse cipher over the transformed schedule.
void descifra_bloque(const TRijndaelEstado& r, const uint8_t* entrada, uint8_t* salida)
{
    const uint32_t* k = r.clave_expandida;
    uint32_t s0 = lee32(entrada) ^ k[0], s1 = lee32(entrada + 4) ^ k[1];
    uint32_t s2 = lee32(entrada + 8) ^ k[2], s3 = lee32(entrada + 12) ^ k[3];
    for (int ronda = 1; ronda < r.rondas; ronda++) {
        k += 4;
        // The columns step the other way here (s0, s3, s2, s1), which undoes the ShiftRows of
        // cifra_bloque.
        uint32_t t0 = T.td[0][b0(s0)] ^ T.td[1][b1(s3)] ^ T.td[2][b2(s2)] ^ T.td[3][b3(s1)] ^ k[0];
        uint32_t t1 = T.td[0][b0(s1)] ^ T.td[1][b1(s0)] ^ T.td[2][b2(s3)] ^ T.td[3][b3(s2)] ^ k[1];
        uint32_t t2 = T.td[0][b0(s2)] ^ T.td[1][b1(s1)] ^ T.td[2][b2(s0)] ^ T.td[3][b3(s3)] ^ k[2];
        uint32_t t3 = T.td[0][b0(s3)] ^ T.td[1][b1(s2)] ^ T.td[2][b2(s1)] ^ T.td[3][b3(s0)] ^ k[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    k += 4;
    escribe32(salida, palabra(T.si[b0(s0)], T.si[b1(s3)], T.si[b2(s2)], T.si[b3(s1)]) ^ k[0]);
    escribe32(salida + 4, palabra(T.si[b0(s1)], T.si[b1(s0)], T.si[b2(s3)], T.si[b3(s2)]) ^ k[1]);
    escribe32(salida + 8, palabra(T.si[b0(s2)], T.si[b1(s1)], T.si[b2(s0)], T.si[b3(s3)]) ^ k[2]);
    escribe32(salida + 12, palabra(T.si[b0(s3)], T.si[b1(s2)], T.si[b2(s1)], T.si[b3(s0)]) ^ k[3]);
}

// Expands the nk words of the key into four words for each round and four more for the start: 44
// for nk = 4, 52 for 6 and 60 for 8, which fills clave_expandida. r.rondas must be set before the
// call.
void construye_clave(TRijndaelEstado& r, const uint8_t* clave, int nk, bool inversa)
{
    uint32_t* w = r.clave_expandida;
    const int total = 4 * (r.rondas + 1);
    for (int i = 0; i < nk; i++)
        w[i] = lee32(clave + 4 * i);
    for (int i = nk; i < total; i++) {
        uint32_t t = w[i - 1];
        // Every nk-th word is rotated, substituted and given a round constant; for nk = 4 that
        // runs from word 4 with rcon[0] to word 40 with rcon[9], the last entry. Keys of 8 words
        // get one more substitution halfway through each group.
        if (i % nk == 0)
            t = sustituye((t << 8) | (t >> 24)) ^ T.rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = sustituye(t);
        w[i] = w[i - nk] ^ t;
    }
    if (!inversa)
        return;
    // Last round key first, and InvMixColumns on the inner ones.
    for (int i = 0, j = total - 4; i < j; i += 4, j -= 4)
        for (int c = 0; c < 4; c++) {
            uint32_t t = w[i + c];
            w[i + c] = w[j + c];
            w[j + c] = t;
        }
    for (int i = 4; i < total - 4; i++) {
        uint32_t v = w[i];
        // The td tables undo the S-box as well, so passing each byte through s first cancels that
        // part and leaves InvMixColumns alone.
        w[i] = T.td[0][T.s[b0(v)]] ^ T.td[1][T.s[b1(v)]] ^ T.td[2][T.s[b2(v)]] ^ T.td[3][T.s[b3(v)]];
    }
}

// ---- Modes over whole blocks ----

void xor16(uint8_t* a, const uint8_t* b)
{
    for (int i = 0; i < 16; i++)
        a[i] ^= b[i];
}

// ECB or CBC encipher; previo carries the chaining block from call to call of
// one operation.
void cifra_bloques(const TRijndaelEstado& r, const uint8_t* entrada, int n, uint8_t* salida, uint8_t* previo)
{
    // Working on a copy leaves the input as it is and lets the output be the same buffer.
    uint8_t b[16];
    for (int i = 0; i < n; i++, entrada += 16, salida += 16) {
        memcpy(b, entrada, 16);
        if (r.modo == RIJNDAEL_CBC)
            xor16(b, previo);
        cifra_bloque(r, b, salida);
        memcpy(previo, salida, 16);
    }
}

// The input is copied first, so that it may be the output as well.
void descifra_bloques(const TRijndaelEstado& r, const uint8_t* entrada, int n, uint8_t* salida, uint8_t* previo)
{
    uint8_t c[16];
    for (int i = 0; i < n; i++, entrada += 16, salida += 16) {
        memcpy(c, entrada, 16);
        descifra_bloque(r, c, salida);
        if (r.modo == RIJNDAEL_CBC) {
            xor16(salida, previo);
            // The next block is chained to the cipher text, taken from the copy because salida may
            // have overwritten the input.
            memcpy(previo, c, 16);
        }
    }
}

// One-bit cipher feedback, most significant bit first; the register takes in
// the cipher bit, which is the output when enciphering and the input otherwise.
void cfb1(const TRijndaelEstado& r, const uint8_t* entrada, int n, uint8_t* salida, bool cifrando)
{
    uint8_t registro[16], o[16];
    memcpy(registro, r.vector, 16);
    for (int i = 0; i < 16 * n; i++) {
        // Read before salida[i] is written, so both buffers may be the same one.
        const uint8_t in = entrada[i];
        uint8_t out = 0;
        for (int bit = 7; bit >= 0; bit--) {
            // Only the top bit of o is used, so each data bit costs a full block encipherment: 128
            // of them for 16 bytes.
            cifra_bloque(r, registro, o);
            const uint8_t b_in = (in >> bit) & 1;
            const uint8_t b_out = b_in ^ (o[0] >> 7);
            out = static_cast<uint8_t>(out | (b_out << bit));
            // Shifts the whole register left by one bit. Going upwards matters: registro[j + 1]
            // must still hold its old top bit when it is read.
            for (int j = 0; j < 15; j++)
                registro[j] = static_cast<uint8_t>((registro[j] << 1) | (registro[j + 1] >> 7));
            registro[15] = static_cast<uint8_t>((registro[15] << 1) | (cifrando ? b_out : b_in));
        }
        salida[i] = out;
    }
}

int bloques(const TRijndaelEstado& r, const uint8_t* entrada, int bits, uint8_t* salida, bool cifrando)
{
    if (!entrada || bits <= 0)
        return 0;
    // 300 bits make 2 blocks and return 256; fewer than 128 write nothing and return 0.
    const int n = bits / 128;
    uint8_t previo[16];
    memcpy(previo, r.vector, 16);
    switch (r.modo) {
    case RIJNDAEL_ECB:
    case RIJNDAEL_CBC:
        if (cifrando)
            cifra_bloques(r, entrada, n, salida, previo);
        else
            descifra_bloques(r, entrada, n, salida, previo);
        break;
    case RIJNDAEL_CFB1:
        cfb1(r, entrada, n, salida, cifrando);
        break;
    default:
        return RIJNDAEL_MODO_NO_VALIDO;
    }
    return 128 * n;
}

bool valido(const TRijndaelEstado* r)
{
    return r && r->estado == 0;
}

} // namespace

int rijndael_init(TRijndaelEstado* r, int modo, int direccion, const uint8_t* clave, int tipo_clave,
                  const uint8_t* vector)
{
    if (!r)
        return RIJNDAEL_NO_INICIADO;
    // Set before any check, so that an early return leaves the object refused by valido even if an
    // earlier init had succeeded.
    r->estado = 1;
    if (modo < RIJNDAEL_ECB || modo > RIJNDAEL_CFB1)
        return RIJNDAEL_MODO_NO_VALIDO;
    r->modo = modo;
    if (direccion != RIJNDAEL_CIFRAR && direccion != RIJNDAEL_DESCIFRAR)
        return RIJNDAEL_DIRECCION_NO_VALIDA;
    r->direccion = direccion;
    if (vector)
        memcpy(r->vector, vector, 16);
    else
        memset(r->vector, 0, 16);
    if (tipo_clave < RIJNDAEL_CLAVE_16 || tipo_clave > RIJNDAEL_CLAVE_32)
        return RIJNDAEL_LONGITUD_CLAVE_NO_VALIDA;
    if (!clave)
        return RIJNDAEL_SIN_CLAVE;
    // Codes 0, 1 and 2 give 4, 6 and 8 key words, hence 10, 12 and 14 rounds.
    const int nk = 4 + 2 * tipo_clave;
    r->rondas = nk + 6;
    // CFB1 runs the forward cipher in both directions, so only ECB and CBC
    // deciphering take the inverse schedule.
    construye_clave(*r, clave, nk, direccion == RIJNDAEL_DESCIFRAR && modo != RIJNDAEL_CFB1);
    r->estado = 0;
    return RIJNDAEL_BIEN;
}

int rijndael_padEncrypt(const TRijndaelEstado* r, const uint8_t* entrada, int octetos, uint8_t* salida)
{
    if (!valido(r) || r->direccion != RIJNDAEL_CIFRAR)
        return RIJNDAEL_NO_INICIADO;
    if (!entrada || octetos <= 0)
        return 0;
    if (r->modo != RIJNDAEL_ECB && r->modo != RIJNDAEL_CBC)
        return RIJNDAEL_MODO_NO_VALIDO;
    const int n = octetos / 16;
    // The padded length must fit the result.
    if (n >= INT_MAX / 16)
        return RIJNDAEL_DATOS_CORRUPTOS;
    uint8_t previo[16];
    memcpy(previo, r->vector, 16);
    cifra_bloques(*r, entrada, n, salida, previo);
    // The rest is 0 to 15 bytes, so there is room for at least one pad byte. 20 bytes leave 4 and
    // get twelve bytes of value 12; 32 bytes leave 0 and get a whole further block of sixteens.
    const int resto = octetos - 16 * n;
    uint8_t ultimo[16];
    memcpy(ultimo, entrada + 16 * n, resto);
    memset(ultimo + resto, 16 - resto, 16 - resto);
    cifra_bloques(*r, ultimo, 1, salida + 16 * n, previo);
    return 16 * (n + 1);
}

int TRijndael::init(int modo, int direccion, const uint8_t* clave, int tipo_clave, const uint8_t* vector)
{
    return rijndael_init(&e, modo, direccion, clave, tipo_clave, vector);
}

int TRijndael::blockEncrypt(const uint8_t* entrada, int bits, uint8_t* salida) const
{
    if (!valido(&e))
        return RIJNDAEL_NO_INICIADO;
    if (e.direccion != RIJNDAEL_CIFRAR)
        return RIJNDAEL_DIRECCION_ERRONEA;
    return bloques(e, entrada, bits, salida, true);
}

int TRijndael::blockDecrypt(const uint8_t* entrada, int bits, uint8_t* salida) const
{
    if (!valido(&e))
        return RIJNDAEL_NO_INICIADO;
    if (e.direccion != RIJNDAEL_DESCIFRAR && e.modo != RIJNDAEL_CFB1)
        return RIJNDAEL_DIRECCION_ERRONEA;
    return bloques(e, entrada, bits, salida, false);
}

int TRijndael::padEncrypt(const uint8_t* entrada, int octetos, uint8_t* salida) const
{
    return rijndael_padEncrypt(&e, entrada, octetos, salida);
}

int TRijndael::padDecrypt(const uint8_t* entrada, int octetos, uint8_t* salida) const
{
    if (!valido(&e))
        return RIJNDAEL_NO_INICIADO;
    if (e.direccion != RIJNDAEL_DESCIFRAR)
        return RIJNDAEL_DIRECCION_ERRONEA;
    if (!entrada || octetos <= 0)
        return 0;
    if (octetos % 16)
        return RIJNDAEL_DATOS_CORRUPTOS;
    if (e.modo != RIJNDAEL_ECB && e.modo != RIJNDAEL_CBC)
        return RIJNDAEL_MODO_NO_VALIDO;
    const int n = octetos / 16;
    uint8_t previo[16], ultimo[16];
    memcpy(previo, e.vector, 16);
    // The blocks before the last go straight to the output, and previo carries the chain on to the
    // last one. That one is deciphered aside, so that its pad never reaches salida. When the pad
    // proves bad, the earlier blocks have already been written.
    descifra_bloques(e, entrada, n - 1, salida, previo);
    descifra_bloques(e, entrada + 16 * (n - 1), 1, ultimo, previo);
    const int pad = ultimo[15];
    if (pad < 1 || pad > 16)
        return RIJNDAEL_DATOS_CORRUPTOS;
    // The pad bytes must all agree: a final 12 asks for twelve bytes of 12, and two blocks then
    // return 32 - 12 = 20.
    for (int i = 16 - pad; i < 16; i++)
        if (ultimo[i] != pad)
            return RIJNDAEL_DATOS_CORRUPTOS;
    // With a pad of 16 nothing is copied, so a single block of pad returns 0.
    memcpy(salida + 16 * (n - 1), ultimo, 16 - pad);
    return octetos - pad;
}
