#include "app/aplicacion.h"

wxIMPLEMENT_APP(TAplicacion);
