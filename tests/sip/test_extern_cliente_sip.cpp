#include "sip/extern_cliente_sip.h"

#include "tests/support/reloj_prueba.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for the life of the object, so local time is known.
class TZonaPrueba {
public:
    explicit TZonaPrueba(const char* zona)
    {
        const char* antes = getenv("TZ");
        habia_ = antes != nullptr;
        if (habia_)
            antes_ = antes;
        setenv("TZ", zona, 1);
        tzset();
    }
    ~TZonaPrueba()
    {
        if (habia_)
            setenv("TZ", antes_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool habia_ = false;
    std::string antes_;
};

TEST(FechaHora, LocalTimeWithSpanishWeekday)
{
    TZonaPrueba zona("UTC");
    struct Caso {
        int64_t segundos;
        const char* esperado;
    } casos[] = {
        {0, "1970-01-01_00-00-00_Jueves"},
        {1800000000, "2027-01-15_08-00-00_Viernes"},
        {1799884799, "2027-01-13_23-59-59_Miercoles"},
        {1800076029, "2027-01-16_05-07-09_Sabado"},
        {1800144000, "2027-01-17_00-00-00_Domingo"},
        {1800273600, "2027-01-18_12-00-00_Lunes"},
        {1800316800, "2027-01-19_00-00-00_Martes"},
    };
    for (const auto& c : casos) {
        TRelojPrueba reloj(c.segundos * 1000);
        EXPECT_STREQ(dame_fecha_hora(), c.esperado) << c.segundos;
    }
}

TEST(FechaHora, FollowsTheLocalZone)
{
    TZonaPrueba zona("CET-1");
    TRelojPrueba reloj(int64_t{1800000000} * 1000);
    EXPECT_STREQ(dame_fecha_hora(), "2027-01-15_09-00-00_Viernes");
}

} // namespace
