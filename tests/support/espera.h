// Runs the toolkit's events until a condition holds or the time runs out.
#pragma once
#include <functional>

bool espera_hasta(const std::function<bool()>& condicion, int ms = 5000);
