#include "base/texto_wx.h"

#include <gtest/gtest.h>

TEST(TextoWx, Utf8ValidoYLatin1CuandoNoLoEs) {
    struct {
        const char* bytes;
        const wchar_t* texto;
    } casos[] = {
        {"", L""},
        {"Privado", L"Privado"},
        {"Jos\xc3\xa9", L"Jos\u00e9"},         // UTF-8 stays as it is
        {"Jos\xe9", L"Jos\u00e9"},             // Latin-1 from an old peer
        {"\xe2\x82\xac 5", L"\u20ac 5"},       // three-byte sequence
        {"caf\xc3", L"caf\u00c3"},             // a cut sequence is not UTF-8
        {"\xed\xa0\x80", L"\u00ed\u00a0\u0080"}, // an encoded surrogate is not UTF-8
        {"\xc0\xaf", L"\u00c0\u00af"},             // nor an overlong form
        {"\xf4\x90\x80\x80", L"\u00f4\u0090\u0080\u0080"}, // nor past U+10FFFF
        {"\xf0\x9f\x93\x9e", L"\U0001f4de"},      // four bytes
    };
    for (const auto& c : casos) {
        const wxString t = texto_a_wx(c.bytes);
        EXPECT_EQ(t, wxString(c.texto)) << c.bytes;
        // Whatever came in can be written back out as UTF-8.
        EXPECT_EQ(wxString::FromUTF8(t.utf8_str()), t) << c.bytes;
    }
    EXPECT_TRUE(texto_a_wx(nullptr).empty());
}

TEST(TextoWx, UnBufferLlenoSeLeeHastaSuTamano) {
    const char lleno[4] = {'a', 'b', 'c', 'd'}; // no terminator
    EXPECT_EQ(texto_a_wx(lleno, sizeof lleno), "abcd");
    const char corto[8] = "ab\0zz";
    EXPECT_EQ(texto_a_wx(corto, sizeof corto), "ab");
}
