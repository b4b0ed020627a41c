/*
 * Checks that html_escapa replaces angle brackets, double quotes and ampersands, even in "&amp;",
 * and leaves single quotes and accented letters alone.
 */
#include "base/html.h"

#include <gtest/gtest.h>

TEST(Html, EscapaLaMarcaYDejaElResto) {
    struct { const char* entrada; const char* salida; } casos[] = {
        {"", ""},
        {"Ana García", "Ana García"},
        {"<a href=\"borrar\">x</a>", "&lt;a href=&quot;borrar&quot;&gt;x&lt;/a&gt;"},
        {"a&amp;b", "a&amp;amp;b"},
        {"'", "'"},
    };
    for (const auto& c : casos) EXPECT_EQ(html_escapa(c.entrada), c.salida) << c.entrada;
}
